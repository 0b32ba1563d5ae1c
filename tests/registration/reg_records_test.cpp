/*
 * Tests the printed parameters, the matrix of a group and the bookkeeping PointCloudReg does
 * around its solver: pivots, the layout of the unknowns, runs that find nothing and the size of
 * the correspondence output. The registration object works on the same groups the test holds, so
 * clouds and flags are set through that shared list and results are read back from it.
 * update_free_variables has to run before the start vector or an alignment is asked for. Stream
 * captures are created ahead of the call whose messages they check.
 */
#include "base/Utils/ProgressBase.h"
#include "registration/PointCloudReg.h"
#include "support/RegistrationGroups.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

using namespace Noxa;
using namespace Noxa::Test;

TEST(RegistrationParameters, PrintShowsTheDefaults)
{
    const RegistrationParameters p(0.01);
    StreamCapture out(std::cout);
    p.print();
    const std::string t = out.text();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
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
        // The tab is character 0, so the separator fills characters 81 and 82. On a line shorter
        // than 81 characters substr throws, which also fails the test.
        EXPECT_EQ(line.substr(81, 2), ": ") << line;
        ++labelled;
    }
    // Without this count, lines that lost their leading tab would be skipped above and go
    // unnoticed.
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
    // The cloud stands at x = 5 while the group turns by 90 degrees about z. In its own frame it
    // turns on the spot and stays at (5, 0, 0); in the project frame it swings round the origin to
    // (0, 5, 0).
    c->pose(0, 3) = 5.0;
    g.clouds.push_back(c);
    g.own_frame = true;
    EXPECT_TRUE(g.cloud_transform(0).col(3).isApprox(Eigen::Vector4d(5, 0, 0, 1), 1e-12));
    g.own_frame = false;
    EXPECT_TRUE(g.cloud_transform(0).col(3).isApprox(Eigen::Vector4d(0, 5, 0, 1), 1e-12));

    // Together with the rz still set from above, this gives reset a turn, a shift and a scale to
    // clear.
    g.tx = 3;
    g.scale = 2;
    g.reset();
    EXPECT_TRUE(g.matrix().isIdentity());
    EXPECT_FALSE(g.own_frame);
}

// A group acting in the project frame turns and scales about its pivot: the pivot stays where it is.
// In the cloud's own frame the pivot plays no part.
TEST(RegGroup, PivotIsTheFixedPointOfTheTurn)
{
    RegGroup g;
    g.own_frame = false;
    g.pivot = Eigen::Vector3d(1000.0, -2000.0, 5.0);
    g.rx = 0.1;
    g.ry = -0.2;
    g.rz = 0.3;
    g.scale = 1.5;
    const Eigen::Vector4d pivot(1000.0, -2000.0, 5.0, 1.0);
    // The pivot is moved to the origin, where turn and scale leave it alone, and then moved back.
    // The tolerance is relative: at a length of about 2236 it allows roughly 2e-11.
    EXPECT_TRUE((g.matrix() * pivot).isApprox(pivot, 1e-14));
    // The shift is applied after the scale, so the pivot moves by 1 and not by 1.5.
    g.tx = 1.0;
    EXPECT_TRUE((g.matrix() * pivot).isApprox(pivot + Eigen::Vector4d(1, 0, 0, 0), 1e-14));
    // The linear part is the group's own, wherever the pivot lies.
    RegGroup at_origin = g;
    at_origin.pivot.setZero();
    const Eigen::Matrix3d linear = g.matrix().topLeftCorner<3, 3>();
    // Exact equality holds the pivot to the translation column; it may not even disturb the
    // rounding of the linear part.
    EXPECT_EQ(linear, Eigen::Matrix3d(at_origin.matrix().topLeftCorner<3, 3>()));
    g.own_frame = true;
    // at_origin still acts in the project frame, so turning about the origin and ignoring the
    // pivot must come to the same matrix, tx included.
    EXPECT_EQ(g.matrix(), at_origin.matrix());
    // reset keeps the pivot; neutral parameters give the identity exactly.
    g.own_frame = false;
    g.reset();
    EXPECT_EQ(g.pivot, Eigen::Vector3d(1000.0, -2000.0, 5.0));
    EXPECT_TRUE(g.matrix().isIdentity(0.0));
}

