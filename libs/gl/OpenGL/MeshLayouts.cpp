#include <GL/glew.h>

#include "gl/OpenGL/MeshRenderObject.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

namespace Noxa {

namespace {

using K = MeshAttributeKind;
using S = MeshSource;

const std::vector<MeshLayout>& mesh_layouts()
{
    static const std::vector<MeshLayout> layouts = {
        {"fvnt",
         32,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 2, K::Float, 24, S::CornerTexCoord}}},
        {"fvt", 20, {{0, 3, K::Float, 0, S::CornerPosition}, {1, 2, K::Float, 12, S::CornerTexCoord}}},
        {"fvnb",
         25,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 1, K::IntegerByte, 24, S::CornerFlag}}},
        {"fvntb",
         33,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 2, K::Float, 24, S::CornerTexCoord},
          {3, 1, K::IntegerByte, 32, S::CornerFlag}}},
        {"fvnc",
         27,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 3, K::NormalizedByte, 24, S::CornerColor}}},
        {"fvn", 24, {{0, 3, K::Float, 0, S::CornerPosition}, {1, 3, K::Float, 12, S::CornerNormal}}},
        {"fntm",
         56,
         {{0, 3, K::Float, 0, S::CornerNormal},
          {1, 2, K::Float, 12, S::CornerTexCoord},
          {2, 3, K::Float, 20, S::CornerMatrixRow0},
          {3, 3, K::Float, 32, S::CornerMatrixRow1},
          {4, 3, K::Float, 44, S::CornerMatrixRow2}}},
        {"svn", 24, {{0, 3, K::Float, 0, S::VertexPosition}, {1, 3, K::Float, 12, S::VertexNormal}}},
        {"w", 12, {{0, 3, K::Float, 0, S::EdgePoint}}},
        {"pick",
         36,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 2, K::Float, 24, S::CornerTexCoord},
          {3, 4, K::NormalizedByte, 32, S::CornerPickColor}}},
    };
    return layouts;
}

} // namespace

const MeshLayout* find_mesh_layout(const std::string& name)
{
    for (const MeshLayout& layout : mesh_layouts())
        if (name == layout.name)
            return &layout;
    return nullptr;
}

uint64_t MeshRenderObject::record_count(const MeshLayout& layout) const
{
    switch (layout.attributes.front().source) {
    case S::VertexPosition:
        return m_vertex_count;
    case S::EdgePoint:
        return 2 * m_edge_count;
    default:
        return 3 * m_triangle_count;
    }
}

namespace {

// The bytes of one source: element i starts at data + i * stride and has `bytes` bytes.
struct SourceView
{
    const uint8_t* data;
    size_t stride;
    size_t bytes;
    size_t count;
};

template <class T> SourceView view_of(const std::vector<T>& v)
{
    return {reinterpret_cast<const uint8_t*>(v.data()), sizeof(T), sizeof(T), v.size()};
}

} // namespace

static SourceView source_view(const MeshRenderObject& o, MeshSource source)
{
    switch (source) {
    case S::CornerPosition:
        return view_of(o.corner_positions);
    case S::CornerNormal:
        return view_of(o.corner_normals);
    case S::CornerTexCoord:
        return view_of(o.corner_texcoords);
    case S::CornerFlag:
        return view_of(o.corner_flags);
    case S::CornerColor:
        return view_of(o.corner_colors);
    case S::CornerPickColor:
        return view_of(o.corner_pick_colors);
    case S::CornerMatrixRow0:
    case S::CornerMatrixRow1:
    case S::CornerMatrixRow2: {
        const size_t row = static_cast<size_t>(source) - static_cast<size_t>(S::CornerMatrixRow0);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(o.corner_matrices.data()) + row * 12;
        return {data, 36, 12, o.corner_matrices.size() / 9};
    }
    case S::VertexPosition:
        return view_of(o.vertex_positions);
    case S::VertexNormal:
        return view_of(o.vertex_normals);
    case S::EdgePoint:
        return view_of(o.edge_points);
    }
    return {nullptr, 0, 0, 0};
}

