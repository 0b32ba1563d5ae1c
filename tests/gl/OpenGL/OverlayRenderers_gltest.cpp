// Line, vertex and plane overlays drawn with the installed shaders into small targets.

#include <GL/glew.h>

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/OverlayRenderers.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <QOffscreenSurface>

#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::GlTarget;
using Noxa::Test::pixel_at;

namespace {

// Draws line, vertex and plane overlays off screen and checks the result by reading pixels back.
// The fixture supplies a GL context, a camera and the blend state, and each renderer is
// initialized before its first bind. Drawing then takes one path: clear the target, bind a mode,
// draw the object, release, read the pixels. World points are projected to pixel coordinates to
// find where to probe. Other checks count buffer uploads or query the bound program and its
// uniforms instead of looking at pixels.
const int kSize = 64;

class OverlayTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so without a valid context no test
    // goes on to draw.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid());
        // The camera looks down -z at the origin; x right, y up; one unit is about 11 pixels.
        m_view = Noxa::Test::look_at_view(Vec3d(0, 0, 5), Vec3d(0, 0, 0), Vec3d(0, 1, 0), 60.0, kSize, kSize);
        // With the depth test off, overlays can't be hidden by the target's own depth buffer. In
        // the depth-clamped test the hiding must therefore come from the sampled scene depth.
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        // The factors apply to alpha as well: a fragment of alpha 0.5 over an empty pixel stores
        // 0.5 x 0.5 = 0.25, about 64 of 255. Alpha probes below compare these blended values, not
        // the shader's output.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_BLEND);
        // GL keeps an error flag until it is read, so an error raised earlier in the test and not
        // yet queried shows up here.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Returns void because the ASSERT macros need it. Shader trouble is caught through the
    // console: the error stream must be empty and the output free of "ERROR", with the whole
    // output printed on failure.
    template <class R> void initialize(R& renderer)
    {
        Noxa::Test::ConsoleCapture console;
        renderer.Initialize();
        ASSERT_EQ(console.err(), "");
        ASSERT_EQ(console.out().find("ERROR"), std::string::npos) << console.out();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    // Objects local to a test body are gone before TearDown, while this context still exists.
    Noxa::Test::GlTestContext m_gl;
    Noxa::Test::InstalledShaders m_shaders;
    ViewState m_view;
};

// Screen pixel of a world point on the z = 0 plane.
void to_pixel(const ViewState& view, const Vec3f& p, int& x, int& y)
{
    // At distance 5 with a 60 degree view the half height is 5 x tan(30) = 2.89 units. So (0, 1,
    // 0) has ndc y 0.346 and lands in row (0.173 + 0.5) x 64 = 43, column 32. Rows count upwards
    // from the bottom and y is not flipped, unlike window coordinates.
    const Vec3f ndc = ViewState::transform_point(view.view_projection, p);
    x = static_cast<int>((ndc[0] * 0.5f + 0.5f) * view.width);
    y = static_cast<int>((ndc[1] * 0.5f + 0.5f) * view.height);
}

TEST_F(OverlayTest, LinesAreDrawnWithTheirWidthAndDashes)
{
    LineRenderer renderer;
    initialize(renderer);
    LineRenderObject lines;
    const Vec4f red(1, 0, 0, 1), green(0, 1, 0, 1);
    // Each record holds position, colour and width, and two consecutive records make one segment.
    lines.add_vertices({{Vec3f(-2, 1, 0), red, 4.f}, {Vec3f(2, 1, 0), red, 4.f}});
    LineRenderObject dashed;
    dashed.dash_distance = 0.25f;
    dashed.add_vertices({{Vec3f(-2, -1, 0), green, 3.f}, {Vec3f(2, -1, 0), green, 3.f}});

    GlTarget target(kSize, kSize);
    target.clear();
    renderer.bind("", m_view); // any mode name binds the line program
    ASSERT_EQ(renderer.current_program(), renderer.lines);
    renderer.draw(lines, m_view);
    renderer.draw(dashed, m_view);
    renderer.release();
    const std::vector<uint8_t> pixels = target.pixels();
    Noxa::Test::save_screenshot("overlay_lines", pixels, kSize, kSize);

    int x, y;
    to_pixel(m_view, Vec3f(0, 1, 0), x, y);
    // Four pixels wide: covered at the line and one pixel beside it, not three pixels away.
    EXPECT_EQ(pixel_at(pixels, kSize, x, y).r, 255);
    // The line's centre is at about 43.1, so a width of 4 covers 41.1 to 45.1. Rows 42 to 44 are
    // lit, while rows 46 and 39 stay empty.
    EXPECT_EQ(pixel_at(pixels, kSize, x, y + 1).r, 255);
    EXPECT_EQ(pixel_at(pixels, kSize, x, y - 1).r, 255);
    EXPECT_EQ(pixel_at(pixels, kSize, x, y + 3).a, 0);
    EXPECT_EQ(pixel_at(pixels, kSize, x, y - 4).a, 0);

    // The dashed line alternates between drawn and empty runs along its row.
    to_pixel(m_view, Vec3f(0, -1, 0), x, y);
    // The row y comes from the line's midpoint; yy only receives the unused row of the two end
    // points. The ends are pulled in to 1.9 so that the scan, columns 10 to 53, stays within the
    // line.
    int on = 0, off = 0, changes = 0;
    int x0, x1, yy;
    to_pixel(m_view, Vec3f(-1.9f, -1, 0), x0, yy);
    to_pixel(m_view, Vec3f(1.9f, -1, 0), x1, yy);
    // Seeded with the first pixel, so the first pass of the loop never counts as a change.
    bool last = pixel_at(pixels, kSize, x0, y).g == 255;
    for (int px = x0; px <= x1; ++px) {
        // Only full green counts as lit; a partly blended pixel at a dash's edge counts as off. A
        // dash is just under 3 pixels long, which is why the limits below are well under the ideal
        // counts.
        const bool lit = pixel_at(pixels, kSize, px, y).g == 255;
        (lit ? on : off) += 1;
        changes += lit != last ? 1 : 0;
        last = lit;
    }
    EXPECT_GT(on, 10);
    EXPECT_GT(off, 10);
    EXPECT_GE(changes, 6); // 4 units with dashes of 0.25: about 16 runs
}

TEST_F(OverlayTest, ClearedOrEmptyLineObjectsDrawNothing)
{
    LineRenderer renderer;
    initialize(renderer);
    LineRenderObject lines;
    GlTarget target(kSize, kSize);
    // Captures by reference, so each call draws whatever the object holds at that moment.
    auto draw = [&] {
        target.clear();
        renderer.bind("lines", m_view);
        renderer.draw(lines, m_view);
        renderer.release();
        return target.pixels();
    };
    // Counting starts after the renderer and target are set up, so the totals cover only the fills
    // and draws below.
    Noxa::Test::GlCallSpy spy;
    lines.add_vertices({}); // nothing to upload: no buffer is made
    draw();
    EXPECT_EQ(spy.counts().buffer_data, 0);
    EXPECT_EQ(lines.uploaded_count(), 0u);

    // Filling makes no GL call; the draw uploads once, and drawing again uploads nothing.
    lines.add_vertices({{Vec3f(-2, 0, 0), Vec4f(1, 1, 1, 1), 3.f}, {Vec3f(2, 0, 0), Vec4f(1, 1, 1, 1), 3.f}});
    EXPECT_EQ(spy.counts().buffer_data, 0);
    EXPECT_GT(Noxa::Test::count_covered(draw()), 0);
    draw();
    // Two draws but one upload: the second found the buffer up to date.
    EXPECT_EQ(spy.counts().buffer_data, 1);
    EXPECT_EQ(lines.uploaded_count(), 2u);
    lines.clear();
    EXPECT_EQ(Noxa::Test::count_covered(draw()), 0);
    // Read after a draw, since the uploaded count follows the list at draw time, not at the call
    // to clear.
    EXPECT_EQ(lines.uploaded_count(), 0u);

    // An odd last record is no segment: only the first pair is drawn.
    lines.add_vertices({{Vec3f(-2, 0, 0), Vec4f(1, 1, 1, 1), 3.f},
                        {Vec3f(2, 0, 0), Vec4f(1, 1, 1, 1), 3.f},
                        {Vec3f(0, 2, 0), Vec4f(1, 1, 1, 1), 3.f}});
    const std::vector<uint8_t> pixels = draw();
    int x, y;
    // This point lies midway between the drawn segment and the lone third record. A segment from
    // that record to the origin would cover it.
    to_pixel(m_view, Vec3f(0, 1, 0), x, y);
    EXPECT_EQ(pixel_at(pixels, kSize, x, y).a, 0);
    to_pixel(m_view, Vec3f(0, 0, 0), x, y);
    EXPECT_EQ(pixel_at(pixels, kSize, x, y).a, 255);
}

// Objects changed while no context is current (as the window does before the viewer's first paint)
// say nothing then, and draw their new contents once a context is current again; the buffers never
// lag behind the lists they draw.
TEST_F(OverlayTest, ObjectsFilledWithoutAContextDrawTheirContentsLater)
{
    LineRenderer line_renderer;
    initialize(line_renderer);
    PlaneRenderer plane_renderer;
    initialize(plane_renderer);
    const Vec4f red(1, 0, 0, 1);
    LineRenderObject lines;
    lines.add_vertices({{Vec3f(-2, 1, 0), red, 3.f}, {Vec3f(2, 1, 0), red, 3.f}});
    GlTarget target(kSize, kSize);
    auto draw = [&] {
        target.clear();
        line_renderer.bind("lines", m_view);
        line_renderer.draw(lines, m_view);
        line_renderer.release();
        return target.pixels();
    };
    // Without this draw there would be no older buffer contents for the later draw to replace.
    draw(); // the GPU holds the first segment

    PlaneRenderObject plane(2);
    // From here until makeCurrent no GL call can take effect, so both objects can only record
    // their new contents.
    m_gl.doneCurrent();
    {
        Noxa::Test::ConsoleCapture console;
        lines.add_vertices({{Vec3f(-2, -1, 0), red, 3.f}, {Vec3f(2, -1, 0), red, 3.f}});
        PlaneRectBorder square;
        square.first.set_position_normal(Vec3d(0, 0, 0), Vec3d(0, 0, 1));
        square.first.set_frame_from_normal(2.0, 2.0);
        square.first.update_border_lines(square.second);
        plane.add_planes({square});
        EXPECT_EQ(console.err(), "");
    }
    // Fatal on failure, because every remaining step needs the context.
    ASSERT_TRUE(m_gl.makeCurrent());

    const std::vector<uint8_t> pixels = draw();
    Noxa::Test::save_screenshot("overlay_lines_filled_without_context", pixels, kSize, kSize);
    // The second fill appended to the first: two segments of two records each, and both rows are
    // probed below.
    EXPECT_EQ(lines.uploaded_count(), 4u);
    for (float height : {1.f, -1.f}) {
        int x, y;
        to_pixel(m_view, Vec3f(0, height, 0), x, y);
        EXPECT_EQ(pixel_at(pixels, kSize, x, y).r, 255) << height;
    }
    target.clear();
    plane_renderer.bind("plane", m_view);
    plane_renderer.draw(plane, m_view);
    plane_renderer.release();
    // The square is about 22 pixels wide, some 490 in all, so 200 shows a filled area and not just
    // an outline.
    EXPECT_GT(Noxa::Test::count_covered(target.pixels()), 200);
}

TEST_F(OverlayTest, VerticesAreRoundOrSquareByMode)
{
    VertexRenderer renderer;
    initialize(renderer);
    VertexRenderObject points;
    points.color = Vec4f(0, 0, 1, 1);
    points.scaling = 2.f;
    // The records are white while the object's colour is blue, so a red channel of 0 at the centre
    // shows that the object's colour takes effect.
    points.add_vertices(
        {{Vec3f(-1, 0, 0), Vec4f(1, 1, 1, 1), 6.f}, {Vec3f(1, 0, 0), Vec4f(1, 1, 1, 1), 6.f}});

    GlTarget target(kSize, kSize);
    auto draw = [&](const std::string& mode) {
        target.clear();
        renderer.bind(mode, m_view);
        renderer.draw(points, m_view);
        renderer.release();
        return target.pixels();
    };
    const std::vector<uint8_t> round = draw("vertex");
    Noxa::Test::save_screenshot("overlay_vertices_round", round, kSize, kSize);
    int x, y;
    to_pixel(m_view, Vec3f(1, 0, 0), x, y);
    // Size 6 x scaling 2 = 12 pixels: the centre is blue, the square's corner is not drawn.
    EXPECT_EQ(pixel_at(round, kSize, x, y).b, 255);
    EXPECT_EQ(pixel_at(round, kSize, x, y).r, 0);
    EXPECT_EQ(pixel_at(round, kSize, x + 5, y + 5).a, 0);
    // The radius is 6 pixels. Pixel (x + 5, y) has its centre about 5.4 away and is covered; (x +
    // 5, y + 5) is about 7.7 away and falls outside the disc, yet inside the 12 pixel square of
    // the other mode.
    EXPECT_GT(pixel_at(round, kSize, x + 5, y).a, 0);

    const std::vector<uint8_t> square = draw("vertex_simple");
    Noxa::Test::save_screenshot("overlay_vertices_square", square, kSize, kSize);
    EXPECT_EQ(pixel_at(square, kSize, x + 5, y + 5).b, 255);
    EXPECT_EQ(pixel_at(square, kSize, x + 7, y + 7).a, 0);
}

TEST_F(OverlayTest, VertexModeOutsideTheListKeepsTheProgram)
{
    VertexRenderer renderer;
    initialize(renderer);
    renderer.bind("vertex", m_view);
    EXPECT_EQ(renderer.current_program(), renderer.vertex);
    Noxa::Test::ConsoleCapture console;
    renderer.bind("vertex_simple", m_view);
    EXPECT_EQ(renderer.current_program(), renderer.vertex_simple);
    renderer.bind("points", m_view);
    // An unknown mode is ignored silently: the program stays, nothing is printed, and GL itself
    // still has vertex_simple in use.
    EXPECT_EQ(renderer.current_program(), renderer.vertex_simple);
    EXPECT_EQ(console.out() + console.err(), "");
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), renderer.vertex_simple->name());
    renderer.release();
}

