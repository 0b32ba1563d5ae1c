/*
 * Checks how a point cloud keeps its search tree, its normals and its properties in step while
 * points are added, removed, moved or copied. Most tests fill a cloud, build the tree or estimate
 * normals, change something, then ask whether the tree is still offered and whether its answers
 * fit the new points. The normals tests sample surfaces whose true normal is known and compare by
 * angle, by bits or by plane. Estimation leaves the sign of a normal open, so orientation towards
 * a scanner position follows as a separate step.
 */
#include "base/SplatCloud/PointFilter.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataKDTree.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace Noxa;

namespace {

// The same seed gives the same cloud on every run of one build. The order in which the three
// coordinates are drawn is left to the compiler, so tests must not expect particular coordinates.
void make_random(SplatData& cloud, size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    cloud.resize(n);
    for (size_t i = 0; i < n; ++i)
        cloud.set_point(i, Vec3f(u(rng), u(rng), u(rng)));
}

// The cosine is clamped because rounding can push it just past 1, where acos returns NaN. A zero
// vector makes c NaN, which std::min(1.0, c) turns into 1.0, so the angle comes out as 0. Callers
// therefore have to check the length of a normal separately.
double angle_deg(const Vec3f& a, const Vec3f& b)
{
    const double c = double(a | b) / (double(a.norm()) * double(b.norm()));
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / M_PI;
}

} // namespace

TEST(SplatData, NewCloudHasNoStructures)
{
    SplatData cloud;
    EXPECT_EQ(cloud.structure_flags(), 0u);
    EXPECT_FALSE(cloud.has_kdtree());
    EXPECT_EQ(cloud.kdtree(), nullptr);
    EXPECT_FALSE(cloud.space_partition());
}

TEST(SplatData, ChangesOfThePointsDropTheTree)
{
    // Identity with 1, 2, 3 in entries 12 to 14: a translation when the matrix is read column by
    // column.
    const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    struct Case
    {
        const char* name;
        std::function<void(SplatData&)> change;
        // Whether the tree has to survive the change; has_kdtree() and kdtree() must both agree
        // with it.
        bool keeps;
    } cases[] = {
        {"reserve", [](SplatData& c) { c.reserve(500); }, true},
        {"add property", [](SplatData& c) { c.add_colors(); }, true},
        {"resize", [](SplatData& c) { c.resize(50); }, false},
        {"clear", [](SplatData& c) { c.clear(); }, false},
        {"permute",
         [](SplatData& c) {
             // Reverses the cloud: with 100 points, order[0] is 99 and order[99] is 0.
             std::vector<size_t> order(c.num_points());
             for (size_t i = 0; i < order.size(); ++i)
                 order[i] = order.size() - 1 - i;
             c.permute(order);
         },
         false},
        {"remove_by_mask",
         [](SplatData& c) { c.remove_by_mask(std::vector<unsigned char>(c.num_points(), 1)); }, false},
        {"remove_removed",
         [](SplatData& c) {
             // No point is marked as removed here, and the tree is expected to go all the same.
             c.add_status_bits();
             c.remove_removed();
         },
         false},
        {"scale", [](SplatData& c) { c.scale(2.f); }, false},
        {"rotate", [](SplatData& c) { c.rotate(30.f, Vec3f(0, 0, 1)); }, false},
        {"transform", [&](SplatData& c) { c.transform(shift); }, false},
        {"swap_points", [](SplatData& c) { c.swap_points(0, 1); }, false},
        // The tree refers to these arrays: removing them must not leave it queryable.
        {"remove Points",
         [](SplatData& c) {
             PropertyHandle h = c.points_handle();
             c.remove_property(h);
         },
         false},
        {"remove Normals",
         [](SplatData& c) {
             PropertyHandle h = c.normals_handle();
             c.remove_property(h);
         },
         false},
        {"reset", [](SplatData& c) { c.reset(); }, false},
    };
    for (const Case& c : cases) {
        SplatData cloud;
        make_random(cloud, 100, 1);
        // Added before the tree is built, so that the "remove Normals" case has an array to
        // remove.
        cloud.add_normals();
        cloud.build_kdtree(10);
        ASSERT_TRUE(cloud.has_kdtree()) << c.name;
        EXPECT_EQ(cloud.structure_flags(), uint32_t(SplatData::kKdTreeValid));
        c.change(cloud);
        EXPECT_EQ(cloud.has_kdtree(), c.keeps) << c.name;
        EXPECT_EQ(cloud.kdtree() != nullptr, c.keeps) << c.name;
        // A tree that is kept must also still answer: 3 neighbours wanted from 100 points, 3
        // found.
        if (c.keeps) {
            std::vector<uint64_t> found;
            EXPECT_EQ(cloud.kdtree()->knn_search(0, 0, 0, found, 3), 3u);
        }
    }
}

