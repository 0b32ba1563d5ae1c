// What each overlay builder puts into which object: records, colours, sizes, depth offsets, the
// closed lasso, the plane tool's squares, the levelling labels and arrow.

#include "ModeTestSupport.h"
#include "app/Control/Cleanup.h"
#include "app/Control/InteractionOverlays.h"
#include "app/Control/RuntimeSettings.h"
#include "app/Control/ScanLevel.h"
#include "app/Control/ScanMove.h"
#include "app/Control/ScanMoveDrag.h"
#include "base/Color/ColorScheme.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/PlaneRenderObject.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "gl/OpenGL/TextRenderObject.h"
#include "gl/support/GlTarget.h"

#include <gtest/gtest.h>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// Used as both width and height, so the view is square and cursor fractions scale alike in both
// directions.
constexpr int kSize = 200;

const Vec4f kWhite(1, 1, 1, 1);

// The fixture is built anew for each test, but within a test the same overlays object is built
// into repeatedly. Later checks therefore also show that a build replaces what the previous one
// left behind.
struct OverlayFixture : public ::testing::Test
{
    // Drops any value stored under the radius key before a test creates its Cleanup, so that tests
    // do not depend on settings left by others.
    OverlayFixture() { runtime_settings().remove(Cleanup::kRadiusKey); }

    void use_view(const Vec3d& eye, const Vec3d& up)
    {
        view = look_at_view(eye, Vec3d(0, 0, 0), up, 60.0, kSize, kSize);
    }
    void move(InteractionBase& mode, const Vec3f& p) { hover(mode, picking, view, p); }

    ViewState view;
    FakePicking picking;
    FakeScans scans;
    TestHud hud;
    TestClock time;
    InteractionOverlays overlays;
};

// The objects keep their records relative to the translation of their transform.
Vec3f world(const RenderObject& o, const Vec3f& p)
{
    // Elements 12 to 14 are the translation of a column-major 4 x 4 matrix. Only that part is
    // applied, so this holds for transforms without rotation or scale.
    return p + Vec3f(float(o.transform[12]), float(o.transform[13]), float(o.transform[14]));
}

// Keeps the order of the records, which the tests rely on to tell segment ends apart.
std::vector<Vec3f> positions(const VertexListRenderObject& o)
{
    std::vector<Vec3f> out;
    for (const LineVertex& v : o.vertices())
        out.push_back(world(o, v.position));
    return out;
}

// The tolerance bounds the distance between the points, not each coordinate by itself.
void expect_near(const Vec3f& a, const Vec3f& b, float tolerance = 1e-3f)
{
    EXPECT_NEAR((a - b).norm(), 0.f, tolerance) << a << " vs " << b;
}

} // namespace

TEST(InteractionOverlaysClear, LeavesEverythingEmptyAndTheSphereHidden)
{
    InteractionOverlays overlays;
    // Put records, a scaling, a visible sphere and a label in place first, so that clear() has
    // something to undo.
    overlays.line_set_1->add_vertices({{Vec3f(0, 0, 0), kWhite, 1.f}});
    overlays.line_set_1->scaling = 3.f;
    overlays.selection_sphere->visible = true;
    overlays.text_list.push_back(std::make_shared<TextRenderObject>());
    overlays.clear();
    EXPECT_TRUE(overlays.line_set_1->vertices().empty());
    EXPECT_FLOAT_EQ(overlays.line_set_1->scaling, 1.f);
    EXPECT_TRUE(overlays.text_list.empty());
    EXPECT_EQ(overlays.mesh_1->triangle_count(), 0u);
    EXPECT_EQ(overlays.mesh_2->triangle_count(), 0u);
    EXPECT_FALSE(overlays.selection_sphere->visible);
    EXPECT_EQ(overlays.selection_sphere->color, overlay_color(ColorScheme::Loaded, 0.5f));
}