// A 2 x 2 square in the z = 0 plane around the origin.
PlaneRectBorder square_plane(const Vec4f& color)
{
    PlaneRectBorder plane;
    plane.first.set_position_normal(Vec3d(0, 0, 0), Vec3d(0, 0, 1));
    // The order matters: the frame is built from the normal, the border from the frame, and the
    // colour goes on the border vertices last.
    plane.first.set_frame_from_normal(2.0, 2.0);
    plane.first.update_border_lines(plane.second);
    for (PlaneBorderVertex& v : plane.second)
        v.color = color;
    return plane;
}

TEST_F(OverlayTest, PlaneIsDrawnWithItsGrid)
{
    PlaneRenderer renderer;
    initialize(renderer);
    PlaneRenderObject plane(2);
    plane.add_planes({square_plane(Vec4f(1, 1, 0, 1))});
    EXPECT_EQ(plane.triangle_count(), 2u);

    GlTarget target(kSize, kSize);
    target.clear();
    renderer.bind("plane", m_view);
    renderer.draw(plane, m_view);
    renderer.release();
    const std::vector<uint8_t> pixels = target.pixels();
    Noxa::Test::save_screenshot("overlay_plane", pixels, kSize, kSize);

    int x0, y0, x1, y1;
    to_pixel(m_view, Vec3f(-1, -1, 0), x0, y0);
    to_pixel(m_view, Vec3f(1, 1, 0), x1, y1);
    for (int y = 0; y < kSize; y += 3) {
        for (int x = 0; x < kSize; x += 3) {
            // The border falls in pixels 20 and 43, and one pixel to either side of each is left
            // unchecked because rasterization may go either way there. Columns 22 to 41 must be
            // covered; those below 19 or above 44 must be empty.
            const bool inside = x > x0 + 1 && x < x1 - 1 && y > y0 + 1 && y < y1 - 1;
            const bool outside = x < x0 - 1 || x > x1 + 1 || y < y0 - 1 || y > y1 + 1;
            if (inside)
                EXPECT_GT(pixel_at(pixels, kSize, x, y).a, 0) << x << "," << y;
            if (outside)
                EXPECT_EQ(pixel_at(pixels, kSize, x, y).a, 0) << x << "," << y;
        }
    }
    // Plane coordinates run from -1 to 1: the grid's frame (texture edge) lies along the plane's
    // centre lines and its border, more opaque than the fill between them.
    int cx, cy, qx, qy;
    to_pixel(m_view, Vec3f(0.f, 0.5f, 0), cx, cy);
    to_pixel(m_view, Vec3f(0.5f, 0.5f, 0), qx, qy);
    // Both points share a row, 37, and differ only in column, 32 against 37. The margin of 60 of
    // 255 keeps rounding from passing as a grid line.
    EXPECT_GT(pixel_at(pixels, kSize, cx, cy).a, pixel_at(pixels, kSize, qx, qy).a + 60);
}

