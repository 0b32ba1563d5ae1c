#include "platform/scene/PinholeCamera.h"
#include "platform/scene/SampledImage.h"
#include "platform/scene/Site.h"
#include "platform/scene/SurfaceColor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace Noxa::Scene;

namespace {

// A camera standing in the room at instrument height, looking along +x with a slight downward pitch.
PinholeCamera room_camera(int width, int height, double focal_per_width = 0.8)
{
    PinholeCamera c;
    c.width = width;
    c.height = height;
    c.fx = c.fy = focal_per_width * width;
    c.cx = 0.5 * width + 3.25; // off-centre on purpose
    c.cy = 0.5 * height - 2.5;
    c.camera_to_site =
        scanner_pose(20.0, 0.0, 0.0, {2.0, 3.0, 1.5}) * look_pose(0.0, -10.0, {0.1, 0.0, 0.05});
    return c;
}

Eigen::Vector3f truth_at_pixel(const Site& site, const PinholeCamera& cam, int x, int y)
{
    const Ray r = cam.ray(x, y);
    const double t = site.cast(r.origin, r.direction);
    EXPECT_GT(t, 0.0);
    return surface_color(r.origin + t * r.direction).cast<float>();
}

} // namespace

TEST(SurfaceColor, IsAFixedSmoothFunctionOfPositionThatTellsPlacesApart)
{
    const Eigen::Vector3d a(1.0, 2.0, 0.5), b(1.0, 2.0, 1.5), c(5.5, 7.2, 2.9);
    EXPECT_EQ(surface_color(a), surface_color(Eigen::Vector3d(1.0, 2.0, 0.5)));
    EXPECT_GT((surface_color(a) - surface_color(b)).norm(), 0.05);
    EXPECT_GT((surface_color(a) - surface_color(c)).norm(), 0.05);
    // Smooth: a millimetre changes the colour by well under one 8-bit step.
    EXPECT_LT((surface_color(a) - surface_color(a + Eigen::Vector3d(1e-3, -1e-3, 1e-3))).norm(), 1.0 / 255.0);
    for (int i = 0; i < 1000; ++i) {
        const Eigen::Vector3d p(0.013 * i, 0.0071 * i, 0.0033 * i);
        const Eigen::Vector3d col = surface_color(p);
        ASSERT_GE(col.minCoeff(), 0.1 - 1e-12);
        ASSERT_LE(col.maxCoeff(), 0.9 + 1e-12);
        ASSERT_NEAR(surface_intensity(p), 0.2126 * col.x() + 0.7152 * col.y() + 0.0722 * col.z(), 1e-12);
    }
}

TEST(PinholeCamera, RaysAndProjectionsAgree)
{
    const PinholeCamera cam = room_camera(200, 150);
    for (const Eigen::Vector2d uv :
         {Eigen::Vector2d(0, 0), Eigen::Vector2d(199, 149), Eigen::Vector2d(37.5, 120.25)}) {
        const Ray r = cam.ray(uv.x(), uv.y());
        double u = 0, v = 0;
        ASSERT_TRUE(cam.project(r.origin + 4.0 * r.direction, u, v));
        EXPECT_NEAR(u, uv.x(), 1e-9);
        EXPECT_NEAR(v, uv.y(), 1e-9);
        EXPECT_NEAR(r.direction.norm(), 1.0, 1e-12);
        double bu, bv;
        EXPECT_FALSE(cam.project(r.origin - 4.0 * r.direction, bu, bv)) << "behind the camera";
    }
}

