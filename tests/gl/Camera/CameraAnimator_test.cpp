// Camera flights: frames, the last frame and its finished signal, replacing a running flight,
// orientation flights along the shorter arc, and the quaternion helpers.

#include "gl/Camera/CameraAnimator.h"
#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/MoveableObject.h"
#include "gl/Camera/Quaternion.h"

#include <Eigen/Geometry>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Steps the running flight to each time in turn, as the animation timer would.
void step(CameraAnimator& animator, std::initializer_list<int> times_ms)
{
    // Setting the time makes the animation emit its frame at once, so the tests need neither an
    // event loop nor real waiting. The times are counted from the start of the flight, not from
    // the previous step.
    for (int t : times_ms)
        animator.animation().setCurrentTime(t);
}

void step_to_end(CameraAnimator& animator, int every_ms = 50)
{
    const int duration = animator.animation().duration();
    // The end is left to the call after the loop: 400 ms in steps of 50 gives 50 to 350 here and
    // then 400 once, even if the step doesn't divide the duration.
    for (int t = every_ms; t < duration; t += every_ms)
        animator.animation().setCurrentTime(t);
    animator.animation().setCurrentTime(duration);
}

// Gives a 4x4 matrix with the rotation in its upper left block and no translation. The axis may
// have any length except zero.
Eigen::Matrix4d axis_angle(const Eigen::Vector3d& axis, double degrees)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = Eigen::AngleAxisd(degrees * kPi / 180.0, axis.normalized()).toRotationMatrix();
    return m;
}

double distance(const Vec3d& a, const Vec3d& b)
{
    return (a - b).norm();
}

// The view direction of an orientation-flight frame.
Vec3d view_direction(const QList<QVariant>& frame)
{
    // Argument 0 of a frame is the position and argument 1 the target. They must lie apart, or
    // there is no direction to normalise, so callers check that first.
    return (frame.at(1).value<Vec3d>() - frame.at(0).value<Vec3d>()).normalized();
}

} // namespace

TEST(CameraAnimator, EachFlightEndsWithOneLastFrameAtTheEndPose)
{
    // The target lies at (0, 1, 0) from the position at both ends, so the view direction is the
    // same and the third flight has no turn to make.
    const Vec3d p0(0, 0, 0), t0(0, 1, 0), p1(10, 0, 5), t1(10, 1, 5);
    struct Case
    {
        const char* name;
        int duration;
    };
    // The order matches kind, which picks the slot, the spy and the flag index below.
    const Case cases[] = {{"position-target", 400}, {"with fovy", 400}, {"with up", 800}};
    for (int kind = 0; kind < 3; ++kind) {
        CameraAnimator animator;
        // All three frame signals are watched, so a frame sent through the wrong one is noticed as
        // well.
        QSignalSpy a(&animator, &CameraAnimator::signalUpdateFramePositionTarget);
        QSignalSpy b(&animator, &CameraAnimator::signalUpdateFramePositionTargetFovy);
        QSignalSpy c(&animator, &CameraAnimator::signalUpdateFramePositionTargetUp);
        QSignalSpy finished(&animator, &CameraAnimator::signalFinished);
        if (kind == 0)
            animator.slotFlyToPositionTarget(p0, t0, p1, t1);
        else if (kind == 1)
            animator.slotFlyToPositionTargetFovy(p0, t0, 60.0, p1, t1, 95.0);
        else
            animator.slotFlyToPositionTargetUp(p0, t0, Vec3d(0, 0, 1), p1, t1, Vec3d(0, 0, 1));
        EXPECT_EQ(animator.animation().duration(), cases[kind].duration) << cases[kind].name;
        // The first step is at 50 ms. On the in-out quadratic curve that is 2 * 0.125^2 = 3.1 % of
        // the way in a 400 ms flight, inside the 5 % allowed below.
        step_to_end(animator);

        QSignalSpy* frames = kind == 0 ? &a : kind == 1 ? &b : &c;
        // The last-frame flag is the final argument: index 2 after position and target, index 3
        // when a field of view or an up vector comes before it.
        const int flag = kind == 1 ? 3 : kind == 2 ? 3 : 2;
        // The total equals the count of the expected signal only if the other two stayed silent.
        EXPECT_EQ(a.count() + b.count() + c.count(), frames->count()) << cases[kind].name;
        ASSERT_GE(frames->count(), 2);
        // The bound leaves out the last frame, the one frame that must have its flag set.
        for (int i = 0; i + 1 < frames->count(); ++i)
            EXPECT_FALSE(frames->at(i).at(flag).toBool()) << cases[kind].name << " frame " << i;
        const QList<QVariant> last = frames->last();
        EXPECT_TRUE(last.at(flag).toBool());
        EXPECT_LT(distance(last.at(0).value<Vec3d>(), p1), 1e-12) << cases[kind].name;
        EXPECT_LT(distance(last.at(1).value<Vec3d>(), t1), 1e-12);
        if (kind == 1)
            EXPECT_EQ(last.at(2).toDouble(), 95.0);
        // The first step lies near the start: the flight eases in.
        EXPECT_LT(distance(frames->first().at(0).value<Vec3d>(), p0), 0.05 * distance(p1, p0));
        EXPECT_EQ(finished.count(), 1) << cases[kind].name;
        EXPECT_EQ(animator.animation().state(), QAbstractAnimation::Stopped);
    }
}

