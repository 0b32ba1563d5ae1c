#pragma once
// The render targets of the application viewer: four frame buffers over one set of texture
// layers, all of the offscreen size. GL-free header; the GL names die with the object (with the
// viewer's context current).
//
//   frame buffer      attachments (layer type)
//   deferred          depth (depth), 0 colour (colour), 1 normals (normal)   the cached scene
//   left offscreen    depth (depth), 0 colour (colour)                       the composed frame
//   offscreen         0 colour (colour)                                      anti-aliasing work buffer
//   pick              depth (depth), 0 primitive ids (id), 1 object ids (id)

#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/TextureLayers.h"

#include <cstdint>

namespace Noxa {

struct ViewerTargets
{
    // Creates the layers (storage of width x height, at least 1 x 1) and the frame buffers,
    // printing each buffer's check message and status.
    ViewerTargets(int width, int height);

    const Texture2D& texture(uint32_t layer) const { return layers.texture(layer); }
    // For a context that is gone: the names are dropped, so that destruction issues no GL call.
    void forgetNames();

    TextureLayers layers;
    uint32_t deferredDepth = 0, deferredColor = 0, deferredNormal = 0;
    uint32_t leftDepth = 0, leftColor = 0;
    uint32_t offscreenColor = 0;
    uint32_t pickDepth = 0, pickPrimitive = 0, pickObject = 0;
    FBO deferred;
    FBO left;
    FBO offscreen;
    PickFBO pick;
};

} // namespace Noxa
