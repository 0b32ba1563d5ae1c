/*
 * Double-precision pose arithmetic and the view ray for the modes. Poses are stored column by
 * column: element (row, column) sits at 4 * column + row and the translation at 12 to 14. Points
 * are column vectors, so pose_multiply(a, b) applies b first.
 */
#include "app/Control/ModeMath.h"

#include "base/Utils/MatrixUtils.h"
#include "gl/OpenGL/ViewState.h"

#include <algorithm>
#include <cmath>

namespace Noxa {

Pose pose_identity()
{
    return kIdentity4<double>;
}

Pose pose_multiply(const Pose& a, const Pose& b)
{
    Pose r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = s;
        }
    return r;
}

Pose pose_translation(const Vec3d& t)
{
    Pose m = pose_identity();
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

Pose pose_rotation(const Vec3d& axis, double degrees)
{
    // The axis must have unit length. For the z axis and 90 degrees, m[1] = 1 and m[4] = -1, so x
    // turns to y.
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    Pose m = pose_identity();
    // Rodrigues' formula, stored column by column.
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = t * z * z + c;
    return m;
}

bool pose_inverse(const Pose& m, Pose& out)
{
    // The inversion works in place on this copy, so out is overwritten even when false is
    // returned.
    out = m;
    return invert_matrix4d(out.data());
}

Vec3d pose_apply(const Pose& m, const Vec3d& p)
{
    double r[4];
    for (int row = 0; row < 4; ++row)
        r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    // For a rigid pose r[3] is 1 and the division changes nothing; a zero is left undivided.
    if (r[3] != 0.0)
        return Vec3d(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
    return Vec3d(r[0], r[1], r[2]);
}

Vec3d pose_apply_direction(const Pose& m, const Vec3d& d)
{
    // Leaves out the translation, as a direction has no position.
    return Vec3d(m[0] * d[0] + m[4] * d[1] + m[8] * d[2], m[1] * d[0] + m[5] * d[1] + m[9] * d[2],
                 m[2] * d[0] + m[6] * d[1] + m[10] * d[2]);
}

void pose_to_float(const Pose& m, float out[16])
{
    to_float_matrix(out, m.data());
}

Vec3d to_vec3d(const Vec3f& v)
{
    return Vec3d(v[0], v[1], v[2]);
}

Vec3f to_vec3f(const Vec3d& v)
{
    return Vec3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

ViewRay view_ray(const ViewState& view, float x, float y)
{
    ViewRay ray;
    ray.origin = view.camera_position_d;
    ray.direction = view.ray_direction_d(x, y);
    return ray;
}

double angle_to_vertical_degrees(const Vec3d& direction)
{
    // fabs treats up and down alike, so the result lies between 0 and 90: (0, 0.6, 0.8) gives
    // about 36.9. The direction must be of unit length; min catches rounding just above 1, where
    // acos would return NaN.
    return std::acos(std::min(std::fabs(direction[2]), 1.0)) * 180.0 / M_PI;
}

} // namespace Noxa
