// The idle mode: which drag the view and the cursor allow, the drags from the stored poses, the
// click that moves nothing, the choice of the previous scan and the pre-alignment by wall lines.

#include "ModeTestSupport.h"
#include "app/Control/ScanMove.h"
#include "app/Control/ScanMoveDrag.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "gl/support/GlTarget.h"
#include "support/StreamCapture.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

constexpr int kSize = 200;

ViewState view_from(const Vec3d& eye, const Vec3d& target)
{
    // Looking straight down, +y is up on the screen.
    const Vec3d up = std::fabs(eye[0] - target[0]) + std::fabs(eye[1] - target[1]) < 1e-9 ? Vec3d(0, 1, 0)
                                                                                          : Vec3d(0, 0, 1);
    return look_at_view(eye, target, up, 60.0, kSize, kSize);
}

void expect_pose_near(const Pose& a, const Pose& b, double tolerance = 1e-4)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[size_t(i)], b[size_t(i)], tolerance) << "element " << i;
}

// A wall of points along the heading (degrees) through `at`, in a scan's frame, with its slice
// rows at z -0.2, 0 and 0.2, and a longer line at another heading above the slice.
std::vector<Vec3f> wall(double heading, const Vec3f& at)
{
    const double a = heading * M_PI / 180.0, b = (heading + 60.0) * M_PI / 180.0;
    std::vector<Vec3f> points;
    for (int i = -20; i <= 20; ++i) {
        for (float z : {-0.2f, 0.f, 0.2f})
            points.push_back(at + Vec3f(float(0.1 * i * std::cos(a)), float(0.1 * i * std::sin(a)), z));
        for (float z : {0.8f, 1.2f, 1.6f})
            points.push_back(at + Vec3f(float(0.2 * i * std::cos(b)), float(0.2 * i * std::sin(b)), z));
    }
    return points;
}

// The wall's world heading direction.
Vec3d world_direction(const Pose& pose, double heading)
{
    const double a = heading * M_PI / 180.0;
    return pose_apply_direction(pose, Vec3d(std::cos(a), std::sin(a), 0));
}

class ScanMoveFixture : public ::testing::Test
{
protected:
    ScanMoveFixture()
    {
        plane.plane.set(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0), 1000, 1000);
        plane.center = Vec3d(0, 0, 0);
        plane.defined = true;
    }
    ScanMove& make_mode()
    {
        mode = std::make_unique<ScanMove>(&view, &picking, &scans, &hud.hud, &plane);
        return *mode;
    }
    void move_to(const Vec3d& p)
    {
        const Vec2f c = cursor_of(view, p);
        mode->mouseMove(c[0], c[1]);
    }
    void press() { Noxa::Test::press(*mode); }
    void release() { Noxa::Test::release(*mode); }
    bool key_a()
    {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        return mode->handleKeyPress(&e);
    }

    ViewState view;
    RegistrationBasePlane plane;
    FakePicking picking;
    FakeScans scans;
    TestHud hud;
    std::unique_ptr<ScanMove> mode;

    // The drags of DragsMoveTheMoveablesFromTheirStoredPoses with the scene moved by `offset`.
    void dragFromStoredPoses(const Vec3d& offset);
};

} // namespace

