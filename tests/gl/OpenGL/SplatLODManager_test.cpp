// The CPU side of the level-of-detail manager: partition checks, cells and runs, removed counts and
// the per-frame cell choice. No GL context: nothing here reaches the GPU.
#include "gl/OpenGL/SplatLODManager.h"

#include "base/GLTypes/SplatRecords.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/OpenGL/RenderObject.h"
#include "gl/OpenGL/SplatRenderObject.h"
#include "gl/OpenGL/ViewState.h"
#include "gl/support/GlTarget.h"
#include "support/StreamCapture.h"
#include "support/SyntheticSite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

using namespace Noxa;
using Noxa::Test::ConsoleCapture;

namespace {

// A cloud of `count` points whose partition has one cell per entry of `cells` (cell size 1, origin 0),
// each cell holding `per_cell` consecutive points drawn at all five levels.
std::shared_ptr<SplatData> cloud_with_cells(const Vec3i& dims, const std::vector<Vec3i>& cells,
                                            uint64_t per_cell)
{
    auto cloud = std::make_shared<SplatData>();
    cloud->resize(cells.size() * per_cell);
    auto partition = std::make_shared<SpacePartition>();
    partition->reset(Vec3d(0, 0, 0), dims, 1.0, 5);
    uint64_t next = 0;
    for (const Vec3i& k : cells) {
        PartitionCell* cell = partition->add_cell(k);
        cell->add_range(PointRange{next, next + per_cell, 0x1F});
        for (uint64_t i = next; i < next + per_cell; ++i)
            cloud->set_point(i, Vec3f(k[0] + 0.5f, k[1] + 0.5f, k[2] + 0.5f));
        next += per_cell;
    }
    // SplatData keeps a partition only from a build or a file; a copy of a built one is swapped in.
    SpacePartitionBuilder builder;
    builder.cell_size = 100.f;
    cloud->build_space_partition(builder);
    *cloud->space_partition() = std::move(*partition);
    return cloud;
}

std::shared_ptr<SplatData> plane_cloud(int n, uint32_t levels)
{
    auto cloud = Noxa::Test::make_partitioned_plane(n, 0.f, levels);
    EXPECT_TRUE(cloud);
    return cloud;
}

// A view whose camera sits at `eye` (any projection: the frustum switch is off where it is used).
ViewState view_at(const Vec3d& eye, const Vec3d& target)
{
    return Noxa::Test::look_at_view(eye, target, Vec3d(0, 0, 1), 60.0, 64, 64, 0.1, 1000.0);
}

// Every point of the cloud lies in exactly one level-0 run of one cell.
void expect_runs_cover_the_cloud(const SplatLODManager& manager, uint64_t points)
{
    std::vector<int> hits(points, 0);
    for (const LODCellHierarchy& cell : manager.cells()) {
        const LODRange& r = cell.ranges.at(0);
        for (uint32_t k = r.first_run; k < r.first_run + r.runs; ++k)
            for (int32_t i = 0; i < manager.run_count(k); ++i)
                ++hits.at(size_t(manager.run_first(k) + i));
    }
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), int64_t(points));
}

} // namespace

TEST(SplatLODManager, ACloudWithoutPartitionGetsOne)
{
    auto cloud = std::make_shared<SplatData>();
    cloud->resize(1000);
    for (size_t i = 0; i < 1000; ++i)
        cloud->set_point(i, Vec3f(0.03f * i, 0.f, 0.001f * i));
    ASSERT_FALSE(cloud->space_partition());
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 2));
    ASSERT_TRUE(cloud->space_partition());
    EXPECT_EQ(manager.partition(), cloud->space_partition());
    EXPECT_FLOAT_EQ(manager.cell_size(), 6.5536f); // 30 m / 100 is smaller than the minimum cell
    EXPECT_EQ(manager.level_count(), 1u);
    EXPECT_EQ(manager.stops().max_level, 0);
    EXPECT_EQ(manager.point_count(), 1000u);
    expect_runs_cover_the_cloud(manager, 1000);

    // A large cloud gets cells of a hundredth of its extent.
    auto wide = std::make_shared<SplatData>();
    wide->resize(2);
    wide->set_point(1, Vec3f(0.f, 1000.f, 0.f));
    ASSERT_TRUE(manager.build_cells(wide, false, 1));
    EXPECT_FLOAT_EQ(manager.cell_size(), 10.f);
}

