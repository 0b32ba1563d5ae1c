/*
 * Holds a camera pose as a position and three axes and copies it to the attached camera when
 * asked. The free function turns a position, target and up into such axes, for this class and for
 * the animator's turning flights.
 */
#include "gl/Camera/CameraModifierExtern.h"

namespace Noxa {

namespace {

// Shorter vectors carry no direction worth normalising.
constexpr double kMinLength = 1e-12;

} // namespace

bool frame_from_position_target_up(const Vec3d& position, const Vec3d& target, const Vec3d& up, Vec3d& x,
                                   Vec3d& y, Vec3d& z)
{
    const Vec3d d = position - target;
    const double length = d.norm();
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(length > kMinLength))
        return false;
    const Vec3d new_z = d / length;
    // % is the cross product. Position (0, -5, 0), target at the origin and up (0, 0, 1) give z =
    // (0, -1, 0), x = (1, 0, 0) and y = (0, 0, 1).
    const Vec3d side = up % new_z;
    const double side_length = side.norm();
    if (!(side_length > kMinLength))
        return false;
    z = new_z;
    x = side / side_length;
    y = (z % x).normalized();
    return true;
}

bool CameraModifierExtern::attach(std::shared_ptr<GLCamera> camera)
{
    m_camera = std::move(camera);
    applyFrame();
    return true;
}

void CameraModifierExtern::setFrame(const Vec3d& position, const Vec3d& x_axis, const Vec3d& y_axis,
                                    const Vec3d& z_axis)
{
    m_position = position;
    m_x = x_axis;
    m_y = y_axis;
    m_z = z_axis;
    applyFrame();
}

void CameraModifierExtern::getFrame(Vec3d& position, Vec3d& target, Vec3d& up) const
{
    position = m_position;
    // The z axis points backwards, away from the view, hence the minus.
    target = m_position - m_z;
    up = m_y;
}

bool CameraModifierExtern::setPositionTargetUp(const Vec3d& position, const Vec3d& target, const Vec3d& up)
{
    Vec3d x, y, z;
    if (!frame_from_position_target_up(position, target, up, x, y, z))
        return false;
    m_position = position;
    m_x = x;
    m_y = y;
    m_z = z;
    return true;
}

void CameraModifierExtern::applyFrame()
{
    if (m_camera) {
        m_camera->setPosition(m_position);
        m_camera->setRotationMatrix(rotation_from_rows(m_x, m_y, m_z));
    }
    m_changed = true;
}

} // namespace Noxa
