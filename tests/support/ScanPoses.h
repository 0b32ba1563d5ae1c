#pragma once
// Scan poses for tests: a turn about the vertical and a shift along x, far north of the origin as
// survey coordinates are, so that a pose that passes through floats loses its millimetres.

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace Noxa {
namespace Test {

inline Eigen::Matrix4d pose_at(double x, double angle)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    m(0, 3) = x;
    m(1, 3) = 5412345.25;
    return m;
}

} // namespace Test
} // namespace Noxa
