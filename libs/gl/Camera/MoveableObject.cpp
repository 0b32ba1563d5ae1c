/*
 * Converts between a stored pose (position and rotation rows) and one world-to-object matrix. The
 * translation is rebuilt from the position on each call, so the first three entries of the
 * rotation's last column never reach the result.
 */
#include "gl/Camera/MoveableObject.h"

#include "base/Utils/MatrixUtils.h"

namespace Noxa {

MoveableObject::MoveableObject() : m_rotation(Eigen::Matrix4d::Identity())
{
}

Eigen::Matrix4d MoveableObject::transform() const
{
    Eigen::Matrix4d m = m_rotation;
    for (int i = 0; i < 3; ++i)
        m(i, 3) = -(axis(i) | m_position);
    return m;
}

bool MoveableObject::setTransform(const Eigen::Matrix4d& m)
{
    Eigen::Matrix4d inverse = m;
    const bool ok = invert_matrix4d(inverse.data());
    // The inverse maps the object's origin to the world: with identity rotation, a translation of
    // (0, 0, -5) gives position (0, 0, 5).
    m_position = Vec3d(inverse(0, 3), inverse(1, 3), inverse(2, 3));
    m_rotation = m;
    for (int i = 0; i < 3; ++i)
        m_rotation(i, 3) = 0.0;
    return ok;
}

Vec3d MoveableObject::axis(int i) const
{
    return Vec3d(m_rotation(i, 0), m_rotation(i, 1), m_rotation(i, 2));
}

Eigen::Matrix4d rotation_from_rows(const Vec3d& x, const Vec3d& y, const Vec3d& z)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    for (int c = 0; c < 3; ++c) {
        m(0, c) = x[c];
        m(1, c) = y[c];
        m(2, c) = z[c];
    }
    return m;
}

} // namespace Noxa
