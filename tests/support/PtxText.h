#pragma once
// PTX text for tests: a scan's ten-line header for a scanner at a pose, and scanner poses turned
// about the vertical.

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace Noxa {
namespace Test {

// The header of a PTX scan of `columns` x `rows` points seen by a scanner at `pose`: its position
// and axes, then the same pose as the 4 x 4 matrix.
inline std::string ptx_header(int columns, int rows, const Eigen::Matrix4d& pose)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(17);
    s << columns << "\n" << rows << "\n";
    for (int c : {3, 0, 1, 2})
        s << pose(0, c) << " " << pose(1, c) << " " << pose(2, c) << "\n";
    for (int c = 0; c < 4; ++c)
        s << pose(0, c) << " " << pose(1, c) << " " << pose(2, c) << " " << pose(3, c) << "\n";
    return s.str();
}

// A scanner at `position` turned by `degrees_about_z`.
inline Eigen::Matrix4d scanner_pose(double degrees_about_z, const Eigen::Vector3d& position)
{
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) =
        Eigen::AngleAxisd(degrees_about_z * M_PI / 180.0, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    pose.block<3, 1>(0, 3) = position;
    return pose;
}

} // namespace Test
} // namespace Noxa
