/*
 * Checks the 4x4 matrix, rotation, polar, line and formatting helpers against Eigen or
 * hand-computed results. The flat arrays are column-major: element (r, c) sits at index 4 * c + r
 * and a translation at 12 to 14, so the literal arrays below read column by column. The inversion
 * and multiplication helpers overwrite their argument, so the tests keep a copy of the input or
 * compute the expected product first. Random inputs come from fixed seeds, so a failure repeats
 * with the same numbers.
 */
#include "base/Utils/MatrixUtils.h"
#include "base/Utils/MatrixUtilsEigen.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

using namespace Noxa;

namespace {

// The result is a copy, so it stays valid when the array is overwritten later.
Eigen::Matrix4d to_eigen(const double m[16])
{
    return Eigen::Map<const Eigen::Matrix4d>(m); // column-major, as our arrays
}

} // namespace

TEST(MatrixUtils, InvertRandomMatrices)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> dist(-10.0, 10.0);
    for (int n = 0; n < 50; ++n) {
        double m[16];
        for (double& v : m)
            v = dist(rng);
        double inv[16];
        std::copy(m, m + 16, inv);
        ASSERT_TRUE(invert_matrix4d(inv));
        EXPECT_TRUE((to_eigen(m) * to_eigen(inv)).isIdentity(1e-9)) << to_eigen(m);

        // The float version gets the same matrix rounded to float. Inverting a badly conditioned
        // random matrix magnifies rounding errors, hence the tolerance of 1e-3 here against 1e-9
        // for double.
        float mf[16], invf[16];
        for (int i = 0; i < 16; ++i)
            mf[i] = invf[i] = static_cast<float>(m[i]);
        ASSERT_TRUE(invert_matrix4f(invf));
        Eigen::Matrix4f prod = Eigen::Map<Eigen::Matrix4f>(mf) * Eigen::Map<Eigen::Matrix4f>(invf);
        EXPECT_TRUE(prod.isIdentity(1e-3f)) << prod;
    }
}

TEST(MatrixUtils, InvertPermutationMatrices)
{
    // Zeros on the diagonal: the pivot search must reorder the working rows.
    std::vector<int> perm = {0, 1, 2, 3};
    int count = 0;
    do {
        double m[16] = {};
        for (int r = 0; r < 4; ++r)
            m[4 * perm[r] + r] = 1.0; // row r has its 1 in column perm[r]
        double inv[16];
        std::copy(m, m + 16, inv);
        ASSERT_TRUE(invert_matrix4d(inv));
        // The inverse of a permutation matrix is its transpose, which gives an expected value
        // without a second inversion. For perm = {1, 0, 2, 3}, row 0 has its 1 at index 4 * 1 + 0
        // = 4, and the inverse must have it at index 1.
        EXPECT_TRUE(to_eigen(inv).isApprox(to_eigen(m).transpose())) << to_eigen(m);
        ++count;
    } while (std::next_permutation(perm.begin(), perm.end()));
    // next_permutation visits all 4! = 24 orders only because perm starts sorted; the count guards
    // that.
    EXPECT_EQ(count, 24);
}

TEST(MatrixUtils, SingularMatrixIsLeftUnchanged)
{
    // In the third case the first three columns are independent, so the singularity shows only in
    // the last one.
    const double cases[][16] = {
        {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}, // zero first column
        {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5}, // two proportional columns
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, // zero last diagonal
    };
    for (const auto& c : cases) {
        double m[16];
        std::copy(c, c + 16, m);
        float f[16];
        to_float_matrix(f, m);
        EXPECT_FALSE(invert_matrix4d(m));
        // The comparison is exact: a failed inversion must not leave partly eliminated values
        // behind, and a caller can go on using its matrix.
        EXPECT_TRUE(std::equal(m, m + 16, c));
        EXPECT_FALSE(invert_matrix4f(f));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(f[i], static_cast<float>(c[i]));
    }
    double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(invert_matrix4d(id));
    EXPECT_TRUE(to_eigen(id).isIdentity(0));
}

TEST(MatrixUtils, MultiplyInPlace)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    float a[16], b[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = dist(rng);
        b[i] = dist(rng);
    }
    // This has to be evaluated before the call below, which overwrites a. The explicit Matrix4f
    // type forces that; with auto, Eigen would keep an expression that reads a and b later.
    const Eigen::Matrix4f expected = Eigen::Map<Eigen::Matrix4f>(a) * Eigen::Map<Eigen::Matrix4f>(b);
    multiply_matrix4f(a, b);
    EXPECT_TRUE(Eigen::Map<Eigen::Matrix4f>(a).isApprox(expected, 1e-6f));
}