std::vector<uint8_t> MeshRenderObject::layout_records(const MeshLayout& layout) const
{
    const size_t n = static_cast<size_t>(record_count(layout));
    std::vector<uint8_t> records(n * layout.stride, 0);
    for (const MeshLayoutAttribute& a : layout.attributes) {
        const SourceView src = source_view(*this, a.source);
        const size_t count = std::min(n, src.count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&records[i * layout.stride + a.offset], src.data + i * src.stride, src.bytes);
    }
    return records;
}

void MeshRenderObject::upload_records(const MeshLayout& layout, const std::vector<uint8_t>& records,
                                      ArrayBuffer& buffer, VertexArrayObject& vao)
{
    buffer.create();
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(records.size()), records.data(), GL_STATIC_DRAW);
    vao.create();
    glBindVertexArray(vao.id);
    for (const MeshLayoutAttribute& a : layout.attributes) {
        const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset));
        glEnableVertexAttribArray(a.location);
        if (a.kind == K::IntegerByte)
            glVertexAttribIPointer(a.location, a.components, GL_UNSIGNED_BYTE, layout.stride, offset);
        else if (a.kind == K::NormalizedByte)
            glVertexAttribPointer(a.location, a.components, GL_UNSIGNED_BYTE, GL_TRUE, layout.stride, offset);
        else
            glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, layout.stride, offset);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MeshRenderObject::prepare_layout(const std::string& name)
{
    if (name == m_layout_name || m_triangle_count == 0)
        return;
    m_layout_name = name;
    layout_buffer.destroy();
    layout_vao.destroy();
    index_buffer.destroy();
    const MeshLayout* layout = find_mesh_layout(name);
    if (!layout || name == "pick")
        return;
    upload_records(*layout, layout_records(*layout), layout_buffer, layout_vao);
    if (name != "svn")
        return;
    // The vertex array keeps the element buffer bound while it is bound.
    glBindVertexArray(layout_vao.id);
    index_buffer.create();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer.id);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangle_indices.size() * sizeof(uint32_t)),
                 triangle_indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void MeshRenderObject::draw()
{
    if (m_triangle_count == 0)
        return;
    const std::string& name = m_layout_name;
    const bool textured = name == "fvnt" || name == "fvt" || name == "fntm" || name == "fvntb";
    const bool plain = name == "fvnc" || name == "fvnb" || name == "fvn";
    if (!textured && !plain && name != "svn" && name != "w") {
        std::cerr << "Unsupported draw mode." << std::endl;
        return;
    }
    if (!layout_vao.created)
        return;
    const Texture2D& image = shared_texture ? *shared_texture : texture;
    if (textured && image.id != 0) {
        if (image.unit != 0)
            glActiveTexture(image.unit);
        glBindTexture(GL_TEXTURE_2D, image.id);
    }
    glBindVertexArray(layout_vao.id);
    const GLsizei corners = static_cast<GLsizei>(3 * m_triangle_count);
    if (name == "svn")
        glDrawElements(GL_TRIANGLES, corners, GL_UNSIGNED_INT, nullptr);
    else if (name == "w")
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(2 * m_edge_count));
    else
        glDrawArrays(GL_TRIANGLES, 0, corners);
    glBindVertexArray(0);
}

void MeshRenderObject::draw_pick()
{
    if (m_triangle_count == 0 || !pick_vao.created)
        return;
    glBindVertexArray(pick_vao.id);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * m_triangle_count));
    glBindVertexArray(0);
}

void MeshRenderObject::upload_pick_buffer()
{
    pick_vao.destroy();
    pick_buffer.destroy();
    if (m_triangle_count == 0)
        return;
    const MeshLayout& layout = *find_mesh_layout("pick");
    upload_records(layout, layout_records(layout), pick_buffer, pick_vao);
}

} // namespace Noxa