TEST(PinholeCamera, LookPoseLooksAlongTheHeadingWithRowsRunningDown)
{
    // Heading 90 degrees: the camera looks along +y; a point above the axis is in the upper half.
    PinholeCamera cam;
    cam.width = 100;
    cam.height = 100;
    cam.fx = cam.fy = 50;
    cam.cx = cam.cy = 50;
    cam.camera_to_site = look_pose(90.0, 0.0, {1.0, 1.0, 1.0});
    double u = 0, v = 0;
    ASSERT_TRUE(cam.project({1.0, 5.0, 1.0}, u, v));
    EXPECT_NEAR(u, 50.0, 1e-9);
    EXPECT_NEAR(v, 50.0, 1e-9);
    ASSERT_TRUE(cam.project({1.0, 5.0, 2.0}, u, v));
    EXPECT_LT(v, 50.0);
    ASSERT_TRUE(cam.project({0.0, 5.0, 1.0}, u, v)); // to the left when looking along +y
    EXPECT_LT(u, 50.0);
    // Pitched up by 30 degrees, a point on that axis is at the centre.
    cam.camera_to_site = look_pose(90.0, 30.0, {1.0, 1.0, 1.0});
    ASSERT_TRUE(cam.project({1.0, 1.0 + std::cos(M_PI / 6), 1.0 + std::sin(M_PI / 6)}, u, v));
    EXPECT_NEAR(u, 50.0, 1e-9);
    EXPECT_NEAR(v, 50.0, 1e-9);
}

TEST(SampledImage, EveryRenderedPixelIsTheColourWhereItsRayMeetsTheSite)
{
    const Site site = Site::room();
    const PinholeCamera cam = room_camera(64, 48);
    SampledImage image(cam.width, cam.height, 1);
    image.render(site, cam);
    for (int y = 0; y < cam.height; ++y)
        for (int x = 0; x < cam.width; ++x)
            ASSERT_EQ(image.color(x, y), truth_at_pixel(site, cam, x, y)) << x << ", " << y;
}

// With a step the grid pixels (the last row and column included) are exact, and the pixels between
// them are the bilinear blend of their grid neighbours.
TEST(SampledImage, SampledRenderingIsExactOnTheGridAndBilinearBetween)
{
    const Site site = Site::room();
    // Sides that are not multiples of the step; a narrow view so that a step spans a few centimetres.
    const PinholeCamera cam = room_camera(67, 50, 20.0);
    SampledImage image(cam.width, cam.height, 8);
    std::atomic<int64_t> calls{0};
    image.render(site, cam, [&](int64_t n, const std::function<void(int64_t)>& body) {
        for (int64_t i = n - 1; i >= 0; --i, ++calls) // any order must do
            body(i);
    });
    EXPECT_EQ(calls.load(), 8); // grid rows 0, 8, ..., 48 and the last row 49
    for (int y : {0, 8, 48, 49})
        for (int x : {0, 8, 64, 66})
            EXPECT_EQ(image.color(x, y), truth_at_pixel(site, cam, x, y)) << x << ", " << y;

    const Eigen::Vector3f a = image.color(16, 24), b = image.color(24, 24), c = image.color(16, 32),
                          d = image.color(24, 32);
    const Eigen::Vector3f mid = 0.75f * (0.5f * a + 0.5f * b) + 0.25f * (0.5f * c + 0.5f * d);
    EXPECT_LT((image.color(20, 26) - mid).norm(), 1e-6f);
    // Between x = 64 and the last column 66 the step is 2.
    EXPECT_LT((image.color(65, 8) - 0.5f * (image.color(64, 8) + image.color(66, 8))).norm(), 1e-6f);
    // Away from object edges the smooth colour keeps the interpolation close to the truth.
    int close = 0;
    for (int y = 0; y < cam.height; ++y)
        for (int x = 0; x < cam.width; ++x)
            close += (image.color(x, y) - truth_at_pixel(site, cam, x, y)).norm() < 0.01f;
    EXPECT_GT(close, cam.width * cam.height * 8 / 10);
}

TEST(SampledImage, RaysThatMeetNothingAreBlack)
{
    Site empty;
    empty.spheres.push_back({{5.0, 0.0, 0.0}, 1.0});
    PinholeCamera cam;
    cam.width = cam.height = 21;
    cam.fx = cam.fy = 10; // 90 degrees wide: the sphere 11.5 degrees across fills the centre only
    cam.cx = cam.cy = 10;
    cam.camera_to_site = look_pose(0.0, 0.0, Eigen::Vector3d::Zero());
    SampledImage image(cam.width, cam.height, 1);
    image.render(empty, cam);
    EXPECT_EQ(image.color(0, 0), Eigen::Vector3f::Zero());
    EXPECT_EQ(image.color(10, 10), surface_color({4.0, 0.0, 0.0}).cast<float>());
}
