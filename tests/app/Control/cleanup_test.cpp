// The cleanup mode: the lasso's double click, the sphere stroke, the plane tool, the keys and the
// tool buttons, and the selection and deletion on every shown and loaded scan in its own frame.

#include "ModeTestSupport.h"
#include "app/Control/Cleanup.h"
#include "app/Control/RuntimeSettings.h"
#include "base/Selection/ClipPlaneSelection.h"
#include "base/Selection/ScreenLassoSelection.h"
#include "base/Selection/SphereSelection.h"
#include "base/Utils/MatrixUtils.h"
#include "gl/support/GlTarget.h"
#include "support/StreamCapture.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// 256 x 128 pixels, so that pixel distances are exact in normalised coordinates.
constexpr int kWidth = 256;
constexpr int kHeight = 128;

std::vector<uint8_t> status_of(const SplatData& cloud, uint8_t bit)
{
    std::vector<uint8_t> out;
    for (unsigned char s : cloud.status_bits())
        out.push_back(s & bit ? 1 : 0);
    return out;
}

int count_bits(const SplatData& cloud, uint8_t bit)
{
    int n = 0;
    for (unsigned char s : cloud.status_bits())
        n += s & bit ? 1 : 0;
    return n;
}

class CleanupFixture : public ::testing::Test
{
protected:
    CleanupFixture()
        : view(look_at_view(Vec3d(0, -4, 6), Vec3d(0, 0, 0), Vec3d(0, 0, 1), 60.0, kWidth, kHeight))
    {
        // Every test starts as a new program run would.
        runtime_settings().remove(Cleanup::kRadiusKey);
    }

    Cleanup& make_mode()
    {
        mode = std::make_unique<Cleanup>(&view, &picking, &scans, &hud.hud, time.clock());
        return *mode;
    }

    Vec2f cursor_of(const Vec3f& p) const { return Noxa::Test::cursor_of(view, p); }
    // Cursor over the world point, which the picking reports (with an upward normal) for scan 0.
    void move_to(const Vec3f& p) { hover(*mode, picking, view, p); }
    void move_to(const Vec2f& c) { mode->mouseMove(c[0], c[1]); }
    void press() { Noxa::Test::press(*mode); }
    void release() { Noxa::Test::release(*mode); }
    // Paints one sphere at the world origin.
    void sphere_at_origin()
    {
        hud.hud.mp_b_sphere->click();
        move_to(Vec3f(0, 0, 0));
        press();
        release();
    }
    // A click at the cursor position, pressed at `at` and held for `held` ms.
    void click(const Vec2f& c, int64_t at, int64_t held = 50)
    {
        move_to(c);
        time.now = at;
        press();
        time.now = at + held;
        release();
    }
    bool key(int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        return mode->handleKeyPress(&e);
    }
    // Three clicks far apart and slow: a lasso of two vertices, the third click pending.
    void two_vertex_lasso(const Vec2f& a, const Vec2f& b, const Vec2f& c)
    {
        click(a, 0);
        click(b, 1000);
        click(c, 2000);
    }

    ViewState view;
    FakePicking picking;
    FakeScans scans;
    TestHud hud;
    TestClock time;
    std::unique_ptr<Cleanup> mode;
};

} // namespace

TEST_F(CleanupFixture, LassoDoubleClickClosesOrAddsAVertex)
{
    struct Case
    {
        int64_t release_after_press_ms; // of the previous click
        float pixels;                   // along x from the previous click
        const char* line;
        bool closes;
    };
    const Case cases[] = {
        {400, 8.f, "double click true", true},
        {499, 10.f, "double click true", true},
        {500, 8.f, "double click false: long interval", false},
        {600, 8.f, "double click false: long interval", false},
        {400, 11.f, "double click false: pixels far", false},
    };
    for (const Case& c : cases) {
        scans.scans.clear();
        scans.add(floor_grid());
        make_mode();
        const Vec2f a(0.25f, 0.25f), b(0.75f, 0.25f), third(0.5f, 0.75f);
        two_vertex_lasso(a, b, third);
        ASSERT_EQ(mode->lasso().points.size(), 2u);
        StreamCapture out(std::cout);
        const Vec2f second = third + Vec2f(c.pixels / kWidth, 0.f);
        move_to(second);
        time.now = 2000 + c.release_after_press_ms - 20;
        press();
        time.now = 2000 + c.release_after_press_ms;
        release();
        EXPECT_NE(out.text().find(c.line), std::string::npos)
            << c.release_after_press_ms << " " << out.text();
        if (c.closes) {
            EXPECT_TRUE(mode->lasso().points.empty());
            EXPECT_FALSE(mode->previousClick().has_position);
            EXPECT_EQ(scans[0].step.ops.size(), 1u);
            EXPECT_NE(out.text().find("screen_lasso_selection with: 3"), std::string::npos);
        } else {
            ASSERT_EQ(mode->lasso().points.size(), 3u);
            EXPECT_EQ(mode->lasso().points[2], third);
            EXPECT_EQ(mode->previousClick().position, second);
            EXPECT_TRUE(scans[0].step.ops.empty());
        }
    }
}

