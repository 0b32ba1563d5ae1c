#pragma once
// Line segments and points of the viewer's overlays. Both keep a list of 32-byte vertex records
// that the GPU buffer holds unchanged; every add uploads the whole list again, so callers build an
// overlay with one add_vertices call:
//
//   std::vector<LineVertex> records = {{p0, colour, 2.f}, {p1, colour, 2.f}};
//   lines.add_vertices(records); // makes the registered context current itself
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

    // Appends and uploads.
    void add_vertex(const LineVertex& vertex);
    // Appends all in order and uploads once (also for an empty list).
    void add_vertices(const std::vector<LineVertex>& vertices);
    // Empties the list without a GL call; nothing is drawn until the next add.
    void clear();
    // Replaces the buffer and vertex array with the list; nothing when the list is empty (the GPU
    // keeps what it had).
    void upload();

    const std::vector<LineVertex>& vertices() const { return m_vertices; }

    ArrayBuffer buffer;
    VertexArrayObject vao;

protected:
    // Draws the list as `primitive` (GL_LINES, GL_POINTS); nothing when it is empty.
    void draw_records(uint32_t primitive);

private:
    std::vector<LineVertex> m_vertices;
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