TEST(SplatData, TreeRebuildsAfterSwap)
{
    SplatData cloud;
    make_random(cloud, 50, 2);
    cloud.build_kdtree(10);
    // Taken before the swap, which moves this position to index 0. A search at p1 after the
    // rebuild must therefore return 0; a tree still holding the old order would return 1.
    const Vec3f p1 = cloud.point(1);
    cloud.swap_points(0, 1);
    EXPECT_FALSE(cloud.has_kdtree());
    cloud.build_kdtree(10);
    ASSERT_TRUE(cloud.has_kdtree());
    std::vector<uint64_t> found;
    cloud.kdtree()->knn_search(p1[0], p1[1], p1[2], found, 1);
    EXPECT_EQ(found, std::vector<uint64_t>{0});
}

TEST(SplatData, EmptyCloudBuildsNoTree)
{
    SplatData cloud;
    testing::internal::CaptureStderr();
    cloud.build_kdtree(10);
    // Runs without a tree and without points, and has to return normally.
    cloud.estimate_normals(0.1f, 30);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to build kd-tree. npoints: 0"), std::string::npos);
    EXPECT_FALSE(cloud.has_kdtree());
}

TEST(SplatData, NeighborIdsOfTheExactTypeAreDropped)
{
    SplatData cloud;
    make_random(cloud, 10, 3);
    PropertyHandle h;
    cloud.add_property<NeighborIdList>(h, "NeighborIds");
    // Resizing drops the list because both its name and its type match. Below, a float property
    // under the same name survives the next resize, so the name alone does not decide.
    cloud.resize(5);
    EXPECT_FALSE(cloud.get_property<NeighborIdList>(h, "NeighborIds"));

    cloud.add_property<float>(h, "NeighborIds");
    cloud.resize(4);
    EXPECT_TRUE(cloud.get_property<float>(h, "NeighborIds"));
}

// A noisy plane seen from above and the inside of a box seen from its middle: every normal within
// one degree of the surface's and facing the scanner; bitwise the same on one and on all threads.
class NormalsFixture : public testing::Test
{
protected:
    // What is known about one generated point; samples[i] belongs to points[i], so both vectors
    // must grow together.
    struct Sample
    {
        // Unit normal of the face, pointing to the side the scanner is on.
        Vec3f truth;
        bool check; // far enough from an edge for the neighbourhood to be one face
    };

    // Lays a grid of (nu + 1) x (nv + 1) points over the parallelogram spanned by u and v and
    // shifts each point along `inward` by noise. `inward` must have unit length, as it serves as
    // the true normal too.
    void add_face(const Vec3f& origin, const Vec3f& u, const Vec3f& v, const Vec3f& inward, float spacing,
                  float keep_out)
    {
        // Rounded down, so the real step is slightly wider than asked: 4 / 0.03 gives 133 steps of
        // 0.03008. Each side must be at least one spacing long, otherwise the divisions by nu and
        // nv below divide by zero.
        const int nu = int(u.norm() / spacing), nv = int(v.norm() / spacing);
        for (int i = 0; i <= nu; ++i)
            for (int j = 0; j <= nv; ++j) {
                const float a = float(i) / nu, b = float(j) / nv;
                points.push_back(origin + u * a + v * b + inward * noise(rng));
                // Distance to the nearer of the two opposite edges: a = 0.25 on a side of length 4
                // gives du = 1. Points on an edge have distance 0 and are not checked even with
                // keep_out 0.
                const float du = std::min(a, 1.f - a) * u.norm(), dv = std::min(b, 1.f - b) * v.norm();
                samples.push_back({inward, du > keep_out && dv > keep_out});
            }
    }

    void load(SplatData& cloud) const
    {
        // Sizes the cloud first, so that the array assigned next has the length the cloud expects.
        cloud.resize(points.size());
        cloud.points() = points;
    }

    // GoogleTest makes a new fixture for each test, so every test starts from the same seed,
    // whichever tests ran before it.
    std::mt19937 rng{4};
    std::normal_distribution<float> noise{0.f, 0.001f}; // 1 mm, a tenth of the grid spacing
    std::vector<Vec3f> points;
    std::vector<Sample> samples;
};