TEST(SplatLODManager, APartitionThatDoesNotFitTheCloudIsRebuilt)
{
    struct Case
    {
        const char* name;
        void (*damage)(SpacePartition&);
    };
    const Case cases[] = {
        {"range past the end", [](SpacePartition& p) { p.cells.back()->ranges.back().end += 5; }},
        {"overlapping cells",
         [](SpacePartition& p) { p.cells[1]->ranges.push_back(p.cells[0]->ranges.front()); }},
        {"a point in no cell", [](SpacePartition& p) { p.cells[0]->ranges.front().begin += 1; }},
        {"cell outside the grid", [](SpacePartition& p) { p.cells[0]->index[2] = p.dims[2] + 3; }},
        {"no levels", [](SpacePartition& p) { p.lod_levels = 0; }},
    };
    for (const Case& c : cases) {
        auto cloud = plane_cloud(40, 3);
        const std::shared_ptr<SpacePartition> damaged = cloud->space_partition();
        ASSERT_GE(damaged->cells.size(), 2u);
        c.damage(*damaged);
        for (auto& cell : damaged->cells)
            cell->update_level_lists();
        SplatLODManager manager;
        ConsoleCapture console;
        ASSERT_TRUE(manager.build_cells(cloud, false, 2)) << c.name;
        EXPECT_NE(console.err().find("does not fit the cloud"), std::string::npos) << c.name;
        EXPECT_NE(cloud->space_partition(), damaged) << c.name;
        EXPECT_EQ(manager.partition(), cloud->space_partition()) << c.name;
        expect_runs_cover_the_cloud(manager, cloud->num_points());
    }
}

// A grid too large to number in 32 bits, also when its count passes 64 bits, or an origin that is not
// a finite point, is refused and a partition built instead.
TEST(SplatLODManager, APartitionOfAnImpossibleGridIsRebuilt)
{
    struct Case
    {
        const char* name;
        Vec3i dims;
        Vec3d origin;
    };
    const Case cases[] = {
        {"2^63 cells", Vec3i(1 << 21, 1 << 21, 1 << 21), Vec3d(0, 0, 0)},
        {"2^64 + 2^22 cells", Vec3i(3277, 1342095365, 1 << 22), Vec3d(0, 0, 0)},
        {"origin not a number", Vec3i(4, 1, 1), Vec3d(0, std::nan(""), 0)},
        {"infinite origin", Vec3i(4, 1, 1), Vec3d(0, 0, HUGE_VAL)},
    };
    for (const Case& c : cases) {
        auto cloud = cloud_with_cells(Vec3i(4, 1, 1), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 3);
        const std::shared_ptr<SpacePartition> damaged = cloud->space_partition();
        damaged->dims = c.dims;
        damaged->origin = c.origin;
        damaged->rebuild_index(); // the cells stay found in the grid
        SplatLODManager manager;
        ConsoleCapture console;
        ASSERT_TRUE(manager.build_cells(cloud, false, 2)) << c.name;
        EXPECT_NE(console.err().find("does not fit the cloud"), std::string::npos) << c.name;
        EXPECT_NE(cloud->space_partition().get(), damaged.get()) << c.name;
        EXPECT_TRUE(manager.partition()->grid_is_sane()) << c.name;
        expect_runs_cover_the_cloud(manager, cloud->num_points());
    }
}

TEST(SplatLODManager, CellsAndRunsFollowThePartition)
{
    auto cloud = plane_cloud(60, 4);
    const SpacePartition& partition = *cloud->space_partition();
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 3));
    ASSERT_EQ(manager.cells().size(), partition.cells.size());
    EXPECT_EQ(manager.stops().max_level, 3);
    int64_t previous_id = -1;
    for (uint32_t level = 0; level < 4; ++level) {
        uint64_t total = 0;
        for (const LODCellHierarchy& cell : manager.cells()) {
            ASSERT_EQ(cell.ranges.size(), 4u);
            const LODRange& r = cell.ranges[level];
            uint64_t in_runs = 0;
            for (uint32_t k = r.first_run; k < r.first_run + r.runs; ++k)
                in_runs += uint64_t(manager.run_count(k));
            EXPECT_EQ(in_runs, r.count);
            total += r.count;
            if (level == 0) {
                EXPECT_EQ(r.runs, 1u);                         // a cell's points are consecutive
                EXPECT_GT(int64_t(cell.cell_id), previous_id); // z, then y, then x
                previous_id = cell.cell_id;
                const Vec3i& k = cell.coords;
                EXPECT_EQ(cell.cell_id,
                          uint32_t((k[2] * partition.dims[1] + k[1]) * partition.dims[0] + k[0]));
                const Vec3d c = partition.cell_center(k);
                EXPECT_FLOAT_EQ(cell.center[0], float(c[0]));
                EXPECT_FLOAT_EQ(cell.size, 0.5f);
            }
        }
        EXPECT_EQ(total, partition.num_points(level)) << "level " << level;
    }
    EXPECT_LT(partition.num_points(3), partition.num_points(0));
}

