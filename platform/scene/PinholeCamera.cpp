/*
 * Maps between image points and site space in both directions: ray() sends an image point out
 * through the camera pose, and project() brings a site point back through its inverse. look_pose()
 * builds such a pose from two angles and a position.
 */
#include "platform/scene/PinholeCamera.h"

#include <Eigen/Geometry>

#include <cmath>

namespace Noxa {
namespace Scene {

Ray PinholeCamera::ray(double u, double v) const
{
    const Eigen::Vector3d d((u - cx) / fx, (v - cy) / fy, 1.0);
    return {camera_to_site.topRightCorner<3, 1>(), (camera_to_site.topLeftCorner<3, 3>() * d).normalized()};
}

bool PinholeCamera::project(const Eigen::Vector3d& site_point, double& u, double& v) const
{
    const Eigen::Matrix3d r = camera_to_site.topLeftCorner<3, 3>();
    // The transpose serves as the inverse, which holds only while the pose's 3x3 part is a pure
    // rotation.
    const Eigen::Vector3d p = r.transpose() * (site_point - camera_to_site.topRightCorner<3, 1>());
    // The negated comparison also refuses a NaN depth; u and v stay untouched on failure.
    if (!(p.z() > 0.0))
        return false;
    u = fx * p.x() / p.z() + cx;
    v = fy * p.y() / p.z() + cy;
    return true;
}

Eigen::Matrix4d look_pose(double heading_deg, double pitch_deg, const Eigen::Vector3d& position)
{
    const double h = heading_deg * M_PI / 180.0, p = pitch_deg * M_PI / 180.0;
    const Eigen::Vector3d z(std::cos(p) * std::cos(h), std::cos(p) * std::sin(h), std::sin(p));
    // x is horizontal at any pitch, so the image never rolls. Heading 0 and pitch 0 give z = (1,
    // 0, 0), x = (0, -1, 0) and y = (0, 0, -1), which is downwards.
    const Eigen::Vector3d x(std::sin(h), -std::cos(h), 0.0);
    const Eigen::Vector3d y = z.cross(x);
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 1>(0, 0) = x;
    m.block<3, 1>(0, 1) = y;
    m.block<3, 1>(0, 2) = z;
    m.topRightCorner<3, 1>() = position;
    return m;
}

} // namespace Scene
} // namespace Noxa
