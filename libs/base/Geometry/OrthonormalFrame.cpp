#include "base/Geometry/OrthonormalFrame.h"

#include <Eigen/Geometry>

#include <cmath>

namespace Noxa {

namespace {

// A column whose part left after the projections is shorter than this (relative to the column)
// has no direction of its own: rounding would choose it.
constexpr double kMinRemainder = 1e-6;
constexpr double kMaxOrthonormalError = 1e-9;

// The unit direction of what is left of `column` after the projections; false when it is (nearly)
// nothing.
bool unit_remainder(const Eigen::Vector3d& column, const Eigen::Vector3d& remainder, Eigen::Vector3d& unit)
{
    const double length = column.stableNorm();
    if (!(length > 0.0) || !std::isfinite(length) || !(remainder.stableNorm() > kMinRemainder * length))
        return false;
    unit = remainder.stableNormalized();
    return unit.allFinite();
}

} // namespace

bool orthonormal_frame(const Eigen::Matrix3d& frame, Mirror mirror, Eigen::Matrix3d& rotation,
                       Eigen::Matrix3d& shape)
{
    if (!frame.allFinite())
        return false;
    const Eigen::Vector3d a = frame.col(0), b = frame.col(1), c = frame.col(2);
    Eigen::Vector3d e0, e1;
    if (!unit_remainder(a, a, e0) || !unit_remainder(b, b - e0.dot(b) * e0, e1))
        return false;
    // what is left of c after its projections lies along +-e0 x e1; the cross product keeps the
    // third direction orthogonal however c was rounded
    Eigen::Vector3d e2 = e0.cross(e1);
    const double third = e2.dot(c);
    if (!(std::abs(third) > kMinRemainder * c.stableNorm()))
        return false;
    if (third < 0.0 && mirror == Mirror::InRotation)
        e2 = -e2;
    rotation << e0, e1, e2;
    shape.setZero();
    shape(0, 0) = e0.dot(a);
    shape(0, 1) = e0.dot(b);
    shape(1, 1) = e1.dot(b);
    shape(0, 2) = e0.dot(c);
    shape(1, 2) = e1.dot(c);
    shape(2, 2) = e2.dot(c);
    const double error =
        (rotation.transpose() * rotation - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
    return shape.allFinite() && error <= kMaxOrthonormalError;
}

} // namespace Noxa