TEST(InteractionOverlaysLabel, FormatsTargetAndDeltaWithThreeDecimals)
{
    struct Case
    {
        float target;
        double delta;
        const char* text;
    };
    // The third delta shows rounding to three decimals: 0.0125 becomes 0.013. The text is compared
    // as UTF-8 bytes, which is what toStdString() returns, so the literals must be compiled as
    // UTF-8 too.
    const Case cases[] = {
        {1.5f, -0.25, "z = 1.500( \u2206z = -0.250 )"},
        {0.f, 0.0, "z = 0.000( \u2206z = 0.000 )"},
        {-12.25f, 0.0125, "z = -12.250( \u2206z = 0.013 )"},
        {8848.f, 1234.5, "z = 8848.000( \u2206z = 1234.500 )"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_label_text(c.target, c.delta).toStdString(), std::string(c.text));
}

TEST_F(OverlayFixture, ScanMoveDrawsTheDragAndHighlightsTheAxisToBeDragged)
{
    RegistrationBasePlane plane;
    // 10 x 10, so that the rays at the top of the view pass beyond it.
    plane.plane.set(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0), 10, 10);
    plane.defined = true;
    plane.set_size(4.0);
    scans.add({}).moveable = true;
    use_view(Vec3d(0, -5, 5), Vec3d(0, 0, 1)); // both drags possible
    ScanMove mode(&view, &picking, &scans, &hud.hud, &plane);

    move(mode, Vec3f(0, 0, 0)); // on the vertical handle
    overlays.buildScanMove(mode);
    EXPECT_TRUE(plane.highlight_first);
    EXPECT_FALSE(plane.highlight_second);
    EXPECT_TRUE(overlays.point_set->vertices().empty());

    // Away from the handle at the origin, the highlight passes to the second axis.
    move(mode, Vec3f(1, 1, 0));
    overlays.buildScanMove(mode);
    EXPECT_FALSE(plane.highlight_first);
    EXPECT_TRUE(plane.highlight_second);

    // Drag from (1, 1) to (2, 0): a white start point, a red cursor point, one white segment.
    press(mode);
    move(mode, Vec3f(2, 0, 0));
    overlays.buildScanMove(mode);
    EXPECT_FALSE(plane.highlight_first || plane.highlight_second);
    // A reference into the overlay object, so it has to be read before the next build replaces the
    // records.
    const auto& points = overlays.point_set->vertices();
    ASSERT_EQ(points.size(), 2u);
    expect_near(positions(*overlays.point_set)[0], Vec3f(1, 1, 0));
    EXPECT_EQ(points[0].color, kWhite);
    EXPECT_FLOAT_EQ(points[0].size, 6.f);
    expect_near(positions(*overlays.point_set)[1], Vec3f(2, 0, 0));
    EXPECT_EQ(points[1].color, overlay_color(ColorScheme::Highlight, 1.f));
    EXPECT_FLOAT_EQ(points[1].size, 8.f);
    ASSERT_EQ(overlays.line_set_1->vertices().size(), 2u);
    EXPECT_FLOAT_EQ(overlays.line_set_1->vertices()[0].size, 2.f);
    EXPECT_FLOAT_EQ(overlays.line_set_1->depth_offset, 0.1f);
    EXPECT_FLOAT_EQ(overlays.point_set->depth_offset, 0.06f);

    // Turning: centre and start, two segments from the centre, and the red cursor point.
    mode.modifiersChanged(Qt::ShiftModifier, true);
    overlays.buildScanMove(mode);
    const std::vector<Vec3f> turn_points = positions(*overlays.point_set);
    ASSERT_EQ(turn_points.size(), 3u);
    expect_near(turn_points[0], Vec3f(0, 0, 0));
    expect_near(turn_points[1], Vec3f(1, 1, 0));
    // Vertices form segments in pairs: 0 and 1 run from the centre to the start, 2 and 3 from the
    // centre to the cursor.
    const std::vector<Vec3f> turn_lines = positions(*overlays.line_set_1);
    ASSERT_EQ(turn_lines.size(), 4u);
    expect_near(turn_lines[0], Vec3f(0, 0, 0));
    expect_near(turn_lines[2], Vec3f(0, 0, 0));
    expect_near(turn_lines[3], Vec3f(2, 0, 0));

    // A cursor ray that misses the plane draws nothing.
    mode.mouseMove(0.5f, 0.01f);
    overlays.buildScanMove(mode);
    EXPECT_TRUE(overlays.point_set->vertices().empty());
    EXPECT_TRUE(overlays.line_set_1->vertices().empty());
}

