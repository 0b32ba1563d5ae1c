#include "base/Utils/ProgressBase.h"
#include "registration/PointCloudReg.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

std::shared_ptr<RegGroupVector> make_groups(std::initializer_list<bool> fixed)
{
    auto groups = std::make_shared<RegGroupVector>();
    for (bool f : fixed) {
        auto g = std::make_shared<RegGroup>();
        g->fixed = f;
        groups->push_back(g);
    }
    return groups;
}

} // namespace

TEST(RegistrationParameters, PrintShowsTheDefaults)
{
    const RegistrationParameters p(0.01);
    StreamCapture out(std::cout);
    p.print();
    const std::string t = out.text();
    EXPECT_EQ(t.rfind("\nParameter used during registration\n----------------------------------\n", 0), 0u);
    const char* expected[] = {
        "first iteration                      : 0.1 <first_max_overlap_distance_proj>\n",
        "distance at first iteration                      : 0.1 <first_max_overlap_distance_cp>\n",
        ": 10 <num_neighbors_dist_proj>\n",
        ": 15 <min_points_in_overlap>\n",
        "at a border: 0.02 <max_allowed_plane_distance_border>\n",
        ": 1 <enable_border_criterion>\n",
        ": 0.06 <radius_border_criterion>\n",
        ": 45 <max_angle_normals>\n",
        "interval               : 1 <num_iterations>\n",
        "proximity check                                              : 0.2\n",
    };
    for (const char* e : expected)
        EXPECT_NE(t.find(e), std::string::npos) << e << "\n" << t;
    // Every label is 83 characters: tab, padded text, ": ".
    std::istringstream lines(t);
    std::string line;
    int labelled = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '\t')
            continue;
        EXPECT_EQ(line.substr(81, 2), ": ") << line;
        ++labelled;
    }
    EXPECT_EQ(labelled, 12);
    // The last-pass lines come cp first, then proj.
    EXPECT_LT(t.find("<last_max_overlap_distance_cp>"), t.find("<last_max_overlap_distance_proj>"));
    EXPECT_DOUBLE_EQ(p.probing_cell_size, 0.2);
}

TEST(RegGroup, MatrixAndCloudTransform)
{
    RegGroup g;
    EXPECT_TRUE(g.matrix().isIdentity());
    g.rz = M_PI / 2;
    EXPECT_TRUE((g.matrix() * Eigen::Vector4d(1, 0, 0, 1)).isApprox(Eigen::Vector4d(0, 1, 0, 1), 1e-12));

    auto c = std::make_shared<RegCloud>(0);
    c->pose(0, 3) = 5.0;
    g.clouds.push_back(c);
    g.own_frame = true;
    EXPECT_TRUE(g.cloud_transform(0).col(3).isApprox(Eigen::Vector4d(5, 0, 0, 1), 1e-12));
    g.own_frame = false;
    EXPECT_TRUE(g.cloud_transform(0).col(3).isApprox(Eigen::Vector4d(0, 5, 0, 1), 1e-12));

    g.tx = 3;
    g.scale = 2;
    g.reset();
    EXPECT_TRUE(g.matrix().isIdentity());
    EXPECT_FALSE(g.own_frame);
}

