/*
 * Checks the relative transform of two posed clouds, its partial derivatives and the residual
 * built on it against the same quantities composed from plain 4x4 matrices. Small helpers build
 * poses, group parameters and the reference result. The parameterised fixture feeds the same
 * parameters to compute_pair_transform and to that reference, for several choices of acting frame
 * and pivot. The remaining tests pin down the rotation order, the behaviour far from the origin
 * and residuals that are exactly zero.
 */
#include "registration/PairTransform.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Noxa;

namespace {

// The axis is normalised here, so its length does not matter, but it must not be zero. The angle
// is in radians.
Eigen::Matrix4d pose(double ax, double ay, double az, double angle, const Eigen::Vector3d& t)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() =
        Eigen::AngleAxisd(angle, Eigen::Vector3d(ax, ay, az).normalized()).toRotationMatrix();
    m.topRightCorner<3, 1>() = t;
    return m;
}

// The tests index into this order: 0 to 2 turn, 3 to 5 shift, 6 scales. The neutral scale is 1,
// and a scale of 0 would leave the matrix without an inverse.
GroupParameters params(double rx, double ry, double rz, double tx, double ty, double tz, double s)
{
    GroupParameters p;
    p << rx, ry, rz, tx, ty, tz, s;
    return p;
}

Eigen::Matrix4d translation(const Eigen::Vector3d& t)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topRightCorner<3, 1>() = t;
    return m;
}

// pose * G in the cloud's own frame, else C * G * C^-1 * pose with C the translation by the pivot.
Eigen::Matrix4d moved(const Eigen::Matrix4d& P, const GroupParameters& theta, bool own_frame,
                      const Eigen::Vector3d& pivot = Eigen::Vector3d::Zero())
{
    // The two products are different Eigen expression types, so each branch is converted to
    // Matrix4d to give the conditional a single type.
    return own_frame ? Eigen::Matrix4d(P * group_matrix(theta))
                     : Eigen::Matrix4d(translation(pivot) * group_matrix(theta) * translation(-pivot) * P);
}

Eigen::Matrix4d block_matrix(const PairTransformBlock& b)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 3; ++i) {
            // R_values is stored column by column: row 2 of column 1 sits at 3 * 1 + 2 = 5.
            m(i, c) = b.R_values[3 * c + i];
            EXPECT_EQ(b.R[3 * c + i].value, b.R_values[3 * c + i]);
        }
        m(c, 3) = b.t_values[c];
        EXPECT_EQ(b.t[c].value, b.t_values[c]);
    }
    return m;
}

// The residual in double precision, straight from the matrices, for finite differences.
double reference_residual(const Eigen::Matrix4d& T, const Vec3f& p, const Vec3f& na, const Vec3f& q,
                          const Vec3f& nb)
{
    const Eigen::Vector3d P(p[0], p[1], p[2]), NA(na[0], na[1], na[2]), Q(q[0], q[1], q[2]),
        NB(nb[0], nb[1], nb[2]);
    const Eigen::Vector3d pm = T.topLeftCorner<3, 3>() * P + T.topRightCorner<3, 1>();
    // The normal takes the linear part without the translation and is not normalised again, so a
    // scale of 1.1 also lengthens it by 1.1. The partial with respect to scale has to include
    // that.
    const Eigen::Vector3d nm = T.topLeftCorner<3, 3>() * NA;
    return (pm - Q).dot(nm + NB);
}

struct Flags
{
    // True puts the group's matrix to the right of the pose, where the pivot drops out; false puts
    // it to the left.
    bool own_a, own_b;
    bool pivots; // groups acting in the project frame turn about a pivot away from the origin
};

class PairTransformFlags : public ::testing::TestWithParam<Flags>
{
protected:
    const Eigen::Matrix4d PA = pose(1, 2, 3, 0.7, {1.0, -2.0, 0.5});
    const Eigen::Matrix4d PB = pose(-1, 0.5, 2, -0.4, {3.0, 1.0, -1.0});
    // googletest sets the parameter before it constructs the fixture, so GetParam can be used in a
    // member initialiser.
    const Eigen::Vector3d CA = GetParam().pivots ? Eigen::Vector3d(2.0, -1.5, 0.5) : Eigen::Vector3d::Zero();
    const Eigen::Vector3d CB = GetParam().pivots ? Eigen::Vector3d(3.5, 0.5, -0.5) : Eigen::Vector3d::Zero();

    void compute(PairTransformBlock& block, const GroupParameters& ta, const GroupParameters& tb) const
    {
        const Flags f = GetParam();
        // Both overloads are held to the same expectation: without pivots CA and CB are zero, so
        // the short form must act as a turn about the origin.
        if (f.pivots)
            compute_pair_transform(block, {PA, ta, f.own_a, CA}, {PB, tb, f.own_b, CB});
        else
            compute_pair_transform(block, PA, ta, f.own_a, PB, tb, f.own_b);
    }
    // A's moved pose takes a point into the project frame, and the inverse of B's moved pose takes
    // it on into B's frame. A transposed rotation would not do as the inverse, because the linear
    // part also carries scale.
    Eigen::Matrix4d expected(const GroupParameters& ta, const GroupParameters& tb) const
    {
        const Flags f = GetParam();
        return moved(PB, tb, f.own_b, CB).inverse() * moved(PA, ta, f.own_a, CA);
    }
};

} // namespace

