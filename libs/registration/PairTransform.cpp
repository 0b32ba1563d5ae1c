/*
 * Works out how one cloud's coordinates map into another's, with derivatives for the parameters of
 * both groups, and evaluates correspondence residuals from the result. compute_pair_transform
 * turns the fourteen parameters into independent variables, carries them through the whole matrix
 * chain in forward-mode arithmetic, and stores each entry of the result both with its partials and
 * as a plain double. map_point, map_normal and residual_value read the plain copies, while
 * residual_partials reads the entries with derivatives. The block must therefore be filled before
 * they are called, and filled again after a pose, pivot or parameter changes.
 */
#include "registration/PairTransform.h"

#include <unsupported/Eigen/AutoDiff>

#include <cmath>

namespace Noxa {

namespace {

using Deriv = Eigen::Matrix<double, kPairPartials, 1>;
using AD = Eigen::AutoDiffScalar<Deriv>;
using Mat3AD = Eigen::Matrix<AD, 3, 3>;
using Vec3AD = Eigen::Matrix<AD, 3, 1>;

AD constant(double v)
{
    return AD(v, Deriv::Zero());
}

// Seeds one unknown: its derivative with respect to itself is 1 and all others are 0. k must lie
// in 0..13, and two unknowns sharing a k would have their partials summed.
AD variable(double v, int k)
{
    AD a(v, Deriv::Zero());
    a.derivatives()[k] = 1.0;
    return a;
}

struct LiftedGroup
{
    AD rx, ry, rz, tx, ty, tz, scale;
};

// Gives the seven parameters consecutive partial slots. With first_partial 7, theta[6], the scale,
// lands in slot 13.
LiftedGroup lift(const GroupParameters& theta, int first_partial)
{
    return {variable(theta[0], first_partial + 0), variable(theta[1], first_partial + 1),
            variable(theta[2], first_partial + 2), variable(theta[3], first_partial + 3),
            variable(theta[4], first_partial + 4), variable(theta[5], first_partial + 5),
            variable(theta[6], first_partial + 6)};
}

template <typename S> struct Rotations
{
    Eigen::Matrix<S, 3, 3> x, y, z;
};

// Rx, Ry, Rz from the angles; works on doubles and on derivative numbers.
template <typename S>
Rotations<S> axis_rotations(const S& rx, const S& ry, const S& rz, const S& zero, const S& one)
{
    using std::cos;
    using std::sin;
    // The unqualified calls pick std::cos for doubles and, by argument-dependent lookup, Eigen's
    // overload for derivative numbers, which applies the chain rule.
    const S cx = cos(rx), sx = sin(rx), cy = cos(ry), sy = sin(ry), cz = cos(rz), sz = sin(rz);
    Rotations<S> r;
    // The comma initialiser fills row by row, whatever the storage order of the matrix.
    r.x << one, zero, zero, zero, cx, -sx, zero, sx, cx;
    r.y << cy, zero, sy, zero, one, zero, -sy, zero, cy;
    r.z << cz, -sz, zero, sz, cz, zero, zero, zero, one;
    return r;
}

Mat3AD lifted(const Eigen::Matrix3d& m)
{
    Mat3AD r;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            r(i, c) = constant(m(i, c));
    return r;
}

Vec3AD lifted(const Eigen::Vector3d& v)
{
    return Vec3AD(constant(v[0]), constant(v[1]), constant(v[2]));
}

// s * m, entry by entry.
Mat3AD scaled(const AD& s, const Mat3AD& m)
{
    Mat3AD r;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            r(i, c) = s * m(i, c);
    return r;
}

// General 3x3 inverse by cofactors: cofactors of the first column, the determinant as their dot
// product with that column, then the adjugate over the determinant.
Mat3AD cofactor_inverse(const Mat3AD& m)
{
    Mat3AD adj;
    adj(0, 0) = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    adj(0, 1) = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    adj(0, 2) = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    adj(1, 0) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    adj(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    adj(1, 2) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    adj(2, 0) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    adj(2, 1) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    adj(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    // The cofactors above are already stored transposed, so row 0 of adj pairs with column 0 of m.
    // For diag(2, 1, 1), adj(0, 0) is 1 and det is 2, giving 0.5 in the corner. A singular matrix
    // has det 0 and yields non-finite entries.
    const AD det = m(0, 0) * adj(0, 0) + m(1, 0) * adj(0, 1) + m(2, 0) * adj(0, 2);
    const AD inv_det = AD(1.0) / det;
    Mat3AD r;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            r(i, c) = adj(i, c) * inv_det;
    return r;
}

DerivativeNumber store(const AD& a)
{
    DerivativeNumber d;
    d.value = a.value();
    for (int k = 0; k < kPairPartials; ++k)
        d.partials[k] = a.derivatives()[k];
    return d;
}

AD load(const DerivativeNumber& d)
{
    AD a(d.value, Deriv::Zero());
    for (int k = 0; k < kPairPartials; ++k)
        a.derivatives()[k] = d.partials[k];
    return a;
}

} // namespace

GroupParameters neutral_group_parameters()
{
    GroupParameters p = GroupParameters::Zero();
    // A zero scale would collapse the linear part and make it impossible to invert, so the neutral
    // value is 1.
    p[6] = 1.0;
    return p;
}

Eigen::Matrix4d group_matrix(const GroupParameters& theta)
{
    const Rotations<double> r = axis_rotations<double>(theta[0], theta[1], theta[2], 0.0, 1.0);
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // The factor order must match LGA and LGB in compute_pair_transform, or optimised angles would
    // describe another rotation once written as a matrix. The translation is added after scaling
    // and turning, so it is not scaled itself.
    m.topLeftCorner<3, 3>() = ((theta[6] * r.x) * r.y) * r.z;
    m.topRightCorner<3, 1>() = theta.segment<3>(3);
    return m;
}

namespace {

// A moved pose as its linear part and translation, relative to the point `shift` of the project
// frame: M = [I | -shift] * (pose * G, or C * G * C^-1 * pose).
struct MovedPose
{
    Mat3AD L;
    Vec3AD t;
};

MovedPose moved_pose(const MovedCloud& c, const Mat3AD& LG, const Vec3AD& tG, const Eigen::Vector3d& shift)
{
    const Mat3AD LP = lifted(Eigen::Matrix3d(c.pose.topLeftCorner<3, 3>()));
    const Eigen::Vector3d tP = c.pose.topRightCorner<3, 1>();
    MovedPose m;
    if (c.own_frame) {
        m.L = LP * LG;
        // tP - shift is taken in plain doubles before lifting; the pose is constant, so only LP *
        // tG contributes partials here.
        m.t = LP * tG + lifted(Eigen::Vector3d(tP - shift));
        return m;
    }
    // The large coordinates meet only here, in plain doubles: the cloud's position relative to the
    // pivot, and the pivot relative to the shift.
    m.L = LG * LP;
    // Expanding C * G * C^-1 * pose gives LG * (tP - c) + tG + c. With tP at 500010 and the pivot
    // at 500000 along an axis, LG multiplies 10 rather than 500010, which keeps the angle partials
    // small.
    m.t = LG * lifted(Eigen::Vector3d(tP - c.pivot)) + tG;
    const Eigen::Vector3d offset = c.pivot - shift;
    // The test is exact: the offset vanishes when this cloud's pivot is itself the shift.
    if (!offset.isZero(0.0))
        m.t += lifted(offset);
    return m;
}

} // namespace

void compute_pair_transform(PairTransformBlock& block, const MovedCloud& a, const MovedCloud& b)
{
    const AD zero = constant(0.0), one = constant(1.0);
    const LiftedGroup ga = lift(a.params, 0);
    const LiftedGroup gb = lift(b.params, 7);

    const Rotations<AD> ra = axis_rotations<AD>(ga.rx, ga.ry, ga.rz, zero, one);
    const Rotations<AD> rb = axis_rotations<AD>(gb.rx, gb.ry, gb.rz, zero, one);

    // L_G = ((scale * Rx) * Ry) * Rz; B's inverse directly as (Rz^T Ry^T Rx^T) / scale.
    const Mat3AD LGA = (scaled(ga.scale, ra.x) * ra.y) * ra.z;
    const Vec3AD tGA(ga.tx, ga.ty, ga.tz);
    const Mat3AD LGB = (scaled(gb.scale, rb.x) * rb.y) * rb.z;
    Mat3AD LGB_inv = (rb.z.transpose() * rb.y.transpose()) * rb.x.transpose();
    // Dividing in derivative arithmetic also yields the partials for B's scale, which must not be
    // zero.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            LGB_inv(i, c) = LGB_inv(i, c) / gb.scale;
    const Vec3AD tGB(gb.tx, gb.ty, gb.tz);

    // Both poses must use the same shift: it then cancels in MA.t - MB.t and leaves T unchanged.
    const Eigen::Vector3d shift = !b.own_frame ? b.pivot : !a.own_frame ? a.pivot : Eigen::Vector3d::Zero();
    const MovedPose MA = moved_pose(a, LGA, tGA, shift);
    const MovedPose MB = moved_pose(b, LGB, tGB, shift);
    const Mat3AD LPB_inv = cofactor_inverse(lifted(Eigen::Matrix3d(b.pose.topLeftCorner<3, 3>())));
    // Inverting a product reverses its factors, so the order depends on which side B's group acts.
    // The explicit Mat3AD gives both branches one type.
    const Mat3AD LMB_inv = b.own_frame ? Mat3AD(LGB_inv * LPB_inv) : Mat3AD(LPB_inv * LGB_inv);
    const Mat3AD RT = LMB_inv * MA.L;
    // From M_B * y = M_A * x follows y = L_B^-1 * (L_A * x + t_A - t_B).
    const Vec3AD tT = LMB_inv * (MA.t - MB.t);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) {
            // Column-major index: row 1, column 2 goes to slot 7.
            block.R[3 * c + i] = store(RT(i, c));
            block.R_values[3 * c + i] = RT(i, c).value();
        }
    for (int i = 0; i < 3; ++i) {
        block.t[i] = store(tT[i]);
        block.t_values[i] = tT[i].value();
    }
}

void compute_pair_transform(PairTransformBlock& block, const Eigen::Matrix4d& pose_a,
                            const GroupParameters& params_a, bool own_frame_a, const Eigen::Matrix4d& pose_b,
                            const GroupParameters& params_b, bool own_frame_b)
{
    // MovedCloud holds references, so the pivot needs a named object that outlives the call.
    const Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    compute_pair_transform(block, {pose_a, params_a, own_frame_a, origin},
                           {pose_b, params_b, own_frame_b, origin});
}

Vec3f map_point(const PairTransformBlock& b, const Vec3f& p)
{
    const double x = p[0], y = p[1], z = p[2];
    const auto& R = b.R_values;
    return Vec3f(float(R[0] * x + R[3] * y + R[6] * z + b.t_values[0]),
                 float(R[1] * x + R[4] * y + R[7] * z + b.t_values[1]),
                 float(R[2] * x + R[5] * y + R[8] * z + b.t_values[2]));
}

Vec3f map_normal(const PairTransformBlock& b, const Vec3f& n)
{
    const double x = n[0], y = n[1], z = n[2];
    const auto& R = b.R_values;
    // Translation is left out because a normal is a direction. If the pair transform scales by 2,
    // a unit normal comes back with length 2.
    return Vec3f(float(R[0] * x + R[3] * y + R[6] * z), float(R[1] * x + R[4] * y + R[7] * z),
                 float(R[2] * x + R[5] * y + R[8] * z));
}

float residual_value(const PairTransformBlock& block, const Vec3f& p, const Vec3f& n_a, const Vec3f& q,
                     const Vec3f& n_b)
{
    const Vec3f pm = map_point(block, p);
    const Vec3f nm = map_normal(block, n_a);
    const Vec3f d = pm - q;
    const Vec3f s = nm + n_b;
    // The normals are summed, not averaged: with both equal to (0, 0, 1) and p' one unit above q,
    // the residual is 2. Opposite normals cancel to 0.
    return d[0] * s[0] + d[1] * s[1] + d[2] * s[2];
}

double residual_partials(const PairTransformBlock& block, const Vec3f& p, const Vec3f& n_a, const Vec3f& q,
                         const Vec3f& n_b, double partials[kPairPartials])
{
    Mat3AD R;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            R(i, c) = load(block.R[3 * c + i]);
    const Vec3AD t(load(block.t[0]), load(block.t[1]), load(block.t[2]));
    // p, n_A, q and n_B are constants: multiplying by plain doubles skips their zero partials.
    AD r = constant(0.0);
    for (int i = 0; i < 3; ++i) {
        // Declaring pm and nm as AD evaluates each expression once, before the product rule below
        // uses both.
        const AD pm = R(i, 0) * double(p[0]) + R(i, 1) * double(p[1]) + R(i, 2) * double(p[2]) + t[i];
        const AD nm = R(i, 0) * double(n_a[0]) + R(i, 1) * double(n_a[1]) + R(i, 2) * double(n_a[2]);
        r += (pm - double(q[i])) * (nm + double(n_b[i]));
    }
    // These are partials of r itself, not of its square: slots 0 to 6 for A's group, 7 to 13 for
    // B's. The caller's array needs room for all fourteen.
    for (int k = 0; k < kPairPartials; ++k)
        partials[k] = r.derivatives()[k];
    return r.value();
}

} // namespace Noxa
