#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "base/Utils/ProgressBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

using namespace Noxa;

namespace {

struct P
{
    Vec3f pos;
    Vec3f normal;
    unsigned int color;
    int index;
};

const unsigned int kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kGrey = 0xFF808080u;

// Tags each point by its position in the input through "Intensities", so that the kept points can
// be named after the filter has compacted the cloud.
void fill(SplatDataBase& cloud, const std::vector<P>& pts, bool with_indices)
{
    cloud.resize(pts.size());
    cloud.add_normals();
    cloud.add_colors();
    cloud.add_intensities();
    if (with_indices)
        cloud.add_indices();
    for (size_t i = 0; i < pts.size(); ++i) {
        cloud.set_point(i, pts[i].pos);
        cloud.set_normal(i, pts[i].normal);
        cloud.colors()[i] = pts[i].color;
        cloud.set_intensity(i, float(i));
        if (with_indices)
            cloud.set_index(i, pts[i].index);
    }
}

std::set<int> kept_after(const std::vector<P>& pts, float cell, int mode, bool with_indices = false)
{
    SplatDataBase cloud;
    fill(cloud, pts, with_indices);
    GridFilter filter(cloud, nullptr, false);
    filter.filter(cell, mode);
    std::set<int> kept;
    for (size_t i = 0; i < cloud.num_points(); ++i) {
        kept.insert(int(cloud.intensity(i)));
        // Properties stay aligned (compared bitwise: NaN positions occur).
        EXPECT_EQ(std::memcmp(&cloud.point(i), &pts[size_t(cloud.intensity(i))].pos, sizeof(Vec3f)), 0);
    }
    return kept;
}

const Vec3f kUp(0, 0, 1), kDown(0, 0, -1);

// Cell (0,0,0) of size 1 holds the two faces of a thin wall: per face one point nearest the
// centre (a0, b0), one on the face's mean plane (a1, b1) and one of middle luminance (a2, b2).
// Cell (5,0,0) holds one face: nearest the centre c0, on the mean plane c1, middle luminance c2.
std::vector<P> two_cells()
{
    return {
        {{0, 0, 0.3f}, kUp, kBlack, 0},         // 0 a0
        {{0.45f, 0, 0.2f}, kUp, kWhite, 0},     // 1 a1
        {{0, 0.45f, 0.1f}, kUp, kGrey, 0},      // 2 a2
        {{0, 0, -0.35f}, kDown, kBlack, 0},     // 3 b0
        {{0.45f, 0, -0.25f}, kDown, kWhite, 0}, // 4 b1
        {{0, 0.45f, -0.15f}, kDown, kGrey, 0},  // 5 b2
        {{5, 0, 0.3f}, kUp, kBlack, 0},         // 6 c0
        {{5.4f, 0, 0.1f}, kUp, kWhite, 0},      // 7 c1
        {{5, 0.45f, -0.1f}, kUp, kGrey, 0},     // 8 c2
    };
}

} // namespace

// Every mode keeps a different set here, so each row fails under any other mode's rule.
TEST(GridFilter, EachModeHasItsOwnRule)
{
    struct Case
    {
        int mode;
        std::set<int> kept;
    } cases[] = {
        {0, {7}},       // mean plane; the wall cell's normals cancel out, so it keeps nothing
        {1, {0, 6}},    // nearest to the centre
        {3, {0, 3, 6}}, // per face nearest the centre; one face: as mode 1
        {4, {1, 4, 7}}, // per face nearest its plane; one face: as mode 0
        {5, {2, 8}},    // luminance nearest the mean
        {6, {2, 5, 6}}, // per face luminance; one face: as mode 1
        {7, {0, 6}},    // unknown modes behave as mode 1
        {-1, {0, 6}},
    };
    const auto pts = two_cells();
    for (const Case& c : cases)
        EXPECT_EQ(kept_after(pts, 1.f, c.mode), c.kept) << "mode " << c.mode;
}

TEST(GridFilter, RandomModePicksByTheGenerator)
{
    const auto pts = two_cells();
    std::srand(11);
    const int r1 = std::rand(), r2 = std::rand();
    const int k1 = std::min(5, int(float(r1) * 5.f / 32767.0f));
    const int k2 = std::min(2, int(float(r2) * 2.f / 32767.0f));
    std::srand(11);
    EXPECT_EQ(kept_after(pts, 1.f, 2), (std::set<int>{k1, 6 + k2}));
}

