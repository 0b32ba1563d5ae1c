/*
 * Runs SpacePartitionBuilder over synthetic clouds and checks the cells, point ranges and level
 * masks it produces. A successful build reorders the cloud in place, so the tests keep an
 * untouched copy and store each point's original index in its intensity, which lets
 * check_partition trace a moved point back to its source. Other cases cover the choice of points
 * on coarser levels, failed builds that must change neither the cloud nor the partition, and stray
 * points that stretch the grid. The last one pins the bytes of the stored file.
 */
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// A noisy cloud on a few planes with normals, its intensity holding the point's original index.
SplatDataBase make_cloud(size_t n, unsigned seed)
{
    // A fixed seed makes the cloud repeatable within a given standard library. Point i lies on the
    // plane across axis i % 3, at 0.3 for x and at -2 for y and z. The normal's sign follows the
    // parity of i, so each plane carries normals of both directions and a voxel may hold opposing
    // ones.
    SplatDataBase cloud;
    cloud.resize(n);
    cloud.add_normals();
    cloud.add_intensities();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-9.0f, 11.0f);
    for (size_t i = 0; i < n; ++i) {
        const int plane = int(i % 3);
        Vec3f p(u(rng), u(rng), u(rng));
        Vec3f normal(0, 0, 0);
        p[plane] = plane == 0 ? 0.3f : -2.0f;
        normal[plane] = i % 2 ? 1.0f : -1.0f;
        cloud.set_point(i, p);
        cloud.set_normal(i, normal);
        // A float holds whole numbers exactly up to 2^24, so the indices of these clouds survive
        // the conversion and can be cast back.
        cloud.set_intensity(i, float(i));
    }
    return cloud;
}

// The loader's partition: 4 m cells, five levels, each from the whole cloud.
SpacePartitionBuilder loader_builder()
{
    SpacePartitionBuilder b;
    b.voxel_size_at_base = 0.05f;
    b.lod_levels = 5;
    b.cell_size = 4.0f;
    b.filter_mode = SpacePartitionBuilder::BASE;
    return b;
}

SplatDataBase cloud_of(const std::vector<Vec3f>& points, const std::vector<Vec3f>& normals)
{
    SplatDataBase c;
    c.resize(points.size());
    c.add_normals();
    // Whole arrays are replaced here, so both vectors must have the length given to resize().
    c.points() = points;
    c.normals() = normals;
    return c;
}

// Checks what every partition must hold and returns each point's mask.
std::vector<uint8_t> check_partition(const SplatDataBase& cloud, const SpacePartition& p,
                                     const SplatDataBase& source)
{
    const size_t n = size_t(cloud.num_points());
    std::vector<int> covered(n, 0);
    std::vector<uint8_t> masks(n, 0);
    for (const auto& cell : p.cells) {
        // The lookup by grid position must lead back to the very object the partition owns, not to
        // an equal one.
        EXPECT_EQ(p.get_cell(cell->index), cell.get());
        const Vec3d lo = p.cell_min(cell->index), hi = p.cell_max(cell->index);
        // Starting from 0 also rejects a range with mask 0, which would belong to no level.
        uint8_t previous_mask = 0;
        for (const PointRange& r : cell->ranges) {
            EXPECT_LT(r.begin, r.end);
            EXPECT_GT(r.level_mask, previous_mask); // ascending masks within a cell
            previous_mask = r.level_mask;
            // The bound on n keeps the counters within their arrays if a range reaches past the
            // cloud.
            for (uint64_t i = r.begin; i < r.end && i < n; ++i) {
                ++covered[i];
                masks[i] = r.level_mask;
                const Vec3f& q = cloud.point(i);
                for (int a = 0; a < 3; ++a) {
                    // Points are floats and cell bounds are doubles, so a point at a cell face
                    // gets a small tolerance.
                    EXPECT_GE(q[a], lo[a] - 1e-4);
                    EXPECT_LT(q[a], hi[a] + 1e-4);
                }
                // The point moved with its other properties.
                EXPECT_EQ(source.point(size_t(cloud.intensity(i))), q);
            }
        }
    }
    // A count of 0 means a point no range covers, 2 means overlapping ranges or cells.
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(covered[i], 1) << i;
    return masks;
}

} // namespace