TEST_F(NormalsFixture, NoisyPlaneAndBoxFaceTheScanner)
{
    // Floor below the scanner.
    add_face(Vec3f(-2, -2, 0), Vec3f(4, 0, 0), Vec3f(0, 4, 0), Vec3f(0, 0, 1), 0.03f, 0.15f);
    // A box room of 2 x 2 x 2 around the scanner at (5, 0, 1): its walls and ceiling.
    const Vec3f o(4, -1, 0);
    add_face(o + Vec3f(0, 0, 2), Vec3f(2, 0, 0), Vec3f(0, 2, 0), Vec3f(0, 0, -1), 0.03f, 0.15f);
    add_face(o, Vec3f(2, 0, 0), Vec3f(0, 0, 2), Vec3f(0, 1, 0), 0.03f, 0.15f);
    add_face(o + Vec3f(0, 2, 0), Vec3f(2, 0, 0), Vec3f(0, 0, 2), Vec3f(0, -1, 0), 0.03f, 0.15f);
    add_face(o, Vec3f(0, 2, 0), Vec3f(0, 0, 2), Vec3f(1, 0, 0), 0.03f, 0.15f);
    add_face(o + Vec3f(2, 0, 0), Vec3f(0, 2, 0), Vec3f(0, 0, 2), Vec3f(-1, 0, 0), 0.03f, 0.15f);

    SplatData cloud;
    load(cloud);
    cloud.estimate_normals(0.12f, 30);
    // Each part has its own scanner; orient the floor and the room separately.
    SplatData floor_part, room_part;
    // The room starts at x = 4 and the floor ends at x = 2, so x < 3 tells them apart. Height
    // alone would not, because the walls reach down to z = 0 as well.
    std::vector<unsigned char> is_floor(points.size(), 0);
    for (size_t i = 0; i < points.size(); ++i)
        is_floor[i] = points[i][0] < 3.f && points[i][2] < 0.1f ? 1 : 0;
    size_t checked = 0;
    for (int part = 0; part < 2; ++part) {
        // The copy brings the estimated normals along, so they are computed once, on the full
        // cloud, and only oriented per part.
        SplatData c(cloud);
        const Vec3f scanner = part == 0 ? Vec3f(0, 0, 1.5f) : Vec3f(5, 0, 1);
        std::vector<unsigned char> keep(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            keep[i] = is_floor[i] == (part == 0 ? 1 : 0);
        c.remove_by_mask(keep);
        c.orient_normals(scanner);
        // Index into the reduced cloud, where the kept points stand in their old order. It has to
        // advance for every kept point, before the `check` test skips some; otherwise normals and
        // samples drift apart.
        size_t k = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (!keep[i])
                continue;
            const Vec3f n = c.normal(k++);
            if (!samples[i].check)
                continue;
            ++checked;
            ASSERT_LT(angle_deg(n, samples[i].truth), 1.0) << i;
            // Catches a zero normal, which angle_deg would report as 0 degrees off.
            EXPECT_NEAR(n.norm(), 1.f, 1e-5f);
            EXPECT_GT((scanner - points[i]) | n, 0.f);
        }
    }
    // Guards against a loop that skips nearly everything. The floor gives 124 x 124 = 15376
    // checked points and each of the five room faces 57 x 57 = 3249, together 31621.
    EXPECT_GT(checked, 20000u);
}

TEST_F(NormalsFixture, SameBitsOnOneAndOnAllThreads)
{
    // The sheet is tilted, so (0, 0, 1) is not its exact normal. That does not matter here: the
    // two results are compared with each other and not with the truth.
    add_face(Vec3f(0, 0, 0), Vec3f(3, 0, 0), Vec3f(0, 3, 0.2f), Vec3f(0, 0, 1), 0.02f, 0.f);
    add_face(Vec3f(0, 0, 0), Vec3f(3, 0, 0), Vec3f(0, 0, 1.5f), Vec3f(0, 1, 0), 0.02f, 0.f);
    // The thread count outlives the test, so it is put back before any assertion can leave the
    // function.
    const int saved = omp_get_max_threads();
    SplatData one, all;
    load(one);
    load(all);
    omp_set_num_threads(1);
    one.estimate_normals(0.06f, 30);
    // At least four threads, so that work is split even on a machine with fewer cores.
    omp_set_num_threads(std::max(4, omp_get_num_procs()));
    all.estimate_normals(0.06f, 30);
    omp_set_num_threads(saved);
    // Must hold before memcmp, which reads both arrays by the length of the first. Comparing bytes
    // is stricter than ==, as it also tells -0 from 0.
    ASSERT_EQ(one.normals().size(), all.normals().size());
    EXPECT_EQ(std::memcmp(one.normals().data(), all.normals().data(), one.normals().size() * sizeof(Vec3f)),
              0);
}