TEST_F(CleanupFixture, FirstDoubleClickAndMovedClicksOnlyAddVertices)
{
    scans.add(floor_grid());
    make_mode();
    const Vec2f a(0.3f, 0.3f);
    click(a, 0);
    click(a, 200); // a double click as the first gesture: one vertex, no selection
    EXPECT_EQ(mode->lasso().points, std::vector<Vec2f>{a});
    click(Vec2f(0.6f, 0.3f), 2000); // the next single click adds the first click's position again
    EXPECT_EQ(mode->lasso().points, (std::vector<Vec2f>{a, a}));

    // A click whose cursor moved while pressed never starts a double click.
    move_to(Vec2f(0.6f, 0.6f));
    time.now = 3000;
    press();
    move_to(Vec2f(0.6f, 0.6f));
    time.now = 3050;
    release();
    click(Vec2f(0.6f, 0.6f), 3100);
    EXPECT_EQ(mode->lasso().points.size(), 4u);
    EXPECT_TRUE(scans[0].step.ops.empty());
}

TEST_F(CleanupFixture, OneLassoMakesAVolumePerScanInItsOwnFrame)
{
    // The same world points in two scans with different poses; a third scan is hidden.
    const std::vector<Vec3f> world = {Vec3f(0, 0, 0), Vec3f(0.05f, 0, 0), Vec3f(3, 3, 0)};
    const Pose shift = pose_translation(Vec3d(1, 2, 0));
    const Pose turn = pose_multiply(pose_translation(Vec3d(-1, 0, 0.5)), pose_rotation(Vec3d(0, 0, 1), 30.0));
    std::vector<Vec3f> local_shift, local_turn;
    Pose inv_shift, inv_turn;
    pose_inverse(shift, inv_shift);
    pose_inverse(turn, inv_turn);
    for (const Vec3f& p : world) {
        local_shift.push_back(to_vec3f(pose_apply(inv_shift, to_vec3d(p))));
        local_turn.push_back(to_vec3f(pose_apply(inv_turn, to_vec3d(p))));
    }
    scans.add(local_shift, shift);
    scans.add(local_turn, turn);
    scans.add(world).shown = false;
    make_mode();

    // A small triangle around the world origin, closed by a double click on its last corner.
    const Vec2f o = cursor_of(Vec3f(0, 0, 0));
    const Vec2f corners[3] = {o + Vec2f(-0.1f, -0.1f), o + Vec2f(0.1f, -0.1f), o + Vec2f(0.f, 0.1f)};
    click(corners[0], 0);
    click(corners[1], 1000);
    click(corners[2], 2000);
    click(corners[2], 2100);

    for (int id : {0, 1}) {
        ASSERT_EQ(scans[id].step.ops.size(), 1u) << id;
        auto* lasso = dynamic_cast<ScreenLassoSelection*>(scans[id].step.ops[0].get());
        ASSERT_NE(lasso, nullptr);
        // View-projection x pose, combined in double (the pose may lie far from the origin).
        double combined[16];
        multiply_matrix4d(view.view_projection_d, scans[id].transform.data(), combined);
        std::array<float, 16> expected;
        to_float_matrix(expected.data(), combined);
        EXPECT_EQ(lasso->matrix, expected) << id;
        EXPECT_EQ(lasso->width, kWidth);
        EXPECT_EQ(lasso->polygon.points[0],
                  Vec2f(corners[0][0] * kWidth, kHeight - corners[0][1] * kHeight - 1.f));
        // The two points near the origin are selected in both scans, the far one in neither.
        EXPECT_EQ(status_of(*scans[id].cloud, SplatDataBase::kStatusSelected),
                  (std::vector<uint8_t>{1, 1, 0}));
        EXPECT_GE(scans[id].reuploads, 1);
    }
    EXPECT_TRUE(scans[2].step.ops.empty());
    EXPECT_EQ(count_bits(*scans[2].cloud, SplatDataBase::kStatusSelected), 0);
}

