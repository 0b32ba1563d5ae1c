// The orbit modifier: double-click flights and their timing, turning, panning, dollying, the
// field-of-view wheel and poses that give no view direction.

#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/ModifierTestSupport.h"
#include "gl/Camera/SceneObserver.h"
#include "support/StreamCapture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::FakePicking;
using Noxa::Test::StreamCapture;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A single NaN or infinity in the matrix makes this false, which is how a division by a
// zero-length view vector would show up.
bool finite(const Eigen::Matrix4d& m)
{
    return m.allFinite();
}

double distance(const Vec3d& a, const Vec3d& b)
{
    return (a - b).norm();
}

// An observer with the orbit modifier at (0, -10, 2) looking at (0, 0, 2), a clock the test sets
// and fake pick buffers for splats and icons.
class Orbit : public ::testing::Test
{
protected:
    // DoubleClickTiming calls this again for each case. It replaces the modifier and points the
    // input at the new one, but keeps the observer, the clock value and the fake pick buffers.
    void SetUp() override
    {
        observer.camera->setViewport(kWidth, kHeight);
        observer.camera->setAspect(float(kWidth) / kHeight);
        observer.setSceneSize(20.f);
        modifier = std::make_shared<CameraModifierPositionTarget>(observer.viewState(), splat, nullptr, icon);
        modifier->setClock([this]() { return now; });
        input.setTarget(modifier.get());
        observer.setCameraModifier(modifier);
        modifier->setPositionTarget(Vec3d(0, -10, 2), Vec3d(0, 0, 2));
        observer.update(0.0);
    }

    // Two right clicks at the centre: the second release comes `total_ms` after the first press;
    // between the second press and release the pointer moves `move_px` to the right in one event.
    void doubleClick(int64_t total_ms, int move_px = 0)
    {
        // For total_ms = 400 the events fall at 0, 40, 360 and 400 ms. A total below 80 would put
        // the second press before the first release. The clock stays at the last release, so a
        // caller that clicks again has to advance it first to start a new pair.
        const int64_t start = now;
        input.press(400, 300, Qt::RightButton);
        now = start + 40;
        input.release(400, 300, Qt::RightButton);
        now = start + total_ms - 40;
        input.press(400, 300, Qt::RightButton);
        if (move_px != 0)
            input.move(400 + move_px, 300, Qt::RightButton);
        now = start + total_ms;
        input.release(400 + move_px, 300, Qt::RightButton);
    }
    // Asks the modifier, not the camera, so that a test can compare the two.
    Vec3d position() const
    {
        Vec3d p, t, u;
        modifier->getPositionTargetUp(p, t, u);
        return p;
    }
    Vec3d target() const
    {
        Vec3d p, t, u;
        modifier->getPositionTargetUp(p, t, u);
        return t;
    }

    SceneObserver observer;
    std::shared_ptr<FakePicking> splat = std::make_shared<FakePicking>();
    std::shared_ptr<FakePicking> icon = std::make_shared<FakePicking>();
    std::shared_ptr<CameraModifierPositionTarget> modifier;
    Noxa::Test::ModifierInput input{kWidth, kHeight};
    // Well away from zero; AFirstClickNeverFlies sets a small value on purpose.
    int64_t now = 1000000;
    StreamCapture out{std::cout};
};

} // namespace

TEST_F(Orbit, DoubleClickTiming)
{
    splat->hit = true;
    splat->position = Vec3f(0, 0, 2);
    splat->normal = Vec3f(0, -1, 0);
    struct Case
    {
        int64_t total_ms;
        int move_px;
        bool flies;
    };
    // Both limits are pinned from each side: 499 ms flies and 500 ms does not, 5 px flies and 6 px
    // does not.
    const Case cases[] = {{400, 0, true}, {499, 0, true},  {500, 0, false}, {600, 0, false},
                          {400, 5, true}, {400, 6, false}, {150, 0, true}};
    for (const Case& c : cases) {
        // A fresh modifier drops the fly-around state and the clicks of the previous case. It has
        // to come before the spies, which attach to the modifier that exists when they are built.
        SetUp();
        QSignalSpy fly(modifier.get(), &CameraModifierPositionTarget::signalFlyTo);
        QSignalSpy around(modifier.get(), &CameraModifierPositionTarget::signalFlyAroundTargetSet);
        now += 10000;
        doubleClick(c.total_ms, c.move_px);
        EXPECT_EQ(fly.count(), c.flies ? 1 : 0) << c.total_ms << " ms, " << c.move_px << " px";
        EXPECT_EQ(modifier->flyAroundTarget(), c.flies);
        EXPECT_EQ(around.count(), c.flies ? 1 : 0);
    }
}

