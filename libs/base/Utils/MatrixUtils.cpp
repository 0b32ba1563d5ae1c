/*
 * Offers small helpers for 4x4 matrices and 3D geometry, none of which keeps state. Matrices
 * passed as 16 numbers are stored column by column: row r, column c is at 4 * c + r, and the
 * translation is at 12 to 14. The float and double inversions share one template, and
 * rotate_about_axis converts degrees to radians and builds on rotation_about_axis. The remaining
 * helpers cover boxes, angles, perpendicular vectors, closest points between lines and text
 * output.
 */
#include "base/Utils/MatrixUtils.h"
#include "base/Utils/MatrixUtilsEigen.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

namespace Noxa {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// Gauss-Jordan on working rows [row r of m | row r of identity]; m is written only on success.
template <class T> bool invert_matrix4(T m[16])
{
    T w[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            w[r][c] = m[4 * c + r];
            w[r][4 + c] = r == c ? T(1) : T(0);
        }
    // Rows are exchanged by swapping these pointers, so from here on the rows must be reached
    // through row, not w.
    T* row[4] = {w[0], w[1], w[2], w[3]};

    for (int col = 0; col < 3; ++col) {
        // Largest absolute value in the column moves to the top; ties keep the upper row.
        for (int r = 3; r > col; --r)
            if (std::abs(row[r][col]) > std::abs(row[r - 1][col]))
                std::swap(row[r], row[r - 1]);
        const T pivot = row[col][col];
        // After the pivoting, a zero here means the rest of the column is zero as well, so the
        // matrix is singular. The test is exact: a nearly singular matrix still passes and gives
        // very large entries.
        if (pivot == T(0))
            return false;
        for (int r = col + 1; r < 4; ++r) {
            const T f = row[r][col] / pivot;
            for (int c = col + 1; c < 8; ++c)
                row[r][c] -= f * row[col][c];
            // Set directly, so that no rounding remainder stays below the diagonal.
            row[r][col] = T(0);
        }
    }
    // The last column has no rows below it to eliminate, so its pivot is tested outside the loop.
    if (row[3][3] == T(0))
        return false;

    // Back substitution: normalise each row by its pivot and clear its column above.
    for (int r = 3; r >= 0; --r) {
        const T s = T(1) / row[r][r];
        for (int c = 0; c < 8; ++c)
            row[r][c] *= s;
        for (int u = r - 1; u >= 0; --u) {
            const T f = row[u][r];
            for (int c = 0; c < 8; ++c)
                row[u][c] -= f * row[r][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[4 * c + r] = row[r][4 + c];
    return true;
}

} // namespace

float* to_float_matrix(float out[16], const double in[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(in[i]);
    return out;
}

float* multiply_matrix4f(float a[16], const float b[16])
{
    for (int r = 0; r < 4; ++r) {
        // Computes a = a * b in place. Row r is saved first because the loop overwrites it; b must
        // not overlap a, since later rows still read it.
        const float ar[4] = {a[r], a[4 + r], a[8 + r], a[12 + r]};
        for (int c = 0; c < 4; ++c)
            a[4 * c + r] =
                ar[0] * b[4 * c] + ar[1] * b[4 * c + 1] + ar[2] * b[4 * c + 2] + ar[3] * b[4 * c + 3];
    }
    return a;
}

bool invert_matrix4f(float m[16])
{
    return invert_matrix4(m);
}

bool invert_matrix4d(double m[16])
{
    return invert_matrix4(m);
}

Vec3f& transform_point(const double m[16], Vec3f& out, const Vec3f& p)
{
    // The coordinates are copied before out is written, so out and p may be the same vector.
    const double x = p[0], y = p[1], z = p[2];
    double tx = m[0] * x + m[4] * y + m[8] * z + m[12];
    double ty = m[1] * x + m[5] * y + m[9] * z + m[13];
    double tz = m[2] * x + m[6] * y + m[10] * z + m[14];
    const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    // For a matrix whose last row is 0 0 0 1, w is 1 and the division changes nothing. With w = 0
    // the undivided coordinates are returned.
    if (w != 0.0) {
        tx /= w;
        ty /= w;
        tz /= w;
    }
    out = Vec3f(static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tz));
    return out;
}

void rotate_about_axis(Eigen::Matrix4d& m, uint32_t axis, double degrees, bool on_left)
{
    Eigen::Matrix4d r = Eigen::Matrix4d::Identity();
    // Another axis number leaves r as the identity, so m keeps its value. A product on the left
    // applies the rotation after m, one on the right before it.
    if (axis <= 2)
        r.topLeftCorner<3, 3>() = rotation_about_axis(degrees * kDegToRad, static_cast<int>(axis));
    if (on_left)
        m = r * m;
    else
        m = m * r;
}

Eigen::Matrix3d rotation_about_axis(double radians, int axis)
{
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    if (axis < 0 || axis > 2)
        return r;
    // The two other axes in cyclic order give a right-handed rotation for each axis. For axis 2
    // they are 0 and 1, so 90 degrees turns x into y.
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    const double c = std::cos(radians), s = std::sin(radians);
    r(a1, a1) = c;
    r(a2, a2) = c;
    r(a1, a2) = -s;
    r(a2, a1) = s;
    return r;
}

double box_diagonal(const double min[3], const double max[3])
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += (max[i] - min[i]) * (max[i] - min[i]);
    return std::sqrt(sum);
}

void to_polar_degrees(const double v[2], PolarDegrees& out)
{
    out.length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (out.length < 1e-12) {
        out.angle = 0;
        return;
    }
    // Rounding can push the ratio just past 1, where acos would return NaN.
    const double c = std::clamp(v[0] / out.length, -1.0, 1.0);
    out.angle = std::acos(c) * 180.0 / M_PI;
    // acos covers just 0 to 180 degrees, so the lower half plane is mirrored: (0, -1) gives 360 -
    // 90 = 270.
    if (v[1] < 0)
        out.angle = 360.0 - out.angle;
}

Vec3f orthogonal_unit_vector(const Vec3f& n)
{
    const float ax = std::abs(n[0]), ay = std::abs(n[1]), az = std::abs(n[2]);
    // Picks the axis along which n is smallest, as it is far from parallel to n; ties go to the
    // later axis.
    int k = 2;
    if (ax < ay && ax < az)
        k = 0;
    else if (ay <= ax && ay < az)
        k = 1;
    Vec3f e(0, 0, 0);
    e[k] = 1;
    // Removes the part of e along n, which requires n to have unit length. For n = (0, 0, 1), k is
    // 1 and the result is (0, 1, 0).
    Vec3f r = e - n[k] * n;
    const float len = r.norm();
    return len > 0 ? r / len : r;
}

std::string to_string_with_precision(double value, int precision)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(precision) << value;
    return s.str();
}

double closest_points_between_lines(const Vec3d& p0, const Vec3d& d0, const Vec3d& p1, const Vec3d& d1,
                                    Vec3d* c0, Vec3d* c1)
{
    const Vec3d w = p1 - p0;
    const double a = dot(d0, d0), b = dot(d0, d1), c = dot(d1, d1), e = dot(w, d0), f = dot(w, d1);
    // Zero for parallel lines or a zero direction. In that case q0 and q1 keep the given points
    // and the result is the distance from p0 to p1.
    const double det = b * b - a * c;
    Vec3d q0 = p0, q1 = p1;
    if (std::abs(det) >= 1e-8) {
        // With the x axis through the origin and a line along y through (2, 3, 5), s = 2 and t =
        // -3, giving (2, 0, 0) and (2, 0, 5) at distance 5.
        const double s = (b * f - c * e) / det;
        if (c >= 1e-8) {
            const double t = (b * s - f) / c;
            q0 = p0 + s * d0;
            q1 = p1 + t * d1;
        }
    }
    // The points are handed out only when both pointers are given.
    if (c0 && c1) {
        *c0 = q0;
        *c1 = q1;
    }
    return (q0 - q1).norm();
}

void print_matrix(std::ostream& out, const Eigen::MatrixXd& m)
{
    // The first pass formats the entries with the stream's own flags and precision to find the
    // widest; the second pads them on the left to that width.
    std::vector<std::string> text(size_t(m.size()));
    size_t width = 0;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c) {
            std::ostringstream s;
            s.flags(out.flags());
            s.precision(out.precision());
            s << m(r, c);
            std::string& t = text[size_t(r * m.cols() + c)];
            t = s.str();
            width = std::max(width, t.size());
        }
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
        for (Eigen::Index c = 0; c < m.cols(); ++c) {
            const std::string& t = text[size_t(r * m.cols() + c)];
            out << std::string(width - t.size(), ' ') << t << ' ';
        }
        out << '\n';
    }
}

} // namespace Noxa
