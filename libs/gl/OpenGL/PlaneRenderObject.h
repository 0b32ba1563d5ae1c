#pragma once
// Plane rectangles drawn as textured triangles with a grid texture: a grey line every 50 texels
// and a white frame. Each rectangle comes with its border vertices (PlaneRect::update_border_lines,
// recoloured as the caller likes); the border is triangulated in its plane and the vertices carry
// the plane coordinates, so the grid repeats once per plane unit. Changing the rectangles makes no
// GL call: the next draw (with the viewer's context current) makes the grid texture once, uploads
// the triangles and draws those the buffer holds.

#include "gl/Camera/PlaneRect.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/RenderObject.h"

#include <utility>
#include <vector>

namespace Noxa {

// A plane rectangle with the border vertices that outline it.
typedef std::pair<PlaneRect, std::vector<PlaneBorderVertex>> PlaneRectBorder;

// One vertex of the plane triangles.
struct PlaneVertex
{
    Vec3f position{0.f, 0.f, 0.f};
    Vec4f color{1.f, 1.f, 1.f, 1.f};
    Vec2f plane_coords{0.f, 0.f};
    Vec3f normal{0.f, 0.f, 0.f};
};
static_assert(sizeof(PlaneVertex) == 48, "the plane vertex record is 48 packed bytes");

struct PlaneRenderObject : public RenderObject
{
    // `grid_count` >= 1: the texture has grid_count cells of 50 texels per side.
    explicit PlaneRenderObject(int32_t grid_count);
    PlaneRenderObject(const PlaneRenderObject&) = delete;
    PlaneRenderObject& operator=(const PlaneRenderObject&) = delete;

    // Appends a copy and triangulates again.
    void add_plane(const PlaneRect& plane, const std::vector<PlaneBorderVertex>& border);
    // Appends copies in order and triangulates once (also for an empty list).
    void add_planes(const std::vector<PlaneRectBorder>& planes);
    // Drops the rectangles; triangle count 0.
    void clear();
    // Triangulates every rectangle's border for the next draw. A border that cannot be
    // triangulated adds nothing.
    void update();
    // With a context current: uploads what changed, then draws the triangles with the grid texture
    // on its unit (left active and bound afterwards).
    void draw();

    const std::vector<PlaneRectBorder>& planes() const { return m_planes; }
    int32_t grid_count() const { return m_grid_count; }
    // Triangles of the current rectangles.
    uint32_t triangle_count() const { return static_cast<uint32_t>(m_records.size() / 3); }

    // The grid image: S x S bytes with S = 50 n + 1, row r at offset r * S.
    static std::vector<uint8_t> grid_texture_image(int32_t grid_count);
    // The triangle vertices of the current rectangles (3 per triangle).
    static std::vector<PlaneVertex> triangle_vertices(const std::vector<PlaneRectBorder>& planes);

    Texture2D texture; // GL_TEXTURE1

private:
    void create_grid_texture();

    void upload();

    std::vector<PlaneRectBorder> m_planes;
    int32_t m_grid_count;
    std::vector<PlaneVertex> m_records; // the triangles' vertices
    bool m_dirty = false;
    ArrayBuffer m_buffer;
    VertexArrayObject m_vao;
    uint32_t m_uploaded_triangles = 0;
};

} // namespace Noxa