TEST_F(OverlayFixture, CleanupLassoIsAClosedOutlineThroughTheCursor)
{
    use_view(Vec3d(0, -4, 6), Vec3d(0, 0, 1));
    scans.add(floor_grid());
    Cleanup mode(&view, &picking, &scans, &hud.hud, time.clock());
    const Vec2f a(0.2f, 0.2f), b(0.8f, 0.3f), cursor(0.5f, 0.8f);
    for (const Vec2f& c : {a, b}) {
        mode.mouseMove(c[0], c[1]);
        time.now += 1000;
        press(mode);
        release(mode);
    }
    // The third corner is only hovered, never clicked, yet it belongs to the outline.
    mode.mouseMove(cursor[0], cursor[1]);
    // The second pass changes nothing but Shift: the outline must stay the same while its colour
    // goes from Highlight to Loaded.
    for (bool shift : {false, true}) {
        mode.modifiersChanged(Qt::ShiftModifier, shift);
        overlays.buildCleanup(mode);
        const auto& lines = overlays.line_set_1->vertices();
        const std::vector<Vec3f> line_points = positions(*overlays.line_set_1);
        // The expected corners come from the cursor fractions alone; no picked point is set in
        // this test.
        const Vec3f corner[3] = {view.unproject(a[0], a[1]), view.unproject(b[0], b[1]),
                                 view.unproject(cursor[0], cursor[1])};
        ASSERT_EQ(lines.size(), 6u);
        // Edge i uses vertices 2i and 2i + 1. For i = 2 these are vertices 4 and 5, and (2 + 1) %
        // 3 = 0 leads from the cursor back to the first corner, which closes the outline.
        for (int i = 0; i < 3; ++i) {
            expect_near(line_points[size_t(2 * i)], corner[i], 1e-5f);
            expect_near(line_points[size_t(2 * i + 1)], corner[(i + 1) % 3], 1e-5f);
        }
        EXPECT_EQ(lines[0].color, overlay_color(shift ? ColorScheme::Loaded : ColorScheme::Highlight, 1.f));
        EXPECT_FALSE(overlays.selection_sphere->visible);
    }
}

TEST_F(OverlayFixture, CleanupPlaneShowsTheFittedSquareThenTheMovedQuad)
{
    use_view(Vec3d(0, -4, 6), Vec3d(0, 0, 1));
    // All normals point straight up, in line with the horizontal quad and vertical normal line
    // checked below.
    scans.add(floor_grid(), pose_identity(), std::vector<Vec3f>(441, Vec3f(0, 0, 1)));
    Cleanup mode(&view, &picking, &scans, &hud.hud, time.clock());
    // The plane tool has to be chosen before the floor is sampled.
    hud.hud.mp_b_plane->click();
    mode.setRadius(0.25);
    sample_floor_with_plane_tool(mode, picking, view);
    ASSERT_TRUE(mode.planeTool().valid);
    overlays.base_plane_size = 2.0;
    overlays.buildCleanup(mode);
    ASSERT_EQ(overlays.plane_2->planes().size(), 1u);
    // Each entry pairs the plane with its border vertices. This reference must not be used after
    // the next buildCleanup(), which empties the list.
    const PlaneRectBorder& square = overlays.plane_2->planes()[0];
    EXPECT_EQ(square.second[0].color, overlay_color(ColorScheme::Black, 0.4f));
    expect_near(world(*overlays.plane_2, to_vec3f(square.first.position())),
                to_vec3f(mode.planeTool().origin));
    EXPECT_TRUE(overlays.selection_sphere->visible);
    EXPECT_EQ(overlays.selection_sphere->color, overlay_color(ColorScheme::Loaded, 0.6f));
    EXPECT_EQ(overlays.mesh_1->triangle_count(), 0u);

    // Control goes down before the cursor moves, so that the move shifts the fitted plane instead
    // of only hovering.
    mode.modifiersChanged(Qt::ControlModifier, true);
    move(mode, Vec3f(0, 0, 0.5f));
    ASSERT_TRUE(mode.planeTool().moved);
    overlays.buildCleanup(mode);
    // Once the plane is moved the display switches over: the fitted square and the sphere
    // disappear, and a quad of two triangles in mesh_1 takes their place.
    EXPECT_TRUE(overlays.plane_2->planes().empty());
    EXPECT_FALSE(overlays.selection_sphere->visible);
    ASSERT_EQ(overlays.mesh_1->triangle_count(), 2u);
    const Vec3f p = to_vec3f(mode.planeTool().movedPoint());
    for (const Vec3f& local : overlays.mesh_1->vertex_positions()) {
        const Vec3f corner = world(*overlays.mesh_1, local);
        EXPECT_NEAR(corner[2], p[2], 1e-5f);
        EXPECT_NEAR((corner - p).norm(), std::sqrt(2.f), 1e-4f); // half the diagonal of a 2 x 2 square
    }
    EXPECT_EQ(overlays.mesh_1->color, overlay_color(ColorScheme::Highlight, 1.f));
    // The line runs 2.0 to either side of the moved point, equal to base_plane_size here, and its
    // width grows from 4 at the upper end to 6 at the lower.
    const auto& normal_line = overlays.line_set_1->vertices();
    ASSERT_EQ(normal_line.size(), 2u);
    expect_near(positions(*overlays.line_set_1)[0], p + Vec3f(0, 0, 2));
    expect_near(positions(*overlays.line_set_1)[1], p - Vec3f(0, 0, 2));
    EXPECT_FLOAT_EQ(normal_line[0].size, 4.f);
    EXPECT_FLOAT_EQ(normal_line[1].size, 6.f);
    EXPECT_EQ(normal_line[0].color, overlay_color(ColorScheme::White, 0.6f));
}

