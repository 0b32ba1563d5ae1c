// The viewer's GL start-up in a process of its own, for tests of what ends the program.
//   (no argument)          surface format, context, registration, shader folder, GLEW; prints
//                          "context: <major>.<minor> core|other" and exits 0
//   glew-without-context   init_glew with no current context
//   format-shared          set_default_surface_format after Qt made a global share context

#include "gl/OpenGL/GL.h"
#include "platform/log/Log.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstring>
#include <iostream>

namespace {

void print_format(const char* what, const QSurfaceFormat& f)
{
    std::cout << what << ": " << f.majorVersion() << "." << f.minorVersion() << " "
              << (f.profile() == QSurfaceFormat::CoreProfile ? "core" : "other") << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "format-shared")
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    Noxa::Log::init(qt_argc, argv);

    if (mode == "glew-without-context") {
        Noxa::init_glew();
        return 0;
    }
    Noxa::set_default_surface_format();
    if (mode == "format-shared") {
        print_format("default format", QSurfaceFormat::defaultFormat());
        return 0;
    }

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::cerr << "no context" << std::endl;
        return 3;
    }
    Noxa::initialize_viewer_gl(&context);
    print_format("context", context.format());
    return 0;
}