TEST(GroupMatrix, RotationOrder)
{
    const Eigen::Vector4d x(1, 0, 0, 1);
    EXPECT_TRUE(group_matrix(neutral_group_parameters()).isIdentity());
    EXPECT_TRUE(
        (group_matrix(params(0, 0, M_PI / 2, 0, 0, 0, 1)) * x).isApprox(Eigen::Vector4d(0, 1, 0, 1), 1e-12));
    // Rx * Ry: (1, 0, 0) goes to (0, 1, 0); the other order would give (0, 0, -1).
    EXPECT_TRUE((group_matrix(params(M_PI / 2, M_PI / 2, 0, 0, 0, 0, 1)) * x)
                    .isApprox(Eigen::Vector4d(0, 1, 0, 1), 1e-12));
    // Scale comes before translation: (1, 0, 0) becomes (2, 0, 0) and then (3, 2, 3). Shifting
    // first would give (4, 4, 6).
    EXPECT_TRUE((group_matrix(params(0, 0, 0, 1, 2, 3, 2)) * x).isApprox(Eigen::Vector4d(3, 2, 3, 1), 1e-12));
}

TEST_P(PairTransformFlags, ValuesEqualTheComposedTransform)
{
    const Flags f = GetParam();
    // None of the parameters is neutral and the two sets differ, so a dropped factor or swapped
    // clouds would change the result.
    const GroupParameters ta = params(0.1, -0.2, 0.3, 0.5, -0.1, 0.2, 1.1);
    const GroupParameters tb = params(-0.05, 0.15, 0.25, -0.3, 0.4, 0.1, 0.9);
    PairTransformBlock block;
    compute(block, ta, tb);
    EXPECT_TRUE(block_matrix(block).isApprox(expected(ta, tb), 1e-12)) << block_matrix(block) << "\n"
                                                                       << expected(ta, tb);

    // Neutral parameters: P_B^-1 P_A whatever the flags and pivots.
    compute(block, neutral_group_parameters(), neutral_group_parameters());
    // The block held the first result until now, so this also shows that a second computation
    // replaces it.
    EXPECT_TRUE(block_matrix(block).isApprox(PB.inverse() * PA, 1e-12));

    // Partials of t_T with respect to A's translation: columns of L_PB^-1, or of L_PB^-1 L_PA in A's frame.
    const Eigen::Matrix3d LPB_inv = PB.topLeftCorner<3, 3>().inverse();
    const Eigen::Matrix3d expected_dt =
        f.own_a ? Eigen::Matrix3d(LPB_inv * PA.topLeftCorner<3, 3>()) : LPB_inv;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(block.t[i].partials[3 + k], expected_dt(i, k), 1e-12) << i << " " << k;
}

TEST_P(PairTransformFlags, ResidualPartialsMatchCentralDifferences)
{
    const Flags f = GetParam();
    // A fixed seed repeats the draws from run to run. Another compiler or standard library may
    // still draw other numbers, since the distribution and the order of constructor arguments are
    // not fixed by the language.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (int trial = 0; trial < 5; ++trial) {
        GroupParameters ta, tb;
        for (int k = 0; k < 6; ++k) {
            ta[k] = u(rng);
            tb[k] = u(rng);
        }
        // The scale stays between 0.94 and 1.06, well away from zero, so both moved poses can be
        // inverted.
        ta[6] = 1.0 + 0.2 * u(rng);
        tb[6] = 1.0 + 0.2 * u(rng);
        const Vec3f p(float(u(rng)), float(u(rng)), 1.0f + float(u(rng)));
        const Vec3f na = Vec3f(float(u(rng)), float(u(rng)), 1.0f).normalized();
        const Vec3f q(float(u(rng)), 2.0f + float(u(rng)), float(u(rng)));
        const Vec3f nb = Vec3f(0.2f, float(u(rng)), -1.0f).normalized();

        PairTransformBlock block;
        compute(block, ta, tb);
        // Entries 0 to 6 belong to A's parameters and those from 7 on to B's, each in the order
        // used by params.
        double partials[kPairPartials];
        const double value = residual_partials(block, p, na, q, nb, partials);
        const Eigen::Matrix4d T = expected(ta, tb);
        EXPECT_NEAR(value, reference_residual(T, p, na, q, nb), 1e-10);
        // The value-only path is held to a looser, relative bound of about single precision.
        EXPECT_NEAR(residual_value(block, p, na, q, nb), value, 1e-5 * (1.0 + std::abs(value)));

        // The truncation error of a central difference is of order h^2 = 1e-12 and rounding adds
        // about 1e-16 / 1e-6 = 1e-10. Both stay far below the 1e-6 tolerance; a much smaller step
        // would let rounding take over.
        const double h = 1e-6;
        for (int k = 0; k < kPairPartials; ++k) {
            // Fresh copies in each round keep the step to a single parameter of a single cloud.
            GroupParameters a_plus = ta, a_minus = ta, b_plus = tb, b_minus = tb;
            if (k < 7) {
                a_plus[k] += h;
                a_minus[k] -= h;
            } else {
                // k = 9 steps B's entry 2, its rz, and k = 13 steps B's scale.
                b_plus[k - 7] += h;
                b_minus[k - 7] -= h;
            }
            const double rp = reference_residual(expected(a_plus, b_plus), p, na, q, nb);
            const double rm = reference_residual(expected(a_minus, b_minus), p, na, q, nb);
            EXPECT_NEAR(partials[k], (rp - rm) / (2 * h), 1e-6 * (1.0 + std::abs(partials[k])))
                << "trial " << trial << " partial " << k;
        }
    }
}

