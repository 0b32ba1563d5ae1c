/*
 * Checks orthonormal_frame, which splits a 3 x 3 matrix of column axes into q, a matrix with
 * orthonormal columns, and s, an upper triangular shape with q * s equal to the input. A table of
 * accepted frames runs through one checking lambda for both Mirror values, and a second table
 * holds frames for which the function must return false. The accepted cases include extreme axis
 * lengths, so the checks compare columns at unit length instead of multiplying raw values. The
 * refused cases are about direction and finiteness: dependent or nearly dependent axes, and
 * entries or lengths that a double cannot hold.
 */
#include "base/Geometry/OrthonormalFrame.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <limits>
#include <vector>

using namespace Noxa;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The axis is normalised because AngleAxisd expects a unit axis; with any other length the result
// would not be a rotation, and the exact expectations built on it would fail.
Eigen::Matrix3d turned()
{
    return Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
}

// Takes the matrix by value, so the caller's frame stays as it was. One negative factor flips the
// handedness of the result.
Eigen::Matrix3d with_columns_scaled(Eigen::Matrix3d m, double s0, double s1, double s2)
{
    m.col(0) *= s0;
    m.col(1) *= s1;
    m.col(2) *= s2;
    return m;
}

// The handedness of a frame from its columns at unit length (its determinant may overflow).
double handedness(const Eigen::Matrix3d& frame)
{
    Eigen::Matrix3d unit;
    for (int j = 0; j < 3; ++j)
        unit.col(j) = frame.col(j).stableNormalized();
    return unit.determinant() < 0 ? -1.0 : 1.0;
}

} // namespace