TEST(SpacePartitionBuilder, PreviousModeNestsAndCoversEveryPoint)
{
    const SplatDataBase source = make_cloud(20000, 1);
    SplatDataBase cloud = source;
    const size_t props = cloud.properties().size();
    SpacePartitionBuilder b = loader_builder();
    b.filter_mode = SpacePartitionBuilder::PREVIOUS;
    SpacePartition p;
    ASSERT_TRUE(b.build(cloud, p, false));
    EXPECT_EQ(cloud.properties().size(), props); // no temporary property left
    EXPECT_EQ(p.lod_levels, 5u);
    const std::vector<uint8_t> masks = check_partition(cloud, p, source);
    // Each level picks from the points of the level before, so a point on level k is also on all
    // finer ones and its mask is 2^(k+1) - 1. A point that reaches level 3 has 0xF.
    const std::set<uint8_t> nested = {0x1, 0x3, 0x7, 0xF, 0x1F};
    for (uint8_t m : masks)
        EXPECT_TRUE(nested.count(m)) << int(m);
    EXPECT_EQ(p.num_points(0), 20000u);
    EXPECT_LT(p.num_points(4), p.num_points(1));
    EXPECT_GT(p.num_points(4), 0u);

    // The grid starts two cells below the cloud's minimum.
    Vec3f lo, hi;
    source.bounding_box(lo, hi, 0.0f);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(p.origin[a], lo[a] - 8.0, 1e-4);

    // It round-trips through the file.
    SpacePartition q;
    const QString path = QDir::temp().filePath("noxa_builder_test.spt");
    ASSERT_TRUE(p.write_file(path));
    ASSERT_TRUE(q.read_file(path));
    QFile::remove(path);
    EXPECT_TRUE(q.equals(p));
}

TEST(SpacePartitionBuilder, BaseModeAndSingleLevel)
{
    const SplatDataBase source = make_cloud(6000, 2);
    SplatDataBase cloud = source;
    SpacePartitionBuilder b = loader_builder();
    b.voxel_size_at_base = 0.1f;
    SpacePartition p;
    ASSERT_TRUE(b.build(cloud, p, false));
    const std::vector<uint8_t> masks = check_partition(cloud, p, source);
    // Levels chosen from the whole cloud are independent, so a point may be on level 2 but not on
    // level 1. Its mask 0x5 gives 0x5 & 0x6 = 0x4, whereas the nested 0x7 gives 0x7 & 0x8 = 0.
    bool non_nested = false;
    for (uint8_t m : masks)
        non_nested |= (m & (m + 1)) != 0; // not of the form 0..01..1
    EXPECT_TRUE(non_nested);

    // One level: one range of mask 1 per cell, points in their former order.
    SplatDataBase single = source;
    // The partition of the previous build is passed in again and must be replaced, not added to.
    b.lod_levels = 1;
    ASSERT_TRUE(b.build(single, p, false));
    check_partition(single, p, source);
    for (const auto& cell : p.cells) {
        ASSERT_EQ(cell->ranges.size(), 1u);
        EXPECT_EQ(cell->ranges[0].level_mask, 1);
        // Strictly rising original indices show that sorting points into cells is stable.
        for (uint64_t i = cell->ranges[0].begin + 1; i < cell->ranges[0].end; ++i)
            EXPECT_LT(single.intensity(i - 1), single.intensity(i));
    }
}

