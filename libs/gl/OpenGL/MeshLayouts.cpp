/*
 * Builds interleaved vertex buffers from a mesh's flattened arrays and draws them. A static table
 * describes each record format; layout_records follows an entry to gather the bytes, and
 * upload_records gives them to GL with matching attribute pointers. The object has a single layout
 * buffer, so drawing it under two alternating names rebuilds that buffer at each switch. The pick
 * buffer is separate and is rebuilt after a new mesh only.
 */
#include <GL/glew.h>

#include "gl/OpenGL/MeshRenderObject.h"

#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/MeshRenderObjectGpu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

namespace Noxa {

namespace {

using K = MeshAttributeKind;
using S = MeshSource;

// The table is built on the first call and never changes, so the address of an entry identifies
// its layout. draw relies on this when it compares pointers, and find_mesh_layout when it returns
// one.
const std::vector<MeshLayout>& mesh_layouts()
{
    using R = MeshRecords;
    using P = MeshPrimitive;
    // An attribute reads: location, components, kind, byte offset, source. Offsets and strides are
    // written by hand and must match the element sizes of the sources. In "fvntb" the 12 + 12 + 8
    // bytes of position, normal and texture coordinate put the flag at 32, and its one byte makes
    // the stride 33. With too small a stride the copy in layout_records would run into the next
    // record, and past the end of the vector on the last one.
    static const std::vector<MeshLayout> layouts = {
        {"fvnt",
         32,
         R::Corner,
         P::Triangles,
         true,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 2, K::Float, 24, S::CornerTexCoord}}},
        {"fvt",
         20,
         R::Corner,
         P::Triangles,
         true,
         {{0, 3, K::Float, 0, S::CornerPosition}, {1, 2, K::Float, 12, S::CornerTexCoord}}},
        {"fvnb",
         25,
         R::Corner,
         P::Triangles,
         false,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 1, K::IntegerByte, 24, S::CornerFlag}}},
        {"fvntb",
         33,
         R::Corner,
         P::Triangles,
         true,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 2, K::Float, 24, S::CornerTexCoord},
          {3, 1, K::IntegerByte, 32, S::CornerFlag}}},
        {"fvnc",
         27,
         R::Corner,
         P::Triangles,
         false,
         {{0, 3, K::Float, 0, S::CornerPosition},
          {1, 3, K::Float, 12, S::CornerNormal},
          {2, 3, K::NormalizedByte, 24, S::CornerColor}}},
        {"fvn",
         24,
         R::Corner,
         P::Triangles,
         false,
         {{0, 3, K::Float, 0, S::CornerPosition}, {1, 3, K::Float, 12, S::CornerNormal}}},
        {"fntm",
         56,
         R::Corner,
         P::Triangles,
         true,
         {{0, 3, K::Float, 0, S::CornerNormal},
          {1, 2, K::Float, 12, S::CornerTexCoord},
          {2, 3, K::Float, 20, S::CornerMatrixRow0},
          {3, 3, K::Float, 32, S::CornerMatrixRow1},
          {4, 3, K::Float, 44, S::CornerMatrixRow2}}},
        {"svn",
         24,
         R::Vertex,
         P::IndexedTriangles,
         false,
         {{0, 3, K::Float, 0, S::VertexPosition}, {1, 3, K::Float, 12, S::VertexNormal}}},
        {"w", 12, R::Edge, P::Lines, false, {{0, 3, K::Float, 0, S::EdgePoint}}},
        {"pick",
         36,
         R::Corner,
         P::PickOnly,
         false,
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

// A closed tetrahedron has 4 triangles, 4 vertices and 6 edges, which gives 12 corner records, 4
// vertex records and 12 edge records.
uint64_t MeshRenderObject::record_count(const MeshLayout& layout) const
{
    switch (layout.records) {
    case MeshRecords::Vertex:
        return m_vertex_count;
    case MeshRecords::Edge:
        return 2 * m_edge_count;
    case MeshRecords::Corner:
        break;
    }
    return 3 * m_triangle_count;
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

// The view borrows the vector's storage and holds until the vector is next resized or reassigned.
template <class T> SourceView view_of(const std::vector<T>& v)
{
    return {reinterpret_cast<const uint8_t*>(v.data()), sizeof(T), sizeof(T), v.size()};
}

} // namespace

// The arrays behind each source; a friend of the object.
struct MeshSourceAccess
{
    static SourceView view(const MeshRenderObject& o, MeshSource source);
};

SourceView MeshSourceAccess::view(const MeshRenderObject& o, MeshSource source)
{
    switch (source) {
    case S::CornerPosition:
        return view_of(o.m_corner_positions);
    case S::CornerNormal:
        return view_of(o.m_corner_normals);
    case S::CornerTexCoord:
        return view_of(o.m_corner_texcoords);
    case S::CornerFlag:
        return view_of(o.m_corner_flags);
    case S::CornerColor:
        return view_of(o.m_corner_colors);
    case S::CornerPickColor:
        return view_of(o.m_corner_pick_colors);
    case S::CornerMatrixRow0:
    case S::CornerMatrixRow1:
    case S::CornerMatrixRow2: {
        // Needs the three row enumerators to stay consecutive and in order. CornerMatrixRow2 gives
        // row 2, which starts 24 bytes into each matrix; the stride of 36 bytes (nine floats) then
        // steps to the same row of the next corner.
        const size_t row = static_cast<size_t>(source) - static_cast<size_t>(S::CornerMatrixRow0);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(o.m_corner_matrices.data()) + row * 12;
        return {data, 36, 12, o.m_corner_matrices.size() / 9};
    }
    case S::VertexPosition:
        return view_of(o.m_vertex_positions);
    case S::VertexNormal:
        return view_of(o.m_vertex_normals);
    case S::EdgePoint:
        return view_of(o.m_edge_points);
    }
    return {nullptr, 0, 0, 0};
}

std::vector<uint8_t> MeshRenderObject::layout_records(const MeshLayout& layout) const
{
    const size_t n = static_cast<size_t>(record_count(layout));
    std::vector<uint8_t> records(n * layout.stride, 0);
    for (const MeshLayoutAttribute& a : layout.attributes) {
        const SourceView src = MeshSourceAccess::view(*this, a.source);
        // A source with fewer elements than there are records leaves the rest at the zero fill
        // instead of being read past its end. For "fvnc", the colour of record 2 lands at byte 2 *
        // 27 + 24 = 78.
        const size_t count = std::min(n, src.count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&records[i * layout.stride + a.offset], src.data + i * src.stride, src.bytes);
    }
    return records;
}

namespace {

// Uploads `records` into `buffer` and points the vertex array's attributes into it.
void upload_records(const MeshLayout& layout, const std::vector<uint8_t>& records, ArrayBuffer& buffer,
                    VertexArrayObject& vao)
{
    buffer.create();
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id);
    // glBufferData copies the bytes, so the caller may pass a temporary vector.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(records.size()), records.data(), GL_STATIC_DRAW);
    vao.create();
    glBindVertexArray(vao.id);
    // Each pointer call stores the buffer bound to GL_ARRAY_BUFFER at that moment in the vertex
    // array. The buffer must therefore stay bound through this loop, and can be unbound afterwards
    // without affecting the draw.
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

} // namespace

// Replaces whatever the layout buffer held, and needs a current context. The address of the
// argument is kept in gpu.layout, so it has to be a table entry or something else that outlives
// this object.
void MeshRenderObject::upload_layout(const MeshLayout& layout)
{
    Gpu& gpu = *m_gpu;
    gpu.layout_buffer.destroy();
    gpu.layout_vao.destroy();
    gpu.index_buffer.destroy();
    gpu.layout = &layout;
    gpu.layout_name = layout.name;
    gpu.layout_records = record_count(layout);
    gpu.index_count = 0;
    upload_records(layout, layout_records(layout), gpu.layout_buffer, gpu.layout_vao);
    if (layout.primitive != MeshPrimitive::IndexedTriangles)
        return;
    // The vertex array keeps the element buffer bound while it is bound.
    glBindVertexArray(gpu.layout_vao.id);
    gpu.index_buffer.create();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.index_buffer.id);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(m_triangle_indices.size() * sizeof(uint32_t)),
                 m_triangle_indices.data(), GL_STATIC_DRAW);
    // The vertex array is unbound first. Unbinding the element buffer while the vertex array is
    // still bound would remove the index buffer from its state, and glDrawElements would have no
    // indices to read.
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gpu.index_count = m_triangle_indices.size();
}