TEST(SplatLODManager, RecordsArePackedInTheirCellsInCloudOrder)
{
    auto cloud = plane_cloud(50, 3);
    for (size_t i = 0; i < cloud->num_points(); ++i)
        cloud->colors()[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 3));
    std::vector<GLSplatData> records(cloud->num_points());
    manager.pack_records(records.data(), *cloud, 3);
    const SpacePartition& partition = *manager.partition();
    const float inverse = inverse_cell_size(partition.cell_size);
    const SplatPackSource source(*cloud, true);
    size_t checked = 0;
    for (const LODCellHierarchy& cell : manager.cells()) {
        const Vec3d lo = partition.cell_min(cell.coords);
        const Vec3f cell_min{float(lo[0]), float(lo[1]), float(lo[2])};
        const LODRange& r = cell.ranges[0];
        for (uint32_t k = r.first_run; k < r.first_run + r.runs; ++k)
            for (int32_t i = manager.run_first(k); i < manager.run_first(k) + manager.run_count(k); ++i) {
                const GLSplatData expected = make_splat_record(source, size_t(i), cell_min, inverse);
                ASSERT_EQ(std::memcmp(&records[size_t(i)], &expected, sizeof expected), 0) << "point " << i;
                // The position decodes back to the point within the quantisation step.
                const GLSplatData& g = records[size_t(i)];
                const Vec3f back = cell_min + Vec3f(g.x, g.y, g.z) * (0.5f / 65535.f);
                EXPECT_LT((back - cloud->point(size_t(i))).norm(), 1e-5f);
                ++checked;
            }
    }
    EXPECT_EQ(checked, cloud->num_points());

    // Point records in modes 0 and 1.
    manager.stops().record_mode = 1;
    std::vector<GLPointColoredData> colored(cloud->num_points());
    manager.pack_records(colored.data(), *cloud, 2);
    EXPECT_EQ(colored[7].r, records[7].r);
    EXPECT_EQ(colored[7].x, records[7].x);
    EXPECT_EQ(colored[7].a, 255);
}

TEST(SplatLODManager, RemovedCountsPerCellAndLevel)
{
    auto cloud = plane_cloud(40, 3);
    cloud->set_status_bit_all(SplatDataBase::kStatusRemoved, true);
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 2));
    for (const LODCellHierarchy& cell : manager.cells())
        for (const LODRange& r : cell.ranges)
            EXPECT_EQ(r.removed, r.count);

    // One removed point counts in every level that draws it; point records carry no status bits.
    cloud->set_status_bit_all(SplatDataBase::kStatusRemoved, false);
    const LODCellHierarchy& first = manager.cells().front();
    const int32_t point = manager.run_first(first.ranges[0].first_run);
    cloud->set_status_bit(size_t(point), SplatDataBase::kStatusRemoved, true);
    ASSERT_TRUE(manager.build_cells(cloud, false, 2));
    EXPECT_EQ(manager.cells().front().ranges[0].removed, 1u);
    manager.stops().record_mode = 1;
    cloud->set_status_bit_all(SplatDataBase::kStatusRemoved, true);
    ASSERT_TRUE(manager.build_cells(cloud, false, 2));
    EXPECT_EQ(manager.cells().front().ranges[0].removed, 0u);
}

