/*
 * Registers three scans of a synthetic site and checks the residuals and their Jacobian, thread
 * independence, the pass schedule, logging and failure handling. Every test builds a ThreeScans
 * fixture, hands its groups to a PointCloudReg and calls update_free_variables before anything
 * else on it. Tests that evaluate residuals or derivatives directly must call find_overlaps first,
 * since it chooses the samples that become the rows. The fixture and the PointCloudReg share the
 * groups, so poses changed by a run are read back from the fixture.
 */
#include "base/Utils/ProgressBase.h"
#include "registration/PointCloudReg.h"
#include "support/RegistrationGroups.h"
#include "support/StreamCapture.h"
#include "support/SyntheticClouds.h"
#include "support/SyntheticScene.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

RegistrationParameters test_parameters()
{
    RegistrationParameters p(0.01);
    // First and last limits are equal, so there is nothing to shrink between passes until a test
    // lowers a last limit, as the three-pass test does.
    p.first_max_overlap_distance_proj = p.last_max_overlap_distance_proj = 0.4;
    p.first_max_overlap_distance_cp = p.last_max_overlap_distance_cp = 0.8;
    p.min_points_in_overlap = 10;
    p.radius_border_criterion = 0.1;
    p.max_allowed_plane_distance_border = 0.025;
    p.probing_cell_size = 0.3;
    return p;
}

// Scans 0 (fixed), 1 and 2 (free, perturbed), each its own group; the whole site moved by
// `site_offset` (a georeferenced project).
struct ThreeScans
{
    explicit ThreeScans(const RegistrationParameters& p = test_parameters(), bool own_frame = true,
                        const Eigen::Vector3d& site_offset = Eigen::Vector3d::Zero())
        : params(p)
    {
        const TestSite& site = coarse_test_site();
        Eigen::Matrix4d shift = Eigen::Matrix4d::Identity();
        shift.topRightCorner<3, 1>() = site_offset;
        std::vector<Eigen::Matrix4d> start{shift * site.truth[0]};
        // The offset is applied last, so the perturbation acts about the site's own origin.
        // Applied after the shift, any rotation in it would swing the scan by an amount that grows
        // with the offset, and the runs at both places would no longer start alike. The last
        // argument varies with i, which gives scans 1 and 2 different perturbations.
        for (int i = 1; i < 3; ++i)
            start.push_back(shift * perturbation(1.5, 0.08, 20 + i) * site.truth[size_t(i)]);
        groups = one_group_per_scan(site.clouds, start, own_frame);
        // EXPECT is needed here because the ASSERT macros return from the enclosing function,
        // which a constructor does not allow.
        EXPECT_TRUE(prepare_clouds(*groups, params));
    }
    std::vector<Eigen::Matrix4d> poses() const { return first_cloud_poses(*groups); }
    std::shared_ptr<RegGroupVector> groups;
    RegistrationParameters params;
};

} // namespace

