/*
 * Sets GL state for flat drawing, with nothing depth-tested or blended, and maps the viewport to
 * the whole given size.
 */
#include <GL/glew.h>

#include "gl/Viewer/ViewerGL.h"

namespace Noxa {

void set_viewer_default_gl_state()
{
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void set_viewer_gl_viewport(int width, int height)
{
    glViewport(0, 0, width, height);
}

} // namespace Noxa