TEST(SplatLODManager, RingsGiveLevelsByChebyshevDistance)
{
    // Cells along x from the camera's cell, and one three cells above it.
    std::vector<Vec3i> cells;
    for (int x = 0; x < 50; ++x)
        cells.emplace_back(x, 0, 0);
    cells.emplace_back(0, 0, 3);
    auto cloud = cloud_with_cells(Vec3i(50, 1, 4), cells, 2);
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 1));
    ASSERT_TRUE(manager.stops().set_from_string("( 0, 2 ),( 1, 5 ),( 2, 10 ),( 3, 20 ),( 4, 40 )", false));
    manager.stops().max_level = 4;
    manager.stops().frustum_switch = false;
    RenderObject object;
    manager.select_cells(view_at(Vec3d(0.5, 0.5, 0.5), Vec3d(10, 0.5, 0.5)), object, -1);
    EXPECT_EQ(manager.camera_cell(), Vec3i(0, 0, 0));
    auto level_of = [&manager](const Vec3i& k) {
        for (const LODCellHierarchy& cell : manager.cells())
            if (cell.coords == k)
                return int(cell.level);
        return -1;
    };
    const std::pair<Vec3i, int> expected[] = {
        {{0, 0, 0}, 0},  {{2, 0, 0}, 0},  {{3, 0, 0}, 1},  {{5, 0, 0}, 1},  {{6, 0, 0}, 2},
        {{10, 0, 0}, 2}, {{11, 0, 0}, 3}, {{20, 0, 0}, 3}, {{21, 0, 0}, 4}, {{40, 0, 0}, 4},
        {{41, 0, 0}, 4}, {{49, 0, 0}, 4}, {{0, 0, 3}, 1}, // three rings away in z only
    };
    for (const auto& e : expected)
        EXPECT_EQ(level_of(e.first), e.second) << e.first;
    size_t listed = 0;
    for (uint32_t level = 0; level < manager.draw_lists().size(); ++level)
        for (uint32_t i : manager.draw_lists()[level]) {
            EXPECT_EQ(manager.cells()[i].level, level);
            ++listed;
        }
    EXPECT_EQ(listed, cells.size());

    // A transformed cloud: the camera is taken into the cloud's frame.
    object.transform[12] = 30.0; // the cloud moved 30 m along x
    manager.select_cells(view_at(Vec3d(30.5, 0.5, 0.5), Vec3d(40, 0.5, 0.5)), object, -1);
    EXPECT_EQ(manager.camera_cell(), Vec3i(0, 0, 0));

    // A camera far outside the grid: rings are still the Chebyshev distances, here all beyond the list.
    object.transform[12] = 0.0;
    manager.select_cells(view_at(Vec3d(-1e6, 0.5, 0.5), Vec3d(0, 0.5, 0.5)), object, -1);
    EXPECT_EQ(manager.camera_cell()[1], 0);
    EXPECT_EQ(manager.draw_lists()[4].size(), cells.size());

    // A fixed level (the ring switch cleared) puts every visible cell into that list.
    manager.select_cells(view_at(Vec3d(0.5, 0.5, 0.5), Vec3d(10, 0.5, 0.5)), object, 0);
    EXPECT_EQ(manager.draw_lists()[0].size(), cells.size());
    // Levels beyond the uploaded ones draw the coarsest uploaded one.
    manager.stops().max_level = 9;
    manager.select_cells(view_at(Vec3d(-1e6, 0.5, 0.5), Vec3d(0, 0.5, 0.5)), object, -1);
    ASSERT_EQ(manager.draw_lists().size(), 5u);
    EXPECT_EQ(manager.draw_lists()[4].size(), cells.size());
}

// Rings are Chebyshev distances in cells, also across more than 2^31 cells.
TEST(SplatLODManager, RingsAcrossAGridOf2To31Cells)
{
    const Vec3i far_camera(-10000000, 10000000, -10000000);
    const std::tuple<Vec3i, Vec3i, uint32_t> rings[] = {
        {{0, 0, 0}, {0, 0, 0}, 0u},
        {{0, 0, 3}, {0, 1, 0}, 3u},
        {{2147483646, 0, 0}, far_camera, 2157483646u},
        {{0, 0, 0}, far_camera, 10000000u},
        {{INT32_MAX, 0, 0}, {INT32_MIN, 0, 0}, UINT32_MAX},
    };
    for (const auto& r : rings)
        EXPECT_EQ(SplatLODManager::ring_of(std::get<0>(r), std::get<1>(r)), std::get<2>(r))
            << std::get<0>(r) << " from " << std::get<1>(r);

    // A cell at the far end of a grid 2^31 - 1 cells long, seen from far outside the grid.
    auto cloud = cloud_with_cells(Vec3i(INT32_MAX, 1, 1), {{0, 0, 0}, {2147483646, 0, 0}}, 2);
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 1));
    ASSERT_EQ(manager.cells().size(), 2u);
    ASSERT_TRUE(manager.stops().set_from_string("( 0, 2 ),( 1, 5 ),( 2, 10 )", false));
    manager.stops().max_level = 4;
    manager.stops().frustum_switch = false;
    manager.select_cells(view_at(Vec3d(-1e7, 1e7, -1e7), Vec3d(0, 0.5, 0.5)), RenderObject(), -1);
    EXPECT_EQ(manager.camera_cell(), far_camera);
    ASSERT_EQ(manager.draw_lists().size(), 5u);
    EXPECT_EQ(manager.draw_lists()[4].size(), 2u);
}