TEST_F(Orbit, DoubleClickOnASurfaceFliesFortyPercentOfTheWay)
{
    splat->hit = true;
    splat->position = Vec3f(0, 0, 2);
    splat->normal = Vec3f(0, -1, 0);
    // Read before the clicks, as the signal has to carry the field of view from before the flight.
    const float fovy = observer.camera->getFovy();
    QSignalSpy fly(modifier.get(), &CameraModifierPositionTarget::signalFlyTo);
    QSignalSpy target_changed(modifier.get(), &CameraModifierPositionTarget::signalTargetChanged);
    doubleClick(400);
    ASSERT_EQ(fly.count(), 1);
    // The arguments are position, target and field of view at the start, then the same three at
    // the end.
    const QList<QVariant> args = fly.at(0);
    EXPECT_EQ(args.at(0).value<Vec3d>(), Vec3d(0, -10, 2));
    EXPECT_EQ(args.at(1).value<Vec3d>(), Vec3d(0, 0, 2));
    EXPECT_FLOAT_EQ(args.at(2).toDouble(), fovy);
    // The eye is 10 units from the hit, so 40 percent is 4 units and y goes from -10 to -6. The
    // picked point is float, hence a tolerance here where the start pose is compared exactly.
    EXPECT_LT(distance(args.at(3).value<Vec3d>(), Vec3d(0, -6, 2)), 1e-4);
    EXPECT_LT(distance(args.at(4).value<Vec3d>(), Vec3d(0, 0, 2)), 1e-4);
    EXPECT_EQ(args.at(5).toDouble(), 95.0);
    ASSERT_EQ(target_changed.count(), 1);
    EXPECT_TRUE(target_changed.at(0).at(1).toBool());
    EXPECT_NE(out.text().find("Picked Splat: "), std::string::npos);
    // Both releases refreshed the splat pick at the click position.
    ASSERT_EQ(splat->picks.size(), 2u);
    // The pick takes fractions of the widget: 400 / 800 and 300 / 600 are both 0.5.
    EXPECT_EQ(splat->picks[1], Vec2f(0.5f, 0.5f));
}

TEST_F(Orbit, TheRayMeetsTheTangentPlaneOfThePickedPoint)
{
    // The picked point lies off the view ray; the flight goes where the ray meets its plane y = 3.
    splat->hit = true;
    // The view ray runs from (0, -10, 2) along +y and meets y = 3 at (0, 3, 2). Flying to the
    // picked point itself would miss that by about 1.58 units, far outside the tolerance.
    splat->position = Vec3f(1.5f, 3.f, 2.5f);
    splat->normal = Vec3f(0, -1, 0);
    QSignalSpy fly(modifier.get(), &CameraModifierPositionTarget::signalFlyTo);
    doubleClick(300);
    ASSERT_EQ(fly.count(), 1);
    EXPECT_LT(distance(fly.at(0).at(4).value<Vec3d>(), Vec3d(0, 3, 2)), 1e-4);
}

TEST_F(Orbit, DoubleClickOnAnIconFliesToItWithoutFlyingAround)
{
    icon->hit = true;
    icon->primitive = 7;
    icon->icon_point = Vec3d(5, 5, 0);
    splat->hit = true; // the icon wins
    // Switched on first so that the check at the end shows the flight switching it off, and before
    // the spies exist so that they record the double click alone.
    modifier->setFlyAroundTarget(true);
    QSignalSpy fly(modifier.get(), &CameraModifierPositionTarget::signalFlyTo);
    QSignalSpy to_icon(modifier.get(), &CameraModifierPositionTarget::signalFlyToIcon);
    QSignalSpy target_changed(modifier.get(), &CameraModifierPositionTarget::signalTargetChanged);
    doubleClick(300);
    ASSERT_EQ(fly.count(), 1);
    EXPECT_EQ(fly.at(0).at(3).value<Vec3d>(), Vec3d(5, 5, 0));
    EXPECT_EQ(fly.at(0).at(4).value<Vec3d>(), Vec3d(5, 6, 0)); // one unit along the horizontal view
    // A flight to an icon keeps the field of view, unlike a flight to a surface, which ends at 95
    // degrees.
    EXPECT_EQ(fly.at(0).at(2).toDouble(), fly.at(0).at(5).toDouble());
    ASSERT_EQ(to_icon.count(), 1);
    // The signal does not pass on the raw primitive index: 7 arrives as 3.
    EXPECT_EQ(to_icon.at(0).at(0).toInt(), 3);
    EXPECT_FALSE(modifier->flyAroundTarget());
    EXPECT_EQ(target_changed.count(), 0);
}

