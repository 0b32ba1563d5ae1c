#include "base/SplatCloud/PointFilter.h"
#include "registration/PointCloudReg.h"
#include "support/RegistrationGroups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// A square patch of the plane z = 0 with normals +z, centred on the origin.
std::shared_ptr<SplatData> plane_patch(int n, float spacing, int skip_x_below = -1000000)
{
    auto cloud = std::make_shared<SplatData>();
    cloud->add_normals();
    cloud->add_status_bits();
    std::vector<Vec3f> pts;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j)
            if (i >= skip_x_below)
                pts.emplace_back(i * spacing, j * spacing, 0.0f);
    cloud->resize(pts.size());
    for (size_t k = 0; k < pts.size(); ++k) {
        cloud->set_point(k, pts[k]);
        cloud->set_normal(k, Vec3f(0, 0, 1));
    }
    return cloud;
}

// One source point per entry, all with the given normal.
std::shared_ptr<SplatData> points_cloud(const std::vector<Vec3f>& pts, const Vec3f& normal)
{
    auto cloud = std::make_shared<SplatData>();
    cloud->add_normals();
    cloud->add_status_bits();
    cloud->resize(pts.size());
    for (size_t k = 0; k < pts.size(); ++k) {
        cloud->set_point(k, pts[k]);
        cloud->set_normal(k, normal);
    }
    return cloud;
}

RegistrationParameters loose_parameters()
{
    RegistrationParameters p(0.01);
    p.enable_border_criterion = false;
    p.min_points_in_overlap = 1;
    p.first_max_overlap_distance_proj = 1.0;
    p.first_max_overlap_distance_cp = 1.0;
    return p;
}

// Group 0 (fixed) holds the plane, group 1 (free) the source points; every point is a sample.
struct PairFixture
{
    PairFixture(std::shared_ptr<SplatData> source, const RegistrationParameters& p) : params(p)
    {
        plane = std::make_shared<RegCloud>(0);
        plane->data = plane_patch(10, 0.01f);
        src = std::make_shared<RegCloud>(1);
        src->data = source;
        for (auto* c : {&plane, &src}) {
            (*c)->build_proximity_grid(2.0); // the limits under test vary; the grid stays coarse
            (*c)->data->build_kdtree(10);
            (*c)->probing_samples.clear();
            for (int i = 0; i < int((*c)->data->num_points()); ++i)
                (*c)->probing_samples.push_back(i);
        }
        groups = std::make_shared<RegGroupVector>(
            RegGroupVector{reg_group(true, true, {plane}), reg_group(false, true, {src})});
    }
    std::vector<int32_t> samples()
    {
        PointCloudReg reg(params, groups, false, nullptr);
        reg.update_free_variables();
        RegOverlap o;
        o.group_a = 1;
        o.cloud_a = 0;
        o.group_b = 0;
        o.cloud_b = 0;
        reg.find_correspondences(o);
        return o.samples;
    }
    std::shared_ptr<RegGroupVector> groups;
    RegistrationParameters params;
    std::shared_ptr<RegCloud> plane, src;
};

} // namespace

TEST(CorrespondenceSearch, DistanceLimitsDropAtEquality)
{
    // Exactly above plane points: projected and point distance both 0.25 (exact in float).
    auto source = points_cloud({{0.0f, 0.0f, 0.25f}}, Vec3f(0, 0, 1));
    struct Case
    {
        double proj, cp;
        bool kept;
    };
    const Case cases[] = {{0.25, 1.0, false},
                          {std::nextafter(0.25, 1.0), 1.0, true},
                          {1.0, 0.25, false},
                          {1.0, std::nextafter(0.25, 1.0), true}};
    for (const Case& c : cases) {
        RegistrationParameters p = loose_parameters();
        p.first_max_overlap_distance_proj = c.proj;
        p.first_max_overlap_distance_cp = c.cp;
        PairFixture f(source, p);
        EXPECT_EQ(f.samples().size(), c.kept ? 1u : 0u) << c.proj << " " << c.cp;
    }
}