TEST(CameraAnimator, FramesEaseInAndOut)
{
    CameraAnimator animator;
    QSignalSpy frames(&animator, &CameraAnimator::signalUpdateFramePositionTarget);
    // The path is 1000 long on the x axis, so x divided by 10 is the percentage covered.
    animator.slotFlyToPositionTarget(Vec3d(0, 0, 0), Vec3d(0, 1, 0), Vec3d(1000, 0, 0), Vec3d(1000, 1, 0));
    step(animator, {100, 200, 300});
    ASSERT_EQ(frames.count(), 3); // starting draws nothing; the first step does
    // In-out quadratic: a quarter of the time covers 2 * 0.25^2 = 12.5 % of the way.
    EXPECT_DOUBLE_EQ(frames.at(0).at(0).value<Vec3d>()[0], 125.0);
    EXPECT_DOUBLE_EQ(frames.at(1).at(0).value<Vec3d>()[0], 500.0);
    // The second half mirrors the first: with a quarter of the time left, 2 * 0.25^2 = 12.5 % of
    // the way remains, which gives 875.
    EXPECT_DOUBLE_EQ(frames.at(2).at(0).value<Vec3d>()[0], 875.0);
}

TEST(CameraAnimator, ARequestDuringAFlightTakesOverItsRemainingFrames)
{
    CameraAnimator animator;
    QSignalSpy first(&animator, &CameraAnimator::signalUpdateFramePositionTarget);
    QSignalSpy second(&animator, &CameraAnimator::signalUpdateFramePositionTargetFovy);
    QSignalSpy finished(&animator, &CameraAnimator::signalFinished);
    animator.slotFlyToPositionTarget(Vec3d(0, 0, 0), Vec3d(0, 1, 0), Vec3d(1, 0, 0), Vec3d(1, 1, 0));
    step(animator, {100, 200});
    // The count is taken just before the second request, so any later frame of the first flight
    // would change it.
    const int first_frames = first.count();
    animator.slotFlyToPositionTargetFovy(Vec3d(5, 5, 5), Vec3d(5, 6, 5), 50.0, Vec3d(9, 9, 9),
                                         Vec3d(9, 10, 9), 80.0);
    EXPECT_EQ(animator.animation().state(), QAbstractAnimation::Running);
    // The clock was not reset by the request at 200 ms: the new flight gets the rest of the
    // running 400 ms, and its last frame comes at 400.
    step(animator, {300, 400});
    EXPECT_EQ(first.count(), first_frames);
    ASSERT_EQ(second.count(), 2);
    EXPECT_TRUE(second.last().at(3).toBool());
    // Equality is asked for here, so the last frame has to give the requested end itself, without
    // rounding from the interpolation.
    EXPECT_EQ(second.last().at(0).value<Vec3d>(), Vec3d(9, 9, 9));
    EXPECT_EQ(second.last().at(2).toDouble(), 80.0);
    // Two requests share one animation run, so the end is reported once and not once per request.
    EXPECT_EQ(finished.count(), 1);
}

