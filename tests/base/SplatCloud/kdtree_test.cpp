/*
 * Checks the k-d tree's radius, k-nearest and single-nearest queries against a brute-force scan of
 * the same points. Random clouds come from fixed seeds, so a failure repeats. Where equal
 * distances could come back in either order, the tests compare distances or sorted indices instead
 * of the raw result order. The later tests cover clouds that are empty or hold NaN and infinite
 * coordinates.
 */
#include "base/SplatCloud/SplatDataKDTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace Noxa;

namespace {

// The result of nearest() is compared with this value for exact equality, so the terms are squared
// and summed in plain float, x then y then z; a wider type or another order could round
// differently.
float dist2(const Vec3f& a, const Vec3f& b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Brute-force neighbours sorted by distance (then index, to compare ties deterministically).
std::vector<std::pair<float, uint64_t>> brute_sorted(const std::vector<Vec3f>& pts, const Vec3f& q)
{
    // The pair's own ordering does the work: distance first, then index, so two points at the same
    // distance come out with the lower index first.
    std::vector<std::pair<float, uint64_t>> all;
    for (uint64_t i = 0; i < pts.size(); ++i)
        all.push_back({dist2(pts[i], q), i});
    std::sort(all.begin(), all.end());
    return all;
}

struct TreeFixture : testing::Test
{
    void make(size_t n, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        pts.resize(n);
        for (auto& p : pts)
            p = Vec3f(u(rng), u(rng), u(rng));
        ASSERT_TRUE(tree.build(new SplatDataKDTreeT::Adaptor(pts, nullptr), false, 10));
    }
    // Declared before the tree and so destroyed after it; the points outlive the tree built from
    // them.
    std::vector<Vec3f> pts;
    SplatDataKDTreeT tree;
};

} // namespace

TEST_F(TreeFixture, RadiusSearchEqualsBruteForceNearestFirst)
{
    make(3000, 1);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1.2f, 1.2f);
    std::vector<uint64_t> found;
    for (int t = 0; t < 100; ++t) {
        // Odd rounds query a cloud point itself, which must come back first. Even rounds draw from
        // a cube slightly larger than the cloud's, so some queries lie outside it.
        const Vec3f q = t % 2 ? pts[t] : Vec3f(u(rng), u(rng), u(rng));
        // Grows from 0.05 to about 0.35 over the rounds, so the result sizes vary.
        const float r = 0.05f + 0.003f * t;
        tree.radius_search(q[0], q[1], q[2], found, r);
        std::vector<uint64_t> expected;
        for (const auto& e : brute_sorted(pts, q))
            if (e.first < r * r)
                expected.push_back(e.second);
        ASSERT_EQ(found.size(), expected.size());
        // Sorted copies compare which points were found; found itself keeps the tree's order for
        // the nearest-first check below.
        std::vector<uint64_t> a = found, b = expected;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_LE(dist2(pts[found[i - 1]], q), dist2(pts[found[i]], q));
        if (t % 2)
            EXPECT_EQ(found.front(), uint64_t(t)); // the query point itself, distance 0
    }
}

TEST_F(TreeFixture, KnnEqualsBruteForce)
{
    make(2000, 3);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<uint64_t> found;
    std::vector<Vec3f> coords;
    for (uint64_t k : {1u, 2u, 7u, 30u, 150u}) {
        for (int t = 0; t < 20; ++t) {
            const Vec3f q(u(rng), u(rng), u(rng));
            ASSERT_EQ(tree.knn_search(q[0], q[1], q[2], found, k), k);
            ASSERT_EQ(tree.knn_points(q[0], q[1], q[2], coords, k), k);
            const auto expected = brute_sorted(pts, q);
            for (uint64_t i = 0; i < k; ++i) {
                // Compares distances rather than indices, so a tie may be resolved either way.
                EXPECT_EQ(dist2(pts[found[i]], q), expected[i].first);
                EXPECT_EQ(coords[i], pts[found[i]]);
            }
            uint64_t idx;
            float d2;
            ASSERT_TRUE(tree.nearest(q.data(), idx, d2));
            EXPECT_EQ(d2, expected[0].first);
        }
    }
}

TEST_F(TreeFixture, KnnEdgeCases)
{
    make(3, 5);
    // Stale entries show that a search for zero neighbours empties the vector instead of leaving
    // it as it was.
    std::vector<uint64_t> found = {9, 9};
    EXPECT_EQ(tree.knn_search(0, 0, 0, found, 0), 0u);
    EXPECT_TRUE(found.empty());
    // Asking for more neighbours than there are points returns all three.
    EXPECT_EQ(tree.knn_search(0, 0, 0, found, 30), 3u);
    std::vector<uint64_t> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint64_t>{0, 1, 2}));
    std::vector<Vec3f> coords;
    EXPECT_EQ(tree.knn_points(0, 0, 0, coords, uint64_t(1) << 60), 3u); // a huge k allocates nothing huge
}

