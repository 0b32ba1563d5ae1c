#pragma once
// The GL side of a MeshRenderObject, private to its two source files: the buffers and what they
// hold. Only a draw (with a context current) creates, fills or deletes these names.

#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/MeshRenderObject.h"

#include <string>

namespace Noxa {

struct MeshRenderObject::Gpu
{
    Gpu() : texture(0x84C0u) {} // GL_TEXTURE0

    // A new mesh: what the buffers hold is no longer the object's; no GL call.
    void forget_records()
    {
        layout = nullptr;
        layout_name.clear();
        pick_current = false;
    }

    ArrayBuffer layout_buffer;
    IndexBuffer index_buffer;
    VertexArrayObject layout_vao;
    ArrayBuffer pick_buffer;
    VertexArrayObject pick_vao;
    Texture2D texture;

    // The layout buffer: its layout (null when it holds none of the current mesh) and counts.
    const MeshLayout* layout = nullptr;
    std::string layout_name;
    uint64_t layout_records = 0;
    uint64_t index_count = 0;
    // The pick buffer: whether it holds the current mesh, and its record count.
    bool pick_current = false;
    uint64_t pick_records = 0;
};

} // namespace Noxa