TEST(MatrixUtils, TransformPoint)
{
    const double translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const double halve[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    const double w_zero[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    struct Case
    {
        const double* m;
        Vec3f p, expected;
    };
    // The result is divided by the transformed w: halve turns (2, 4, 6, 1) into (2, 4, 6, 2) and
    // so gives (1, 2, 3). With w_zero the w becomes 0, and the coordinates are expected undivided.
    const Case cases[] = {
        {translate, {1, 1, 1}, {2, 3, 4}},
        {halve, {2, 4, 6}, {1, 2, 3}},
        {w_zero, {2, 4, 6}, {2, 4, 6}},
    };
    for (const Case& c : cases) {
        Vec3f out;
        transform_point(c.m, out, c.p);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(MatrixUtils, Rotations)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 3) = 5;
    const Eigen::Matrix4d before = m;
    // Axis 3 does not exist, so the call must leave the matrix exactly as it was.
    rotate_about_axis(m, 3, 45.0, true);
    EXPECT_EQ(m, before);

    // 90 degrees about z on the left turns x into y, and rotates the translation too.
    rotate_about_axis(m, 2, 90.0, true);
    EXPECT_TRUE(m.col(3).head<3>().isApprox(Eigen::Vector3d(0, 5, 0)));
    // Start again from a fresh matrix, because the left rotation has already moved the translation
    // to (0, 5, 0).
    m = Eigen::Matrix4d::Identity();
    m(0, 3) = 5;
    rotate_about_axis(m, 2, 90.0, false); // on the right the translation stays
    EXPECT_TRUE(m.col(3).head<3>().isApprox(Eigen::Vector3d(5, 0, 0)));

    // This function takes radians, whereas rotate_about_axis takes degrees. A positive quarter
    // turn follows the cycle x to y to z to x, which fixes the sign for each axis; an axis out of
    // range gives the exact identity.
    const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_TRUE((rotation_about_axis(M_PI / 2, 0) * y).isApprox(z));
    EXPECT_TRUE((rotation_about_axis(M_PI / 2, 1) * z).isApprox(x));
    EXPECT_TRUE((rotation_about_axis(M_PI / 2, 2) * x).isApprox(y));
    EXPECT_TRUE(rotation_about_axis(1.0, 5).isIdentity(0));
}

TEST(MatrixUtils, PolarDegrees)
{
    struct Case
    {
        double v[2];
        double length, angle;
    };
    // Angles are counted from 0 up to 360 degrees, so (0, -1) gives 270 and not -90. A very short
    // vector on the x axis still has angle 0.
    const Case cases[] = {
        {{0, -1}, 1, 270}, {{1e-13, 0}, 1e-13, 0},       {{1, 0}, 1, 0},
        {{-2, 0}, 2, 180}, {{1, 1}, std::sqrt(2.0), 45},
    };
    for (const Case& c : cases) {
        PolarDegrees out;
        to_polar_degrees(c.v, out);
        EXPECT_NEAR(out.length, c.length, 1e-12);
        EXPECT_NEAR(out.angle, c.angle, 1e-9);
    }
}

TEST(MatrixUtils, OrthogonalUnitVector)
{
    struct Case
    {
        Vec3f n, expected;
    };
    // A vector has a whole circle of orthogonal directions, so the table pins the one chosen, sign
    // included. The general vector after the loop is checked only for being orthogonal and of unit
    // length.
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}},
        {{0.6f, 0, 0.8f}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Vec3f u = orthogonal_unit_vector(c.n);
        EXPECT_NEAR((u - c.expected).norm(), 0.0f, 1e-6f) << c.n << " -> " << u;
    }
    const Vec3f n = Vec3f(0.3f, -0.5f, 0.81f).normalized();
    const Vec3f u = orthogonal_unit_vector(n);
    EXPECT_NEAR(dot(u, n), 0.0f, 1e-6f);
    EXPECT_NEAR(u.norm(), 1.0f, 1e-6f);
}

TEST(MatrixUtils, StringWithPrecision)
{
    EXPECT_EQ(to_string_with_precision(2.5, 12), "2.500000000000");
    // -1.25 is exact in binary and lies halfway between -1.2 and -1.3; the tie goes to the even
    // digit.
    EXPECT_EQ(to_string_with_precision(-1.25, 1), "-1.2");
    EXPECT_EQ(to_string_with_precision(3.0, 0), "3");
}

TEST(MatrixUtils, ClosestPointsBetweenLines)
{
    Vec3d c0, c1;
    // Skew lines: x axis and a line parallel to y at z = 2 through x = 3.
    double d = closest_points_between_lines(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(3, 5, 2), Vec3d(0, 2, 0),
                                            &c0, &c1);
    EXPECT_NEAR(d, 2.0, 1e-12);
    EXPECT_NEAR((c0 - Vec3d(3, 0, 0)).norm(), 0, 1e-12);
    // The directions need not be unit vectors: (3, 5, 2) - 2.5 * (0, 2, 0) = (3, 0, 2).
    EXPECT_NEAR((c1 - Vec3d(3, 0, 2)).norm(), 0, 1e-12);

    // Parallel lines: the distance of the base points, not of the lines.
    d = closest_points_between_lines(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(4, 3, 0), Vec3d(2, 0, 0), &c0,
                                     &c1);
    // The base points are (4, 3, 0) apart, which gives 5, although the lines themselves are only 3
    // apart.
    EXPECT_NEAR(d, 5.0, 1e-12);
    EXPECT_EQ(c0, Vec3d(0, 0, 0));
    EXPECT_EQ(c1, Vec3d(4, 3, 0));

    // One output pointer missing: only the distance.
    Vec3d untouched(7, 7, 7);
    d = closest_points_between_lines(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(3, 5, 2), Vec3d(0, 2, 0),
                                     &untouched, nullptr);
    EXPECT_NEAR(d, 2.0, 1e-12);
    EXPECT_EQ(untouched, Vec3d(7, 7, 7));
}

TEST(MatrixUtils, PrintMatrixRowsAlignedInTheStreamsFormat)
{
    Eigen::Matrix<double, 2, 3> m;
    m << 1, -2.5, 100, 0.125, 3, -7;
    std::ostringstream out;
    print_matrix(out, m);
    // Entries are right-aligned to the widest one, here the five characters of 0.125, and each is
    // followed by a space, the last of a row too.
    EXPECT_EQ(out.str(), "    1  -2.5   100 \n"
                         "0.125     3    -7 \n");

    std::ostringstream fixed;
    fixed.setf(std::ios::fixed);
    fixed.precision(1);
    print_matrix(fixed, Eigen::Matrix2d::Identity());
    EXPECT_EQ(fixed.str(), "1.0 0.0 \n0.0 1.0 \n");
}
