#pragma once
// The Qt application of the GL benchmarks: the 4.5 core-profile default format, then an
// application of type App (QGuiApplication, or QApplication for widgets), made once and never
// destroyed, since Qt's own statics are gone by the time exit handlers run. Objects that hold GL
// names are released by an exit handler registered after this call, which runs before those go.

#include <QSurfaceFormat>

#include <cstdlib>

namespace Noxa {
namespace Bench {

// False, with nothing made, without a display.
template <class App> bool start_gl_application()
{
    static bool started = false;
    if (started)
        return true;
    if (!std::getenv("DISPLAY"))
        return false;
    QSurfaceFormat format;
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    static int argc = 1;
    static char name[] = "noxa_bench";
    static char* argv[] = {name, nullptr};
    new App(argc, argv);
    started = true;
    return true;
}

} // namespace Bench
} // namespace Noxa