void MeshRenderObject::draw(const std::string& name)
{
    // Tested before the name, so an object without triangles stays silent even for an unknown
    // layout.
    if (m_triangle_count == 0)
        return;
    const MeshLayout* layout = find_mesh_layout(name);
    if (!layout || layout->primitive == MeshPrimitive::PickOnly) {
        std::cerr << "Unsupported draw mode." << std::endl;
        return;
    }
    if (!has_current_context("MeshRenderObject::draw"))
        return;
    Gpu& gpu = *m_gpu;
    // A waiting image is uploaded whatever the layout, even if this draw binds no texture or uses
    // the shared one.
    if (m_texture_pending)
        upload_texture_now();
    // After a new mesh gpu.layout is null and differs from every table entry, so this one test
    // covers both a changed mesh and a changed layout.
    if (gpu.layout != layout)
        upload_layout(*layout);
    // A shared texture takes precedence even while its id is still 0; in that case nothing is
    // bound.
    const Texture2D& image = shared_texture ? *shared_texture : gpu.texture;
    if (layout->textured && image.id != 0)
        image.bind();
    glBindVertexArray(gpu.layout_vao.id);
    switch (layout->primitive) {
    case MeshPrimitive::IndexedTriangles:
        // With an element buffer bound, the last argument is a byte offset into it, so null means
        // the first index.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(gpu.index_count), GL_UNSIGNED_INT, nullptr);
        break;
    case MeshPrimitive::Lines:
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(gpu.layout_records));
        break;
    // Only Triangles gets here, as PickOnly was turned away above.
    default:
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(gpu.layout_records));
        break;
    }
    glBindVertexArray(0);
}

void MeshRenderObject::draw_pick()
{
    if (m_triangle_count == 0 || !has_current_context("MeshRenderObject::draw_pick"))
        return;
    Gpu& gpu = *m_gpu;
    // pick_current is separate from the layout state, so switching layouts in draw does not cause
    // a pick upload.
    if (!gpu.pick_current)
        upload_pick();
    glBindVertexArray(gpu.pick_vao.id);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(gpu.pick_records));
    glBindVertexArray(0);
}

void MeshRenderObject::upload_pick()
{
    Gpu& gpu = *m_gpu;
    gpu.pick_vao.destroy();
    gpu.pick_buffer.destroy();
    // The lookup result is dereferenced directly, so the table must keep an entry with this name.
    const MeshLayout& layout = *find_mesh_layout("pick");
    upload_records(layout, layout_records(layout), gpu.pick_buffer, gpu.pick_vao);
    gpu.pick_records = record_count(layout);
    gpu.pick_current = true;
}

} // namespace Noxa
