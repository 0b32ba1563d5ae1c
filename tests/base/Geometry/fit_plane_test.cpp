#include "base/Geometry/FitPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Noxa;

TEST(FitPlane, WelfordMatchesTwoPassCovariance)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-5, 5);
    std::vector<Vec3d> pts(50);
    for (auto& p : pts)
        p = Vec3d(u(rng), u(rng), 0.1 * u(rng));
    Eigen::Matrix3d cov;
    Vec3d c;
    ASSERT_TRUE(compute_centroid_and_covariance(pts, cov, c));
    Vec3d mean(0, 0, 0);
    for (auto& p : pts)
        mean += p;
    mean /= double(pts.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c[i], mean[i], 1e-12);
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (auto& p : pts)
                s += (p[i] - mean[i]) * (p[j] - mean[j]);
            EXPECT_NEAR(cov(i, j), s / (pts.size() - 1), 1e-10);
        }
    }
    std::vector<Vec3d> none;
    EXPECT_FALSE(compute_centroid_and_covariance(none, cov, c));
}

TEST(FitPlane, ThreePointsGiveTheTriangleNormal)
{
    const std::vector<Vec3d> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
    Vec3d n, c;
    double fa = -1;
    ASSERT_TRUE(fit_plane_to_points(pts, n, c, 1.0, 0.0, &fa));
    const Vec3d expected = Vec3d(0, -1, 1).normalized();
    EXPECT_NEAR(std::abs(n | expected), 1.0, 1e-12);
    EXPECT_NEAR(n.norm(), 1.0, 1e-12);
    EXPECT_GE(fa, 0.0);
}

TEST(FitPlane, ExtentAndRatioTests)
{
    std::vector<Vec3d> grid;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            grid.push_back(Vec3d(x, y, 0));
    Vec3d n(7, 7, 7), c(7, 7, 7);
    EXPECT_FALSE(fit_plane_to_points(grid, n, c, 1.0, 1.0, nullptr));
    EXPECT_EQ(n, Vec3d(7, 7, 7));      // a rejected fit leaves the normal alone
    EXPECT_NEAR(c.norm(), 0.0, 1e-12); // ... but writes the centroid
    ASSERT_TRUE(fit_plane_to_points(grid, n, c, 1.0, 0.5, nullptr));
    EXPECT_NEAR(std::abs(n[2]), 1.0, 1e-12);

    // A blob: the smallest variance is well above a tenth of the others.
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 1);
    std::vector<Vec3d> blob(200);
    for (auto& p : blob)
        p = Vec3d(g(rng), g(rng), 0.8 * g(rng));
    EXPECT_FALSE(fit_plane_to_points(blob, n, c, 0.1, 0.0, nullptr));
    EXPECT_TRUE(fit_plane_to_points(blob, n, c, 1.0, 0.0, nullptr));

    const std::vector<Vec3d> two = {{0, 0, 0}, {1, 1, 1}};
    n = Vec3d(7, 7, 7);
    EXPECT_FALSE(fit_plane_to_points(two, n, c, 1.0, 0.0, nullptr));
    EXPECT_EQ(c, Vec3d(0.5, 0.5, 0.5));
    EXPECT_EQ(n, Vec3d(7, 7, 7));
}

TEST(FitPlane, CoincidentPointsAreNoPlane)
{
    const std::vector<Vec3f> same(5, Vec3f(1, 2, 3));
    float a = 9, b = 9, c = 9, d = 9;
    EXPECT_FALSE(fit_plane_to_points(same, a, b, c, d, 1.0, 0.0, nullptr));
    EXPECT_EQ(a, 9.f);
}

TEST(FitPlane, FloatPlaneEquation)
{
    const std::vector<Vec3f> pts = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    float a, b, c, d;
    ASSERT_TRUE(fit_plane_to_points(pts, a, b, c, d, 1.0, 0.0, nullptr));
    EXPECT_NEAR(a, 0.f, 1e-6f);
    EXPECT_NEAR(b, 0.f, 1e-6f);
    EXPECT_NEAR(std::abs(c), 1.f, 1e-6f);
    EXPECT_NEAR(d, -c, 1e-6f);
}

TEST(FitPlane, Anisotropy)
{
    EXPECT_EQ(fractional_anisotropy(Vec3d(0, 0, 0)), 1.0);
    EXPECT_NEAR(fractional_anisotropy(Vec3d(1, 1, 1)), 0.0, 1e-12);
    EXPECT_NEAR(fractional_anisotropy(Vec3d(0, 0, 1)), 1.0, 1e-12);
}

TEST(FitPlane, LineFit2d)
{
    const std::vector<Vec2f> pts = {{0, 0}, {1, 0}, {2, 0}};
    Vec2f dir, c;
    ASSERT_TRUE(fit_plane_to_points(pts, dir, c));
    EXPECT_NEAR(std::abs(dir[0]), 1.f, 1e-6f);
    EXPECT_NEAR(dir[1], 0.f, 1e-6f);
    EXPECT_EQ(c, Vec2f(1, 0));

    const std::vector<Vec2f> diag = {{0, 0}, {1, 1.1f}, {2, 1.9f}, {3, 3}};
    ASSERT_TRUE(fit_plane_to_points(diag, dir, c));
    EXPECT_NEAR(std::abs(dir[0] * std::sqrt(0.5f) + dir[1] * std::sqrt(0.5f)), 1.f, 1e-3f);

    const std::vector<Vec2f> one = {{4, 5}};
    dir = Vec2f(7, 7);
    EXPECT_FALSE(fit_plane_to_points(one, dir, c));
    EXPECT_EQ(dir, Vec2f(7, 7));
    EXPECT_EQ(c, Vec2f(4, 5));
}

TEST(FitPlane, AccumulatorAndListCovarianceAgreeBitwise)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<Vec3d> pts(37);
    MeanCovarianceAccumulator acc;
    for (auto& p : pts) {
        p = Vec3d(u(rng), u(rng), u(rng));
        update_mean_covariance(acc, p.data());
    }
    Eigen::Matrix3d cov;
    Vec3d c;
    ASSERT_TRUE(compute_centroid_and_covariance(pts, cov, c));
    EXPECT_EQ(acc.count, 37);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c[i], acc.mean[i]);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(cov(i, j), acc.comoment[i][j] / 36.0);
    }
}