TEST(PointCloudReg, FreeVariablesLayout)
{
    struct Case
    {
        std::vector<bool> fixed;
        bool scale_free_second;
        bool ok;
        int unknowns;
        std::vector<int> slots;
    };
    const Case cases[] = {
        {{true, false, true}, false, true, 6, {-1, 0, -1}},
        {{true, false, false}, false, true, 12, {-1, 0, 1}},
        {{true, false, false}, true, true, 13, {-1, 0, 1}},
        {{true, true}, false, false, 0, {-1, -1}},
        {{false, false}, false, false, 12, {0, 1}},
    };
    for (const Case& c : cases) {
        auto groups = std::make_shared<RegGroupVector>();
        for (size_t i = 0; i < c.fixed.size(); ++i) {
            groups->push_back(std::make_shared<RegGroup>());
            groups->back()->fixed = c.fixed[i];
            groups->back()->scale_free = i == 1 && c.scale_free_second;
        }
        PointCloudReg reg(RegistrationParameters(0.01), groups, false, nullptr);
        StreamCapture err(std::cerr);
        EXPECT_EQ(reg.update_free_variables(), c.ok);
        EXPECT_EQ(reg.num_unknowns, c.unknowns);
        EXPECT_EQ(reg.free_slot, c.slots);
        if (!c.ok)
            EXPECT_NE(err.text().find("Unable to upate moveable scans. Free variables: "), std::string::npos);
        if (c.unknowns >= 12) {
            // Group 1's first unknown is 0; a free scale gives it seven unknowns.
            EXPECT_EQ(reg.free_groups[1].second, c.scale_free_second && c.fixed[0] ? 7 : 6);
            const Eigen::VectorXd x = reg.start_vector();
            EXPECT_EQ(x.size(), c.unknowns);
            EXPECT_EQ(x.sum(), c.scale_free_second ? 1.0 : 0.0);
            if (c.scale_free_second)
                EXPECT_EQ(x[6], 1.0);
        }
    }
}

namespace {

class RecordingProgress : public ProgressBase
{
public:
    void setCaption(const std::string& caption, bool lock) override
    {
        captions.push_back(caption);
        ProgressBase::setCaption(caption, lock);
    }
    bool update(uint64_t i) override { return ProgressBase::update(i); }
    std::vector<std::string> captions;
};

} // namespace

TEST(PointCloudReg, NoPassesAndNoCorrespondences)
{
    auto groups = make_groups({true, false});
    auto cloud = std::make_shared<RegCloud>(0);
    cloud->pose(1, 3) = 2.0;
    (*groups)[1]->clouds.push_back(cloud);
    RegistrationParameters p(0.01);
    p.num_iterations = 0;
    PointCloudReg reg(p, groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    EXPECT_TRUE(reg.align(false, 10, false, ""));
    EXPECT_EQ(cloud->pose(1, 3), 2.0);

    // Clouds without data find nothing: the run fails and the limits are put back.
    reg.params.num_iterations = 3;
    reg.params.first_max_overlap_distance_proj = 0.4;
    RecordingProgress progress;
    reg.progress = &progress;
    StreamCapture out(std::cout);
    EXPECT_FALSE(reg.align(false, 10, false, ""));
    EXPECT_EQ(reg.params.first_max_overlap_distance_proj, 0.4);
    ASSERT_EQ(progress.captions.size(), 1u);
    EXPECT_EQ(progress.captions[0], "Finding overlaps (Pass 1 of 3)");
    EXPECT_EQ(progress.current(), 2u); // one step per group
}

TEST(PointCloudReg, CorrespondenceOutputMustCoverEveryScan)
{
    auto groups = make_groups({true, false});
    PointCloudReg reg(RegistrationParameters(0.01), groups, false, nullptr);
    (*groups)[0]->clouds.push_back(std::make_shared<RegCloud>(0));
    (*groups)[1]->clouds.push_back(std::make_shared<RegCloud>(5));
    RegOverlap o;
    o.group_a = 1;
    o.cloud_a = 0;
    o.group_b = 0;
    o.cloud_b = 0;
    reg.overlaps.push_back(o);
    std::vector<std::shared_ptr<CorrespondenceList>> out(3);
    StreamCapture err(std::cerr);
    EXPECT_FALSE(reg.collect_correspondences(out));
    EXPECT_NE(err.text().find("Unable to collect correspondences"), std::string::npos);
    out.resize(7);
    EXPECT_TRUE(reg.collect_correspondences(out));
    for (const auto& entry : out)
        EXPECT_EQ(entry, nullptr); // no samples: every entry stays null
}
