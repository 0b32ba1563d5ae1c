// GLEW start-up. Kept apart from the Qt OpenGL headers, which must not follow <GL/glew.h>.
#include <GL/glew.h>

#include "gl/OpenGL/GL.h"

#include "platform/log/Log.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>

namespace Noxa {

namespace {

void print_limit(const char* label, GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    std::cout << std::left << std::setw(34) << label << ": " << value << std::endl;
}

const char* gl_string(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

} // namespace

void init_glew()
{
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        NOXA_LOG_F(ERROR, "Could not init GLEW");
        Log::flush();
        std::exit(1);
    }
    // GLEW leaves an error behind in a core context; clear it and any left by context creation.
    while (glGetError() != GL_NO_ERROR) {
    }
    std::cout << "OpenGL" << std::endl << "------" << std::endl;
    std::cout << std::left << std::setw(34) << "Version"
              << ": " << gl_string(GL_VERSION) << std::endl;
    print_limit("GL_MAX_FRAGMENT_UNIFORM_COMPONENTS", GL_MAX_FRAGMENT_UNIFORM_COMPONENTS);
    print_limit("GL_MAX_TEXTURE_SIZE", GL_MAX_TEXTURE_SIZE);
    print_limit("GL_MAX_TEXTURE_BUFFER_SIZE", GL_MAX_TEXTURE_BUFFER_SIZE);
    print_limit("GL_MAX_3D_TEXTURE_SIZE", GL_MAX_3D_TEXTURE_SIZE);
    print_limit("GL_MAX_VERTEX_ATTRIBS", GL_MAX_VERTEX_ATTRIBS);
    print_limit("GL_MAX_VERTEX_UNIFORM_VECTORS", GL_MAX_VERTEX_UNIFORM_VECTORS);
    std::cout << std::right;
    NOXA_LOG_F(INFO, "OpenGL-Version: %s", gl_string(GL_VERSION));
    glGetError();
    std::cout << std::endl;
}

} // namespace Noxa
