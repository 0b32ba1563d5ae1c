#pragma once
// The GL calls of the viewer host, kept apart from the Qt OpenGL widget headers (which must not
// follow <GL/glew.h>). Both need the host's context current.

namespace Noxa {

// Colour mask all on, depth test and depth writes off, blending off, clear colour
// (0.2, 0.2, 0.2, 1), unpack alignment 1.
void set_viewer_default_gl_state();

void set_viewer_gl_viewport(int width, int height);

} // namespace Noxa