TEST(CameraAnimator, EqualEndsGiveThatPoseThroughout)
{
    CameraAnimator animator;
    QSignalSpy frames(&animator, &CameraAnimator::signalUpdateFramePositionTargetUp);
    const Vec3d p(3, -4, 2), t(0, 0, 1);
    Vec3d x, up, z;
    // The view from p to t is slanted, so (0, 0, 1) is not perpendicular to it. The helper
    // supplies the up vector that is, and the frames can be compared with it directly.
    ASSERT_TRUE(frame_from_position_target_up(p, t, Vec3d(0, 0, 1), x, up, z));
    animator.slotFlyToPositionTargetUp(p, t, up, p, t, up);
    // Steps of 100 ms through the 800 ms flight give eight frames.
    step_to_end(animator, 100);
    ASSERT_GE(frames.count(), 5);
    for (const QList<QVariant>& f : frames) {
        EXPECT_LT(distance(f.at(0).value<Vec3d>(), p), 1e-9);
        EXPECT_LT(distance(f.at(1).value<Vec3d>(), t), 1e-12);
        EXPECT_LT(distance(f.at(2).value<Vec3d>(), up), 1e-9);
    }
}

TEST(CameraAnimator, OrientationFlightTurnsTheShortWay)
{
    // Looking from yaw 170 degrees to yaw -170 degrees around the target: the view passes yaw 180.
    const Vec3d target(0, 0, 0), up(0, 0, 1);
    auto at_yaw = [](double degrees) {
        return Vec3d(std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180), 0) * 5.0;
    };
    CameraAnimator animator;
    QSignalSpy frames(&animator, &CameraAnimator::signalUpdateFramePositionTargetUp);
    // The short way is 20 degrees through yaw 180, the long way 340 degrees through yaw 0.
    animator.slotFlyToPositionTargetUp(at_yaw(170), target, up, at_yaw(-170), target, up);
    // At 400 of 800 ms the eased progress is one half, so the camera should be at yaw 180, which
    // is (-5, 0, 0). On the long way it would be on the opposite side, at (5, 0, 0).
    step(animator, {400, 800});
    ASSERT_EQ(frames.count(), 2);
    EXPECT_LT(distance(frames.at(0).at(0).value<Vec3d>(), Vec3d(-5, 0, 0)), 1e-9);
    EXPECT_LT(distance(frames.at(1).at(0).value<Vec3d>(), at_yaw(-170)), 1e-9);
    EXPECT_LT(distance(frames.at(0).at(2).value<Vec3d>(), up), 1e-9);
}

TEST(CameraAnimator, AnEndWithoutViewDirectionTakesTheOtherEndsOrientation)
{
    // From (0, -4, 0) to the origin the view direction is (0, 1, 0), the direction that the frames
    // are held to below.
    const Vec3d target(0, 0, 0), up(0, 0, 1), from(0, -4, 0);
    CameraAnimator animator;
    QSignalSpy frames(&animator, &CameraAnimator::signalUpdateFramePositionTargetUp);
    animator.slotFlyToPositionTargetUp(from, target, up, target, target, up); // to: position on target
    step_to_end(animator, 100);
    ASSERT_GE(frames.count(), 5);
    for (const QList<QVariant>& f : frames) {
        const Vec3d p = f.at(0).value<Vec3d>(), u = f.at(2).value<Vec3d>();
        // This must come before the distance test: a NaN makes that comparison false and would
        // silently skip the direction check.
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
        EXPECT_LT(distance(u, up), 1e-9);
        // In the frames that sit on the target there is no view direction left to compare.
        if (distance(p, target) > 1e-9)
            EXPECT_LT(distance(view_direction(f), Vec3d(0, 1, 0)), 1e-9);
    }
    EXPECT_LT(distance(frames.last().at(0).value<Vec3d>(), target), 1e-12);
}

TEST(Quaternion, MatrixRoundTripsCoverEveryBranch)
{
    struct Case
    {
        Eigen::Vector3d axis;
        double degrees;
    };
    // The trace of a rotation matrix is 1 + 2 * cos(angle), positive below 120 degrees: 100
    // degrees gives 0.65, 180 degrees gives -1. With a negative trace the largest axis component
    // decides. The last case, 250 degrees, has a trace of 0.32 and a half angle beyond 90 degrees,
    // so its sign may come out either way.
    const Case cases[] = {
        {{0, 0, 1}, 0.0},     {{0, 0, 1}, 30.0},      {{1, 2, 3}, 100.0}, // trace > 0
        {{1, 0, 0}, 180.0},   {{1, 0.1, 0}, 170.0},                       // x dominates
        {{0, 1, 0}, 180.0},   {{0.1, 1, 0.2}, 175.0},                     // y dominates
        {{0, 0, 1}, 180.0},   {{0.2, 0.1, 1}, 178.0},                     // z dominates
        {{-1, 1, -1}, 250.0},
    };
    for (const Case& c : cases) {
        const Eigen::Matrix4d m = axis_angle(c.axis, c.degrees);
        Vec4d q;
        matrix_to_quaternion(q, m);
        EXPECT_NEAR(q.norm(), 1.0, 1e-12);
        EXPECT_TRUE(quaternion_to_matrix(q).isApprox(m, 1e-12))
            << c.degrees << " about " << c.axis.transpose();
        const Eigen::Quaterniond reference(m.block<3, 3>(0, 0));
        // q and -q are the same rotation, so the absolute value of the dot product is compared
        // with 1. The pairing also pins the order of the components as w, x, y, z.
        EXPECT_NEAR(std::abs(q[0] * reference.w() + q[1] * reference.x() + q[2] * reference.y() +
                             q[3] * reference.z()),
                    1.0, 1e-12);
    }
}

