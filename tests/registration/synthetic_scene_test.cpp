#include "support/SyntheticScene.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Noxa;
using namespace Noxa::Test;

TEST(SyntheticScene, ScanIsDeterministicAndLiesOnTheScene)
{
    const SyntheticScene room = SyntheticScene::room();
    const Eigen::Matrix4d pose = SyntheticScene::standard_poses()[1];
    ScanOptions opt;
    opt.angular_step_deg = 2.0;
    const SyntheticScan a = room.scan(pose, opt);
    const SyntheticScan b = room.scan(pose, opt);
    ASSERT_EQ(a.points.size(), b.points.size());
    EXPECT_TRUE(a.points == b.points);
    // The room is closed: every ray hits something.
    EXPECT_EQ(a.num_rows, 61);
    EXPECT_EQ(a.num_columns, 180);
    EXPECT_EQ(a.points.size(), size_t(a.num_rows) * a.num_columns);

    const Eigen::Vector3d origin = pose.topRightCorner<3, 1>();
    double sum_sq = 0.0;
    for (size_t i = 0; i < a.points.size(); ++i) {
        const Vec3f& p = a.points[i];
        const double theta = (opt.min_polar_deg + a.rows[i] * opt.angular_step_deg) * M_PI / 180.0;
        const double phi = a.columns[i] * opt.angular_step_deg * M_PI / 180.0;
        const Eigen::Vector3d ds(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                 std::cos(theta));
        const Eigen::Vector3d ps(p[0], p[1], p[2]);
        ASSERT_LT((ps.normalized() - ds).norm(), 1e-6) << i;
        const Eigen::Vector3d world = (pose * ps.homogeneous()).head<3>();
        const double truth = room.cast(origin, pose.topLeftCorner<3, 3>() * ds);
        const double e = (world - origin).norm() - truth;
        sum_sq += e * e;
        ASSERT_LT(std::abs(e), 0.02) << i;
        const Vec3f& n = a.normals[i];
        ASSERT_NEAR(n.norm(), 1.0f, 1e-5f) << i;
        ASSERT_LT(dot(n, p), 0.0f) << i; // faces the scanner
        ASSERT_GE(world.z(), -0.02);
        ASSERT_LE(world.z(), 3.22);
    }
    EXPECT_NEAR(std::sqrt(sum_sq / a.points.size()), opt.range_noise, 0.0003);

    opt.seed = 2;
    EXPECT_FALSE(room.scan(pose, opt).points == a.points);
}

TEST(SyntheticScene, PerturbationHasTheRequestedSize)
{
    for (uint64_t seed = 1; seed < 5; ++seed) {
        const Eigen::Matrix4d m = perturbation(2.0, 0.1, seed);
        double angle = 0, trans = 0;
        pose_difference(Eigen::Matrix4d::Identity(), m, angle, trans);
        EXPECT_NEAR(angle, 2.0, 1e-9);
        EXPECT_NEAR(trans, 0.1, 1e-12);
    }
    EXPECT_FALSE(perturbation(1, 1, 1).isApprox(perturbation(1, 1, 2)));
    double angle = 1, trans = 1;
    const Eigen::Matrix4d p = SyntheticScene::standard_poses()[3];
    pose_difference(p, p, angle, trans);
    EXPECT_NEAR(angle, 0.0, 1e-9);
    EXPECT_NEAR(trans, 0.0, 1e-12);
}

// A perturbed scanner start must be off by the requested amounts for every pose, wherever it stands in
// the site. Turning about the site origin instead (perturbation * pose) moves a scanner several
// metres out by far more than the requested translation: the ten-scan benchmark once started its scans
// up to 0.44 m off for a requested 0.1 m, beyond the search distance of the application's preset.
TEST(SyntheticScene, PerturbedPoseTurnsAboutTheScannerItself)
{
    const std::vector<Eigen::Matrix4d> poses = SyntheticScene::standard_poses();
    double worst_site_turn = 0.0;
    for (size_t i = 0; i < poses.size(); ++i) {
        const uint64_t seed = 7 + i;
        const Eigen::Matrix4d moved = perturbed_pose(poses[i], 2.0, 0.1, seed);
        double angle = 0, trans = 0;
        pose_difference(poses[i], moved, angle, trans);
        EXPECT_NEAR(angle, 2.0, 1e-9) << i;
        EXPECT_NEAR(trans, 0.1, 1e-12) << i;
        // The scanner's position in the site moves by the same length.
        EXPECT_NEAR((moved.topRightCorner<3, 1>() - poses[i].topRightCorner<3, 1>()).norm(), 0.1, 1e-12) << i;

        const Eigen::Matrix4d about_site = perturbation(2.0, 0.1, seed) * poses[i];
        pose_difference(poses[i], about_site, angle, trans);
        EXPECT_NEAR(angle, 2.0, 1e-9) << i;
        worst_site_turn = std::max(worst_site_turn, trans);
    }
    EXPECT_GT(worst_site_turn, 0.3);
}