TEST(CorrespondenceSearch, NormalAngleLimitIsInclusiveAndNaNIsOpposite)
{
    const float a = 0.6f;
    const Vec3f tilted(std::sin(a), 0.0f, std::cos(a));
    auto source = points_cloud({{0.0f, 0.0f, 0.01f}}, tilted);
    float c = dot(tilted, Vec3f(0, 0, 1));
    const double angle = double(std::acos(c)) * 180.0 / M_PI;
    for (const auto& [limit, kept] :
         {std::pair<double, bool>{angle, true}, {std::nextafter(angle, 0.0), false}}) {
        RegistrationParameters p = loose_parameters();
        p.max_angle_normals = limit;
        PairFixture f(source, p);
        EXPECT_EQ(f.samples().size(), kept ? 1u : 0u) << limit;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RegistrationParameters p = loose_parameters();
    // NaN counts as opposite normals; acos(-1) in single precision lies just above 180 degrees, so
    // even the widest limit drops it, as it drops truly opposite normals.
    p.max_angle_normals = 180.0;
    PairFixture wide(points_cloud({{0.0f, 0.0f, 0.01f}}, Vec3f(nan, nan, nan)), p);
    EXPECT_TRUE(wide.samples().empty());
    PairFixture opposite(points_cloud({{0.0f, 0.0f, 0.01f}}, Vec3f(0, 0, -1)), p);
    EXPECT_TRUE(opposite.samples().empty());
    p.max_angle_normals = 179.0;
    PairFixture narrow(points_cloud({{0.0f, 0.0f, 0.01f}}, Vec3f(nan, nan, nan)), p);
    EXPECT_TRUE(narrow.samples().empty());
}

TEST(CorrespondenceSearch, RemovedPointsAndProximityGrid)
{
    // The sample sits nearest to plane point (0, 0), with (0.01, 0) almost as near.
    PairFixture f(points_cloud({{0.004f, 0.0f, 0.02f}, {5.0f, 5.0f, 0.0f}}, Vec3f(0, 0, 1)),
                  loose_parameters());
    // The far sample has no occupied proximity cell (cell 2 m) near it.
    EXPECT_EQ(f.samples(), std::vector<int32_t>{0});
    uint64_t nearest = 0;
    ASSERT_TRUE(f.plane->nearest(Vec3f(0.004f, 0.0f, 0.02f), nearest));
    f.plane->data->set_status_bit(nearest, SplatData::kStatusRemoved, true);
    EXPECT_TRUE(f.samples().empty()); // no second neighbour is tried
    f.plane->data->set_status_bit(nearest, SplatData::kStatusRemoved, false);
    f.src->data->set_status_bit(0, SplatData::kStatusRemoved, true);
    EXPECT_TRUE(f.samples().empty());
}

TEST(CorrespondenceSearch, MinimumCountAndWhichPairsAreSearched)
{
    std::vector<Vec3f> pts;
    for (int i = 0; i < 5; ++i)
        pts.emplace_back(0.01f * i, 0.0f, 0.02f);
    for (const auto& [minimum, overlaps] : {std::pair<uint32_t, size_t>{5, 1}, {6, 0}}) {
        RegistrationParameters p = loose_parameters();
        p.min_points_in_overlap = minimum;
        PairFixture f(points_cloud(pts, Vec3f(0, 0, 1)), p);
        PointCloudReg reg(p, f.groups, false, nullptr);
        ASSERT_TRUE(reg.update_free_variables());
        // free_first_only: only (free 1 -> fixed 0); otherwise also (0 -> 1), where the plane's
        // points find partners among the five source points.
        EXPECT_EQ(reg.find_overlaps(true), overlaps > 0) << minimum;
        EXPECT_EQ(reg.overlaps.size(), overlaps);
        if (overlaps) {
            EXPECT_EQ(reg.overlaps[0].group_a, 1);
            EXPECT_EQ(reg.num_correspondences, 5u);
        }
        reg.find_overlaps(false);
        for (const RegOverlap& o : reg.overlaps)
            EXPECT_NE(o.group_a, o.group_b);
        // The fixed plane's samples find the source points: the pair (0 -> 1) is searched now.
        ASSERT_EQ(reg.overlaps.size(), overlaps + 1);
        EXPECT_EQ(reg.overlaps.front().group_a, 0); // ordered by source group
        EXPECT_EQ(reg.overlaps.back().group_a, overlaps ? 1 : 0);

        // Both groups fixed: nothing is searched.
        (*f.groups)[1]->fixed = true;
        EXPECT_FALSE(reg.find_overlaps(false));
        EXPECT_TRUE(reg.overlaps.empty());
    }
}

TEST(CorrespondenceSearch, CloudsOfOneGroupAreNeverMatched)
{
    PairFixture f(points_cloud({{0.0f, 0.0f, 0.02f}}, Vec3f(0, 0, 1)), loose_parameters());
    // Move the plane into the source's group, next to a fixed empty group.
    (*f.groups)[1]->clouds.push_back(f.plane);
    (*f.groups)[0]->clouds.clear();
    PointCloudReg reg(f.params, f.groups, false, nullptr);
    ASSERT_TRUE(reg.update_free_variables());
    EXPECT_FALSE(reg.find_overlaps(false));
}

TEST(BorderTest, PlaneInteriorEdgeAndLonePoint)
{
    auto full = plane_patch(20, 0.01f);
    full->build_kdtree(10);
    const PointFilter full_filter(*full, false);
    const uint64_t centre = full->num_points() / 2;
    ASSERT_EQ(full->point(centre), Vec3f(0, 0, 0));
    EXPECT_FALSE(full_filter.is_border_point(centre, 0.05f, 0.005));

    // Half-plane x >= 0: the point at x = 0 lies on its straight edge.
    auto half = plane_patch(20, 0.01f, 0);
    half->build_kdtree(10);
    const PointFilter half_filter(*half, false);
    EXPECT_TRUE(half_filter.is_border_position(Vec3f(0, 0, 0), 0.05f, 0.005));
    EXPECT_FALSE(half_filter.is_border_position(Vec3f(0.1f, 0, 0), 0.05f, 0.005));

    // Only itself within the radius: a box of size zero, a border point.
    EXPECT_TRUE(full_filter.is_border_point(centre, 0.005f, 0.005));

    // Neighbours exactly at the plane distance still count; beyond it they do not.
    auto stepped = points_cloud(
        {{0, 0, 0}, {-0.01f, 0, 0.25f}, {0.01f, 0, 0.25f}, {0, -0.01f, 0.25f}, {0, 0.01f, 0.25f}},
        Vec3f(0, 0, 1));
    stepped->build_kdtree(10);
    const PointFilter stepped_filter(*stepped, false);
    EXPECT_FALSE(stepped_filter.is_border_point(0, 1.0f, 0.25));
    EXPECT_TRUE(stepped_filter.is_border_point(0, 1.0f, 0.2499));

    // A normal along z: the x/y tie picks y, so the frame is u = (0, 1, 0), v = (1, 0, 0); a point
    // with neighbours only along +x and -x is centred in both plane directions.
    auto line = points_cloud({{0, 0, 0}, {-0.01f, 0, 0}, {0.01f, 0, 0}}, Vec3f(0, 0, 1));
    line->build_kdtree(10);
    EXPECT_FALSE(PointFilter(*line, false).is_border_point(0, 0.05f, 0.01));

    // An empty cloud is all border.
    SplatData empty;
    empty.add_normals();
    EXPECT_TRUE(PointFilter(empty, false).is_border_position(Vec3f(0, 0, 0), 0.1f, 0.1));
}
