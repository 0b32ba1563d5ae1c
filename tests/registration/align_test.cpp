#include "registration/PointCloudReg.h"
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

std::shared_ptr<RegCloud> make_reg_cloud(int id, const Eigen::Matrix4d& pose)
{
    auto c = std::make_shared<RegCloud>(id);
    c->data = std::make_shared<SplatData>(*site().clouds[size_t(id)]);
    c->pose = pose;
    return c;
}

void expect_recovered(const Eigen::Matrix4d& got, const Eigen::Matrix4d& truth, double max_mm, double max_deg)
{
    double angle = 0, translation = 0;
    pose_difference(truth, got, angle, translation);
    EXPECT_LT(translation * 1000.0, max_mm);
    EXPECT_LT(angle, max_deg);
    std::cerr << "  error: " << translation * 1000.0 << " mm, " << angle << " deg" << std::endl;
}

} // namespace

class TwoScans : public ::testing::TestWithParam<bool>
{
};

TEST_P(TwoScans, RecoversAKnownOffset)
{
    const bool own_frame = GetParam();
    const RegistrationParameters params = app_registration_parameters(0.05, 0.4, 0.3);
    auto groups = std::make_shared<RegGroupVector>();
    for (int i = 0; i < 2; ++i) {
        auto g = std::make_shared<RegGroup>();
        g->own_frame = own_frame;
        g->fixed = i == 0;
        const Eigen::Matrix4d pose =
            i == 0 ? site().truth[0] : Eigen::Matrix4d(perturbation(2.0, 0.1, 5) * site().truth[1]);
        g->clouds.push_back(make_reg_cloud(i, pose));
        g->clouds.back()->prepare(params);
        groups->push_back(g);
    }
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
    auto groups = std::make_shared<RegGroupVector>();
    for (int i = 0; i < 10; ++i) {
        auto g = std::make_shared<RegGroup>();
        g->fixed = i == 0;
        g->own_frame = i % 2 == 0; // both kinds of group in one run
        const Eigen::Matrix4d pose =
            i == 0 ? site().truth[0]
                   : Eigen::Matrix4d(perturbation(1.0 + 0.1 * i, 0.05, 10 + i) * site().truth[size_t(i)]);
        g->clouds.push_back(make_reg_cloud(i, pose));
        g->clouds.back()->prepare(params);
        groups->push_back(g);
    }
    PointCloudReg reg(params, groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    EXPECT_EQ(reg.num_unknowns, 54);
    StreamCapture quiet(std::cout);
    ASSERT_TRUE(reg.align(false, 10, false, ""));
    // These test scans are coarse (0.5 degree rays, 5 cm cells), and the scans far from the fixed
    // one are tied to it through others: allow 0.03 degrees here (the benchmark's dense scans
    // measure the real accuracy).
    for (int i = 1; i < 10; ++i)
        expect_recovered((*groups)[size_t(i)]->clouds[0]->pose, site().truth[size_t(i)], 2.0, 0.03);
}