TEST_F(ScanMoveFixture, ViewAngleAndHandleChooseTheDrag)
{
    struct Case
    {
        const char* what;
        Vec3d eye, target;
        Vec3d cursor_at;     // world point under the cursor
        double pixels_right; // cursor offset from it
        int kind;
    };
    const Case cases[] = {
        {"straight down, on the handle", {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, 0, DragHorizontal},
        {"straight down, elsewhere", {0, 0, 10}, {0, 0, 0}, {2, 1, 0}, 0, DragHorizontal},
        {"level, on the handle", {0, -10, 0.5}, {0, 0, 0.5}, {0, 0, 0.5}, 14, DragVertical},
        {"level, beside the handle", {0, -10, 0.5}, {0, 0, 0.5}, {0, 0, 0.5}, 16, DragNone},
        {"45 degrees, on the handle", {0, -5, 5}, {0, 0, 0}, {0, 0, 0}, 0, DragVertical},
        {"45 degrees, elsewhere", {0, -5, 5}, {0, 0, 0}, {2, 1, 0}, 0, DragHorizontal},
    };
    for (const Case& c : cases) {
        view = view_from(c.eye, c.target);
        make_mode();
        const Vec2f cursor =
            cursor_of(view, to_vec3f(c.cursor_at)) + Vec2f(float(c.pixels_right / kSize), 0.f);
        mode->mouseMove(cursor[0], cursor[1]);
        EXPECT_EQ(mode->dragKindUnderCursor(), c.kind) << c.what;
        press();
        EXPECT_EQ(mode->dragKind(), c.kind) << c.what;
        EXPECT_EQ(mode->dragging(), c.kind != DragNone) << c.what;
    }
}

// Also far from the world origin: scans, base plane and camera at national-grid coordinates move
// by the same drags to the same millimetre.
TEST_F(ScanMoveFixture, DragsMoveTheMoveablesFromTheirStoredPoses)
{
    for (const Vec3d& offset : {Vec3d(0, 0, 0), Vec3d(512345.0, 5412345.0, 312.0)}) {
        SCOPED_TRACE(offset[0]);
        scans.scans.clear();
        dragFromStoredPoses(offset);
    }
}

void ScanMoveFixture::dragFromStoredPoses(const Vec3d& offset)
{
    plane.plane.set(offset, Vec3d(1, 0, 0), Vec3d(0, 1, 0), 1000, 1000);
    plane.center = offset;
    const Pose shift = pose_translation(offset);
    Pose back;
    pose_inverse(shift, back);
    const Pose stored =
        pose_multiply(pose_translation(Vec3d(1, -2, 0.3) + offset), pose_rotation(Vec3d(0, 0, 1), 25.0));
    scans.add({}, stored).moveable = true;
    scans.add({}, stored); // not moveable
    struct Case
    {
        const char* what;
        Vec3d eye, target;
        bool shift;
        Vec3d from, to; // world points under the cursor at the press and at the end
        Pose motion;
    };
    const Case cases[] = {
        {"horizontal", {0, 0, 10}, {0, 0, 0}, false, {1, 1, 0}, {3, 2, 0}, pose_translation(Vec3d(2, 1, 0))},
        {"turn about the centre",
         {0, 0, 10},
         {0, 0, 0},
         true,
         {2, 0, 0},
         {0, 2, 0},
         pose_rotation(Vec3d(0, 0, 1), 90.0)},
        {"lift",
         {0, -10, 0.5},
         {0, 0, 0.5},
         false,
         {0, 0, 0.5},
         {0, 0, 1.5},
         pose_translation(Vec3d(0, 0, 1))},
    };
    for (const Case& c : cases) {
        view = view_from(c.eye + offset, c.target + offset);
        scans[0].transform = stored;
        make_mode();
        QSignalSpy sop(mode.get(), &ScanMove::signalSopChanged);
        mode->modifiersChanged(Qt::ShiftModifier, c.shift);
        move_to(c.from + offset);
        press();
        ASSERT_TRUE(mode->dragging()) << c.what;
        // Two steps: the result is the stored pose plus the whole offset, not a sum of steps.
        move_to((c.from + c.to) / 2.0 + offset);
        move_to(c.to + offset);
        // The motion about the world origin of the case, moved with the scene.
        const Pose motion = pose_multiply(shift, pose_multiply(c.motion, back));
        expect_pose_near(scans[0].transform, pose_multiply(motion, stored), 2e-3);
        expect_pose_near(scans[1].transform, stored, 0.0);
        release();
        EXPECT_EQ(sop.count(), 1) << c.what;
        EXPECT_FALSE(mode->dragging());
    }
}

TEST_F(ScanMoveFixture, ViewsThatCannotDragLeaveTheScans)
{
    const Pose stored = pose_translation(Vec3d(1, 1, 0));
    scans.add({}, stored).moveable = true;
    // Level view, vertical drag started, then the cursor ray within 5 degrees of the vertical.
    view = view_from(Vec3d(0, -10, 0.5), Vec3d(0, 0, 0.5));
    make_mode();
    move_to(Vec3d(0, 0, 0.5));
    press();
    ASSERT_EQ(mode->dragKind(), DragVertical);
    // A ray within 5 degrees of the vertical cannot grab the handle.
    Vec3d on_axis;
    EXPECT_FALSE(vertical_handle_point(ViewRay{Vec3d(0, -0.1, 10), Vec3d(0, 0.05, -1).normalized()},
                                       Vec3d(0, 0, 0), on_axis));
    EXPECT_TRUE(vertical_handle_point(ViewRay{Vec3d(0, -1, 10), Vec3d(0, 0.1, -1).normalized()},
                                      Vec3d(0, 0, 0), on_axis));
    // Shift during a vertical drag moves nothing.
    mode->modifiersChanged(Qt::ShiftModifier, true);
    move_to(Vec3d(0, 0, 2));
    expect_pose_near(scans[0].transform, stored, 0.0);
}

TEST_F(ScanMoveFixture, AClickThatMovesNothingReportsNoPoseChange)
{
    scans.add({}, pose_translation(Vec3d(1, 1, 0))).moveable = true;
    view = view_from(Vec3d(0, 0, 10), Vec3d(0, 0, 0));
    make_mode();
    QSignalSpy sop(mode.get(), &ScanMove::signalSopChanged);
    move_to(Vec3d(1, 1, 0));
    press();
    release();
    EXPECT_EQ(sop.count(), 0);
    // A drag that comes back to where it started moved nothing either.
    move_to(Vec3d(1, 1, 0));
    press();
    move_to(Vec3d(2, 1, 0));
    move_to(Vec3d(1, 1, 0));
    release();
    EXPECT_EQ(sop.count(), 0);
    // Without a base plane no press drags.
    plane.defined = false;
    move_to(Vec3d(1, 1, 0));
    press();
    EXPECT_FALSE(mode->dragging());
}

TEST_F(ScanMoveFixture, PreviousScanChoice)
{
    struct Case
    {
        const char* what;
        std::vector<bool> moveable, shown;
        int moveable_id, previous_id;
    };
    const Case cases[] = {
        {"one moveable at index 0", {true, false, false, false}, {true, true, true, true}, -1, -1},
        {"one at 3, 2 and 1 hidden, 0 shown", {false, false, false, true}, {true, false, false, true}, 3, 0},
        {"one at 2, 1 shown", {false, false, true, false}, {true, true, false, false}, 2, 1},
        {"one at 2, none below shown", {false, false, true, false}, {false, false, true, true}, -1, -1},
        {"two moveables", {false, true, true, false}, {true, true, true, true}, -1, -1},
        {"none moveable", {false, false, false, false}, {true, true, true, true}, -1, -1},
    };
    for (const Case& c : cases) {
        scans.scans.clear();
        for (size_t i = 0; i < c.moveable.size(); ++i) {
            FakeScan& s =
                scans.add(wall(10.0 * double(i), Vec3f(0, 1, 0)), pose_translation(Vec3d(double(i), 0, 0)));
            s.moveable = c.moveable[i];
            s.shown = c.shown[i];
        }
        make_mode();
        EXPECT_EQ(mode->moveableId(), c.moveable_id) << c.what;
        EXPECT_EQ(mode->previousId(), c.previous_id) << c.what;
        const bool possible = c.moveable_id >= 0;
        EXPECT_EQ(hud.hud.mp_b_auto_align->isHidden(), !possible) << c.what;
        // A is always consumed; it moves a scan only when pre-alignment is possible.
        QSignalSpy sop(mode.get(), &ScanMove::signalSopChanged);
        EXPECT_TRUE(key_a()) << c.what;
        EXPECT_EQ(sop.count(), possible ? 1 : 0) << c.what;
    }
}

TEST_F(ScanMoveFixture, HintsFollowTheMoveableScans)
{
    scans.add(wall(0, Vec3f(0, 0, 0)));
    scans.add(wall(30, Vec3f(0, 0, 0))).moveable = true;
    make_mode();
    // The status bar sorts them by mouse, then by modifier.
    EXPECT_EQ(hud.texts(),
              (std::vector<std::string>{"Press 'A' to align moveable scan to previous scan",
                                        "Switch to rotate around vertical axis",
                                        "Move scans horizontal / vertical", "Select scans by picking"}));
    scans[1].moveable = false;
    mode->slotScanPosCheckstateChanged();
    EXPECT_EQ(hud.texts(),
              (std::vector<std::string>{"To move scans, mark them as moveable", "Select scans by picking",
                                        "Pan camera", "Look around", "Set rotation center"}));
}

TEST_F(ScanMoveFixture, PreAlignMakesWallsParallelAndASecondPressTurnsHalfAround)
{
    const Pose previous =
        pose_multiply(pose_translation(Vec3d(5, 3, 0.2)), pose_rotation(Vec3d(0, 0, 1), 40.0));
    scans.add(wall(20.0, Vec3f(0.5f, 2.f, 0.f)), previous);
    scans.add(wall(70.0, Vec3f(-1.f, 0.5f, 0.f)), pose_translation(Vec3d(-3, 4, 0))).moveable = true;
    make_mode();
    QSignalSpy sop(mode.get(), &ScanMove::signalSopChanged);

    ASSERT_TRUE(key_a());
    EXPECT_EQ(sop.count(), 1);
    const Pose first = scans[1].transform;
    const Vec3d wall_b = world_direction(previous, 20.0);
    const Vec3d wall_a = world_direction(first, 70.0);
    EXPECT_NEAR(cross(wall_a, wall_b).norm(), 0.0, 1e-6);
    // The moved scan takes the previous scan's position and stays level.
    EXPECT_NEAR(first[12], 5.0, 1e-9);
    EXPECT_NEAR(first[13], 3.0, 1e-9);
    EXPECT_NEAR(first[10], 1.0, 1e-9);

    hud.hud.mp_b_auto_align->click(); // the button does what A does
    EXPECT_EQ(sop.count(), 2);
    EXPECT_NEAR(dot(world_direction(scans[1].transform, 70.0), wall_a), -1.0, 1e-6);
    ASSERT_TRUE(key_a());
    expect_pose_near(scans[1].transform, first, 1e-9);
}

TEST_F(ScanMoveFixture, PreAlignWithoutDataOrWallIsSkippedWithAMessage)
{
    struct Case
    {
        const char* what;
        bool previous_loaded, moving_loaded, moving_has_slice;
        const char* line;
    };
    const Case cases[] = {
        {"previous scan not loaded", false, true, true, "Pre-alignment skipped: scan 0 is not loaded"},
        {"moving scan not loaded", true, false, true, "Pre-alignment skipped: scan 1 is not loaded"},
        {"no wall in the moving scan's slice", true, true, false, "Unable to fit line to move points 0 - 3"},
    };
    for (const Case& c : cases) {
        scans.scans.clear();
        scans.add(c.previous_loaded ? wall(0, Vec3f(0, 0, 0)) : std::vector<Vec3f>{});
        const std::vector<Vec3f> high = {Vec3f(0, 0, 1), Vec3f(1, 0, 1), Vec3f(2, 0, 1)};
        const std::vector<Vec3f> moving = c.moving_has_slice ? wall(30, Vec3f(0, 0, 0)) : high;
        const Pose before = pose_translation(Vec3d(4, 4, 0));
        scans.add(c.moving_loaded ? moving : std::vector<Vec3f>{}, before).moveable = true;
        make_mode();
        ASSERT_EQ(mode->previousId(), 0) << c.what;
        QSignalSpy sop(mode.get(), &ScanMove::signalSopChanged);
        StreamCapture out(std::cout);
        EXPECT_TRUE(key_a());
        EXPECT_NE(out.text().find(c.line), std::string::npos) << c.what << ": " << out.text();
        EXPECT_EQ(sop.count(), 0) << c.what;
        expect_pose_near(scans[1].transform, before, 0.0);
    }
}
