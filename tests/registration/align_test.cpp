#include "registration/PointCloudReg.h"
#include "support/RegistrationGroups.h"
#include "support/RegistrationPreset.h"
#include "support/StreamCapture.h"
#include "support/SyntheticClouds.h"
#include "support/SyntheticScene.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>

#include <fstream>
#include <iostream>
#include <sstream>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

const TestSite& site()
{
    return coarse_test_site();
}

void expect_recovered(const Eigen::Matrix4d& got, const Eigen::Matrix4d& truth, double max_mm, double max_deg)
{
    double angle = 0, translation = 0;
    pose_difference(truth, got, angle, translation);
    EXPECT_LT(translation * 1000.0, max_mm);
    EXPECT_LT(angle, max_deg);
    std::cerr << "  error: " << translation * 1000.0 << " mm, " << angle << " deg" << std::endl;
}

Eigen::Matrix4d translated(const Eigen::Matrix4d& pose, const Eigen::Vector3d& offset)
{
    Eigen::Matrix4d m = pose;
    m.topRightCorner<3, 1>() += offset;
    return m;
}

} // namespace

class TwoScans : public ::testing::TestWithParam<bool>
{
};

TEST_P(TwoScans, RecoversAKnownOffset)
{
    const bool own_frame = GetParam();
    const RegistrationParameters params = app_registration_parameters(0.05, 0.4, 0.3);
    const std::shared_ptr<RegGroupVector> groups = one_group_per_scan(
        site().clouds, {site().truth[0], Eigen::Matrix4d(perturbation(2.0, 0.1, 5) * site().truth[1])},
        own_frame);
    ASSERT_TRUE(prepare_clouds(*groups, params));
    PointCloudReg reg(params, groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    EXPECT_EQ(reg.num_unknowns, 6);
    QTemporaryDir dir;
    StreamCapture quiet(std::cout);
    ASSERT_TRUE(reg.align(false, 10, true, dir.path().toStdString()));
    expect_recovered((*groups)[1]->clouds[0]->pose, site().truth[1], 2.0, 0.01);
    // The fixed scan is only re-orthonormalised.
    EXPECT_TRUE((*groups)[0]->clouds[0]->pose.isApprox(site().truth[0], 1e-12));

    std::ifstream log(dir.path().toStdString() + "/cloudreg.log");
    std::string line1, line2, line3;
    ASSERT_TRUE(std::getline(log, line1) && std::getline(log, line2));
    EXPECT_FALSE(std::getline(log, line3));
    EXPECT_EQ(line1.rfind("Energy not optimized: ", 0), 0u) << line1;
    EXPECT_EQ(line2.rfind(": Energy optimized: ", 0), 0u) << line2;
    EXPECT_NE(line2.find(", correlations: " + std::to_string(reg.num_correspondences)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(OwnFrame, TwoScans, ::testing::Values(true, false));

TEST(TenScans, AllButTheFirstRecovered)
{
    const RegistrationParameters params = app_registration_parameters(0.05, 0.4, 0.3);
    // Every scanner starts turned about its own origin and moved, as an operator's rough placement
    // leaves it; both kinds of group in one run.
    std::vector<Eigen::Matrix4d> start{site().truth[0]};
    for (int i = 1; i < 10; ++i)
        start.push_back(perturbed_pose(site().truth[size_t(i)], 1.0 + 0.1 * i, 0.05, 10 + i));
    const std::shared_ptr<RegGroupVector> groups =
        one_group_per_scan(site().clouds, start, [](int i) { return i % 2 == 0; });
    ASSERT_TRUE(prepare_clouds(*groups, params));
    PointCloudReg reg(params, groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    EXPECT_EQ(reg.num_unknowns, 54);
    StreamCapture quiet(std::cout);
    ASSERT_TRUE(reg.align(false, 10, false, ""));
    // These test scans are coarse (0.5 degree rays, 5 cm cells), and the scans far from the fixed
    // one are tied to it through others.
    for (int i = 1; i < 10; ++i)
        expect_recovered((*groups)[size_t(i)]->clouds[0]->pose, site().truth[size_t(i)], 1.0, 0.01);
}

// Groups that act in the project frame: {0, 1} fixed, {2, 3, 4}, {5, 6} and {7, 8, 9} each start
// turned about their middle and moved as a whole. The same site placed 1 km, 100 km and 5000 km
// from the project origin (as national grids place sites) must come out the same: the groups'
// unknowns act about the groups themselves, not about the origin. The clouds stay in their own
// frames (floats); only the poses (doubles) carry the offset.
TEST(Groups, ResultDoesNotDependOnWhereTheProjectOriginLies)
{
    const RegistrationParameters params = app_registration_parameters(0.05, 0.4, 0.3);
    const std::vector<std::vector<int>> members = {{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9}};
    std::vector<std::shared_ptr<RegCloud>> prepared;
    for (int i = 0; i < 10; ++i)
        prepared.push_back(reg_cloud(i, *site().clouds[size_t(i)], Eigen::Matrix4d::Identity()));
    {
        StreamCapture quiet(std::cout);
        for (const auto& c : prepared)
            ASSERT_TRUE(c->prepare(params));
    }
    std::vector<Eigen::Matrix4d> start(10);
    for (size_t g = 0; g < members.size(); ++g) {
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
        for (const int i : members[g])
            centre += site().truth[size_t(i)].topRightCorner<3, 1>() / double(members[g].size());
        const Eigen::Matrix4d turn =
            g == 0 ? Eigen::Matrix4d::Identity()
                   : Eigen::Matrix4d(translated(perturbation(1.0, 0.05, 30 + g), centre) *
                                     translated(Eigen::Matrix4d::Identity(), -centre));
        for (const int i : members[g])
            start[size_t(i)] = turn * site().truth[size_t(i)];
    }

    // The registered poses with the site at `offset`, moved back by it.
    auto register_at = [&](const Eigen::Vector3d& offset) {
        auto groups = std::make_shared<RegGroupVector>();
        for (size_t g = 0; g < members.size(); ++g) {
            groups->push_back(reg_group(g == 0, false));
            for (const int i : members[g]) {
                groups->back()->clouds.push_back(std::make_shared<RegCloud>(*prepared[size_t(i)]));
                groups->back()->clouds.back()->pose = translated(start[size_t(i)], offset);
            }
        }
        PointCloudReg reg(params, groups, false, nullptr);
        EXPECT_TRUE(reg.update_free_variables());
        StreamCapture quiet(std::cout);
        EXPECT_TRUE(reg.align(false, 10, true, ""));
        std::vector<Eigen::Matrix4d> poses(10);
        for (const auto& g : *groups)
            for (const auto& c : g->clouds)
                poses[size_t(c->id)] = translated(c->pose, -offset);
        return poses;
    };

    const std::vector<Eigen::Matrix4d> at_origin = register_at(Eigen::Vector3d::Zero());
    for (int i = 2; i < 10; ++i)
        expect_recovered(at_origin[size_t(i)], site().truth[size_t(i)], 1.0, 0.01);
    for (const double distance : {1e3, 1e5, 5e6}) {
        const std::vector<Eigen::Matrix4d> far = register_at(distance * Eigen::Vector3d(0.6, 0.8, 0.0));
        for (int i = 0; i < 10; ++i) {
            double angle = 0, translation = 0;
            pose_difference(at_origin[size_t(i)], far[size_t(i)], angle, translation);
            EXPECT_LT(translation * 1000.0, 0.1) << "scan " << i << " at " << distance << " m";
            EXPECT_LT(angle, 0.001) << "scan " << i << " at " << distance << " m";
        }
    }
}