TEST(GridFilter, IndicesArePreferredAndTiesKeepTheLowerIndex)
{
    const std::vector<P> tie = {{{0.1f, 0, 0}, kUp, kWhite, 5}, {{-0.1f, 0, 0}, kUp, kWhite, 7}};
    EXPECT_EQ(kept_after(tie, 1.f, 1, true), (std::set<int>{0}));
    std::vector<P> unreferenced = tie;
    unreferenced[0].index = -1;
    EXPECT_EQ(kept_after(unreferenced, 1.f, 1, true), (std::set<int>{1}));
    // Without a reference number anywhere the nearest point is kept all the same.
    unreferenced[1].index = -1;
    EXPECT_EQ(kept_after(unreferenced, 1.f, 1, true), (std::set<int>{0}));
    // The preference does not apply to luminance.
    std::vector<P> lum = {
        {{0, 0, 0}, kUp, kGrey, -1}, {{0.1f, 0, 0}, kUp, kBlack, 3}, {{0.2f, 0, 0}, kUp, kWhite, 3}};
    EXPECT_EQ(kept_after(lum, 1.f, 5, true), (std::set<int>{0}));
}

TEST(GridFilter, ThirdOrientationBreaksTheTwoPlaneSplit)
{
    std::vector<P> pts = {{{0.3f, 0, 0.2f}, kUp, kWhite, 0}, {{0.1f, 0, -0.2f}, kDown, kWhite, 0}};
    EXPECT_EQ(kept_after(pts, 1.f, 3), (std::set<int>{0, 1}));
    pts.push_back({{0.05f, 0, 0}, Vec3f(1, 0, 0), kWhite, 0});
    EXPECT_EQ(kept_after(pts, 1.f, 3), (std::set<int>{2}));
}

TEST(GridFilter, SeparateCellsKeepEveryPointInEveryMode)
{
    std::vector<P> pts;
    for (int i = 0; i < 6; ++i)
        pts.push_back({{float(i), float(-i), 0.5f * float(i)}, i % 2 ? kUp : kDown, kGrey, i});
    for (int mode = 0; mode <= 7; ++mode)
        EXPECT_EQ(kept_after(pts, 0.5f, mode).size(), pts.size()) << "mode " << mode;
}

TEST(GridFilter, EmptyAndSingleCellCloudsKeepProgressSane)
{
    for (size_t n : {0u, 1u, 5u}) {
        SplatDataBase cloud;
        cloud.resize(n);
        ProgressBase progress;
        GridFilter filter(cloud, &progress, true);
        testing::internal::CaptureStdout();
        filter.filter(1.f, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(cloud.num_points(), n == 0 ? 0u : 1u);
        // A total of one cell (or none) must not wrap to a huge count.
        EXPECT_EQ(progress.total(), 1u);
        const std::string summary =
            "Remaining Points: " + std::to_string(cloud.num_points()) + " / " + std::to_string(n);
        EXPECT_NE(out.find(summary), std::string::npos) << out;
        EXPECT_NE(out.find("Min distance to center. "), std::string::npos);
    }
}

TEST(GridFilter, VerboseNamesUnknownModes)
{
    SplatDataBase cloud;
    cloud.resize(3);
    GridFilter filter(cloud, nullptr, true);
    testing::internal::CaptureStdout();
    std::vector<unsigned char> mask;
    filter.compute_keep_mask(1.f, 9, mask);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Defaulting mode to: Min distance to center. "), std::string::npos);
    EXPECT_EQ(mask, (std::vector<unsigned char>{1, 0, 0}));
}

TEST(GridFilter, RepresentativesAreOnePerCellNearestTheCentre)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-3.f, 3.f);
    SplatDataBase cloud;
    cloud.resize(20000);
    for (size_t i = 0; i < cloud.num_points(); ++i)
        cloud.set_point(i, Vec3f(u(rng), u(rng), 0.2f * u(rng)));
    const double cell = 0.25;
    std::vector<int> out = {42};
    testing::internal::CaptureStdout();
    const uint64_t count = GridFilter::select_representatives_per_cell(cloud, cell, out, true);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, out.size());

    InfSparseGridT<std::pair<float, int>, 3> truth;
    truth.reset(float(cell));
    for (size_t i = 0; i < cloud.num_points(); ++i) {
        const Vec3i k = truth.cell_index(cloud.point(i));
        const float d = (cloud.point(i) - truth.cell_center(k)).sqrnorm();
        auto& best = truth.insert(k, {FLT_MAX, -1});
        if (d < best.first)
            best = {d, int(i)};
    }
    EXPECT_EQ(out.size(), truth.size());
    std::set<int> unique(out.begin(), out.end());
    EXPECT_EQ(unique.size(), out.size());
    for (int i : out)
        EXPECT_EQ(truth.find(truth.cell_index(cloud.point(size_t(i))))->second, i);
    EXPECT_NE(text.find("representatives: " + std::to_string(out.size()) + " / 20000"), std::string::npos);

    SplatDataBase empty;
    EXPECT_EQ(GridFilter::select_representatives_per_cell(empty, cell, out, false), 0u);
    EXPECT_TRUE(out.empty());
}

