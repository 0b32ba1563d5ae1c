// Plane rectangles: frames from axes, normals and corners, the maps between world and plane
// coordinates, bounds and border lines.

#include "gl/Camera/PlaneRect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace Noxa;

namespace {

// Checks that a plane rectangle builds its frame from axes, a normal or a corner, and that the
// maps, bounds and border lines agree with that frame. A frame is set first; bounds are then read
// in plane coordinates relative to the origin, while border vertices are read in world
// coordinates. Setters that report success are asserted, because later checks mean nothing without
// a valid frame. Positions that went through arithmetic are compared by distance with a tolerance.
double distance(const Vec3d& a, const Vec3d& b)
{
    return (a - b).norm();
}

} // namespace

TEST(PlaneRect, FreshRectangleHasEmptyBoundsAndStillFourBorderVertices)
{
    PlaneRect plane;
    EXPECT_TRUE(plane.bounds_empty());
    // Empty bounds are inverted, with the minimum above the maximum, so they cannot be taken for a
    // rectangle of size zero at the origin.
    EXPECT_EQ(plane.bounds_min(), Vec2d(FLT_MAX, FLT_MAX));
    EXPECT_EQ(plane.bounds_max(), Vec2d(-FLT_MAX, -FLT_MAX));
    // Seven entries, so that the update has to shrink the vector to the four corners and not just
    // append or overwrite.
    std::vector<PlaneBorderVertex> lines(7);
    plane.update_border_lines(lines);
    ASSERT_EQ(lines.size(), 4u);
    for (const PlaneBorderVertex& v : lines)
        EXPECT_EQ(v.color, Vec4f(1, 1, 1, 1));
}

TEST(PlaneRect, FrameFromNormalFollowsTheLargestComponent)
{
    struct Case
    {
        Vec3d normal, x_axis, y_axis;
    };
    // The auxiliary axis becomes the first axis, and the second is normal x first. For (0, 0, -1)
    // that is (0, 0, -1) x (1, 0, 0) = (0, -1, 0), so the frame stays right-handed when the normal
    // flips.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, // auxiliary x
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, // auxiliary y
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, // auxiliary z
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        PlaneRect plane;
        // The normal is four times too long on purpose: the frame and the reported normal must
        // come out with unit length.
        plane.set_position_normal(Vec3d(1, 2, 3), c.normal * 4.0);
        ASSERT_TRUE(plane.set_frame_from_normal(6.0, 2.0));
        EXPECT_LT(distance(plane.x_axis(), c.x_axis), 1e-12) << c.normal;
        EXPECT_LT(distance(plane.y_axis(), c.y_axis), 1e-12) << c.normal;
        EXPECT_LT(distance(plane.normal(), c.normal), 1e-12);
        EXPECT_EQ(plane.bounds_min(), Vec2d(-3, -1));
        EXPECT_EQ(plane.bounds_max(), Vec2d(3, 1));
    }
}

TEST(PlaneRect, WorldAndPlaneCoordinatesRoundTrip)
{
    struct Frame
    {
        Vec3d origin, u, v;
    };
    // The second and third frames have axes that are not of unit length, so a map that forgets to
    // normalise them fails.
    const Frame frames[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{10, -5, 2}, {0, 3, 0}, {0, 0, 0.5}},
        {{-1, 7, 100}, {1, 1, 0}, {-1, 1, 1}},
    };
    const Vec3d points[] = {{0, 0, 0}, {1, 2, 3}, {-50, 20, 7.5}};
    for (const Frame& f : frames) {
        PlaneRect plane;
        ASSERT_TRUE(plane.set_frame(f.origin, f.u, f.v, true));
        Vec2d uv;
        double height = -1;
        plane.world_to_plane(f.origin, uv, &height);
        EXPECT_LT(uv.norm(), 1e-12);
        EXPECT_NEAR(height, 0.0, 1e-12);
        for (const Vec3d& p : points) {
            plane.world_to_plane(p, uv, &height);
            EXPECT_LT(distance(plane.plane_to_world(uv, height), p), 1e-9) << p;
            // Plane coordinates are metric: distances survive the map.
            EXPECT_NEAR(std::sqrt(uv.sqrnorm() + height * height), (p - f.origin).norm(), 1e-9);
        }
        // One whole U from the origin has the length of U as its first coordinate, not 1: with U =
        // (0, 3, 0) the result is (3, 0) at height 0.
        plane.world_to_plane(f.origin + f.u, uv, &height);
        EXPECT_LT(distance(Vec3d(uv[0], uv[1], height), Vec3d(f.u.norm(), 0, 0)), 1e-12);
        // The bounds are the rectangle origin +- U/2 +- V/2.
        EXPECT_LT((plane.bounds_max() - Vec2d(f.u.norm() / 2, f.v.norm() / 2)).norm(), 1e-12);
        EXPECT_LT((plane.bounds_min() + Vec2d(f.u.norm() / 2, f.v.norm() / 2)).norm(), 1e-12);
    }
}

TEST(PlaneRect, FrameFromCornerPutsTheOriginAtTheCentre)
{
    PlaneRect plane;
    ASSERT_TRUE(plane.set_frame_from_corner(Vec3d(0, 0, 1), Vec3d(4, 0, 0), Vec3d(0, 2, 0), Vec3d(1, 1, 1)));
    EXPECT_EQ(plane.position(), Vec3d(1, 1, 1));
    // The last argument, (1, 1, 1), is the origin and need not be the rectangle's middle. Along x
    // the rectangle runs from 0 to 4, so relative to 1 the bounds are -1 and 3.
    EXPECT_EQ(plane.bounds_min(), Vec2d(-1, -1));
    EXPECT_EQ(plane.bounds_max(), Vec2d(3, 1));
    std::vector<PlaneBorderVertex> lines;
    plane.update_border_lines(lines);
    ASSERT_EQ(lines.size(), 4u);
    // The vertices go round the border: the corner, then plus U, plus U and V, plus V. Another
    // order would draw crossing lines.
    EXPECT_EQ(lines[0].position, Vec3f(0, 0, 1));
    EXPECT_EQ(lines[1].position, Vec3f(4, 0, 1));
    EXPECT_EQ(lines[2].position, Vec3f(4, 2, 1));
    EXPECT_EQ(lines[3].position, Vec3f(0, 2, 1));
}

TEST(PlaneRect, DegenerateAxesLeaveThePlaneAsItWas)
{
    PlaneRect plane;
    // A valid frame comes first, so that the refused calls below have something to damage.
    ASSERT_TRUE(plane.set_frame(Vec3d(1, 1, 1), Vec3d(2, 0, 0), Vec3d(0, 2, 0), true));
    EXPECT_FALSE(plane.set_frame(Vec3d(5, 5, 5), Vec3d(1, 0, 0), Vec3d(3, 0, 0), true)); // parallel
    EXPECT_FALSE(plane.set_frame(Vec3d(5, 5, 5), Vec3d(0, 0, 0), Vec3d(0, 1, 0), true)); // zero
    plane.set_position_normal(plane.position(), Vec3d(0, 0, 0));
    EXPECT_FALSE(plane.set_frame_from_normal(1.0, 1.0));
    EXPECT_EQ(plane.position(), Vec3d(1, 1, 1));
    // Normalising a zero vector would leave NaN in the matrix; finite entries show that the
    // refused calls did not store one.
    EXPECT_TRUE(plane.world_to_plane_matrix().allFinite());
    EXPECT_EQ(plane.bounds_max(), Vec2d(1, 1));
}