namespace {
// Every kind of query answers with nothing.
void expect_nothing_found(const SplatDataKDTreeT& tree)
{
    std::vector<uint64_t> found;
    EXPECT_EQ(tree.radius_search(0, 0, 0, found, 100.f), 0u);
    EXPECT_EQ(tree.knn_search(0, 0, 0, found, 4), 0u);
    uint64_t idx;
    float d2;
    // The temporary vector lives until the end of the full expression, so the pointer from data()
    // stays valid during the call.
    EXPECT_FALSE(tree.nearest(Vec3f(0, 0, 0).data(), idx, d2));
}
} // namespace

TEST(KDTree, EmptyCloudDoesNotBuild)
{
    std::vector<Vec3f> none;
    SplatDataKDTreeT tree;
    // A refused build must still leave a tree that can be queried.
    EXPECT_FALSE(tree.build(new SplatDataKDTreeT::Adaptor(none, nullptr), false, 10));
    expect_nothing_found(tree);
}

// Points with a NaN or infinite coordinate, scattered among finite ones, are nobody's neighbour:
// every query answers as brute force over the finite points does, with the cloud's own numbers.
TEST(KDTree, NonFinitePointsAreLeftOut)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3f odd[] = {Vec3f(nan, nan, nan),    Vec3f(nan, 0.1f, 0.2f), Vec3f(0.3f, inf, 0.f),
                         Vec3f(-inf, -inf, -inf), Vec3f(0.f, 0.f, nan),   Vec3f(inf, 0.f, -inf)};
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<Vec3f> pts;
    for (int i = 0; i < 2000; ++i) {
        pts.push_back(Vec3f(u(rng), u(rng), u(rng)));
        // Inserting these shifts the numbers of the finite points after them: the point made at i
        // = 1 has index 2. A tree that numbered only the finite points would therefore return
        // wrong indices.
        if (i % 9 == 0) // one in ten points is not finite
            pts.push_back(odd[(i / 9) % 6]);
    }
    for (int i = 0; i < 20; ++i) // and a run of them at the end
        pts.push_back(odd[i % 6]);
    auto finite = [](const Vec3f& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    };
    SplatDataKDTreeT tree;
    ASSERT_TRUE(tree.build(new SplatDataKDTreeT::Adaptor(pts, nullptr), false, 10));

    std::vector<uint64_t> found;
    for (int t = 0; t < 300; ++t) {
        const Vec3f q(u(rng), u(rng), u(rng));
        std::vector<std::pair<float, uint64_t>> expected; // NaN distances must not reach the sort
        for (uint64_t i = 0; i < pts.size(); ++i)
            if (finite(pts[i]))
                expected.push_back({dist2(pts[i], q), i});
        std::sort(expected.begin(), expected.end());
        const float r = 0.1f + 0.001f * float(t);
        size_t within = 0;
        // The list is sorted by distance, so the points inside the radius form a prefix and its
        // length is the expected count.
        while (within < expected.size() && expected[within].first < r * r)
            ++within;
        ASSERT_EQ(tree.radius_search(q[0], q[1], q[2], found, r), within) << "query " << t;
        for (uint64_t i : found)
            ASSERT_TRUE(finite(pts[i]));

        uint64_t idx;
        float d2;
        ASSERT_TRUE(tree.nearest(q.data(), idx, d2));
        EXPECT_EQ(d2, expected[0].first);
        EXPECT_EQ(dist2(pts[idx], q), expected[0].first);

        // Cycles through 1 to 40, far below the 2000 finite points, so exactly k results are due.
        const uint64_t k = 1 + uint64_t(t % 40);
        ASSERT_EQ(tree.knn_search(q[0], q[1], q[2], found, k), k);
        for (uint64_t j = 0; j < k; ++j)
            ASSERT_EQ(dist2(pts[found[j]], q), expected[j].first) << "query " << t << " rank " << j;
    }
    // All finite points are found by a search that covers them all, and no other.
    const size_t num_finite = size_t(std::count_if(pts.begin(), pts.end(), finite));
    // Here k also counts the non-finite points, so the search has to stop at the 2000 finite ones.
    EXPECT_EQ(tree.knn_search(0, 0, 0, found, pts.size()), num_finite);
    // Finite points lie within about 1.73 of the origin, the half diagonal of the cube, so radius
    // 10 takes them all in.
    EXPECT_EQ(tree.radius_search(0, 0, 0, found, 10.f), num_finite);
}

TEST(KDTree, CloudWithoutFinitePointsFindsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vec3f> pts(5, Vec3f(nan, 0, 0));
    SplatDataKDTreeT tree;
    // Unlike an empty cloud, this one builds, since it has points; they are just never found.
    ASSERT_TRUE(tree.build(new SplatDataKDTreeT::Adaptor(pts, nullptr), false, 10));
    expect_nothing_found(tree);
}