// Clouds far from the origin or with non-finite points take the slower keying and give the same
// cells.
TEST(GridFilter, WideAndNonFiniteCloudsGroupTheSameCells)
{
    std::vector<P> near = two_cells();
    std::vector<P> wide = near;
    wide.push_back({{3e7f, 0, 0}, kUp, kWhite, 0}); // 3e7 cells away: beyond the packed key range
    std::set<int> expected = kept_after(near, 1.f, 3);
    expected.insert(9);
    EXPECT_EQ(kept_after(wide, 1.f, 3), expected);

    std::vector<P> with_nan = near;
    with_nan.push_back({{std::nanf(""), 0, 0}, kUp, kWhite, 0});
    std::set<int> expected_nan = kept_after(near, 1.f, 4);
    const std::set<int> got = kept_after(with_nan, 1.f, 4);
    for (int i : expected_nan)
        EXPECT_TRUE(got.count(i));
    EXPECT_TRUE(got.count(9)); // a cell of one point keeps it, whatever its coordinates
    const std::set<int> nearest = kept_after(with_nan, 1.f, 1);
    EXPECT_TRUE(nearest.count(9));
    EXPECT_TRUE(nearest.count(0));
}

// Mode 1 on clouds large enough to outgrow the first size of the cell table, to bound the points in
// parallel, and (with one point far away) to key cells the slow way: the kept points are those a
// plain map of the cells picks, the points with a reference number first.
TEST(GridFilter, NearestToCentreOnLargeCloudsMatchesAPlainMap)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "compact");
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> u(-4.f, 4.f);
        const size_t n = 300000;
        SplatDataBase cloud;
        cloud.resize(n);
        cloud.add_indices();
        for (size_t i = 0; i < n; ++i) {
            cloud.set_point(i, Vec3f(u(rng), u(rng), 0.5f * u(rng)));
            cloud.set_index(i, rng() % 3 == 0 ? -1 : int(i));
        }
        if (wide)
            cloud.set_point(n - 1, Vec3f(5e5f, 0, 0));
        const float cell = 0.05f; // about 1.5 points per occupied cell

        struct Best
        {
            float all = FLT_MAX, preferred = FLT_MAX;
            int64_t all_index = -1, preferred_index = -1;
        };
        InfSparseGridT<Best, 3> truth;
        truth.reset(cell);
        for (size_t i = 0; i < n; ++i) {
            const Vec3i k = truth.cell_index(cloud.point(i));
            const float d = (cloud.point(i) - truth.cell_center(k)).sqrnorm();
            Best& b = truth.insert(k, Best());
            if (d < b.all)
                b = {d, b.preferred, int64_t(i), b.preferred_index};
            if (cloud.index(i) != -1 && d < b.preferred)
                b = {b.all, d, b.all_index, int64_t(i)};
        }
        std::vector<unsigned char> expected(n, 0);
        for (const auto& e : truth)
            expected[size_t(e.second.preferred_index >= 0 ? e.second.preferred_index : e.second.all_index)] =
                1;

        GridFilter filter(cloud, nullptr, false);
        std::vector<unsigned char> mask;
        filter.compute_keep_mask(cell, 1, mask);
        EXPECT_EQ(filter.num_cells(), truth.size());
        EXPECT_TRUE(mask == expected);
    }
}

// Modes that read normals or colours leave a cloud without them untouched, and say why.
TEST(GridFilter, MissingPropertiesRemoveNothing)
{
    for (int mode : {0, 3, 4, 5, 6}) {
        SplatDataBase cloud;
        cloud.resize(4); // four points in one cell
        if (mode == 5 || mode == 6)
            cloud.add_normals();
        GridFilter filter(cloud, nullptr, false);
        testing::internal::CaptureStderr();
        filter.filter(1.f, mode);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cloud.num_points(), 4u) << "mode " << mode;
        EXPECT_NE(err.find(mode == 5 || mode == 6 ? "\"Colors\"" : "\"Normals\""), std::string::npos) << err;
    }
}
