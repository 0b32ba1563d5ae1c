#pragma once
// Rotation quaternions stored as Vec4d in the order (w, x, y, z).

#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

namespace Noxa {

// The quaternion of the rotation block of a column-major 4 x 4 matrix.
void matrix_to_quaternion(Vec4d& q, const Eigen::Matrix4d& m);

// The rotation matrix of a unit quaternion (last row and column (0, 0, 0, 1)).
Eigen::Matrix4d quaternion_to_matrix(const Vec4d& q);

// Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter arc; nearly equal
// quaternions are interpolated linearly and normalised.
Vec4d quaternion_slerp(const Vec4d& q0, const Vec4d& q1, double t);

} // namespace Noxa
