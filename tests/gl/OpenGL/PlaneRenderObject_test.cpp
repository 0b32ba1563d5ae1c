// The plane object's grid image and triangles, without GL.

#include "gl/OpenGL/PlaneRenderObject.h"

#include "support/StreamCapture.h"

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

TEST(PlaneRenderObjectTest, GridTextureForFiveCells)
{
    const std::vector<uint8_t> image = PlaneRenderObject::grid_texture_image(5);
    // A side is 50 texels per cell plus one closing texel: 5 * 50 + 1 = 251. The single-cell image
    // at the end follows the same rule with 51.
    const int S = 251;
    ASSERT_EQ(image.size(), static_cast<size_t>(S * S));
    auto at = [&](int row, int column) { return image[static_cast<size_t>(row) * S + column]; };
    // Row 100 (a grid line) and row 120 (between lines), column by column.
    for (int c = 0; c < S; ++c) {
        const bool frame = c < 7 || c >= S - 7;
        // Remainders 49, 0 and 1 select the texel before a multiple of 50, the multiple itself and
        // the one after, so columns 99, 100 and 101 count as line.
        const bool line = c % 50 >= 49 || c % 50 <= 1;
        // Row 100 is itself a line, so every column between the frame edges is 128 there.
        EXPECT_EQ(at(100, c), frame ? 255 : 128) << c;
        // Column 0 also has a line remainder, but the frame is tested first and wins with 255.
        EXPECT_EQ(at(120, c), frame ? 255 : (line && c > 1 && c < S - 2 ? 128 : 0)) << c;
    }
    // Lines three texels wide at 50, 100, 150 and 200; nothing at 47 or 52.
    for (int i : {49, 50, 51, 99, 100, 101, 149, 150, 151, 199, 200, 201})
        EXPECT_EQ(at(i, 25), 128) << i;
    for (int i : {48, 52, 98, 102, 148, 152, 202})
        EXPECT_EQ(at(i, 25), 0) << i;
    // The frame is seven texels wide on every side.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(at(i, 25), 255);
        EXPECT_EQ(at(S - 1 - i, 25), 255);
        EXPECT_EQ(at(25, i), 255);
        EXPECT_EQ(at(25, S - 1 - i), 255);
    }
    // Rows 7 and 243 are the first and last inside the frame. Neither is near a multiple of 50,
    // and column 25 lies mid-cell, so both read 0.
    EXPECT_EQ(at(7, 25), 0);
    EXPECT_EQ(at(S - 8, 25), 0);
    EXPECT_EQ(PlaneRenderObject::grid_texture_image(1).size(), 51u * 51u);
}

PlaneRectBorder rect_at(const Vec3d& position, double size)
{
    // The position and normal come first, then the frame built from that normal; the outline is
    // written last into rect.second, because it is taken from the finished plane.
    PlaneRectBorder rect;
    rect.first.set_position_normal(position, Vec3d(0, 0, 1));
    rect.first.set_frame_from_normal(size, size);
    rect.first.update_border_lines(rect.second);
    return rect;
}

TEST(PlaneRenderObjectTest, TrianglesCarryPlaneCoordinatesAndNormal)
{
    PlaneRectBorder rect = rect_at(Vec3d(10, 20, 3), 2.0);
    // Only one corner gets this colour, so finding it among the triangle vertices shows that
    // colours are taken per border vertex.
    rect.second[2].color = Vec4f(0.5f, 0.25f, 1.f, 0.75f);
    const std::vector<PlaneVertex> vertices = PlaneRenderObject::triangle_vertices({rect});
    ASSERT_EQ(vertices.size(), 6u); // two triangles
    bool found_colour = false;
    for (const PlaneVertex& v : vertices) {
        EXPECT_EQ(v.normal, Vec3f(0, 0, 1));
        // Plane coordinates are measured from the plane's centre along its frame, so a vertex at
        // world x 11 must carry 1.
        EXPECT_NEAR(v.plane_coords[0], v.position[0] - 10.f, 1e-5f);
        EXPECT_NEAR(v.plane_coords[1], v.position[1] - 20.f, 1e-5f);
        found_colour = found_colour || v.color == Vec4f(0.5f, 0.25f, 1.f, 0.75f);
    }
    EXPECT_TRUE(found_colour);
    EXPECT_EQ(sizeof(PlaneVertex), 48u);
}

TEST(PlaneRenderObjectTest, UntriangulableOutlineIsSkipped)
{
    // The two unusable outlines stand before the good one, so skipping them must not end the loop
    // over the rest.
    PlaneRectBorder two_corners = rect_at(Vec3d(0, 0, 0), 1.0);
    two_corners.second.resize(2);
    const PlaneRectBorder empty; // no border vertices at all
    const PlaneRectBorder good = rect_at(Vec3d(5, 0, 0), 1.0);
    const std::vector<PlaneVertex> vertices =
        PlaneRenderObject::triangle_vertices({two_corners, empty, good});
    ASSERT_EQ(vertices.size(), 6u); // only the good rectangle
    for (const PlaneVertex& v : vertices)
        EXPECT_NEAR(v.position[0], 5.f, 0.5f + 1e-5f);
}

TEST(PlaneRenderObjectTest, FillAndClearWithoutGl)
{
    PlaneRenderObject plane(0); // a grid needs at least one cell
    EXPECT_EQ(plane.grid_count(), 1);
    PlaneRectBorder square;
    square.first.set_position_normal(Vec3d(0, 0, 0), Vec3d(0, 0, 1));
    square.first.set_frame_from_normal(2.0, 2.0);
    square.first.update_border_lines(square.second);
    Noxa::Test::ConsoleCapture console;
    // Two squares of two triangles each give the count of 4 below, with no GL context needed.
    plane.add_planes({square, square}); // triangulated now, uploaded by the first draw
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(plane.triangle_count(), 4u);
    plane.clear();
    EXPECT_EQ(plane.triangle_count(), 0u);
    EXPECT_TRUE(plane.planes().empty());
    EXPECT_EQ(plane.texture.unit, 0x84C1u); // GL_TEXTURE1
}

} // namespace