TEST_F(OverlayTest, DepthClampedPlaneHidesBehindTheScene)
{
    PlaneRenderer renderer;
    initialize(renderer);
    PlaneRenderObject plane(1);
    plane.add_planes({square_plane(Vec4f(1, 1, 1, 1))});

    // The scene: depth 0.5 (just in front of the camera) in the left half, nothing in the right.
    GlTarget scene(kSize, kSize, {TextureLayers::LAYER_NORMAL});
    // The scissored clear below writes to the framebuffer bound at that time, so it must come
    // before another target is made or cleared.
    scene.clear();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kSize / 2, kSize);
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The clear depth is context state; it is put back before the next target is cleared.
    glClearDepth(1.0);

    GlTarget target(kSize, kSize);
    target.clear();
    glActiveTexture(GL_TEXTURE0);
    // The units must match the samplers that bind sets: scene depth on 0 and scene normals on 2.
    // Unit 1 belongs to the plane's own texture.
    glBindTexture(GL_TEXTURE_2D, scene.depth_texture().id);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, scene.color_texture(0).id);
    renderer.bind("plane_depth_clamped", m_view);
    renderer.draw(plane, m_view);
    renderer.release();
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::vector<uint8_t> pixels = target.pixels();
    Noxa::Test::save_screenshot("overlay_plane_depth_clamped", pixels, kSize, kSize);
    // Columns 26 and 38 both lie inside the plane, which spans about 21 to 43, so only the scene
    // depth can make them differ.
    EXPECT_EQ(pixel_at(pixels, kSize, kSize / 2 - 6, kSize / 2 + 3).a, 0);
    EXPECT_GT(pixel_at(pixels, kSize, kSize / 2 + 6, kSize / 2 + 3).a, 0);
}