TEST(SpacePartitionBuilder, TwoSlotsAndInconsistentVoxels)
{
    // Level 1 voxel size 2 (base 1): all points fall into the voxel centred at the origin.
    SpacePartitionBuilder b;
    b.voxel_size_at_base = 1.0f;
    b.lod_levels = 2;
    b.cell_size = 4.0f;
    SpacePartition p;

    // Two points with opposite normals, as on the two sides of a thin wall, both survive on level
    // 1 although they share a voxel.
    SplatDataBase two = cloud_of({{0.1f, 0, 0}, {0.2f, 0, 0}}, {{0, 0, 1}, {0, 0, -1}});
    ASSERT_TRUE(b.build(two, p, false));
    EXPECT_EQ(p.num_points(1), 2u);

    // A third direction, at right angles to the other two, leaves the voxel with a single point.
    // The distances from the centre are 0.3, 0.2 and 0.5, so the second point wins although it is
    // not first in the input.
    SplatDataBase three =
        cloud_of({{0.3f, 0, 0}, {0.2f, 0, 0}, {0.5f, 0, 0}}, {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}});
    ASSERT_TRUE(b.build(three, p, false));
    ASSERT_EQ(p.num_points(1), 1u);
    for (const auto& cell : p.cells) {
        // The point nearest the voxel centre.
        for (uint64_t r : cell->level_lists[1])
            EXPECT_EQ(three.point(cell->ranges[r].begin), Vec3f(0.2f, 0, 0));
    }
}