TEST_F(Orbit, DoubleClickOnNothingHidesTheTarget)
{
    // Both fakes start with hit = false, so neither an icon nor a surface answers the clicks.
    QSignalSpy fly(modifier.get(), &CameraModifierPositionTarget::signalFlyTo);
    QSignalSpy target_changed(modifier.get(), &CameraModifierPositionTarget::signalTargetChanged);
    doubleClick(300);
    EXPECT_EQ(fly.count(), 0);
    ASSERT_EQ(target_changed.count(), 1);
    EXPECT_EQ(target_changed.at(0).at(0).value<Vec3d>(), Vec3d(0, 0, 0));
    EXPECT_FALSE(target_changed.at(0).at(1).toBool());
    EXPECT_NE(out.text().find("Not at valid pos"), std::string::npos);
}

TEST_F(Orbit, AFirstClickNeverFlies)
{
    splat->hit = true;
    QSignalSpy fly(modifier.get(), &CameraModifierPositionTarget::signalFlyTo);
    // If the time of the last click started at 0 and counted as a real click, the release at 150
    // ms would fall within the 500 ms limit and fly.
    now = 100; // a clock that starts near zero
    input.press(400, 300, Qt::RightButton);
    now = 150;
    input.release(400, 300, Qt::RightButton);
    EXPECT_EQ(fly.count(), 0);
}