TEST(SplatDataNormals, SmallAndDegenerateNeighbourhoods)
{
    // Three points, at least 30 neighbours wanted: the nearest-neighbour fallback finds all three.
    SplatData tri;
    tri.resize(3);
    tri.set_point(0, Vec3f(0, 0, 1));
    tri.set_point(1, Vec3f(1, 0, 1));
    tri.set_point(2, Vec3f(0, 1, 1));
    // The points lie at least 1 apart, so a radius of 0.01 finds no neighbour. All three have z =
    // 1, hence a normal along z whose sign is still open until orient_normals.
    tri.estimate_normals(0.01f, 30);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(std::abs(tri.normal(i)[2]), 1.f, 1e-6f);
    tri.orient_normals(Vec3f(0, 0, 5));
    EXPECT_NEAR(tri.normal(0)[2], 1.f, 1e-6f);

    // Two points cannot define a plane: the normal is zero, not left over from before.
    SplatData two;
    two.resize(2);
    two.set_point(1, Vec3f(1, 0, 0));
    two.add_normals();
    two.set_normal(0, Vec3f(0, 0, 1));
    two.estimate_normals(5.f, 30);
    EXPECT_EQ(two.normal(0), Vec3f(0, 0, 0));
    EXPECT_EQ(two.normal(1), Vec3f(0, 0, 0));

    // Coincident points: no plane either.
    SplatData same;
    // Relies on resize giving all ten new points the same coordinates. The wanted count of 3 is
    // met here, so the missing extent alone leads to the zero normal.
    same.resize(10);
    same.estimate_normals(1.f, 3);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(same.normal(i), Vec3f(0, 0, 0));
}

// Points with NaN or infinite coordinates get no normal and change no other point's normal: every
// finite point's normal is the one it gets in the cloud without them.
TEST_F(NormalsFixture, NonFinitePointsChangeNoNormal)
{
    add_face(Vec3f(0, 0, 0), Vec3f(1.5f, 0, 0), Vec3f(0, 1.5f, 0.1f), Vec3f(0, 0, 1), 0.02f, 0.f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // One point with only NaN, one with a single NaN, one with a single infinity and one with two,
    // so that a check of the first coordinate alone would not pass.
    const Vec3f odd[] = {Vec3f(nan, nan, nan), Vec3f(0.5f, nan, 0.f), Vec3f(inf, 0.5f, 0.f),
                         Vec3f(-inf, -inf, 1.f)};
    std::vector<Vec3f> mixed;
    std::vector<size_t> position; // of each finite point in `mixed`
    for (size_t i = 0; i < points.size(); ++i) {
        // Puts an odd point before every seventh finite one, cycling through the four kinds: i = 0
        // takes the first, i = 7 the second, i = 28 the first again.
        if (i % 7 == 0)
            mixed.push_back(odd[(i / 7) % 4]);
        // Recorded after the odd point went in and before the finite one does, so it is the finite
        // point's own index: position[0] is 1, position[6] is 7 and position[7] is 9.
        position.push_back(mixed.size());
        mixed.push_back(points[i]);
    }
    SplatData clean, with_odd;
    load(clean);
    with_odd.resize(mixed.size());
    with_odd.points() = mixed;
    // The sparse corner points fall back to their 30 nearest, which NaN points used to join.
    clean.estimate_normals(0.03f, 30);
    with_odd.estimate_normals(0.03f, 30);
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec3f a = clean.normal(i), b = with_odd.normal(position[i]);
        // Needed beside the cross product below, which is zero too when one of the normals is
        // zero. For unit normals its length is the sine of the angle between them, so opposite
        // signs count as the same plane.
        ASSERT_EQ(a.norm() > 0.f, b.norm() > 0.f) << i;
        // The same plane; only the order of the sums may differ.
        ASSERT_LT((a % b).norm(), 1e-5f) << i;
    }
    for (size_t i = 0; i < mixed.size(); ++i)
        if (!std::isfinite(mixed[i][0]) || !std::isfinite(mixed[i][1]) || !std::isfinite(mixed[i][2]))
            EXPECT_EQ(with_odd.normal(i), Vec3f(0, 0, 0)) << i;
}