// The combination of two own frames with pivots is left out: no pivot enters the expected matrix
// there, so it would repeat the second case.
INSTANTIATE_TEST_SUITE_P(OwnFrames, PairTransformFlags,
                         ::testing::Values(Flags{false, false, false}, Flags{true, true, false},
                                           Flags{true, false, false}, Flags{false, true, false},
                                           Flags{false, false, true}, Flags{true, false, true},
                                           Flags{false, true, true}));

// Two groups acting in the project frame, each turning about its own middle: moving the whole site
// (poses and pivots) 5000 km away changes neither the pair transform nor its partials, so the
// solver sees the same problem wherever the project origin lies.
TEST(PairTransform, FarFromTheOriginTheSameAsNearIt)
{
    const Eigen::Matrix4d PA = pose(1, 2, 3, 0.7, {1.0, -2.0, 0.5});
    const Eigen::Matrix4d PB = pose(-1, 0.5, 2, -0.4, {3.0, 1.0, -1.0});
    const Eigen::Vector3d CA(1.0, -2.0, 0.5), CB(3.0, 1.0, -1.0);
    const GroupParameters ta = params(0.01, -0.02, 0.03, 0.05, -0.01, 0.02, 1.0);
    const GroupParameters tb = params(-0.005, 0.015, 0.025, -0.03, 0.04, 0.01, 1.0);
    const Eigen::Vector3d far(3.0e6, 4.0e6, 120.0);
    // The shift multiplies from the left, so it changes positions but not rotations. Pivots must
    // move by the same vector, or the groups would turn on a lever arm of 5000 km.
    const Eigen::Matrix4d PA_far = translation(far) * PA, PB_far = translation(far) * PB;
    const Eigen::Vector3d CA_far = CA + far, CB_far = CB + far;

    PairTransformBlock near_block, far_block;
    compute_pair_transform(near_block, {PA, ta, false, CA}, {PB, tb, false, CB});
    compute_pair_transform(far_block, {PA_far, ta, false, CA_far}, {PB_far, tb, false, CB_far});
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(far_block.R[i].value, near_block.R[i].value, 1e-12) << i;
        for (int k = 0; k < kPairPartials; ++k)
            EXPECT_NEAR(far_block.R[i].partials[k], near_block.R[i].partials[k], 1e-12) << i << " " << k;
    }
    for (int i = 0; i < 3; ++i) {
        // Near 4e6 neighbouring doubles lie about 5e-10 apart, so the far positions are already
        // rounded by that much. Translations therefore get 1e-8, while the rotation part, free of
        // positions, keeps 1e-12.
        EXPECT_NEAR(far_block.t[i].value, near_block.t[i].value, 1e-8) << i;
        for (int k = 0; k < kPairPartials; ++k)
            EXPECT_NEAR(far_block.t[i].partials[k], near_block.t[i].partials[k], 1e-8) << i << " " << k;
    }
    // And both are the composed transform, each group turning about its pivot.
    EXPECT_TRUE(block_matrix(far_block).isApprox(
        moved(PB_far, tb, false, CB_far).inverse() * moved(PA_far, ta, false, CA_far), 1e-9));
}

TEST(Residual, CoincidingPointsStillConstrainAndOppositeNormalsVanish)
{
    const Eigen::Matrix4d PA = Eigen::Matrix4d::Identity(), PB = Eigen::Matrix4d::Identity();
    PairTransformBlock block;
    compute_pair_transform(block, PA, neutral_group_parameters(), true, PB, neutral_group_parameters(), true);
    const Vec3f p(1, 2, 3), n(0, 0, 1);
    double partials[kPairPartials];
    EXPECT_EQ(residual_partials(block, p, n, p, n, partials), 0.0);
    // d r / d tz of A = (n' + n_B).z = 2; of B = -2.
    EXPECT_NEAR(partials[5], 2.0, 1e-12);
    // Index 12 is 7 + 5, B's tz.
    EXPECT_NEAR(partials[12], -2.0, 1e-12);
    // The opposite normals sum to zero, so the residual vanishes whatever the gap between the
    // points.
    EXPECT_EQ(residual_value(block, p, n, p + Vec3f(0.1f, 0.2f, 0.5f), -n), 0.0f);
}
