// The plane rectangle: frames from a normal or from axes, coordinate round trips, bounds, border.
#include "base/Geometry/PlaneRect.h"

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

// Compares by the distance between the points, so the tolerance bounds the error of the whole
// vector, not of each component.
void expect_near(const Vec3d& a, const Vec3d& b, double tol = 1e-12)
{
    EXPECT_NEAR((a - b).norm(), 0.0, tol) << a << " vs " << b;
}

TEST(PlaneRect, FreshRectangleHasEmptyBoundsAndStillFourBorderCorners)
{
    // Minimum above maximum marks bounds that hold nothing yet; the border update must still give
    // four white corners from them.
    PlaneRect rect;
    EXPECT_GT(rect.bounds_min()[0], rect.bounds_max()[0]);
    EXPECT_GT(rect.bounds_min()[1], rect.bounds_max()[1]);
    rect.update_border_lines();
    ASSERT_EQ(rect.border.size(), 4u);
    for (const PlaneRect::BorderVertex& v : rect.border)
        EXPECT_EQ(v.color, Vec4f(1, 1, 1, 1));
}

TEST(PlaneRect, FrameFromNormalTakesTheAuxiliaryAxisAfterTheLargestComponent)
{
    struct Case
    {
        Vec3d normal, x_axis, y_axis;
    };
    // The largest component is chosen by magnitude. For (0, 0, -3) the normal becomes -z and the
    // auxiliary axis is x: a1 = -z x x = -y is the y axis, and a2 = -y x -z = x is the x axis.
    const Case cases[] = {
        {Vec3d(0, 0, 1), Vec3d(1, 0, 0), Vec3d(0, 1, 0)},   // z -> aux x: a1 = z x x = y, a2 = y x z = x
        {Vec3d(0, 0, -3), Vec3d(1, 0, 0), Vec3d(0, -1, 0)}, // normalised first
        {Vec3d(1, 0, 0), Vec3d(0, 1, 0), Vec3d(0, 0, 1)},   // x -> aux y
        {Vec3d(0, 1, 0), Vec3d(0, 0, 1), Vec3d(1, 0, 0)},   // y -> aux z
    };
    for (const Case& c : cases) {
        PlaneRect rect;
        rect.set_position_normal(Vec3d(1, 2, 3), c.normal);
        rect.set_frame_from_normal(4.0, 2.0);
        expect_near(rect.x_axis(), c.x_axis);
        expect_near(rect.y_axis(), c.y_axis);
        expect_near(rect.normal(), c.normal.normalized());
        // Width 4 and height 2 are centred on the position, hence -2..2 and -1..1.
        EXPECT_NEAR(rect.bounds_min()[0], -2.0, 1e-12);
        EXPECT_NEAR(rect.bounds_max()[0], 2.0, 1e-12);
        EXPECT_NEAR(rect.bounds_min()[1], -1.0, 1e-12);
        EXPECT_NEAR(rect.bounds_max()[1], 1.0, 1e-12);
    }
}

TEST(PlaneRect, WorldAndPlaneCoordinatesRoundTrip)
{
    PlaneRect rect;
    rect.set_position_normal(Vec3d(5, -1, 2), Vec3d(1, 2, 2));
    rect.set_frame_from_normal(1.0, 1.0);
    // Starts at -1, so a height that is never written fails the check for 0 below.
    double height = -1;
    const Vec2d origin = rect.world_to_plane(Vec3d(5, -1, 2), &height);
    EXPECT_NEAR(origin.norm(), 0.0, 1e-12);
    EXPECT_NEAR(height, 0.0, 1e-12);

    // Relative to the position this is (-4.5, 8, -5). Its dot product with (1, 2, 2) is 1.5, and
    // the normal has length 3, so the height is 0.5.
    const Vec3d p(0.5, 7.0, -3.0);
    const Vec2d uv = rect.world_to_plane(p, &height);
    expect_near(rect.plane_to_world(uv, height), p, 1e-12);
    // The height is the signed distance along the unit normal.
    EXPECT_NEAR(height, (p - Vec3d(5, -1, 2)) | Vec3d(1, 2, 2) / 3.0, 1e-12);
}

TEST(PlaneRect, BorderLiesOnTheRectangleInWorldCoordinates)
{
    PlaneRect rect;
    // The axis vectors carry the full side lengths 2 and 4, and the given point is the centre, so
    // x runs from 9 to 11 and y from -2 to 2.
    rect.set_frame(Vec3d(10, 0, 1), Vec3d(2, 0, 0), Vec3d(0, 4, 0), true);
    rect.update_border_lines();
    ASSERT_EQ(rect.border.size(), 4u);
    // The order matters: the corners go round the rectangle from the minimum corner, first along
    // x.
    const Vec3f expected[4] = {Vec3f(9, -2, 1), Vec3f(11, -2, 1), Vec3f(11, 2, 1), Vec3f(9, 2, 1)};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((rect.border[i].position - expected[i]).norm(), 0.f, 1e-6f) << i;
}

TEST(PlaneRect, FrameFromCornerCentresOnTheGivenPoint)
{
    PlaneRect rect;
    // Bounds are measured from the given point, not from the middle of the rectangle: x covers
    // 0..4 and the point is at 1, which gives -1..3.
    rect.set_frame_from_corner(Vec3d(0, 0, 0), Vec3d(4, 0, 0), Vec3d(0, 2, 0), Vec3d(1, 1, 0));
    expect_near(rect.position(), Vec3d(1, 1, 0));
    EXPECT_NEAR(rect.bounds_min()[0], -1.0, 1e-12);
    EXPECT_NEAR(rect.bounds_max()[0], 3.0, 1e-12);
    EXPECT_NEAR(rect.bounds_min()[1], -1.0, 1e-12);
    EXPECT_NEAR(rect.bounds_max()[1], 1.0, 1e-12);
}

} // namespace