// A georeferenced scan, seen by a camera moved as far: a lasso around a spot and a sphere laid on
// it select the same points as near the world origin.
TEST_F(CleanupFixture, FarFromTheOriginLassoAndSphereSelectTheSamePoints)
{
    std::vector<uint8_t> lassoed[2], sphered[2];
    const Vec3d offsets[2] = {Vec3d(0, 0, 0), Vec3d(512345.0, 5412345.0, 312.0)};
    for (int k = 0; k < 2; ++k) {
        const Vec3d& offset = offsets[k];
        scans.scans.clear();
        scans.add(floor_grid(), pose_translation(offset));
        view = look_at_view(Vec3d(0, -4, 6) + offset, offset, Vec3d(0, 0, 1), 60.0, kWidth, kHeight);
        make_mode();
        const Vec2f o = Noxa::Test::cursor_of(view, offset + Vec3d(0.2, 0.1, 0));
        const Vec2f corners[3] = {o + Vec2f(-0.1f, -0.1f), o + Vec2f(0.1f, -0.1f), o + Vec2f(0.f, 0.1f)};
        click(corners[0], 0);
        click(corners[1], 1000);
        click(corners[2], 2000);
        click(corners[2], 2100);
        lassoed[k] = status_of(*scans[0].cloud, SplatDataBase::kStatusSelected);
        EXPECT_TRUE(key(Qt::Key_Return));

        hud.hud.mp_b_sphere->click();
        mode->setRadius(0.25);
        const Vec3d centre = offset + Vec3d(-0.33, 0.21, 0);
        picking.set(0, centre, Vec3f(0, 0, 1));
        const Vec2f c = Noxa::Test::cursor_of(view, centre);
        mode->mouseMove(c[0], c[1]);
        press();
        release();
        sphered[k] = status_of(*scans[0].cloud, SplatDataBase::kStatusSelected);
    }
    EXPECT_GT(std::count(lassoed[0].begin(), lassoed[0].end(), 1), 10);
    EXPECT_EQ(lassoed[1], lassoed[0]);
    EXPECT_GT(std::count(sphered[0].begin(), sphered[0].end(), 1), 10);
    EXPECT_EQ(sphered[1], sphered[0]);
}

TEST_F(CleanupFixture, DeleteStoresATimedStepOnlyWhereSomethingWasSelected)
{
    scans.add(floor_grid(), pose_translation(Vec3d(0.3, 0, 0)));
    scans.add(floor_grid(), pose_translation(Vec3d(5, 5, 0))); // far from the stroke
    make_mode();
    std::vector<std::string> order;
    QObject listener; // disconnects before `order` goes
    QObject::connect(mode.get(), &InteractionBase::signalChanged, &listener,
                     [&] { order.push_back("changed"); });
    QObject::connect(mode.get(), &Cleanup::signalStatusChanged, &listener,
                     [&] { order.push_back("status"); });
    QObject::connect(mode.get(), &Cleanup::signalCleanupPerformed, &listener,
                     [&] { order.push_back("cleanup"); });

    // Nothing selected anywhere: no step, no cleanup signal.
    EXPECT_TRUE(key(Qt::Key_Delete));
    EXPECT_EQ(order, (std::vector<std::string>{"changed", "status"}));
    EXPECT_TRUE(scans[0].list.empty());

    // A sphere at the world origin selects in scan 0 only; both current steps get a sphere.
    hud.hud.mp_b_sphere->click();
    ASSERT_EQ(mode->selectionMode(), SphereTool);
    move_to(Vec3f(0, 0, 0));
    time.now = 42000;
    press();
    release();
    ASSERT_EQ(scans[0].step.ops.size(), 1u);
    ASSERT_EQ(scans[1].step.ops.size(), 1u);
    auto* sphere = dynamic_cast<SphereSelection*>(scans[0].step.ops[0].get());
    ASSERT_NE(sphere, nullptr);
    EXPECT_NEAR(sphere->center[0], -0.3f, 1e-3f); // the world centre in the scan's frame
    const int selected = count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected);
    EXPECT_GT(selected, 10);

    order.clear();
    time.now = 43000;
    EXPECT_TRUE(key(Qt::Key_Backspace));
    EXPECT_EQ(order, (std::vector<std::string>{"changed", "status", "cleanup"}));
    ASSERT_EQ(scans[0].list.size(), 1u);
    EXPECT_EQ(scans[0].list.steps()[0].timestamp, 43000);
    EXPECT_TRUE(scans[0].list.changed());
    EXPECT_TRUE(scans[1].list.empty());
    EXPECT_TRUE(scans[0].step.ops.empty());
    EXPECT_TRUE(scans[1].step.ops.empty());
    EXPECT_EQ(scans[0].step.timestamp, -1);
    EXPECT_EQ(count_bits(*scans[0].cloud, SplatDataBase::kStatusRemoved), selected);
    EXPECT_EQ(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 0);
}