TEST_F(OverlayTest, PlaneBindSetsTheFixedTextureUnits)
{
    PlaneRenderer renderer;
    initialize(renderer);
    // Set before bind, which passes it to the program; nothing is drawn in this test.
    renderer.UnorientedNormals = true;
    for (const char* mode : {"plane", "plane_depth_clamped", "unknown"}) {
        renderer.bind(mode, m_view);
        const GLuint p = renderer.current_program()->name();
        for (const auto& e :
             std::vector<std::pair<const char*, GLint>>{{"Texture", 1}, {"DepthTexture", 0}}) {
            // GL returns -1 for a uniform that the linked program does not use.
            const GLint location = glGetUniformLocation(p, e.first);
            if (location < 0)
                continue; // plane samples no depth
            // Starts at a value no texture unit has, so a query that writes nothing fails the
            // comparison.
            GLint value = -1;
            glGetUniformiv(p, location, &value);
            EXPECT_EQ(value, e.second) << mode << " " << e.first;
        }
    }
    // "unknown" kept plane_depth_clamped, which reads all four.
    const GLuint p = renderer.plane_depth_clamped->name();
    GLint normal = -1, unoriented = -1;
    glGetUniformiv(p, glGetUniformLocation(p, "NormalTexture"), &normal);
    glGetUniformiv(p, glGetUniformLocation(p, "UnorientedNormals"), &unoriented);
    EXPECT_EQ(normal, 2);
    EXPECT_EQ(unoriented, 1);
    renderer.release();
}

} // namespace