TEST(ResidualDrivers, JacobianMatchesCentralDifferencesOfFunctionValues)
{
    ThreeScans s;
    PointCloudReg reg(s.params, s.groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    ASSERT_TRUE(reg.find_overlaps(false));
    Eigen::VectorXd x(12);
    // Two free scans with six unknowns each make twelve. The values are nonzero so that the
    // derivatives are checked away from the neutral parameters, where mistakes in terms that
    // vanish at zero would stay hidden.
    x << 0.002, -0.001, 0.003, 0.01, -0.02, 0.005, -0.002, 0.001, 0.001, -0.01, 0.0, 0.02;
    SparseMatrixRM J;
    reg.jacobian(x, J);
    ASSERT_EQ(J.rows(), reg.num_correspondences);
    ASSERT_EQ(J.cols(), 12);
    const Eigen::MatrixXd Jd(J);

    // Residuals are single precision and the nearest neighbour may change under a step, so most
    // rows, not all, must agree.
    const double h = 1e-4;
    for (int k = 0; k < 12; ++k) {
        Eigen::VectorXd xp = x, xm = x, fp, fm;
        xp[k] += h;
        xm[k] -= h;
        reg.function_values(xp, fp);
        reg.function_values(xm, fm);
        // Dividing by 2h = 0.0002 magnifies rounding: an error of 1e-6 in a residual becomes 0.005
        // in the slope. The absolute part of the tolerance below, 0.02, leaves room for that.
        const Eigen::VectorXd fd = (fp - fm) / (2 * h);
        int good = 0;
        for (Eigen::Index r = 0; r < fd.size(); ++r)
            good += std::abs(fd[r] - Jd(r, k)) < 0.02 + 0.02 * std::abs(Jd(r, k));
        EXPECT_GT(good, 0.95 * fd.size()) << "column " << k;
    }
    // A row of a free/fixed overlap holds six entries, of a free/free overlap twelve.
    const Eigen::VectorXi per_row = (Jd.array() != 0.0).cast<int>().rowwise().sum();
    uint32_t row = 0;
    // Rows follow the overlaps in order, one per sample, so a running row index is enough to find
    // the block of each overlap. Group 0 is the fixed one and contributes no columns.
    for (const RegOverlap& o : reg.overlaps) {
        const int expected = (o.group_a != 0 && o.group_b != 0) ? 12 : 6;
        for (size_t j = 0; j < o.samples.size(); ++j, ++row)
            EXPECT_LE(per_row[row], expected);
        // A single entry may happen to be zero, hence the upper bound per row above; here at least
        // one row of the overlap must be completely filled. After the inner loop, row stands one
        // past the block, so the block starts at row minus its size.
        EXPECT_EQ(per_row.segment(row - o.samples.size(), o.samples.size()).maxCoeff(), expected);
    }
}

TEST(ResidualDrivers, VerboseCountersReportEveryThousand)
{
    ThreeScans s;
    PointCloudReg reg(s.params, s.groups, true, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    {
        StreamCapture quiet(std::cout);
        ASSERT_TRUE(reg.find_overlaps(false));
    }
    Eigen::VectorXd f;
    StreamCapture out(std::cout);
    reg.function_values(Eigen::VectorXd::Zero(12), f);
    size_t reports = 0;
    // The ++pos steps past the start of the last hit; without it, find would return the same
    // position forever.
    for (size_t pos = 0; (pos = out.text().find("\rComputing function values: ", pos)) != std::string::npos;
         ++pos)
        ++reports;
    // Integer division: 2500 correspondences would have to give two reports, and the remaining 500
    // none.
    EXPECT_EQ(reports, reg.num_correspondences / 1000);
    EXPECT_EQ(out.text().rfind("\nComputing function values", 0), 0u);
    EXPECT_NE(out.text().find(" Energy: "), std::string::npos);
}

TEST(ResidualDrivers, SameResultsOnOneAndOnAllThreads)
{
    struct Result
    {
        std::vector<std::vector<int32_t>> samples;
        std::vector<Eigen::Triplet<double>> triplets;
        Eigen::VectorXd f;
        std::vector<Eigen::Matrix4d> poses;
    };
    auto run = [](int threads) {
        // The thread count is global to the process, so it is saved here and put back before
        // returning; otherwise later tests would inherit it.
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        ThreeScans s;
        PointCloudReg reg(s.params, s.groups, false, nullptr);
        reg.update_free_variables();
        Result r;
        reg.find_overlaps(false);
        // Samples, triplets and residuals are copied out before align, which searches the overlaps
        // again and moves the poses.
        for (const auto& o : reg.overlaps)
            r.samples.push_back(o.samples);
        SparseMatrixRM J;
        reg.jacobian(Eigen::VectorXd::Constant(12, 0.001), J);
        r.triplets = reg.triplets;
        reg.function_values(Eigen::VectorXd::Constant(12, 0.001), r.f);
        StreamCapture quiet(std::cout);
        reg.align(false, 10, false, "");
        r.poses = s.poses();
        omp_set_num_threads(before);
        return r;
    };
    const Result one = run(1), many = run(4);
    EXPECT_EQ(one.samples, many.samples);
    // Comparison is exact and in order, for triplets as for residuals and poses, so even a
    // different order of summation that changes the last bit counts as a failure.
    ASSERT_EQ(one.triplets.size(), many.triplets.size());
    for (size_t i = 0; i < one.triplets.size(); ++i) {
        ASSERT_EQ(one.triplets[i].row(), many.triplets[i].row());
        ASSERT_EQ(one.triplets[i].col(), many.triplets[i].col());
        ASSERT_EQ(one.triplets[i].value(), many.triplets[i].value());
    }
    EXPECT_EQ(one.f, many.f);
    for (size_t i = 0; i < one.poses.size(); ++i)
        EXPECT_EQ(one.poses[i], many.poses[i]) << i;
}

TEST(AlignmentDriver, PassesShrinkTheLimitsAndLogTwoLinesEach)
{
    // Uses the caption as a hook into the running alignment: each pass announces its overlap
    // search, and at that moment the limits in force are read from reg. The "Aligning" captions
    // are recorded too but add no limits, which leaves one pair per pass.
    struct LimitRecorder : ProgressBase
    {
        void setCaption(const std::string& caption, bool lock) override
        {
            captions.push_back(caption);
            if (caption.rfind("Finding overlaps", 0) == 0)
                limits.emplace_back(reg->params.first_max_overlap_distance_proj,
                                    reg->params.first_max_overlap_distance_cp);
            ProgressBase::setCaption(caption, lock);
        }
        PointCloudReg* reg = nullptr;
        std::vector<std::string> captions;
        std::vector<std::pair<double, double>> limits;
    };
    RegistrationParameters p = test_parameters();
    p.num_iterations = 3;
    p.last_max_overlap_distance_proj = 0.1;
    ThreeScans s(p, false);
    PointCloudReg reg(p, s.groups, false, nullptr);
    LimitRecorder progress;
    progress.reg = &reg;
    reg.progress = &progress;
    ASSERT_TRUE(reg.update_free_variables());
    QTemporaryDir dir;
    {
        StreamCapture quiet(std::cout);
        ASSERT_TRUE(reg.align(true, 10, false, dir.path().toStdString()));
    }
    ASSERT_EQ(progress.limits.size(), 3u);
    // Going from 0.4 to 0.1 in three passes takes two steps, each by the factor sqrt(0.1 / 0.4) =
    // 0.5. The point distance shrinks by the same factor, from 0.8 to 0.2, although its own last
    // limit is still 0.8.
    const double proj[] = {0.4, 0.2, 0.1}, cp[] = {0.8, 0.4, 0.2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(progress.limits[size_t(i)].first, proj[i], 1e-12);
        EXPECT_NEAR(progress.limits[size_t(i)].second, cp[i], 1e-12);
    }
    EXPECT_EQ(reg.params.first_max_overlap_distance_proj, 0.4); // put back after the run
    const std::vector<std::string> captions = {
        "Finding overlaps (Pass 1 of 3)", "Aligning point-clouds (Pass 1 of 3)",
        "Finding overlaps (Pass 2 of 3)", "Aligning point-clouds (Pass 2 of 3)",
        "Finding overlaps (Pass 3 of 3)", "Aligning point-clouds (Pass 3 of 3)"};
    EXPECT_EQ(progress.captions, captions);

    std::ifstream log(dir.path().toStdString() + "/cloudreg.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(lines[i].rfind("Energy not optimized: ", 0), 0u);
        EXPECT_EQ(lines[i + 1].rfind(": Energy optimized: ", 0), 0u);
    }
    // The last pass coloured the samples of the free scans by their residual.
    EXPECT_TRUE((*s.groups)[1]->clouds[0]->data->has_colors());

    for (int i = 1; i < 3; ++i) {
        double angle = 0, trans = 0;
        pose_difference(coarse_test_site().truth[size_t(i)], (*s.groups)[size_t(i)]->clouds[0]->pose, angle,
                        trans);
        EXPECT_LT(trans, 0.002);
        EXPECT_LT(angle, 0.03);
    }

    // Slots are indexed by scan id. The fourth has no scan behind it and shows that such a slot
    // stays null.
    std::vector<std::shared_ptr<CorrespondenceList>> out(4);
    ASSERT_TRUE(reg.collect_correspondences(out));
    ASSERT_NE(out[1], nullptr);
    EXPECT_EQ(out[3], nullptr); // took no part
    size_t total = 0;
    for (const auto& e : out)
        total += e ? e->size() : 0;
    EXPECT_EQ(total, reg.num_correspondences);
    for (const RegCorrespondence& c : *out[1]) {
        EXPECT_NE(c.partner_scan, 1);
        EXPECT_LT((c.point - c.partner).norm(), 0.1); // after the last pass: at most the last limit
    }
}

// The correspondences a run hands out of a site at national-grid coordinates are those of the same
// site at the origin: the same pairs, the same point-to-plane distances to the micrometre, the same
// points up to the offset. (Kept in floats they were rounded to half a metre there.)
TEST(AlignmentDriver, KeptCorrespondencesOfAGeoreferencedSiteMatchThoseAtTheOrigin)
{
    const Eigen::Vector3d geo(512345.0, 5412345.0, 312.0);
    for (const bool own_frame : {true, false}) {
        SCOPED_TRACE(own_frame ? "groups in their own frames" : "groups in the project frame");
        std::vector<std::shared_ptr<CorrespondenceList>> kept[2];
        for (int k = 0; k < 2; ++k) {
            ThreeScans s(test_parameters(), own_frame, k == 0 ? Eigen::Vector3d::Zero() : geo);
            PointCloudReg reg(s.params, s.groups, false, nullptr);
            ASSERT_TRUE(reg.update_free_variables());
            StreamCapture quiet(std::cout);
            ASSERT_TRUE(reg.align(false, 10, false, ""));
            kept[k].resize(3);
            ASSERT_TRUE(reg.collect_correspondences(kept[k]));
        }
        const Vec3d offset(geo[0], geo[1], geo[2]);
        size_t compared = 0;
        double worst_distance = 0.0, worst_position = 0.0;
        for (size_t id = 0; id < 3; ++id) {
            // A scan must have a list in both runs or in neither, so the null check on the first
            // run below covers the second as well.
            ASSERT_EQ(kept[0][id] == nullptr, kept[1][id] == nullptr) << id;
            if (!kept[0][id])
                continue;
            const CorrespondenceList &near = *kept[0][id], &far = *kept[1][id];
            ASSERT_EQ(near.size(), far.size()) << id;
            for (size_t j = 0; j < near.size(); ++j) {
                ASSERT_EQ(near[j].index, far[j].index);
                ASSERT_EQ(near[j].partner_scan, far[j].partner_scan);
                worst_distance = std::max(worst_distance, std::abs((far[j].partner - far[j].point).norm() -
                                                                   (near[j].partner - near[j].point).norm()));
                // The offset is subtracted in double precision, where neighbouring values near 5.4
                // million lie about 1e-9 apart, well below the micrometre allowed.
                worst_position = std::max({worst_position, (far[j].point - offset - near[j].point).norm(),
                                           (far[j].partner - offset - near[j].partner).norm()});
            }
            compared += near.size();
        }
        // Both maxima start at zero, so without enough compared pairs the two limits below would
        // pass on empty lists.
        EXPECT_GT(compared, 1000u);
        EXPECT_LT(worst_distance, 1e-6) << "point-to-plane distances";
        EXPECT_LT(worst_position, 1e-6) << "points and partners, less the offset";
    }
}

TEST(AlignmentDriver, FailedSolveLeavesThePosesAndReportsFailure)
{
    ThreeScans s;
    // A NaN normal in every sample of the fixed scan poisons the residuals of the overlaps towards it.
    const std::vector<Eigen::Matrix4d> before = s.poses();
    PointCloudReg reg(s.params, s.groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    // The overlaps must be found while the normals are still valid, because the search drops pairs
    // with NaN normals. For the same reason optimize_pass is called below instead of align, which
    // would search again.
    ASSERT_TRUE(reg.find_overlaps(false));
    auto& normals = (*s.groups)[0]->clouds[0]->data->normals();
    for (auto& n : normals)
        n = Vec3f(std::numeric_limits<float>::quiet_NaN());
    StreamCapture quiet(std::cout), err(std::cerr);
    EXPECT_FALSE(reg.optimize_pass(false, 10, ""));
    EXPECT_NE(err.text().find("Registration failed"), std::string::npos);
    EXPECT_EQ(s.poses(), before);
    // The group parameters must be back at neutral too; a leftover partial update would otherwise
    // feed into the next run.
    for (const auto& g : *s.groups)
        EXPECT_EQ(g->parameters(), neutral_group_parameters());
}

// Without verbose output a run, its colouring included, writes nothing; with it, the run reports
// its unknowns among its progress lines.
TEST(AlignmentDriver, OnlyAVerboseRunWritesToStandardOutput)
{
    for (const bool verbose : {false, true}) {
        ThreeScans s;
        PointCloudReg reg(s.params, s.groups, verbose, nullptr);
        ASSERT_TRUE(reg.update_free_variables());
        StreamCapture out(std::cout), err(std::cerr);
        ASSERT_TRUE(reg.align(true, 3, false, ""));
        EXPECT_EQ(err.text(), "");
        if (verbose) {
            // Twelve again stands for six unknowns for each of the two free scans.
            EXPECT_NE(out.text().find("Number of variables: 12\n"), std::string::npos);
            EXPECT_NE(out.text().find("\rComputing function values"), std::string::npos);
        } else {
            EXPECT_EQ(out.text(), "");
        }
    }
}