TEST_F(Orbit, WheelZoomsByFieldOfViewWithinItsLimits)
{
    const double start = observer.camera->getFovy();
    struct Case
    {
        int notches;
        bool shift;
        double expected;
    };
    // A notch is 2 degrees, or 5 with shift. The last two cases ask for 40 degrees less and 60
    // more and must stop at 35 and 100, which needs a starting field of view between 40 and 75.
    const Case cases[] = {{1, false, start - 2.0}, {1, true, start - 5.0}, {-1, false, start + 2.0},
                          {-1, true, start + 5.0}, {20, false, 35.0},      {-30, false, 100.0}};
    for (const Case& c : cases) {
        // Each case starts from the same angle and a cleared flag, so changes do not add up and
        // the flag has to come from this wheel turn.
        observer.camera->setFovy(static_cast<float>(start));
        modifier->setChanged(false);
        input.wheel(c.notches, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_NEAR(observer.camera->getFovy(), c.expected, 1e-3) << c.notches << (c.shift ? " shift" : "");
        EXPECT_TRUE(modifier->changed());
    }
}

TEST_F(Orbit, FlyingAroundTheWheelStopsATenthFromTheTarget)
{
    modifier->setFlyAroundTarget(true);
    // While flying around, the wheel changes the distance instead of the field of view: two
    // notches of 0.2 take 10.0 to 9.6.
    input.wheel(2);
    EXPECT_NEAR(distance(position(), target()), 10.0 - 0.4, 1e-9);
    input.wheel(100, Qt::ShiftModifier);
    EXPECT_NEAR(distance(position(), target()), 0.1, 1e-9);
    input.wheel(5);
    EXPECT_NEAR(distance(position(), target()), 0.1, 1e-9);
    EXPECT_EQ(target(), Vec3d(0, 0, 2));
}

TEST_F(Orbit, TurningNeverMakesTheViewVertical)
{
    // Pitch counts from straight down: 0 is down, 90 is level and values above 90 look up.
    EXPECT_NEAR(modifier->pitch(), 90.0, 1e-9);
    // The loop stops when y equals to_y, so the distance must be a multiple of 10 or it would not
    // end. The move after it delivers the final position, which the loop leaves out.
    auto sweep = [this](int from_y, int to_y) {
        input.press(400, from_y, Qt::RightButton);
        for (int y = from_y; y != to_y; y += (to_y > from_y ? 10 : -10))
            input.move(400, y, Qt::RightButton);
        input.move(400, to_y, Qt::RightButton);
        input.release(400, to_y, Qt::RightButton);
    };
    // Each sweep starts again from the middle, as one drag of 300 px need not reach the limit.
    // Dragging up raises the pitch, dragging down lowers it.
    for (int i = 0; i < 4; ++i) {
        sweep(300, 0);
        EXPECT_LE(modifier->pitch(), 175.0);
    }
    EXPECT_DOUBLE_EQ(modifier->pitch(), 175.0);
    for (int i = 0; i < 6; ++i) {
        sweep(300, 600);
        EXPECT_GE(modifier->pitch(), 5.0);
    }
    EXPECT_DOUBLE_EQ(modifier->pitch(), 5.0);
    const Vec3d view = -observer.camera->axis(2);
    // At the limit of 5 degrees the vertical part of the view is cos(5°), about 0.9962, just under
    // cos(4.9°), about 0.9963.
    EXPECT_LT(std::abs(view[2]), std::cos(4.9 * M_PI / 180.0));
    // Without fly-around the camera turns on the spot.
    EXPECT_EQ(observer.camera->position(), Vec3d(0, -10, 2));
}

TEST_F(Orbit, FlyingAroundTurnsAboutTheTarget)
{
    modifier->setFlyAroundTarget(true);
    input.press(400, 300, Qt::RightButton);
    input.move(500, 300, Qt::RightButton);
    EXPECT_EQ(target(), Vec3d(0, 0, 2));
    EXPECT_NEAR(distance(position(), target()), 10.0, 1e-9);
    // The distance check alone would pass if nothing moved. On a circle of radius 10, a chord of 1
    // means a turn of at least about 5.7 degrees.
    EXPECT_GT(distance(position(), Vec3d(0, -10, 2)), 1.0);
}

TEST_F(Orbit, MiddleDragPansSoThatTheSceneFollowsTheMouse)
{
    QSignalSpy target_changed(modifier.get(), &CameraModifierPositionTarget::signalTargetChanged);
    input.press(400, 300, Qt::MiddleButton);
    input.move(420, 330, Qt::MiddleButton);
    const double t = std::tan(observer.camera->getFovy() * M_PI / 360.0);
    const double a = double(kWidth) / kHeight;
    // 20 px right is 40 / 800 = 0.05 NDC and 30 px down is 60 / 600 = 0.1. Times the half-width
    // and half-height of the view at distance 10, this gives the shift: the camera goes left and
    // up so that the scene goes right and down.
    const Vec3d delta(-(40.0 / kWidth) * a * t * 10.0, 0.0, (60.0 / kHeight) * t * 10.0);
    // The aspect goes through float, as the modifier computes it.
    EXPECT_LT(distance(position(), Vec3d(0, -10, 2) + delta), 1e-6);
    EXPECT_LT(distance(target(), Vec3d(0, 0, 2) + delta), 1e-6);
    ASSERT_EQ(target_changed.count(), 1);
    EXPECT_FALSE(target_changed.at(0).at(1).toBool());
    EXPECT_EQ(observer.camera->position(), position());
}

TEST_F(Orbit, ShiftRightDragDolliesAlongTheViewLine)
{
    input.press(400, 300, Qt::RightButton, Qt::ShiftModifier);
    input.move(400, 360, Qt::RightButton, Qt::ShiftModifier); // down: backwards
    const double k = 60.0 * 20.0 * 3.0 / kHeight;             // the scene scale is far / 10 = 20
    // Here k = 60 * 20 * 3 / 600 = 6, so the position goes to y = -16 and the target to y = -6;
    // both move together and stay 10 apart.
    EXPECT_LT(distance(position(), Vec3d(0, -10 - k, 2)), 1e-9);
    EXPECT_LT(distance(target(), Vec3d(0, -k, 2)), 1e-9);
}

TEST_F(Orbit, MovesOutsideTheWidgetChangeNothing)
{
    input.press(400, 300, Qt::RightButton);
    const Eigen::Matrix4d before = observer.camera->transform();
    // The right button is already down, so inside the widget this move would turn the camera. The
    // next one tries the same with a pan above the top edge.
    input.move(kWidth + 50, 300, Qt::RightButton);
    input.move(400, -3, Qt::MiddleButton);
    EXPECT_EQ(observer.camera->transform(), before);
}

TEST_F(Orbit, PositionOnItsTargetKeepsThePreviousFrame)
{
    const Eigen::Matrix4d before = observer.camera->transform();
    // Position and target coincide, so there is no direction to normalise; the whole matrix has to
    // stay as it was.
    modifier->setPositionTarget(Vec3d(3, 3, 3), Vec3d(3, 3, 3));
    EXPECT_EQ(observer.camera->transform(), before);
    EXPECT_TRUE(finite(observer.camera->transform()));
    // Turning afterwards still gives a finite pose.
    input.press(400, 300, Qt::RightButton);
    input.move(450, 320, Qt::RightButton);
    EXPECT_TRUE(finite(observer.camera->transform()));
}

TEST_F(Orbit, LookingStraightDownKeepsAFiniteFrame)
{
    // The view is parallel to world up, so their cross product is zero and gives no right vector.
    // The one from the fixture's pose, (1, 0, 0), has to be kept.
    modifier->setPositionTarget(Vec3d(0, 0, 10), Vec3d(0, 0, 0));
    const Eigen::Matrix4d m = observer.camera->transform();
    ASSERT_TRUE(finite(m));
    EXPECT_LT(distance(-observer.camera->axis(2), Vec3d(0, 0, -1)), 1e-12);
    EXPECT_LT(distance(observer.camera->axis(0), Vec3d(1, 0, 0)), 1e-12); // the previous right vector
    // The 5 degree limit applies to turning by mouse; a pose that is set directly may reach 0.
    EXPECT_NEAR(modifier->pitch(), 0.0, 1e-9);
}

TEST_F(Orbit, FrameFollowsPositionAndTarget)
{
    struct Case
    {
        Vec3d position, target;
        double yaw, pitch;
    };
    // Yaw is 0 along +y and grows counter-clockwise seen from above: looking along -x gives 90,
    // along -y 180. In the third case the view (0, 5, -5) lies halfway between down and level,
    // hence a pitch of 45.
    const Case cases[] = {{{0, -10, 2}, {0, 0, 2}, 0.0, 90.0},
                          {{10, 0, 0}, {0, 0, 0}, 90.0, 90.0},
                          {{0, 0, 5}, {0, 5, 0}, 0.0, 45.0},
                          {{0, 0, 0}, {0, -1, 1}, 180.0, 135.0}};
    for (const Case& c : cases) {
        modifier->setPositionTarget(c.position, c.target);
        EXPECT_NEAR(modifier->yaw(), c.yaw, 1e-9);
        EXPECT_NEAR(modifier->pitch(), c.pitch, 1e-9);
        EXPECT_LT(distance(-observer.camera->axis(2), (c.target - c.position).normalized()), 1e-12);
        // The up axis may not point below the horizon, which would turn the picture upside down.
        EXPECT_GE(observer.camera->axis(1)[2], 0.0);
    }
}

TEST(Arcball, PointsAndSphericalAngles)
{
    Vec3f p;
    EXPECT_FALSE(arcball_point(-0.01f, 0.5f, p));
    EXPECT_FALSE(arcball_point(0.5f, 1.01f, p));
    ASSERT_TRUE(arcball_point(0.5f, 0.5f, p));
    EXPECT_NEAR((p - Vec3f(0, std::sqrt(0.5f), 0)).norm(), 0.f, 1e-7f);
    ASSERT_TRUE(arcball_point(1.f, 0.f, p)); // a corner lies outside the ball: depth 0
    // The input is shifted to the middle and y is flipped into z: (1, 0) becomes x = 1 - 0.5 and z
    // = 0.5 - 0, with the depth towards the viewer in y.
    EXPECT_EQ(p, Vec3f(0.5f, 0.f, 0.5f));

    struct Case
    {
        Vec3f v;
        double azimuth, polar;
    };
    // Azimuth runs from 0 to 360, so -y gives 270 and not -90. On the z axis it is undefined and
    // set to 0, and the zero vector must give zeros instead of the NaN of a division by its
    // length.
    const Case cases[] = {{{1, 0, 0}, 0, 90}, {{0, 1, 0}, 90, 90},  {{0, -1, 0}, 270, 90},
                          {{0, 0, 2}, 0, 0},  {{0, 0, -1}, 0, 180}, {{0, 0, 0}, 0, 0}};
    for (const Case& c : cases) {
        double r, azimuth, polar;
        cartesian_to_spherical(c.v, r, azimuth, polar);
        EXPECT_NEAR(azimuth, c.azimuth, 1e-9);
        EXPECT_NEAR(polar, c.polar, 1e-9);
        EXPECT_NEAR(r, c.v.norm(), 1e-7);
    }
}