TEST(SplatLODManager, FrustumAndHiddenCells)
{
    std::vector<Vec3i> cells;
    for (int x = 0; x < 40; ++x)
        cells.emplace_back(x, 10, 0);
    auto cloud = cloud_with_cells(Vec3i(40, 20, 1), cells, 1);
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 1));
    RenderObject object;
    // The camera stands at x = 20.5 and looks toward +x: cells 0..19 are behind it. The same with
    // the cloud and the camera moved to national-grid coordinates.
    std::set<int> drawn_near;
    for (const Vec3d& offset : {Vec3d(0, 0, 0), Vec3d(512345.0, 5412345.0, 312.0)}) {
        for (int k = 0; k < 3; ++k)
            object.transform[size_t(12 + k)] = offset[k];
        manager.select_cells(view_at(Vec3d(20.5, 10.5, 0.5) + offset, Vec3d(30, 10.5, 0.5) + offset), object,
                             0);
        EXPECT_EQ(manager.camera_cell(), Vec3i(20, 10, 0)) << offset;
        std::set<int> drawn;
        for (uint32_t i : manager.draw_lists()[0])
            drawn.insert(manager.cells()[i].coords[0]);
        EXPECT_EQ(drawn.count(25), 1u) << offset;
        EXPECT_EQ(drawn.count(39), 1u) << offset;
        EXPECT_EQ(drawn.count(20), 1u) << offset; // the camera's own cell reaches in front of it
        EXPECT_EQ(drawn.count(18), 0u) << offset;
        EXPECT_EQ(drawn.count(0), 0u) << offset;
        if (offset[0] == 0.0)
            drawn_near = drawn;
        else
            EXPECT_EQ(drawn, drawn_near);
    }
    object.transform = RenderObject().transform;
    const ViewState view = view_at(Vec3d(20.5, 10.5, 0.5), Vec3d(30, 10.5, 0.5));

    // Without the frustum test every cell is drawn; a cell that is not visible goes to the hidden list.
    manager.stops().frustum_switch = false;
    manager.cells()[3].visible = false;
    manager.select_cells(view, object, 0);
    EXPECT_EQ(manager.draw_lists()[0].size(), cells.size() - 1);
    EXPECT_EQ(manager.hidden_cells(), std::vector<uint32_t>{3});
}

TEST(SplatLODManager, FirstFrameAndClear)
{
    auto cloud = plane_cloud(20, 2);
    SplatLODManager manager;
    ASSERT_TRUE(manager.build_cells(cloud, false, 1));
    manager.stops().occlusion_switch = true;
    for (LODCellHierarchy& cell : manager.cells())
        cell.visible = false;
    // While the first frame has not drawn, every cell counts as visible (no query is read).
    ASSERT_TRUE(manager.first_frame());
    manager.update_visibility(64 * 64, 0);
    for (const LODCellHierarchy& cell : manager.cells())
        EXPECT_TRUE(cell.visible);

    manager.clear();
    EXPECT_EQ(manager.point_count(), 0u);
    EXPECT_TRUE(manager.cells().empty());
    EXPECT_TRUE(manager.first_frame());
    SplatRenderObject object;
    EXPECT_EQ(manager.render("pncsl", view_at(Vec3d(0, 0, 5), Vec3d(0, 0, 0)), object, nullptr, false), 0u);
}

TEST(SplatLODManager, CreateReplacesTheManager)
{
    SplatRenderObject object;
    EXPECT_EQ(object.point_size, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(object.radius_distance_scaling, -1.f);
    LODStops stops;
    stops.set_preset(1);
    stops.max_level = 3;
    object.create_lod_manager(stops);
    std::shared_ptr<SplatLODManager> first = object.lod_manager;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stops().record_mode, 1);
    EXPECT_EQ(first->stops().max_level, 3);
    std::weak_ptr<SplatLODManager> watch = first;
    object.create_lod_manager(LODStops());
    EXPECT_NE(object.lod_manager, first);
    EXPECT_FALSE(watch.expired()); // still held here
    first.reset();
    EXPECT_TRUE(watch.expired());
}
