/*
 * Checks the plane and line fits on small point sets with known answers and against each other.
 * One route takes a point list and derives mean and covariance from it; the other gathers
 * PlaneFitSums in one pass and solves from those. The last two tests run both routes on the same
 * points and require the same decision to accept or refuse. Random inputs come from fixed seeds,
 * so the generators repeat their sequences.
 */
#include "base/Geometry/FitPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Noxa;

// The reference takes the mean first and then sums products of deviations, divided by n - 1 = 49.
// That pins the sample covariance, not the one divided by n.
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
    // The cross product of the edges (1, 0, 0) and (0, 1, 1). A plane has two unit normals, so
    // only the absolute dot product is compared.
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
    // The sevens are markers that no fit would produce: they show which outputs a refused fit has
    // written.
    Vec3d n(7, 7, 7), c(7, 7, 7);
    // The nine points have variance 6 / 8 = 0.75 along x and y, a standard deviation of about
    // 0.87. That is too little for a minimum extent of 1.0 and enough for the 0.5 used below.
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
    // A spread of 0.8 gives a variance of about 0.64 against 1, so the limit 0.1 refuses the blob,
    // while 1.0 lets any ratio pass.
    EXPECT_FALSE(fit_plane_to_points(blob, n, c, 0.1, 0.0, nullptr));
    EXPECT_TRUE(fit_plane_to_points(blob, n, c, 1.0, 0.0, nullptr));

    // Two points define a line, with no unique normal. The centroid is still written, the normal
    // is not.
    const std::vector<Vec3d> two = {{0, 0, 0}, {1, 1, 1}};
    n = Vec3d(7, 7, 7);
    EXPECT_FALSE(fit_plane_to_points(two, n, c, 1.0, 0.0, nullptr));
    EXPECT_EQ(c, Vec3d(0.5, 0.5, 0.5));
    EXPECT_EQ(n, Vec3d(7, 7, 7));
}

TEST(FitPlane, CoincidentPointsAreNoPlane)
{
    // Identical points have no spread in any direction, so even the loosest limits must refuse
    // them and leave the coefficients alone.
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
    // The plane is a x + b y + c z + d = 0. At z = 1 this gives d = -c, whichever sign the normal
    // took.
    EXPECT_NEAR(d, -c, 1e-6f);
}

TEST(FitPlane, Anisotropy)
{
    // With all values zero the usual formula would be 0 / 0; the result is fixed at 1.0, the same
    // as for a single nonzero value.
    EXPECT_EQ(fractional_anisotropy(Vec3d(0, 0, 0)), 1.0);
    EXPECT_NEAR(fractional_anisotropy(Vec3d(1, 1, 1)), 0.0, 1e-12);
    EXPECT_NEAR(fractional_anisotropy(Vec3d(0, 0, 1)), 1.0, 1e-12);
}

TEST(FitPlane, LineFit2d)
{
    const std::vector<Vec2f> pts = {{0, 0}, {1, 0}, {2, 0}};
    Vec2f dir, c;
    // In 2D the result is the direction along the line, not its normal, together with the
    // centroid.
    ASSERT_TRUE(fit_plane_to_points(pts, dir, c));
    EXPECT_NEAR(std::abs(dir[0]), 1.f, 1e-6f);
    EXPECT_NEAR(dir[1], 0.f, 1e-6f);
    EXPECT_EQ(c, Vec2f(1, 0));

    // The best direction is about half a degree off the diagonal. Its cosine is near 0.99996, well
    // within the tolerance.
    const std::vector<Vec2f> diag = {{0, 0}, {1, 1.1f}, {2, 1.9f}, {3, 3}};
    ASSERT_TRUE(fit_plane_to_points(diag, dir, c));
    EXPECT_NEAR(std::abs(dir[0] * std::sqrt(0.5f) + dir[1] * std::sqrt(0.5f)), 1.f, 1e-3f);

    // A single point has a centroid but no direction, so only the centroid is written.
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
        // Points go in one at a time in list order. Exact equality below depends on that, because
        // another order would round differently.
        update_mean_covariance(acc, p.data());
    }
    Eigen::Matrix3d cov;
    Vec3d c;
    ASSERT_TRUE(compute_centroid_and_covariance(pts, cov, c));
    EXPECT_EQ(acc.count, 37);
    // The accumulator keeps undivided sums; 37 points mean a division by 36.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c[i], acc.mean[i]);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(cov(i, j), acc.comoment[i][j] / 36.0);
    }
}

