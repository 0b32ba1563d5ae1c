/*
 * Turns plane rectangles into GPU triangles in three stages: the rectangles, the vertex records
 * triangulated from them, and the uploaded buffer. Each change rebuilds or empties the records at
 * once and raises m_dirty; the next draw with a context uploads them and lowers the flag. The
 * records may therefore be ahead of the buffer, and draw counts by what was uploaded.
 */
#include <GL/glew.h>

#include "gl/OpenGL/PlaneRenderObject.h"

#include "base/Geometry/Triangulator.h"
#include "gl/OpenGL/GL.h"

#include <algorithm>

namespace Noxa {

// Clamping here keeps m_grid_count equal to the count grid_texture_image works with, so both
// compute the same S.
PlaneRenderObject::PlaneRenderObject(int32_t grid_count)
    : texture(GL_TEXTURE1), m_grid_count(std::max<int32_t>(grid_count, 1))
{
}

// Each call triangulates all rectangles again, so add_planes is cheaper for several.
void PlaneRenderObject::add_plane(const PlaneRect& plane, const std::vector<PlaneBorderVertex>& border)
{
    m_planes.emplace_back(plane, border);
    update();
}

void PlaneRenderObject::add_planes(const std::vector<PlaneRectBorder>& planes)
{
    m_planes.insert(m_planes.end(), planes.begin(), planes.end());
    update();
}

void PlaneRenderObject::clear()
{
    m_planes.clear();
    m_records.clear();
    m_dirty = true;
}

std::vector<uint8_t> PlaneRenderObject::grid_texture_image(int32_t grid_count)
{
    const int32_t n = std::max<int32_t>(grid_count, 1);
    // For n = 5 this gives S = 251, with grid lines centred on texels 50, 100, 150 and 200.
    const int32_t S = 50 * n + 1;
    std::vector<uint8_t> image(static_cast<size_t>(S) * S, 0);
    auto set = [&](int32_t row, int32_t column, uint8_t value) {
        image[static_cast<size_t>(row) * S + column] = value;
    };
    for (int32_t i = 1; i <= n - 1; ++i) {
        for (int32_t j = 0; j < S; ++j) {
            // Three texels wide: 49 to 51 for i = 1.
            for (int32_t k = 50 * i - 1; k <= 50 * i + 1; ++k) {
                set(j, k, 128);
                set(k, j, 128);
            }
        }
    }
    // Drawn last so that the 7-texel white frame covers the ends of the grey lines; for S = 251 it
    // fills 0 to 6 and 244 to 250 on both axes.
    for (int32_t j = 0; j < S; ++j) {
        for (int32_t k = 0; k < 7; ++k) {
            set(j, k, 255);
            set(k, j, 255);
            set(j, S - 1 - k, 255);
            set(S - 1 - k, j, 255);
        }
    }
    return image;
}

void PlaneRenderObject::create_grid_texture()
{
    if (texture.id != 0)
        return;
    const std::vector<uint8_t> image = grid_texture_image(m_grid_count);
    const GLsizei S = 50 * m_grid_count + 1;
    texture.create();
    texture.bind();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Rows are tightly packed (S is odd); keep the caller's unpack alignment afterwards.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // With alignment 4, GL would step 252 bytes for each 251-byte row and shear the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, S, S, 0, GL_RED, GL_UNSIGNED_BYTE, image.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // The minification filter reads mipmaps, so without them the texture would be incomplete.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<PlaneVertex> PlaneRenderObject::triangle_vertices(const std::vector<PlaneRectBorder>& planes)
{
    std::vector<PlaneVertex> records;
    for (const PlaneRectBorder& entry : planes) {
        const PlaneRect& plane = entry.first;
        const std::vector<PlaneBorderVertex>& border = entry.second;
        std::vector<Vec3f> outline;
        for (const PlaneBorderVertex& v : border)
            outline.push_back(v.position);
        const Triangulator triangulator(outline);
        if (triangulator.status != Triangulator::OK)
            continue;
        const Vec3d& n = plane.normal();
        const Vec3f normal(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]));
        for (uint32_t k : triangulator.indices) {
            // The outline keeps the border's order, so the triangulator's indices also address
            // border.
            const PlaneBorderVertex& corner = border[k];
            Vec2d uv;
            plane.world_to_plane(Vec3d(corner.position[0], corner.position[1], corner.position[2]), uv);
            PlaneVertex record;
            record.position = corner.position;
            record.color = corner.color;
            record.plane_coords = Vec2f(static_cast<float>(uv[0]), static_cast<float>(uv[1]));
            record.normal = normal;
            records.push_back(record);
        }
    }
    return records;
}

void PlaneRenderObject::update()
{
    m_records = triangle_vertices(m_planes);
    m_dirty = true;
}

void PlaneRenderObject::upload()
{
    m_dirty = false;
    create_grid_texture();
    m_vao.destroy();
    m_buffer.destroy();
    // Reset before the early return, so that an empty set of rectangles draws nothing.
    m_uploaded_triangles = 0;
    if (m_records.empty())
        return;
    // Each entry is location, float count and byte offset; the last ends at 36 + 12 = 48, the
    // record size.
    upload_float_records(m_buffer, m_vao, m_records.data(), m_records.size() * sizeof(PlaneVertex),
                         sizeof(PlaneVertex), {{0, 3, 0}, {1, 4, 12}, {2, 2, 28}, {3, 3, 36}});
    m_uploaded_triangles = static_cast<uint32_t>(m_records.size() / 3);
}

void PlaneRenderObject::draw()
{
    if (m_dirty) {
        // The flag stays set without a context, so a later draw uploads instead.
        if (!has_current_context("PlaneRenderObject::draw"))
            return;
        upload();
    }
    if (m_uploaded_triangles < 1)
        return;
    glBindVertexArray(m_vao.id);
    texture.bind();
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * m_uploaded_triangles));
    glBindVertexArray(0);
}

} // namespace Noxa
