#include "base/SplatCloud/SplatDataKDTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Noxa;

namespace {

float dist2(const Vec3f& a, const Vec3f& b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Brute-force neighbours sorted by distance (then index, to compare ties deterministically).
std::vector<std::pair<float, uint64_t>> brute_sorted(const std::vector<Vec3f>& pts, const Vec3f& q)
{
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
        const Vec3f q = t % 2 ? pts[t] : Vec3f(u(rng), u(rng), u(rng));
        const float r = 0.05f + 0.003f * t;
        tree.radius_search(q[0], q[1], q[2], found, r);
        std::vector<uint64_t> expected;
        for (const auto& e : brute_sorted(pts, q))
            if (e.first < r * r)
                expected.push_back(e.second);
        ASSERT_EQ(found.size(), expected.size());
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
    std::vector<uint64_t> found = {9, 9};
    EXPECT_EQ(tree.knn_search(0, 0, 0, found, 0), 0u);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(tree.knn_search(0, 0, 0, found, 30), 3u);
    std::vector<uint64_t> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint64_t>{0, 1, 2}));
    std::vector<Vec3f> coords;
    EXPECT_EQ(tree.knn_points(0, 0, 0, coords, uint64_t(1) << 60), 3u); // a huge k allocates nothing huge
}

TEST(KDTree, EmptyCloudDoesNotBuild)
{
    std::vector<Vec3f> none;
    SplatDataKDTreeT tree;
    EXPECT_FALSE(tree.build(new SplatDataKDTreeT::Adaptor(none, nullptr), false, 10));
    std::vector<uint64_t> found;
    EXPECT_EQ(tree.radius_search(0, 0, 0, found, 1.f), 0u);
    EXPECT_EQ(tree.knn_search(0, 0, 0, found, 4), 0u);
    uint64_t idx;
    float d2;
    EXPECT_FALSE(tree.nearest(Vec3f(0, 0, 0).data(), idx, d2));
}