namespace {

// The fit from one-pass sums, with the first point as reference.
bool fit_from_sums(const std::vector<Vec3f>& pts, double max_ratio, double min_extent, Vec3f& n)
{
    // The first point serves as reference below, so an empty list must leave before it is read.
    if (pts.empty())
        return false;
    PlaneFitSums sums(pts[0]);
    for (const Vec3f& p : pts)
        sums.add(p);
    return fit_plane_normal(sums, max_ratio, min_extent, n);
}

std::vector<Vec3f> to_float(const std::vector<Vec3d>& pts)
{
    // Rounding to float matters far from the origin: between 262144 and 524288 neighbouring floats
    // are 0.03125 apart.
    std::vector<Vec3f> out;
    for (const Vec3d& p : pts)
        out.push_back(Vec3f(float(p[0]), float(p[1]), float(p[2])));
    return out;
}

// Points of a patch about `origin`: within a along the unit vector u, within b along the unit
// vector v (across u) and within `noise` along their normal.
std::vector<Vec3f> patch(const Vec3d& origin, const Vec3d& u, const Vec3d& v, double a, double b,
                         double noise, int count, std::mt19937& rng)
{
    std::uniform_real_distribution<double> s(-1, 1);
    // u and v must be perpendicular unit vectors; only then is w a unit normal and `noise` a true
    // distance from the plane.
    const Vec3d w = u % v;
    std::vector<Vec3d> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back(origin + u * (a * s(rng)) + v * (b * s(rng)) + w * (noise * s(rng)));
    return to_float(pts);
}

Vec3d random_unit(std::mt19937& rng)
{
    // Three independent normal values favour no direction, so the normalised vector is spread
    // evenly over the sphere.
    std::normal_distribution<double> g(0, 1);
    return Vec3d(g(rng), g(rng), g(rng)).normalized();
}

} // namespace

// The plane fit from one-pass sums decides as the fit above on the cases the fit is specified by.
TEST(FitPlane, SumsFitAcceptsAndRejectsAsTheListFit)
{
    std::vector<Vec3d> grid;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            grid.push_back(Vec3d(x, y, 0));
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 1);
    std::vector<Vec3d> blob(200);
    for (auto& p : blob)
        p = Vec3d(g(rng), g(rng), 0.8 * g(rng));
    // Both routes run with the same limits and must each match `fits`, so a mistake common to both
    // is caught too.
    struct Case
    {
        const char* what;
        std::vector<Vec3f> points;
        double max_ratio, min_extent;
        bool fits;
    } cases[] = {
        {"triangle", to_float({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}), 1.0, 0.0, true},
        {"grid, extent 1", to_float(grid), 1.0, 1.0, false},
        {"grid, extent 0.5", to_float(grid), 1.0, 0.5, true},
        {"blob, ratio 0.1", to_float(blob), 0.1, 0.0, false},
        {"blob, ratio 1", to_float(blob), 1.0, 0.0, true},
        {"two points", to_float({{0, 0, 0}, {1, 1, 1}}), 1.0, 0.0, false},
        {"coincident", std::vector<Vec3f>(5, Vec3f(1, 2, 3)), 1.0, 0.0, false},
        {"on an axis", to_float({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}}), 1.0, 0.0, false},
        {"plane z = 1", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, 1.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float a = 0, b = 0, cc = 0, d = 0;
        const bool list_fit = fit_plane_to_points(c.points, a, b, cc, d, c.max_ratio, c.min_extent, nullptr);
        Vec3f n(7, 7, 7);
        const bool sums_fit = fit_from_sums(c.points, c.max_ratio, c.min_extent, n);
        EXPECT_EQ(list_fit, c.fits);
        EXPECT_EQ(sums_fit, c.fits);
        if (!sums_fit) {
            EXPECT_EQ(n, Vec3f(7, 7, 7)); // a refused fit leaves the normal alone
            continue;
        }
        // The routes may choose opposite normals for the same plane, hence the absolute value.
        EXPECT_NEAR(std::abs(n | Vec3f(a, b, cc)), 1.f, 1e-6f);
        EXPECT_NEAR(n.norm(), 1.f, 1e-6f);
    }
}

