#pragma once
// Gram-Schmidt on the columns of a 3 x 3 frame: a scanner's axes, the rotation part of a pose.

#include <Eigen/Core>

namespace Noxa {

// Where the mirror of a left-handed frame (negative determinant) goes.
enum class Mirror {
    InRotation, // the rotation is a reflection (determinant -1), the shape's diagonal positive
    InShape,    // the rotation is proper (determinant +1), the shape's last diagonal entry negative
};

// Splits `frame` into rotation x shape: `rotation` orthonormal, `shape` upper triangular (the
// column lengths and the skew between the columns). The first column keeps its direction, the
// second its plane with the first; a right-handed frame gives a proper rotation and a shape with a
// positive diagonal, a left-handed one follows `mirror`. Columns of any finite length are
// normalised with scaling, so no squared length overflows or underflows. False, the outputs
// unspecified, when the frame is not finite, a column is zero or (nearly) in the span of the
// columns before it, or the result is not orthonormal.
bool orthonormal_frame(const Eigen::Matrix3d& frame, Mirror mirror, Eigen::Matrix3d& rotation,
                       Eigen::Matrix3d& shape);

} // namespace Noxa