TEST_F(OverlayFixture, ScanLevelShowsPatchesThenLabelsPlaneAndArrow)
{
    use_view(Vec3d(0, -3, 5), Vec3d(0, 0, 1));
    scans.add(floor_grid()).moveable = true;
    double answer = 5.0;
    // The callback supplies the target height and accepts it by returning true. It captures answer
    // by reference, so assigning to answer later changes the height for the next solve.
    ScanLevel mode(&view, &picking, &scans, &hud.hud, [&answer](double& h) {
        h = answer;
        return true;
    });
    move(mode, Vec3f(0.5f, 0.f, 0.f));
    overlays.buildScanLevel(mode);
    EXPECT_TRUE(overlays.selection_sphere->visible);
    EXPECT_EQ(overlays.mesh_2->triangle_count(), 0u);
    mode.setRadius(0.01); // one point: a patch, but unsolved
    press(mode);
    overlays.buildScanLevel(mode);
    ASSERT_FALSE(mode.solved());
    // The count fits an octahedron whose 8 faces are each split in four three times: 8 x 64 = 512.
    // A second patch doubles it to 1024.
    EXPECT_EQ(overlays.mesh_2->triangle_count(), 512u); // one sphere of 3 subdivisions
    EXPECT_TRUE(overlays.text_list.empty());
    EXPECT_TRUE(overlays.line_set_2->vertices().empty());

    mode.setRadius(0.15);
    // The larger radius gathers enough points to solve. The earlier patch stays, so there are now
    // two patches at the same spot and two labels.
    press(mode);
    ASSERT_TRUE(mode.solved());
    overlays.base_plane_size = 3.0;
    overlays.buildScanLevel(mode);
    EXPECT_EQ(overlays.mesh_2->triangle_count(), 1024u);
    ASSERT_EQ(overlays.text_list.size(), 2u);
    // The list holds base class pointers; the cast is needed to reach the line ends a and b, and
    // the check after it guards the accesses that follow.
    auto* label = dynamic_cast<LineAlignedTextRenderObject*>(overlays.text_list[0].get());
    ASSERT_NE(label, nullptr);
    // Only the first 18 bytes are compared, which leaves out the value of the delta. The triangle
    // sign takes three of those bytes in UTF-8.
    EXPECT_EQ(label->text.toStdString().substr(0, 18), "z = 5.000( \u2206z = ");
    // The label line from G = (x, y, 0.2) towards H = (x, y, -5.2) is cut at 2.0.
    expect_near(to_vec3f(label->b), Vec3f(0.5f, 0, 0.2f));
    // From G to H would be 5.4 long; cut at 2.0, the line ends at 0.2 - 2.0 = -1.8.
    expect_near(to_vec3f(label->a), Vec3f(0.5f, 0, -1.8f));
    EXPECT_EQ(positions(*overlays.point_set).size(), 4u);
    EXPECT_EQ(overlays.plane_2->planes().size(), 1u);
    EXPECT_FLOAT_EQ(overlays.plane_2->depth_offset, 0.05f);
    // A copy, not a reference, because the foot of this arrow is compared with the arrow of a
    // later build.
    const std::vector<Vec3f> arrow = positions(*overlays.line_set_2);
    ASSERT_EQ(arrow.size(), 4u);
    EXPECT_NEAR(arrow[3][2] - arrow[0][2], 1.5f, 1e-3f);

    // Negate Axis turns the arrow over and leaves the square.
    const Vec3d square_normal = overlays.plane_2->planes()[0].first.normal();
    hud.hud.mp_b_negate_axis->setChecked(true);
    overlays.buildScanLevel(mode);
    // The new tip lies 1.5 below the old foot, where it was 1.5 above before.
    EXPECT_NEAR(positions(*overlays.line_set_2)[3][2] - arrow[0][2], -1.5f, 1e-3f);
    EXPECT_EQ(overlays.plane_2->planes()[0].first.normal(), square_normal);

    // A lower target reaches H.
    answer = 1.5;
    // Reset discards the two earlier patches, so the next press leaves a single patch and a single
    // label.
    hud.hud.mp_b_reset->click();
    move(mode, Vec3f(0.5f, 0.f, 0.f));
    press(mode);
    overlays.buildScanLevel(mode);
    ASSERT_EQ(overlays.text_list.size(), 1u);
    // The labels were rebuilt, so the pointer has to be fetched again.
    label = dynamic_cast<LineAlignedTextRenderObject*>(overlays.text_list[0].get());
    // With the target 1.5, H lies at -1.5 - 0.2 = -1.7. That is 1.9 from G, under the limit of
    // 2.0, so the line is not cut.
    expect_near(to_vec3f(label->a), Vec3f(0.5f, 0, -1.7f));
}