// The verbose bar is drawn each time the count of finished points passes a multiple of 10000,
// however the points are shared among the threads.
TEST(SplatDataNormals, VerboseBarEveryTenThousandPoints)
{
    SplatData cloud(true);
    make_random(cloud, 25000, 6);
    // Built before the capture starts, so that nothing printed while building ends up in the
    // examined text.
    cloud.build_kdtree(10);
    testing::internal::CaptureStdout();
    cloud.estimate_normals(0.05f, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t bars = 0;
    for (size_t at = out.find("\r\tProgress: |"); at != std::string::npos;
         at = out.find("\r\tProgress: |", at + 1))
        ++bars;
    // 25000 points pass 10000 and 20000, hence two bars.
    EXPECT_EQ(bars, 2u);
    EXPECT_NE(out.find("Estimate normals: \n\tRadius: 0.05\n"), std::string::npos);
    EXPECT_NE(out.find("Done after: "), std::string::npos);
}

TEST(SplatDataNormals, OrientKeepsNormalsOnTheTangentPlane)
{
    SplatData cloud;
    cloud.resize(2);
    cloud.add_normals();
    cloud.set_point(0, Vec3f(0, 0, 0));
    cloud.set_point(1, Vec3f(1, 0, 0));
    cloud.set_normal(0, Vec3f(0, 0, -1));
    cloud.set_normal(1, Vec3f(0, 0, -1));
    // Both points and the scanner lie in z = 0, so the direction to the scanner is perpendicular
    // to the normals and gives no reason to flip them.
    cloud.orient_normals(Vec3f(5, 0, 0)); // on both tangent planes
    EXPECT_EQ(cloud.normal(0), Vec3f(0, 0, -1));
    // Now the direction to the scanner has a dot product of -1 with both normals, so both flip.
    cloud.orient_normals(Vec3f(0, 0, 1));
    EXPECT_EQ(cloud.normal(0), Vec3f(0, 0, 1));
    EXPECT_EQ(cloud.normal(1), Vec3f(0, 0, 1));
}

TEST(PointFilter, RemoveFarPointsKeepsTheBoundary)
{
    SplatData cloud;
    cloud.resize(4);
    cloud.set_point(0, Vec3f(400, 0, 0));
    cloud.set_point(1, Vec3f(0, 400.001f, 0));
    cloud.set_point(2, Vec3f(1, 2, 3));
    cloud.set_point(3, Vec3f(-1000, 0, 0));
    cloud.build_kdtree(10);
    PointFilter filter(cloud, true);
    Noxa::Test::LogCapture log;
    // The limit is inclusive: the point at exactly 400 stays, the one at 400.001 goes. The
    // survivors close up in order, so the old point 2 becomes point 1.
    filter.remove_far_points(Vec3f(0, 0, 0), 400.f);
    const std::string out = log.infos();
    ASSERT_EQ(cloud.num_points(), 2u);
    EXPECT_EQ(cloud.point(0), Vec3f(400, 0, 0));
    EXPECT_EQ(cloud.point(1), Vec3f(1, 2, 3));
    EXPECT_FALSE(cloud.has_kdtree());
    EXPECT_NE(out.find("Removing far points > 400m."), std::string::npos);
    EXPECT_NE(out.find("\tRemaining Points: 2 / 4"), std::string::npos);

    // Around another centre.
    filter.remove_far_points(Vec3f(1, 2, 3), 1.f);
    // The filter works on the cloud as the first call left it. The point on the new centre has
    // distance 0 and stays, the one at x = 400 goes.
    EXPECT_EQ(cloud.num_points(), 1u);
}

TEST(SplatData, CopiesAndMovesCarryNoStructures)
{
    SplatData cloud;
    make_random(cloud, 20, 6);
    cloud.build_kdtree(10);
    SplatData copy(cloud);
    EXPECT_FALSE(copy.has_kdtree());
    // Copying leaves the source untouched, while moving takes its arrays and so must end its tree.
    EXPECT_TRUE(cloud.has_kdtree());
    EXPECT_EQ(copy.points(), cloud.points());
    SplatData moved(std::move(cloud));
    EXPECT_FALSE(cloud.has_kdtree()); // its arrays went to `moved`
    EXPECT_FALSE(moved.has_kdtree());
    EXPECT_EQ(moved.points(), copy.points());
    // Both sides get a tree first, so the assignment has to drop the target's old one as well as
    // the source's.
    moved.build_kdtree(10);
    copy.build_kdtree(10);
    moved = std::move(copy);
    EXPECT_FALSE(moved.has_kdtree());
    EXPECT_FALSE(copy.has_kdtree());
    EXPECT_EQ(moved.num_points(), 20u);
}