// Every frame splits into a rotation times an upper triangular shape, whatever the lengths of its
// axes; the first axis keeps its direction, and a mirror goes where the caller asks.
TEST(OrthonormalFrame, FramesTable)
{
    const Eigen::Matrix3d r = turned();
    Eigen::Matrix3d sheared = with_columns_scaled(r, 1.0, 2.0, 0.5);
    sheared.col(1) += 0.3 * sheared.col(0);
    // Column 1 is already sheared here, so the third axis is 0.5 r2 + 0.2 r0 - 0.4 (2 r1 + 0.3 r0)
    // = 0.08 r0 - 0.8 r1 + 0.5 r2.
    sheared.col(2) += 0.2 * sheared.col(0) - 0.4 * sheared.col(1);
    Eigen::Matrix3d mirrored = r;
    mirrored.col(2) *= -1.0;
    // Since the first axis keeps its direction and s(0, 0) stays positive, q must start with
    // -r.col(0), and the mirror has to show up in the third axis instead.
    Eigen::Matrix3d mirrored_first = with_columns_scaled(sheared, -3.0, 1.0, 1.0);
    Eigen::Matrix3d skew;
    // The values fill the matrix row by row, so the axes are (1, 0, 1), (1, 1, 0) and (0, 1, 1),
    // no two of them perpendicular. The determinant is 2.
    skew << 1, 1, 0, 0, 1, 1, 1, 0, 1;

    struct Case
    {
        const char* what;
        Eigen::Matrix3d frame;
    };
    // The lengths are chosen so that plain squares fail: 1e200 squared overflows, 1e-160 squared
    // is subnormal and loses digits, and 1e-300 squared becomes zero.
    const std::vector<Case> cases = {
        {"identity", Eigen::Matrix3d::Identity()},
        {"rotated", r},
        {"scaled axes", with_columns_scaled(r, 2.0, 0.5, 3.0)},
        {"sheared", sheared},
        {"skewed", skew},
        {"mirrored", mirrored},
        {"mirrored first axis, sheared", mirrored_first},
        {"first axis 1e200 long", with_columns_scaled(r, 1e200, 1.0, 1.0)},
        {"first axis 1e-160 long", with_columns_scaled(r, 1e-160, 1.0, 1.0)},
        {"first axis 1e-300 long", with_columns_scaled(r, 1e-300, 1.0, 1.0)},
        {"second axis 1e-160, third 1e300 long", with_columns_scaled(r, 1.0, 1e-160, 1e300)},
        {"axes below the normal doubles",
         with_columns_scaled(Eigen::Matrix3d::Identity(), 1e-310, 1e-315, 1e-320)},
        {"mirrored, 1e250 and 1e-250 long", with_columns_scaled(mirrored, 1e250, 1e-250, 1.0)},
    };
    // Carries the first two columns of q from the InRotation pass to the InShape pass of the same
    // case, so InRotation has to run first.
    Eigen::Matrix<double, 3, 2> first_two;
    // one case and mirror rule: a failed assertion ends only its case
    const auto check = [&](const Case& c, Mirror mirror) {
        const double hand = handedness(c.frame);
        // Filled with 7 so that an entry the function leaves unwritten, such as a zero below the
        // diagonal of s, is noticed.
        Eigen::Matrix3d q = Eigen::Matrix3d::Constant(7), s = Eigen::Matrix3d::Constant(7);
        ASSERT_TRUE(orthonormal_frame(c.frame, mirror, q, s));
        EXPECT_LT((q.transpose() * q - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-15) << q;
        const bool reflection = mirror == Mirror::InRotation && hand < 0;
        EXPECT_NEAR(q.determinant(), reflection ? -1.0 : 1.0, 1e-15);
        // upper triangular, positive diagonal but for a mirror left in the shape
        EXPECT_EQ(s(1, 0), 0.0);
        EXPECT_EQ(s(2, 0), 0.0);
        EXPECT_EQ(s(2, 1), 0.0);
        EXPECT_GT(s(0, 0), 0.0);
        EXPECT_GT(s(1, 1), 0.0);
        // For a left-handed frame hand is -1, so InShape must give a negative s(2, 2), while
        // InRotation must keep it positive.
        EXPECT_GT(s(2, 2) * (mirror == Mirror::InShape ? hand : 1.0), 0.0);
        for (int j = 0; j < 3; ++j) {
            // compared at unit length: the column may be near the ends of the double range
            const double length = c.frame.col(j).stableNorm();
            EXPECT_LT(((q * (s.col(j) / length)) - c.frame.col(j) / length).norm(), 1e-14) << "column " << j;
        }
        EXPECT_LT((q.col(0) - c.frame.col(0).stableNormalized()).norm(), 1e-15);
        // A sheared second axis is not parallel to q.col(1), because its part along the first axis
        // is taken out; only the side it points to is fixed.
        EXPECT_GT(q.col(1).dot(c.frame.col(1).stableNormalized()), 0.0);
        if (mirror == Mirror::InRotation)
            first_two = q.leftCols(2);
        else
            EXPECT_EQ(q.leftCols(2), first_two) << "the mirror moves the third axis only";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Mirror mirror : {Mirror::InRotation, Mirror::InShape}) {
            SCOPED_TRACE(mirror == Mirror::InRotation ? "mirror in the rotation" : "mirror in the shape");
            check(c, mirror);
        }
    }
    // an orthonormal frame is its own rotation, with a unit shape
    for (const Eigen::Matrix3d& frame : {r, mirrored}) {
        Eigen::Matrix3d q, s;
        ASSERT_TRUE(orthonormal_frame(frame, Mirror::InRotation, q, s));
        EXPECT_LT((q - frame).cwiseAbs().maxCoeff(), 1e-15);
        EXPECT_LT((s - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-15);
    }
}

// Frames without three independent finite axes have no rotation.
TEST(OrthonormalFrame, DegenerateFramesAreRefused)
{
    const Eigen::Matrix3d r = turned();
    // Replaces one column in a fresh copy of r, so the other two axes stay perpendicular unit
    // vectors and the new one alone makes the frame degenerate.
    const auto changed = [&](int column, const Eigen::Vector3d& v) {
        Eigen::Matrix3d m = r;
        m.col(column) = v;
        return m;
    };
    struct Case
    {
        const char* what;
        Eigen::Matrix3d frame;
    };
    // Near dependence counts too: a part of 1e-9 out of the line or plane of the other axes is
    // refused, although the table above accepts lengths as small as 1e-320. In the last case each
    // component is finite, but the length is 1.5e308 * sqrt(2), about 2.1e308, above the largest
    // double of about 1.8e308.
    const Case cases[] = {
        {"zero", Eigen::Matrix3d::Zero()},
        {"zero first axis", changed(0, Eigen::Vector3d::Zero())},
        {"zero third axis", changed(2, Eigen::Vector3d::Zero())},
        {"parallel first two", changed(1, -2.0 * r.col(0))},
        {"nearly parallel first two", changed(1, r.col(0) + 1e-9 * r.col(1))},
        {"third in the plane of the first two", changed(2, r.col(0) - 3.0 * r.col(1))},
        {"third nearly in the plane", changed(2, r.col(0) + r.col(1) + 1e-9 * r.col(2))},
        {"not a number", changed(1, Eigen::Vector3d(0, kNaN, 1))},
        {"infinite", changed(2, Eigen::Vector3d(0, 0, kInf))},
        {"an axis longer than any double", changed(0, Eigen::Vector3d(1.5e308, 1.5e308, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mirror rule only decides where a reflection goes, so it must not change whether a
        // frame is accepted.
        for (Mirror mirror : {Mirror::InRotation, Mirror::InShape}) {
            Eigen::Matrix3d q, s;
            EXPECT_FALSE(orthonormal_frame(c.frame, mirror, q, s)) << q;
        }
    }
}
