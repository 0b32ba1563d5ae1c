#pragma once
// Line segments and points of the viewer's overlays. Both keep a list of 32-byte vertex records
// that the GPU buffer holds unchanged. Changing the list makes no GL call; the next draw (with the
// viewer's context current) uploads the whole list once and draws the records the buffer holds:
//
//   std::vector<LineVertex> records = {{p0, colour, 2.f}, {p1, colour, 2.f}};
//   lines.add_vertices(records); // anywhere on the GUI thread
//   ... inside the paint: renderer.bind("lines", view); renderer.draw(lines, view); renderer.release();

#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/RenderObject.h"

#include <vector>

namespace Noxa {

// One vertex record: position, colour, and a size (line width of a line, point size of a vertex).
struct LineVertex
{
    Vec3f position{0.f, 0.f, 0.f};
    Vec4f color{1.f, 1.f, 1.f, 1.f};
    float size = 1.f;
};
static_assert(sizeof(LineVertex) == 32, "the vertex record is 32 packed bytes");

// The shared part of line and vertex objects: the record list and its GPU buffer.
struct VertexListRenderObject : public RenderObject
{
    VertexListRenderObject() = default;
    VertexListRenderObject(const VertexListRenderObject&) = delete;
    VertexListRenderObject& operator=(const VertexListRenderObject&) = delete;

    // Appends; the next draw uploads.
    void add_vertex(const LineVertex& vertex);
    // Appends all in order (also an empty list); the next draw uploads.
    void add_vertices(const std::vector<LineVertex>& vertices);
    // Empties the list; nothing is drawn until records are added again.
    void clear();

    const std::vector<LineVertex>& vertices() const { return m_vertices; }
    // The records the GPU buffer holds (what a draw draws); the list's size once a draw uploaded it.
    uint64_t uploaded_count() const { return m_uploaded_count; }

protected:
    // With a context current: uploads the list when it changed, then draws the uploaded records as
    // `primitive` (GL_LINES, GL_POINTS); nothing when there are none.
    void draw_records(uint32_t primitive);

private:
    void upload();

    std::vector<LineVertex> m_vertices;
    ArrayBuffer m_buffer;
    VertexArrayObject m_vao;
    bool m_dirty = false;
    uint64_t m_uploaded_count = 0;
};

// Consecutive record pairs form segments; an odd last record is not drawn.
struct LineRenderObject : public VertexListRenderObject
{
    void draw();

    float scaling = 1.f;        // "Scaling": width factor
    float dash_distance = -1.f; // "DashDistance": dash length in world units, negative = solid
};

struct VertexRenderObject : public VertexListRenderObject
{
    void draw();

    float scaling = 1.f;                  // "Scaling": size factor
    Vec4f thresholds{0.f, 0.f, 0.f, 0.f}; // "Thresholds"
};

} // namespace Noxa