TEST(SpacePartitionBuilder, FailuresLeaveCloudAndPartitionAlone)
{
    SplatDataBase empty;
    SpacePartitionBuilder b;
    b.lod_levels = 5;
    SpacePartition p;
    // An empty cloud is no failure: the build succeeds and yields a grid without cells.
    ASSERT_TRUE(b.build(empty, p, false));
    EXPECT_EQ(p.dims, Vec3i(0, 0, 0));
    EXPECT_TRUE(p.cells.empty());

    const SplatDataBase source = make_cloud(100, 3);
    SpacePartition previous;
    // The build needs a cloud it may reorder, so it gets a temporary copy and the source keeps its
    // order.
    ASSERT_TRUE(b.build(*std::make_unique<SplatDataBase>(source), previous, false));

    SplatDataBase no_normals;
    no_normals.resize(10);
    SplatDataBase far = source;
    // At a cell size of 0.01 this point alone asks for about 10^11 cells along x, more than a
    // 32-bit dimension can hold.
    far.set_point(5, Vec3f(1e9f, 0, 0));
    SplatDataBase nan = source;
    nan.set_point(7, Vec3f(0, std::nanf(""), 0));
    struct Case
    {
        const char* what;
        SplatDataBase* cloud;
        uint32_t levels;
        float cell;
    };
    SplatDataBase copy = source;
    // Level masks have 8 bits, one per level, so nine levels cannot be represented.
    const Case cases[] = {
        {"no normals", &no_normals, 2, 4.0f}, {"grid too large", &far, 1, 0.01f},
        {"non-finite point", &nan, 1, 4.0f},  {"zero levels", &copy, 0, 4.0f},
        {"nine levels", &copy, 9, 4.0f},      {"zero cell", &copy, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SpacePartition out;
        // Fills the output with a valid partition equal to `previous`, so that any change by the
        // failing build shows up below.
        ASSERT_TRUE(b.build(*std::make_unique<SplatDataBase>(source), out, false));
        SpacePartitionBuilder bad = b;
        bad.lod_levels = c.levels;
        bad.cell_size = c.cell;
        const std::vector<Vec3f> before = c.cloud->points();
        // Takes what the build writes to std::cerr, since each refusal must also give a message.
        StreamCapture err(std::cerr);
        EXPECT_FALSE(bad.build(*c.cloud, out, false)) << c.what;
        EXPECT_FALSE(err.text().empty()) << c.what;
        ASSERT_EQ(c.cloud->points().size(), before.size());
        // Compares bytes because a NaN is unequal to itself: operator== would report a difference
        // for the non-finite cloud even if nothing had changed.
        EXPECT_EQ(std::memcmp(c.cloud->points().data(), before.data(), before.size() * sizeof(Vec3f)), 0)
            << c.what;
        EXPECT_TRUE(out.equals(previous)) << c.what;
    }
}

namespace {

// Points of a 10 x 10 m floor and a wall (normals up and toward the room) every 0.25 m, plus
// `strays`: the long-range returns a scan catches through windows. The intensity holds each
// point's original index.
SplatDataBase room_with_strays(const std::vector<Vec3f>& strays)
{
    std::vector<Vec3f> points, normals;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            points.emplace_back(-5.f + 0.25f * float(i), -5.f + 0.25f * float(j), 0.f);
            normals.emplace_back(0.f, 0.f, 1.f);
            // The wall stands at y = 5 with a height step of 0.0625, so it ends at 2.4375 and fits
            // within one 4 m layer above the floor.
            points.emplace_back(-5.f + 0.25f * float(i), 5.f, 0.25f * float(j) / 4.f);
            normals.emplace_back(0.f, -1.f, 0.f);
        }
    // Strays come after the 3200 room points, so their original indices start at 3200.
    for (const Vec3f& s : strays) {
        points.push_back(s);
        normals.emplace_back(0.f, 0.f, 1.f);
    }
    SplatDataBase cloud = cloud_of(points, normals);
    cloud.add_intensities();
    for (size_t i = 0; i < points.size(); ++i)
        cloud.set_intensity(i, float(i));
    return cloud;
}

uint64_t fnv1a(const QByteArray& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : bytes) {
        // The cast stops bytes from 0x80 up from being sign-extended where char is signed, which
        // would alter the high bits of the hash and make it differ between platforms. The
        // multiplication wraps modulo 2^64.
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

// Stray points kilometres away make the grid huge; the index still holds one entry per occupied
// cell, and the partition's file reads back the same.
TEST(SpacePartitionBuilder, TheIndexFollowsTheOccupiedCellsNotTheGrid)
{
    struct Case
    {
        const char* what;
        std::vector<Vec3f> strays;
        int64_t min_grid_cells;
    };
    // The lower bounds come from the distance over the 4 m cell size: 2000 / 4 = 500 cells for
    // each stretched axis.
    const Case cases[] = {
        {"no stray", {}, 1},
        {"2 km away on every axis", {Vec3f(2000.f, 2000.f, 2000.f)}, int64_t(500) * 500 * 500},
        {"2 km apart on two axes",
         {Vec3f(-1000.f, 1000.f, 3.f), Vec3f(1000.f, -1000.f, 3.f)},
         int64_t(500) * 500},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("cloud.spt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplatDataBase cloud = room_with_strays(c.strays);
        const SplatDataBase source = cloud;
        SpacePartition p;
        ASSERT_TRUE(loader_builder().build(cloud, p, false));
        EXPECT_GE(int64_t(p.dims[0]) * p.dims[1] * p.dims[2], c.min_grid_cells);
        // The room spans a few cells and each stray adds at most one, however large the grid gets.
        EXPECT_LT(p.cells.size(), 100u);
        EXPECT_EQ(p.index.size(), p.cells.size());
        check_partition(cloud, p, source);
        // An empty cell beside the room is found empty.
        const Vec3i empty = p.cells.front()->index + Vec3i(0, 0, 5);
        // Five layers up is 20 m above the cell, normally empty, but a stray could lie there, so
        // the cell list is searched before a null result is demanded.
        bool occupied = false;
        for (const auto& cell : p.cells)
            occupied = occupied || cell->index == empty;
        if (!occupied)
            EXPECT_EQ(p.get_cell(empty), nullptr);

        ASSERT_TRUE(p.write_file(path));
        SpacePartition q;
        ASSERT_TRUE(q.read_file(path));
        EXPECT_TRUE(q.equals(p));
        EXPECT_EQ(q.index.size(), q.cells.size());
    }
}

// The ".spt" file of a fixed cloud, byte for byte: a change to the index or the reader must not
// change what is stored.
TEST(SpacePartitionBuilder, TheStoredPartitionOfAFixedCloudKeepsItsBytes)
{
    // The points come from plain loops and two constants, with no random generator, so the input
    // is the same on each run.
    SplatDataBase cloud = room_with_strays({Vec3f(300.f, -200.f, 150.f), Vec3f(-40.f, 25.f, 8.f)});
    SpacePartition p;
    ASSERT_TRUE(loader_builder().build(cloud, p, false));
    QTemporaryDir dir;
    const QString path = dir.filePath("cloud.spt");
    ASSERT_TRUE(p.write_file(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The size splits into a 56-byte header, 18 cells of 20 bytes and 58 ranges of 17 bytes: 56 +
    // 360 + 986 = 1402. The hash below also catches changes that keep the size.
    EXPECT_EQ(bytes.size(), 1402);
    EXPECT_EQ(fnv1a(bytes), 10727416906502348004ull);
}
