#pragma once
// The transform between the clouds of one overlap, with its derivatives with respect to the
// parameters of the two groups that move them, and the symmetric point-to-plane residual
//     r = (p' - q) . (n' + n_B),   p' = R_T p + t_T,   n' = R_T n_A
// of one correspondence. The derivative arithmetic (forward mode) lives in PairTransform.cpp only.

#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

#include <array>

namespace Noxa {

// Seven group parameters: rx, ry, rz (radians), tx, ty, tz, scale. Neutral: 0, 0, 0, 0, 0, 0, 1.
using GroupParameters = Eigen::Matrix<double, 7, 1>;

GroupParameters neutral_group_parameters();

// The group transform [scale * Rx(rx) * Ry(ry) * Rz(rz) | t].
Eigen::Matrix4d group_matrix(const GroupParameters& theta);

// Number of partial derivatives: group A's seven parameters, then group B's.
constexpr int kPairPartials = 14;

// A value with its partial derivatives with respect to the 14 parameters of an overlap.
struct DerivativeNumber
{
    double value = 0.0;
    std::array<double, kPairPartials> partials{};
};

// A's coordinates mapped into B's: derivative numbers for the Jacobian, plain copies for residuals.
struct PairTransformBlock
{
    std::array<DerivativeNumber, 9> R; // column-major
    std::array<DerivativeNumber, 3> t;
    std::array<double, 3> t_values{};
    std::array<double, 9> R_values{}; // column-major
};

// One cloud of an overlap with the group that moves it. Its moved pose is M = pose * G when own_frame
// is set; otherwise M = C * G * C^-1 * pose, C the translation by the pivot, so that the group turns
// about the pivot.
struct MovedCloud
{
    const Eigen::Matrix4d& pose;
    const GroupParameters& params;
    bool own_frame;
    const Eigen::Vector3d& pivot;
};

// The pair transform T = M_B^-1 * M_A. Both moved poses are formed relative to a pivot of the pair
// (B's, else A's, when one acts in the project frame), so that poses far from the project origin
// leave the derivatives on the scale of the site and no large coordinates cancel in them.
void compute_pair_transform(PairTransformBlock& block, const MovedCloud& a, const MovedCloud& b);
// The same with the pivots at the project origin.
void compute_pair_transform(PairTransformBlock& block, const Eigen::Matrix4d& pose_a,
                            const GroupParameters& params_a, bool own_frame_a, const Eigen::Matrix4d& pose_b,
                            const GroupParameters& params_b, bool own_frame_b);

// p' = R_T p + t_T from the plain values, computed in double and stored as floats.
Vec3f map_point(const PairTransformBlock& block, const Vec3f& p);
// n' = R_T n (not renormalised), computed in double and stored as floats.
Vec3f map_normal(const PairTransformBlock& block, const Vec3f& n);

// Residual value: p', n' from the plain values, the rest in single precision.
float residual_value(const PairTransformBlock& block, const Vec3f& p, const Vec3f& n_a, const Vec3f& q,
                     const Vec3f& n_b);

// Residual with its 14 partials (q and n_B held fixed), in double. Returns the value.
double residual_partials(const PairTransformBlock& block, const Vec3f& p, const Vec3f& n_a, const Vec3f& q,
                         const Vec3f& n_b, double partials[kPairPartials]);

} // namespace Noxa
