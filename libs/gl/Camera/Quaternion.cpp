/*
 * Converts rotations between matrix and quaternion form and blends two quaternions. Both
 * conversions use the same sign convention, so a rotation survives the round trip, though its
 * quaternion may come back negated.
 */
#include "gl/Camera/Quaternion.h"

#include <cmath>

namespace Noxa {

void matrix_to_quaternion(Vec4d& q, const Eigen::Matrix4d& m)
{
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    // Each branch takes the root for a component that is well away from zero, so the division by s
    // stays stable. For a half turn about z, diagonal (-1, -1, 1), the last branch gives s = 4 and
    // q = (0, 0, 0, 1).
    if (trace > 0.0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q = Vec4d(0.25 / s, (m(2, 1) - m(1, 2)) * s, (m(0, 2) - m(2, 0)) * s, (m(1, 0) - m(0, 1)) * s);
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2));
        q = Vec4d((m(2, 1) - m(1, 2)) / s, 0.25 * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s);
    } else if (m(1, 1) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2));
        q = Vec4d((m(0, 2) - m(2, 0)) / s, (m(0, 1) + m(1, 0)) / s, 0.25 * s, (m(1, 2) + m(2, 1)) / s);
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1));
        q = Vec4d((m(1, 0) - m(0, 1)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25 * s);
    }
}

Eigen::Matrix4d quaternion_to_matrix(const Vec4d& q)
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 0) = 1.0 - 2.0 * (y * y + z * z);
    m(0, 1) = 2.0 * (x * y - w * z);
    m(0, 2) = 2.0 * (x * z + w * y);
    m(1, 0) = 2.0 * (x * y + w * z);
    m(1, 1) = 1.0 - 2.0 * (x * x + z * z);
    m(1, 2) = 2.0 * (y * z - w * x);
    m(2, 0) = 2.0 * (x * z - w * y);
    m(2, 1) = 2.0 * (y * z + w * x);
    m(2, 2) = 1.0 - 2.0 * (x * x + y * y);
    return m;
}

Vec4d quaternion_slerp(const Vec4d& q0, const Vec4d& q1_in, double t)
{
    Vec4d q1 = q1_in;
    double d = q0 | q1;
    // q and -q are the same rotation; flipping one end selects the shorter arc.
    if (d < 0.0) {
        q1 = -q1;
        d = -d;
    }
    // Near d = 1 sin(theta) approaches zero and the division below would lose precision.
    if (d > 0.9995)
        return (q0 + t * (q1 - q0)).normalized();
    const double theta = std::acos(d);
    const double s1 = std::sin(theta * t) / std::sin(theta);
    // Equals sin((1 - t) * theta) / sin(theta), so t = 0 gives weights 1 and 0.
    const double s0 = std::cos(theta * t) - d * s1;
    return s0 * q0 + s1 * q1;
}

} // namespace Noxa
