#pragma once
// Rotation helpers on Eigen matrices (kept apart from MatrixUtils.h so that only the files that
// work with Eigen matrices pay for the Eigen headers).

#include <Eigen/Core>

#include <cstdint>
#include <iosfwd>

namespace Noxa {

// Right-handed rotation R about axis 0 (x), 1 (y) or 2 (z) by `degrees`; any other axis gives the
// identity. With on_left, m = R * m, else m = m * R.
void rotate_about_axis(Eigen::Matrix4d& m, uint32_t axis, double degrees, bool on_left);

// Rotation by `radians` about axis 0, 1 or 2 (the identity for any other axis).
Eigen::Matrix3d rotation_about_axis(double radians, int axis);

// The matrix row by row: each value in the stream's format, right-aligned to the widest value and
// followed by a blank, each row ended by a line break.
void print_matrix(std::ostream& out, const Eigen::MatrixXd& m);

} // namespace Noxa
