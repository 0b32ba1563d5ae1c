// Each mode's overlay drawn into a small target with the installed shaders: one screenshot per
// overlay, with the pixels of its main parts checked.

#include <GL/glew.h>

#include "ModeTestSupport.h"
#include "app/Control/Cleanup.h"
#include "app/Control/InteractionOverlays.h"
#include "app/Control/RuntimeSettings.h"
#include "app/Control/ScanLevel.h"
#include "app/Control/ScanMove.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/OverlayRenderers.h"
#include "gl/OpenGL/PlaneRenderObject.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "gl/OpenGL/TextRenderObject.h"
#include "gl/OpenGL/TextRenderer.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

class OverlayDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid());
        runtime_settings().remove(Cleanup::kRadiusKey);
        ConsoleCapture quiet;
        m_planes.Initialize();
        m_lines.Initialize();
        m_vertices.Initialize();
        m_meshes.Initialize();
        m_meshes.set_forward_rendering(1);
        m_text.initialize();
        overlays.selection_sphere->initialize();
        overlays.clear();
        view = look_at_view(Vec3d(0, -4, 5), Vec3d(0, 0, 0), Vec3d(0, 0, 1), 60.0, kWidth, kHeight);
    }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Draws every overlay object as the frame pass does, over a dark grey background.
    std::vector<uint8_t> draw(const std::string& name)
    {
        GlTarget target(kWidth, kHeight);
        target.clear(Vec4f(0.2f, 0.2f, 0.2f, 1.f));
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        m_planes.bind("plane", view);
        m_planes.draw(*overlays.plane_2, view);
        m_planes.release();
        m_meshes.bind("flat", view);
        m_meshes.draw(overlays.mesh_1, view);
        m_meshes.draw(overlays.mesh_2, view);
        if (overlays.selection_sphere->visible)
            m_meshes.draw(overlays.selection_sphere, view);
        m_meshes.release();
        m_lines.bind("lines", view);
        m_lines.draw(*overlays.line_set_1, view);
        m_lines.draw(*overlays.line_set_2, view);
        m_lines.release();
        m_vertices.bind("vertex", view);
        m_vertices.draw(*overlays.point_set, view);
        m_vertices.release();
        m_text.bind();
        for (const auto& label : overlays.text_list)
            m_text.draw(label, view);
        m_text.release();
        glDisable(GL_BLEND);
        std::vector<uint8_t> pixels = target.pixels();
        save_screenshot(name, pixels, kWidth, kHeight);
        return pixels;
    }
    // The pixel (bottom row first) of a world point.
    Rgba at(const std::vector<uint8_t>& pixels, const Vec3f& p) const
    {
        const Vec3f ndc = ViewState::transform_point(view.view_projection, p);
        return pixel_at(pixels, kWidth, int((ndc[0] * 0.5f + 0.5f) * kWidth),
                        int((ndc[1] * 0.5f + 0.5f) * kHeight));
    }
    void move(InteractionBase& mode, const Vec3f& p) { hover(mode, picking, view, p); }
    void move(InteractionBase& mode, const Vec3d& p)
    {
        picking.set(0, p, Vec3f(0, 0, 1));
        const Vec2f c = cursor_of(view, p);
        mode.mouseMove(c[0], c[1]);
    }
    // The scene and the camera moved by `offset` (national-grid coordinates, say).
    void use_offset(const Vec3d& offset)
    {
        view = look_at_view(Vec3d(0, -4, 5) + offset, offset, Vec3d(0, 0, 1), 60.0, kWidth, kHeight);
    }
    // Two levelling patches on the floor of a scan placed at `offset`, solved for the height 0.5,
    // drawn.
    std::vector<uint8_t> drawSolvedLevel(const Vec3d& offset, const std::string& name)
    {
        use_offset(offset);
        scans.scans.clear();
        scans.add(floor_grid(), pose_translation(offset)).moveable = true;
        ScanLevel mode(&view, &picking, &scans, &hud.hud, [](double& h) {
            h = 0.5;
            return true;
        });
        mode.setRadius(0.25);
        for (const Vec3d& p : {Vec3d(-0.5, 0, 0), Vec3d(0.5, 0, 0)}) {
            move(mode, p + offset);
            click(mode);
        }
        EXPECT_TRUE(mode.solved());
        overlays.base_plane_size = 2.0;
        overlays.buildScanLevel(mode);
        EXPECT_EQ(overlays.text_list.size(), 2u);
        return draw(name);
    }
    static bool reddish(const Rgba& c) { return c.r > 150 && c.g < 100 && c.b < 100; }
    static bool whitish(const Rgba& c) { return c.r > 180 && c.g > 180 && c.b > 180; }
    // White at alpha 0.6 over the grey background.
    static bool light(const Rgba& c) { return c.r > 150 && c.g > 150 && c.b > 150; }

    GlTestContext m_gl;
    InstalledShaders m_shaders;
    PlaneRenderer m_planes;
    LineRenderer m_lines;
    VertexRenderer m_vertices;
    MeshRenderer m_meshes;
    TextRenderer m_text;
    ViewState view;
    FakePicking picking;
    FakeScans scans;
    TestHud hud;
    TestClock time;
    InteractionOverlays overlays;
};

} // namespace

