// Normal orientation without a viewpoint: on scenes whose free side is known, every estimated normal
// must end on the side its surface can be seen from, whatever signs the normals had before.
#include "base/SplatCloud/SplatData.h"
#include "support/FreeSideScenes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// A room with furniture: boxes on the floor, a box on a box, a tall cabinet, a beam under the
// ceiling and a box hovering on a stand too thin to be scanned (its underside seen).
FreeSideScene furnished_room()
{
    using Support = FreeSideScene::Support;
    FreeSideScene s(0.05f);
    s.add_room(Vec3f(0, 0, 0), Vec3f(12, 8, 3.2f));
    s.add_box(Vec3f(1, 1, 0), Vec3f(2.2f, 1.8f, 0.9f));
    s.add_box(Vec3f(1.3f, 1.2f, 0.9f), Vec3f(1.7f, 1.5f, 1.2f));
    s.add_box(Vec3f(3, 5.5f, 0), Vec3f(4, 7.5f, 2.0f));
    s.add_box(Vec3f(8, 1, 0), Vec3f(8.8f, 1.6f, 1.2f));
    s.add_box(Vec3f(8, 5, 1.2f), Vec3f(8.6f, 5.6f, 1.6f), Support::Hovers);
    s.add_box(Vec3f(1, 3.8f, 2.6f), Vec3f(11, 4.2f, 3.2f), Support::Hangs); // a duct under the ceiling
    return s;
}

// A building surveyed from all round, with the street around it and a car. The centre of the
// cloud's box lies inside the building, and the facades and the roof outweigh the street.
FreeSideScene building_on_ground()
{
    FreeSideScene s(0.2f, 0.005f, 2);
    s.add_ground(Vec3f(-14, -10, 0), Vec3f(14, 10, 0));
    s.add_box(Vec3f(-8, -5, 0), Vec3f(8, 5, 12));
    s.add_box(Vec3f(9, 2, 0), Vec3f(13.4f, 3.8f, 1.4f));
    return s;
}

void estimate(SplatData& cloud, const FreeSideScene& scene, float radius)
{
    scene.load(cloud);
    cloud.estimate_normals(radius, 30);
}

// Turns a random half of the normals round.
void scramble(SplatData& cloud, unsigned seed)
{
    std::mt19937 rng(seed);
    for (Vec3f& n : cloud.normals())
        if (rng() & 1u)
            n = -n;
}

} // namespace

struct OrientCase
{
    const char* name;
    FreeSideScene (*scene)();
    float radius;
};

class OrientScenes : public testing::TestWithParam<OrientCase>
{
};

// Every normal on the free side, from the estimator's signs and from scrambled ones alike, with the
// same bits either way.
TEST_P(OrientScenes, EveryNormalEndsOnTheFreeSide)
{
    const FreeSideScene scene = GetParam().scene();
    SplatData cloud;
    estimate(cloud, scene, GetParam().radius);
    SplatData scrambled(cloud);
    scramble(scrambled, 3);

    cloud.orient_normals_consistently();
    EXPECT_EQ(count_wrong_side(cloud, scene), 0u) << "of " << cloud.num_points();
    scrambled.orient_normals_consistently();
    ASSERT_EQ(
        std::memcmp(cloud.normals().data(), scrambled.normals().data(), cloud.num_points() * sizeof(Vec3f)),
        0);
}

INSTANTIATE_TEST_SUITE_P(SplatDataOrientation, OrientScenes,
                         testing::Values(OrientCase{"FurnishedRoom", furnished_room, 0.2f},
                                         OrientCase{"BuildingOnGround", building_on_ground, 0.8f}),
                         [](const testing::TestParamInfo<OrientCase>& info) { return info.param.name; });

// Pieces that share no neighbourhood each take their own sign: two walls of a corridor without a
// floor (no level surface: they face the middle of the cloud), a table top above the ground, a
// lamp's underside high above it. Zero normals and non-finite points are left alone.
TEST(SplatDataOrientation, DisconnectedPiecesZeroNormalsAndNonFinitePoints)
{
    FreeSideScene scene(0.05f);
    scene.add_face(Vec3f(-1.5f, 0, 0), Vec3f(0, 20, 0), Vec3f(0, 0, 3), Vec3f(1, 0, 0));
    scene.add_face(Vec3f(1.5f, 0, 0), Vec3f(0, 20, 0), Vec3f(0, 0, 3), Vec3f(-1, 0, 0));
    scene.add_ground(Vec3f(-10, 30, 0), Vec3f(10, 40, 0));
    scene.add_face(Vec3f(-3, 32, 0.8f), Vec3f(2, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1));
    scene.add_face(Vec3f(3, 36, 2.7f), Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, -1));
    SplatData cloud;
    estimate(cloud, scene, 0.2f);
    scramble(cloud, 5);
    const size_t n = cloud.num_points();
    // a few normals that could not be estimated, and points without a position
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i < n; i += 997)
        cloud.set_normal(i, Vec3f(0, 0, 0));
    cloud.resize(n + 2);
    cloud.set_point(n, Vec3f(nan, 0, 0));
    cloud.set_normal(n, Vec3f(0, 0, -1));
    cloud.set_point(n + 1, Vec3f(0, std::numeric_limits<float>::infinity(), 0));
    cloud.set_normal(n + 1, Vec3f(1, 0, 0));

    cloud.orient_normals_consistently();
    EXPECT_EQ(count_wrong_side(cloud, scene), 0u);
    for (size_t i = 0; i < n; i += 997)
        EXPECT_EQ(cloud.normal(i), Vec3f(0, 0, 0)) << i;
    EXPECT_EQ(cloud.normal(n), Vec3f(0, 0, -1));
    EXPECT_EQ(cloud.normal(n + 1), Vec3f(1, 0, 0));
}

TEST(SplatDataOrientation, SameBitsOnOneAndOnAllThreads)
{
    const FreeSideScene scene = furnished_room();
    SplatData one, all;
    estimate(one, scene, 0.2f);
    scramble(one, 7);
    all = one;
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    one.orient_normals_consistently();
    omp_set_num_threads(std::max(4, omp_get_num_procs()));
    all.orient_normals_consistently();
    omp_set_num_threads(saved);
    ASSERT_EQ(std::memcmp(one.normals().data(), all.normals().data(), one.num_points() * sizeof(Vec3f)), 0);
}

TEST(SplatDataOrientation, CloudsWithNothingToOrient)
{
    SplatData empty;
    empty.add_normals();
    empty.orient_normals_consistently();
    EXPECT_EQ(empty.num_points(), 0u);

    SplatData without_normals;
    without_normals.resize(3);
    without_normals.orient_normals_consistently();
    EXPECT_FALSE(without_normals.has_normals());

    // one point, and two that are each other's only neighbour
    SplatData few;
    few.resize(3);
    few.add_normals();
    few.set_point(1, Vec3f(1, 0, 0));
    few.set_point(2, Vec3f(1.1f, 0, 0));
    for (size_t i = 0; i < 3; ++i)
        few.set_normal(i, Vec3f(0, 0, -1));
    few.set_normal(2, Vec3f(0, 0, 1));
    few.orient_normals_consistently();
    // level points with nothing below them face up
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(few.normal(i), Vec3f(0, 0, 1)) << i;
}