// update_free_variables puts the pivot of every group that acts in the project frame at the middle
// of its clouds' positions, and leaves it at the origin for the others.
TEST(PointCloudReg, PivotsAtTheMiddleOfTheGroupsClouds)
{
    auto groups = empty_groups({true, false, false, false});
    // The third position lies far from the other two, which tells the mean from the middle of the
    // extent: in x the mean is 2000011 / 3, about 666670, while halfway between the extremes would
    // be about 500006.
    const Eigen::Vector3d positions[] = {{1e6, 2e6, 10.0}, {1e6 + 4.0, 2e6 - 2.0, 12.0}, {7.0, 8.0, 9.0}};
    for (int g = 0; g < 2; ++g)
        for (const Eigen::Vector3d& p : positions) {
            auto c = std::make_shared<RegCloud>(0);
            c->pose.topRightCorner<3, 1>() = p;
            (*groups)[size_t(g)]->clouds.push_back(c);
        }
    (*groups)[1]->own_frame = true;
    (*groups)[2]->own_frame = false; // no clouds
    (*groups)[2]->pivot = Eigen::Vector3d(1, 1, 1);
    (*groups)[0]->own_frame = false;
    PointCloudReg reg(RegistrationParameters(0.01), groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    const Eigen::Vector3d middle = (positions[0] + positions[1] + positions[2]) / 3.0;
    // Group 0 is fixed and gets its pivot all the same.
    EXPECT_TRUE((*groups)[0]->pivot.isApprox(middle, 1e-15));
    EXPECT_EQ((*groups)[1]->pivot, Eigen::Vector3d::Zero());
    // This group started with a pivot of (1, 1, 1) and has no clouds to average, so the old value
    // must be cleared rather than kept.
    EXPECT_EQ((*groups)[2]->pivot, Eigen::Vector3d::Zero());
}

TEST(PointCloudReg, FreeVariablesLayout)
{
    struct Case
    {
        // One flag per group, true for a group that may not move.
        std::vector<bool> fixed;
        bool scale_free_second;
        bool ok;
        int unknowns;
        // For each group its position among the free ones, or -1 if it is fixed.
        std::vector<int> slots;
    };
    // A free group brings six unknowns, or seven with a free scale, so the third case has 7 + 6 =
    // 13. The last two are refused: one has nothing to move, the other no fixed group to hold the
    // rest in place, though its 12 unknowns and slots are still filled in.
    const Case cases[] = {
        {{true, false, true}, false, true, 6, {-1, 0, -1}},
        {{true, false, false}, false, true, 12, {-1, 0, 1}},
        {{true, false, false}, true, true, 13, {-1, 0, 1}},
        {{true, true}, false, false, 0, {-1, -1}},
        {{false, false}, false, false, 12, {0, 1}},
    };
    for (const Case& c : cases) {
        auto groups = empty_groups(c.fixed);
        (*groups)[1]->scale_free = c.scale_free_second;
        PointCloudReg reg(RegistrationParameters(0.01), groups, false, nullptr);
        StreamCapture err(std::cerr);
        EXPECT_EQ(reg.update_free_variables(), c.ok);
        EXPECT_EQ(reg.num_unknowns, c.unknowns);
        EXPECT_EQ(reg.free_slot, c.slots);
        if (!c.ok)
            EXPECT_NE(err.text().find("Unable to upate moveable scans. Free variables: "), std::string::npos);
        // Only the cases with two free groups get here, as free_groups[1] needs a second entry.
        // Its start is 7 if the group before it has a free scale, otherwise 6.
        if (c.unknowns >= 12) {
            // Group 1's first unknown is 0; a free scale gives it seven unknowns.
            EXPECT_EQ(reg.free_groups[1].second, c.scale_free_second && c.fixed[0] ? 7 : 6);
            const Eigen::VectorXd x = reg.start_vector();
            EXPECT_EQ(x.size(), c.unknowns);
            // Turns and shifts start at 0 and a free scale at 1, so the sum counts the free
            // scales.
            EXPECT_EQ(x.sum(), c.scale_free_second ? 1.0 : 0.0);
            if (c.scale_free_second)
                EXPECT_EQ(x[6], 1.0);
        }
    }
}

namespace {

// Keeps each caption for the test and passes the calls on to the base class, so that current()
// goes on counting.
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
    auto groups = empty_groups({true, false});
    auto cloud = std::make_shared<RegCloud>(0);
    cloud->pose(1, 3) = 2.0;
    (*groups)[1]->clouds.push_back(cloud);
    RegistrationParameters p(0.01);
    // With no passes to run, align succeeds and leaves the pose as it was.
    p.num_iterations = 0;
    PointCloudReg reg(p, groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    EXPECT_TRUE(reg.align(false, 10, false, ""));
    EXPECT_EQ(cloud->pose(1, 3), 2.0);

    // Clouds without data find nothing: the run fails and the limits are put back.
    reg.params.num_iterations = 3;
    // 0.4 differs from the default of 0.1, so putting back the default instead of the caller's
    // value would be caught.
    reg.params.first_max_overlap_distance_proj = 0.4;
    RecordingProgress progress;
    reg.progress = &progress;
    StreamCapture out(std::cout);
    EXPECT_FALSE(reg.align(false, 10, false, ""));
    EXPECT_EQ(reg.params.first_max_overlap_distance_proj, 0.4);
    // A single caption out of three passes shows that the run stops in the first. The assertion
    // also guards the index on the next line.
    ASSERT_EQ(progress.captions.size(), 1u);
    EXPECT_EQ(progress.captions[0], "Finding overlaps (Pass 1 of 3)");
    EXPECT_EQ(progress.current(), 2u); // one step per group
}

TEST(PointCloudReg, CorrespondenceOutputMustCoverEveryScan)
{
    auto groups = empty_groups({true, false});
    PointCloudReg reg(RegistrationParameters(0.01), groups, false, nullptr);
    (*groups)[0]->clouds.push_back(std::make_shared<RegCloud>(0));
    (*groups)[1]->clouds.push_back(std::make_shared<RegCloud>(5));
    // An overlap names a cloud by its group and its place in that group, not by scan number: here
    // scan 5 against scan 0.
    RegOverlap o;
    o.group_a = 1;
    o.cloud_a = 0;
    o.group_b = 0;
    o.cloud_b = 0;
    reg.overlaps.push_back(o);
    // The output has one entry per scan number, so scan 5 needs at least six. Three are too few;
    // the seven set below are enough.
    std::vector<std::shared_ptr<CorrespondenceList>> out(3);
    StreamCapture err(std::cerr);
    EXPECT_FALSE(reg.collect_correspondences(out));
    EXPECT_NE(err.text().find("Unable to collect correspondences"), std::string::npos);
    out.resize(7);
    EXPECT_TRUE(reg.collect_correspondences(out));
    for (const auto& entry : out)
        EXPECT_EQ(entry, nullptr); // no samples: every entry stays null
}