TEST(Quaternion, SlerpTakesTheShortWayAndKeepsUnitLength)
{
    Vec4d q0, q1;
    matrix_to_quaternion(q0, axis_angle({0, 0, 1}, 10.0));
    matrix_to_quaternion(q1, axis_angle({0, 0, 1}, 80.0));
    struct Case
    {
        double t, degrees;
    };
    // Both rotations are about z and 70 degrees apart, so the expected angle is 10 + 70 * t: t =
    // 0.25 gives 27.5.
    const Case cases[] = {{0.0, 10.0}, {0.5, 45.0}, {1.0, 80.0}, {0.25, 27.5}};
    for (const Case& c : cases) {
        // The dot product with q0 is cos(35 degrees) = 0.82 for q1 and -0.82 for -q1. The second
        // has to be flipped on the way, or the path would go round the long side.
        for (const Vec4d& end : {q1, Vec4d(-q1)}) { // the same rotation, the other hemisphere
            const Vec4d q = quaternion_slerp(q0, end, c.t);
            EXPECT_NEAR(q.norm(), 1.0, 1e-12);
            EXPECT_TRUE(quaternion_to_matrix(q).isApprox(axis_angle({0, 0, 1}, c.degrees), 1e-12)) << c.t;
        }
    }
    // Nearly equal rotations interpolate linearly without dividing by a vanishing sine.
    matrix_to_quaternion(q1, axis_angle({0, 0, 1}, 10.001));
    // The midpoint is 0.0005 degrees, about 8.7e-6 radians, from either end. The tolerance of 1e-9
    // below is fine enough to tell it from both.
    const Vec4d q = quaternion_slerp(q0, q1, 0.5);
    EXPECT_TRUE(std::isfinite(q[0]));
    EXPECT_TRUE(quaternion_to_matrix(q).isApprox(axis_angle({0, 0, 1}, 10.0005), 1e-9));
}

TEST(CameraAnimator, ASecondFlightStartsAtItsBeginning)
{
    CameraAnimator animator;
    animator.slotFlyToPositionTarget(Vec3d(0, 0, 0), Vec3d(0, 1, 0), Vec3d(1, 0, 0), Vec3d(1, 1, 0));
    // The first flight is finished before the spies exist, so its own frames and finished signal
    // are not counted.
    step_to_end(animator);
    QSignalSpy frames(&animator, &CameraAnimator::signalUpdateFramePositionTargetFovy);
    QSignalSpy finished(&animator, &CameraAnimator::signalFinished);
    animator.slotFlyToPositionTargetFovy(Vec3d(5, 5, 5), Vec3d(5, 6, 5), 50.0, Vec3d(9, 9, 9),
                                         Vec3d(9, 10, 9), 80.0);
    // Restarting rewinds to the first frame; nothing of the old flight's end comes through.
    step(animator, {0});
    // A frame has to be there at time 0, or the loop below would pass without checking anything.
    ASSERT_GE(frames.count(), 1);
    for (const QList<QVariant>& f : frames) {
        // A frame with the flag set or at another position would show that the clock still stood
        // at the end of the first flight.
        EXPECT_FALSE(f.at(3).toBool());
        EXPECT_EQ(f.at(0).value<Vec3d>(), Vec3d(5, 5, 5));
    }
    EXPECT_EQ(finished.count(), 0);
    // Running the second flight to its end shows that it still finishes normally after the rewind,
    // with a single signal.
    step_to_end(animator);
    EXPECT_EQ(finished.count(), 1);
}