// Patches whose eigenvalues come close together or lie far apart in scale, where a closed-form
// eigen solution can lose accuracy: both fits accept the same patches; the normal agrees with the
// iterative fit wherever it is well defined, lies across the points of a line, and is any unit
// vector for a round blob.
TEST(FitPlane, SumsFitHoldsOnNearDegeneratePatches)
{
    // At this distance x and y are rounded to steps of 1/32, coarser than the noise of these
    // patches. The test therefore compares the two fits with each other, not with the normal the
    // patch was made from.
    const Vec3d far(3.2e5, -4.1e5, 120.0); // georeferenced coordinates
    struct Case
    {
        const char* what;
        Vec3d origin;
        double a, b, noise;
        // Says how much of the normal the points determine, and so which check applies: the same
        // direction as the list fit, perpendicular to the line, or unit length alone.
        enum { kAsIterative, kAcrossLine, kAny } normal;
    } cases[] = {
        {"round disc", Vec3d(0, 0, 0), 0.1, 0.1, 1e-3, Case::kAsIterative},
        {"disc with tiny noise", Vec3d(5, 5, 5), 0.1, 0.1, 1e-7, Case::kAsIterative},
        {"noise-free disc", Vec3d(1, 2, 3), 0.1, 0.1, 0.0, Case::kAsIterative},
        {"strip 1:100", Vec3d(-3, 0, 2), 0.1, 1e-3, 1e-5, Case::kAsIterative},
        {"far disc", far, 0.12, 0.12, 2e-3, Case::kAsIterative},
        {"far strip", far, 0.12, 0.01, 1e-3, Case::kAsIterative},
        {"thick slab", Vec3d(0, 0, 0), 0.1, 0.1, 0.09, Case::kAsIterative},
        // 0.1 mm wide at 100 m, close to the float spacing there: the two small eigenvalues nearly
        // meet, and the closed form alone would tilt the normal by up to 2e-4 rad.
        {"hairline strip", Vec3d(100, -80, 30), 0.1, 1e-4, 0.0, Case::kAsIterative},
        {"line with noise", Vec3d(2, 2, 2), 0.1, 1e-6, 1e-6, Case::kAcrossLine},
        {"round blob", Vec3d(0, 0, 0), 0.1, 0.1, 0.1, Case::kAny},
    };
    for (const Case& c : cases) {
        // Seeded anew for each case, so adding or moving a case does not change the patches of the
        // others.
        std::mt19937 rng(9);
        for (int t = 0; t < 50; ++t) { // patches in random orientations
            SCOPED_TRACE(std::string(c.what) + ", patch " + std::to_string(t));
            // The cross product with a second random direction makes v perpendicular to u, as
            // patch() needs.
            const Vec3d u = random_unit(rng), v = (u % random_unit(rng)).normalized();
            const std::vector<Vec3f> pts = patch(c.origin, u, v, c.a, c.b, c.noise, 40, rng);
            float a = 0, b = 0, cc = 0, d = 0;
            const bool list_fit = fit_plane_to_points(pts, a, b, cc, d, 1.0, 0.0, nullptr);
            Vec3f n;
            const bool sums_fit = fit_from_sums(pts, 1.0, 0.0, n);
            // Whether a borderline patch is accepted is left open; only a disagreement between the
            // two fits is an error.
            ASSERT_EQ(sums_fit, list_fit);
            if (!sums_fit)
                continue;
            EXPECT_NEAR(n.norm(), 1.f, 1e-6f);
            // The length of the cross product is the sine of the angle and ignores the sign. A dot
            // product would be too blunt: a tilt of 2e-4 rad lowers the cosine by only 2e-8, less
            // than a float near 1 can resolve.
            if (c.normal == Case::kAsIterative) // the same direction to float precision
                EXPECT_LT((n % Vec3f(a, b, cc)).norm(), 1e-5f);
            else if (c.normal == Case::kAcrossLine)
                EXPECT_LT(std::abs(n | Vec3f(float(u[0]), float(u[1]), float(u[2]))), 1e-3f);
        }
    }
}