TEST_F(CleanupFixture, ReplayingTheStepsOfAMovedScanRemovesTheSamePoints)
{
    const Pose pose =
        pose_multiply(pose_translation(Vec3d(0.4, -0.2, 0.1)), pose_rotation(Vec3d(0, 0, 1), 50.0));
    std::vector<Vec3f> points = floor_grid();
    scans.add(points, pose);
    make_mode();
    const Vec2f o = cursor_of(Vec3f(0, 0, 0));
    click(o + Vec2f(-0.05f, -0.03f), 0);
    click(o + Vec2f(0.05f, -0.03f), 1000);
    click(o + Vec2f(0.01f, 0.06f), 2000);
    click(o + Vec2f(0.01f, 0.06f), 2100);
    key(Qt::Key_Delete);
    const std::vector<uint8_t> removed = status_of(*scans[0].cloud, SplatDataBase::kStatusRemoved);
    ASSERT_GT(count_bits(*scans[0].cloud, SplatDataBase::kStatusRemoved), 5);
    ASSERT_LT(count_bits(*scans[0].cloud, SplatDataBase::kStatusRemoved), int(points.size()));

    // The scan is moved, then its cloud is loaded again and the stored steps are replayed.
    scans[0].transform = pose_translation(Vec3d(7, 7, 7));
    SplatData reloaded;
    reloaded.resize(points.size());
    reloaded.points() = points;
    SplatDataSelection(&reloaded).apply_cleanup_steps(scans[0].list, SplatDataBase::kStatusRemoved, 0.0);
    EXPECT_EQ(status_of(reloaded, SplatDataBase::kStatusRemoved), removed);
}

TEST_F(CleanupFixture, KeysClearInvertAndReturn)
{
    scans.add(floor_grid());
    make_mode();
    sphere_at_origin();
    const int selected = count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected);
    ASSERT_GT(selected, 0);

    EXPECT_TRUE(key(Qt::Key_I));
    EXPECT_EQ(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 441 - selected);
    // Return (or Enter) with the lasso or sphere tool clears instead of applying anything.
    for (HoverPushButton* tool : {hud.hud.mp_b_lasso, hud.hud.mp_b_sphere}) {
        for (int k : {Qt::Key_Return, Qt::Key_Enter}) {
            sphere_at_origin();
            tool->click();
            ASSERT_GT(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 0);
            EXPECT_TRUE(key(k));
            EXPECT_EQ(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 0);
            EXPECT_TRUE(scans[0].step.ops.empty());
        }
    }
    // Invert on an empty step changes nothing.
    EXPECT_TRUE(key(Qt::Key_I));
    EXPECT_EQ(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 0);
    EXPECT_FALSE(key(Qt::Key_X));
}

TEST_F(CleanupFixture, SphereStrokeSpacesSpheresByHalfTheRadius)
{
    scans.add(floor_grid());
    make_mode();
    mode->setRadius(0.5);
    hud.hud.mp_b_sphere->click();
    move_to(Vec3f(-0.5f, 0, 0));
    press();
    for (int i = 1; i <= 10; ++i)
        move_to(Vec3f(-0.5f + 0.1f * i, 0, 0));
    release();
    const std::vector<Vec3d>& centres = mode->strokeCentres();
    ASSERT_EQ(centres.size(), 4u);
    for (size_t i = 1; i < centres.size(); ++i)
        EXPECT_NEAR(centres[i][0] - centres[i - 1][0], 0.3f, 1e-3f);
    EXPECT_EQ(scans[0].step.ops.size(), 4u);
    // A new press starts a new stroke that may overlap the last one.
    move_to(Vec3f(-0.5f, 0, 0));
    press();
    EXPECT_EQ(mode->strokeCentres().size(), 1u);
}