TEST_F(OverlayDrawing, ScanMoveDrag)
{
    RegistrationBasePlane plane;
    plane.plane.set(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0), 1000, 1000);
    plane.defined = true;
    scans.add({}).moveable = true;
    ScanMove mode(&view, &picking, &scans, &hud.hud, &plane);
    move(mode, Vec3f(-1, 0.5f, 0));
    press(mode);
    move(mode, Vec3f(1, -0.5f, 0));
    overlays.buildScanMove(mode);
    const std::vector<uint8_t> pixels = draw("overlay_scan_move");
    EXPECT_TRUE(reddish(at(pixels, Vec3f(1, -0.5f, 0)))); // the cursor point
    EXPECT_TRUE(whitish(at(pixels, Vec3f(-1, 0.5f, 0)))); // the drag start
    EXPECT_TRUE(whitish(at(pixels, Vec3f(0, 0, 0))));     // the segment between them
    EXPECT_FALSE(whitish(at(pixels, Vec3f(0, 1, 0))));
}

TEST_F(OverlayDrawing, CleanupLasso)
{
    scans.add(floor_grid());
    Cleanup mode(&view, &picking, &scans, &hud.hud, time.clock());
    const Vec3f corners[3] = {Vec3f(-1, -0.5f, 0), Vec3f(1, -0.5f, 0), Vec3f(0, 1, 0)};
    for (int i = 0; i < 2; ++i) {
        move(mode, corners[i]);
        time.now += 1000;
        click(mode);
    }
    move(mode, corners[2]);
    overlays.buildCleanup(mode);
    const std::vector<uint8_t> pixels = draw("overlay_cleanup_lasso");
    // A closed outline: every edge's middle is red, the inside is not.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(reddish(at(pixels, (corners[i] + corners[(i + 1) % 3]) * 0.5f))) << i;
    EXPECT_FALSE(reddish(at(pixels, Vec3f(0, 0, 0))));
}

TEST_F(OverlayDrawing, CleanupMovedPlane)
{
    scans.add(floor_grid(), pose_identity(), std::vector<Vec3f>(441, Vec3f(0, 0, 1)));
    Cleanup mode(&view, &picking, &scans, &hud.hud, time.clock());
    hud.hud.mp_b_plane->click();
    mode.setRadius(0.25);
    sample_floor_with_plane_tool(mode, picking, view);
    mode.modifiersChanged(Qt::ControlModifier, true);
    move(mode, Vec3f(0, 0, 0.3f));
    ASSERT_TRUE(mode.planeTool().moved);
    overlays.base_plane_size = 1.5;
    overlays.buildCleanup(mode);
    const std::vector<uint8_t> pixels = draw("overlay_cleanup_plane");
    const Vec3f p = to_vec3f(mode.planeTool().movedPoint());
    EXPECT_TRUE(reddish(at(pixels, p + Vec3f(0.5f, 0.3f, 0)))); // the quad beside the normal line
    EXPECT_TRUE(light(at(pixels, p + Vec3f(0, 0, 1))));         // the normal line above it
    EXPECT_FALSE(reddish(at(pixels, p + Vec3f(1.2f, 0, 0))));   // beyond the 1.5 square
}

TEST_F(OverlayDrawing, ScanLevelSolved)
{
    const std::vector<uint8_t> pixels = drawSolvedLevel(Vec3d(0, 0, 0), "overlay_scan_level");
    // The arrow rises from the new zero height under the patches' mean (0, 0, -0.5).
    EXPECT_TRUE(whitish(at(pixels, Vec3f(0, 0, 0))));
    EXPECT_TRUE(whitish(at(pixels, Vec3f(0, 0, 0.4f))));
    // Patch spheres (white at 0.7 over the grey) at the picked points.
    const Rgba sphere = at(pixels, Vec3f(-0.5f, 0, 0));
    EXPECT_GT(sphere.r, 120);
}

// Far from the world origin (a georeferenced scan seen by a camera moved as far) the overlays of
// the levelling (points, lines, plane square, patch spheres, labels) and the lasso are drawn as
// near it.
TEST_F(OverlayDrawing, FarFromTheOriginTheOverlaysLookTheSame)
{
    const Vec3d offset(512345.0, 5412345.0, 312.0);
    const std::vector<uint8_t> near = drawSolvedLevel(Vec3d(0, 0, 0), "overlay_scan_level");
    const std::vector<uint8_t> geo = drawSolvedLevel(offset, "overlay_scan_level_georeferenced");
    ASSERT_EQ(near.size(), geo.size());
    int differing = 0;
    for (size_t i = 0; i < near.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            if (std::abs(int(near[i + k]) - int(geo[i + k])) > 8) {
                ++differing;
                break;
            }
    EXPECT_LT(differing, kWidth * kHeight / 500);

    std::vector<uint8_t> lasso[2];
    for (int k = 0; k < 2; ++k) {
        use_offset(offset * k);
        scans.scans.clear();
        scans.add(floor_grid(), pose_translation(offset * k));
        Cleanup mode(&view, &picking, &scans, &hud.hud, time.clock());
        for (const Vec3d& corner : {Vec3d(-1, -0.5, 0), Vec3d(1, -0.5, 0)}) {
            move(mode, corner + offset * k);
            time.now += 1000;
            click(mode);
        }
        move(mode, Vec3d(0, 1, 0) + offset * k);
        overlays.buildCleanup(mode);
        lasso[k] = draw(k == 0 ? "overlay_cleanup_lasso" : "overlay_cleanup_lasso_georeferenced");
    }
    EXPECT_EQ(lasso[0], lasso[1]);
}