TEST_F(CleanupFixture, PlaneIsFittedMovedWithControlAndAppliedOnlyOnceMoved)
{
    // A floor at z = 0 and a box top at z = 1 in the middle of it.
    std::vector<Vec3f> points = floor_grid();
    std::vector<Vec3f> normals(points.size(), Vec3f(0, 0, 1));
    for (int i = 0; i < 5; ++i) {
        points.emplace_back(0.02f * i, 0.f, 1.f);
        normals.emplace_back(0.f, 0.f, 1.f);
    }
    scans.add(points, pose_identity(), normals);
    make_mode();
    mode->setRadius(0.25);
    hud.hud.mp_b_plane->click();
    ASSERT_EQ(mode->selectionMode(), PlaneTool);

    // A click where no scan point is picked adds no sample.
    picking.set_nothing();
    mode->mouseMove(0.5f, 0.5f);
    press();
    release();
    EXPECT_TRUE(mode->planeTool().samples.empty());
    sample_floor_with_plane_tool(*mode, picking, view);
    ASSERT_TRUE(mode->planeTool().valid);
    EXPECT_NEAR(std::fabs(mode->planeTool().normal[2]), 1.0, 1e-6);
    EXPECT_GT(mode->planeTool().normal[2], 0.0); // turned to the side of the sample normals
    EXPECT_EQ(hud.texts(), std::vector<std::string>{"Move plane back and forth"});

    // Control and a click on a valid but unmoved plane does nothing.
    mode->modifiersChanged(Qt::ControlModifier, true);
    press();
    release();
    EXPECT_TRUE(mode->planeTool().valid);
    EXPECT_TRUE(scans[0].step.ops.empty());

    // Moved up along the normal through the centroid (0, -0.2, 0) to where the cursor ray through
    // (0, 0, 0.5) crosses it, z = 0.775; then applied with Control and a click: the floor behind
    // the plane, seen from above, is selected; the box top is in front of it.
    move_to(Vec3f(0, 0, 0.5f));
    ASSERT_TRUE(mode->planeTool().moved);
    EXPECT_NEAR(mode->planeTool().offset, 0.775, 1e-3);
    EXPECT_EQ(hud.texts(),
              (std::vector<std::string>{"Hold to unselect", "Select points behind plane (Enter)"}));
    press();
    ASSERT_EQ(scans[0].step.ops.size(), 1u);
    auto* clip = dynamic_cast<ClipPlaneSelection*>(scans[0].step.ops[0].get());
    ASSERT_NE(clip, nullptr);
    EXPECT_LT(clip->normal[2], 0.f); // away from the camera
    EXPECT_EQ(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 441);
    EXPECT_FALSE(mode->planeTool().valid);
    EXPECT_TRUE(mode->planeTool().samples.empty());
}

TEST_F(CleanupFixture, ToolButtonsKeepExactlyOneChecked)
{
    make_mode();
    HudWidget& h = hud.hud;
    auto checked = [&h] {
        return std::vector<bool>{h.mp_b_lasso->isChecked(), h.mp_b_sphere->isChecked(),
                                 h.mp_b_plane->isChecked()};
    };
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(hud.texts(), (std::vector<std::string>{"Define a selection lasso. Double-Click to close.",
                                                     "Hold to unselect"}));
    h.mp_b_plane->click();
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(mode->selectionMode(), PlaneTool);
    // Clicking the checked button leaves it checked and resets the tool.
    click(Vec2f(0.5f, 0.5f), 0);
    h.mp_b_plane->click();
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(mode->currentClick().has_position);
    h.mp_b_sphere->click();
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(h.mp_b_delete->isHidden());
}

TEST_F(CleanupFixture, LeavingDropsTheSelectionAndKeepsTheRadius)
{
    scans.add(floor_grid());
    make_mode();
    sphere_at_origin();
    ASSERT_GT(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 0);
    mode->setRadius(0.8);
    mode.reset();
    EXPECT_EQ(count_bits(*scans[0].cloud, SplatDataBase::kStatusSelected), 0);
    EXPECT_TRUE(scans[0].step.ops.empty());
    EXPECT_DOUBLE_EQ(make_mode().radius(), 0.8);
    // Without a stored radius the mode starts at 0.5.
    mode.reset();
    runtime_settings().remove(Cleanup::kRadiusKey);
    EXPECT_DOUBLE_EQ(make_mode().radius(), 0.5);
}

TEST_F(CleanupFixture, CameraMoveDropsTheLassoOnly)
{
    scans.add(floor_grid());
    make_mode();
    click(Vec2f(0.2f, 0.2f), 0);
    click(Vec2f(0.8f, 0.2f), 1000);
    QSignalSpy changed(mode.get(), &InteractionBase::signalChanged);
    mode->slotResetForNewCameraPose();
    EXPECT_TRUE(mode->lasso().points.empty());
    EXPECT_FALSE(mode->previousClick().has_position);
    EXPECT_EQ(changed.count(), 1);
    mode->slotResetForNewCameraPose(); // nothing left to drop: no signal
    EXPECT_EQ(changed.count(), 1);
}
