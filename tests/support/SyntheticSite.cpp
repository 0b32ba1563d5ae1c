/*
 * Generates clouds with a space partition for tests. make_site_cloud writes the partition itself:
 * it picks the occupied cells, gives each a run of consecutive point indices, records the level
 * ranges of those runs and only then fills in the points, so the cell order and run bounds must
 * not change once the indices are assigned. Its random values are hashes of indices, which makes
 * the cloud repeatable and lets cells be filled in parallel. make_partitioned_plane instead sends
 * a regular grid of points through the ordinary builder.
 */
#include "support/SyntheticSite.h"

#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"

#include <algorithm>
#include <cmath>

namespace Noxa {
namespace Test {

namespace {

// Deterministic value in [0, 1) from two integers.
float hash01(uint64_t a, uint64_t b)
{
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return float(double(h >> 11) / double(1ull << 53));
}

// Stays within -3.5 and 3.5, so the ground fits above the partition's floor, which lies below -4.
float ground_height(float x, float y)
{
    return 2.f * std::sin(x / 30.f) + 1.5f * std::cos(y / 25.f);
}

// An occupied cell before it has points: its share of the point budget and the surface its points
// will lie on. facade_at is the wall's fixed x or y and is unused for ground.
struct SiteCell
{
    Vec3i index;
    double weight;
    int facade_axis; // -1 ground, 0 a wall along x = const, 1 along y = const
    float facade_at;
};

// An axis-aligned block given by two opposite corners and its height; its walls start at z = 0,
// whatever the ground height there.
struct Building
{
    float x0, y0, x1, y1, height;
};

} // namespace

std::shared_ptr<SplatData> make_site_cloud(const SiteParameters& p)
{
    const float s = p.cell_size;
    const float r = p.radius;
    // The margin of two cells on each side keeps surfaces off the grid's edge. For radius 100 and
    // cell size 1 the grid starts at -102 and is 204 cells wide. In height it reaches 16 plus the
    // margin, above the tallest block at 15. The int() casts in cell_of act as a floor because
    // coordinates do not lie below this origin.
    const Vec3d origin(-r - 2 * s, -r - 2 * s, -4.0 - 2 * s);
    const int nxy = int(std::ceil((2 * r + 4 * s) / s));
    const int nz = int(std::ceil((20.0 + 4 * s) / s));
    auto cell_of = [&](float x, float y, float z) {
        return Vec3i(int((x - origin[0]) / s), int((y - origin[1]) / s), int((z - origin[2]) / s));
    };

    // Ground cells, denser near the scanner, and the facades of four blocks.
    std::vector<SiteCell> cells;
    for (int j = 0; j < nxy; ++j)
        for (int i = 0; i < nxy; ++i) {
            const float x = float(origin[0]) + (i + 0.5f) * s, y = float(origin[1]) + (j + 0.5f) * s;
            const float d = std::sqrt(x * x + y * y);
            if (d > r)
                continue;
            // The weight falls with distance: 1 at the centre, 0.5 at 25 and 0.2 at 50. Wall cells
            // below take a flat 0.3.
            cells.push_back(
                {cell_of(x, y, ground_height(x, y)), 1.0 / (1.0 + (d / 25.0) * (d / 25.0)), -1, 0.f});
        }
    const Building buildings[] = {{0.3f * r, 0.2f * r, 0.3f * r + 24, 0.2f * r + 16, 12},
                                  {-0.5f * r, 0.3f * r, -0.5f * r + 16, 0.3f * r + 30, 9},
                                  {-0.4f * r, -0.5f * r, -0.4f * r + 30, -0.5f * r + 12, 15},
                                  {0.2f * r, -0.6f * r, 0.2f * r + 20, -0.6f * r + 20, 11}};
    for (const Building& b : buildings)
        for (float z = 0.5f * s; z < b.height; z += s) {
            for (float x = b.x0 + 0.5f * s; x < b.x1; x += s)
                for (float y : {b.y0, b.y1})
                    cells.push_back({cell_of(x, y, z), 0.3, 1, y});
            for (float y = b.y0 + 0.5f * s; y < b.y1; y += s)
                for (float x : {b.x0, b.x1})
                    cells.push_back({cell_of(x, y, z), 0.3, 0, x});
        }
    // Numbers cells with x fastest and z slowest, in 64 bits so that large grids do not overflow.
    // Sorting by it brings equal cells together, as where two walls meet in a corner, so that one
    // entry per cell is left.
    auto id_of = [nxy](const Vec3i& k) { return (int64_t(k[2]) * nxy + k[1]) * nxy + k[0]; };
    std::sort(cells.begin(), cells.end(),
              [&](const SiteCell& a, const SiteCell& b) { return id_of(a.index) < id_of(b.index); });
    cells.erase(std::unique(cells.begin(), cells.end(),
                            [&](const SiteCell& a, const SiteCell& b) { return a.index == b.index; }),
                cells.end());

    // Points per cell by weight; every cell gets at least one.
    double total_weight = 0.0;
    for (const SiteCell& c : cells)
        total_weight += c.weight;
    // Running totals: cell c owns the points from first[c] up to but not including first[c + 1],
    // and the last entry is the cloud's size.
    std::vector<uint64_t> first(cells.size() + 1, 0);
    for (size_t c = 0; c < cells.size(); ++c) {
        // The share is rounded down, then raised to at least 1, so the total can differ from
        // p.points. With 1000 points and a total weight of 50, a weight of 0.3 gives 6 points, and
        // 0.04 gives 0.8, hence 1.
        const uint64_t want =
            std::max<uint64_t>(1, uint64_t(double(p.points) * cells[c].weight / total_weight));
        first[c + 1] = first[c] + want;
    }
    const uint64_t n = first.back();

    // The cloud gets a partition object from a trivial build (all points at the origin: one cell,
    // no reordering); its contents are replaced by the site's partition below.
    auto cloud = std::make_shared<SplatData>();
    cloud->resize(size_t(n));
    SpacePartitionBuilder trivial;
    trivial.cell_size = 1.f;
    cloud->build_space_partition(trivial);
    cloud->add_normals();
    cloud->add_colors();
    cloud->add_status_bits();

    SpacePartition partition;
    partition.reset(origin, Vec3i(nxy, nxy, nz), double(s), p.levels);
    for (size_t c = 0; c < cells.size(); ++c) {
        PartitionCell* cell = partition.add_cell(cells[c].index);
        // Level masks: bit 0 always, bit L for about one point in 4^L, sorted so that equal masks
        // form the cell's ranges.
        const uint64_t k = first[c + 1] - first[c];
        // A mask is one byte, so it has room for levels 0 to 7. Level 1 takes about a quarter of
        // the points and level 2 about a sixteenth, each drawn independently. Masks can be sorted
        // alone because no point exists yet: positions are later derived from the index, not the
        // mask.
        std::vector<uint8_t> masks(k, 1);
        for (uint64_t j = 0; j < k; ++j)
            for (uint32_t level = 1; level < p.levels; ++level)
                if (hash01(first[c] + j, level + 17ull * p.seed) < 1.f / float(1u << (2 * level)))
                    masks[j] |= uint8_t(1u << level);
        std::sort(masks.begin(), masks.end());
        // Turns each run of equal masks into one half-open range. Masks 1, 1, 1, 3, 5 in a cell
        // starting at point 100 give 100 to 103, 103 to 104 and 104 to 105.
        for (uint64_t j = 0; j < k;) {
            uint64_t e = j + 1;
            while (e < k && masks[e] == masks[j])
                ++e;
            cell->ranges.push_back(PointRange{first[c] + j, first[c] + e, masks[j]});
            j = e;
        }
        cell->update_level_lists();
    }

    std::vector<Vec3f>& points = cloud->points();
    std::vector<Vec3f>& normals = cloud->normals();
    std::vector<unsigned int>& colors = cloud->colors();
#pragma omp parallel for schedule(dynamic, 16)
    // Cells own separate index runs, so threads never write the same point. Scheduling is dynamic
    // because the number of points per cell varies widely.
    for (int64_t c = 0; c < int64_t(cells.size()); ++c) {
        const SiteCell& cell = cells[size_t(c)];
        const Vec3d lo = partition.cell_min(cell.index);
        for (uint64_t i = first[size_t(c)]; i < first[size_t(c) + 1]; ++i) {
            const float u = float(lo[0]) + s * hash01(i, 1), v = float(lo[1]) + s * hash01(i, 2);
            const float w = float(lo[2]) + s * hash01(i, 3);
            Vec3f point(u, v, w), normal(0.f, 0.f, 1.f);
            if (cell.facade_axis == 0) {
                // Moves the random point onto the wall plane. The normal faces the x = 0 plane
                // through the site's centre: a wall at x = 30 gets -1, one at x = -50 gets +1.
                point[0] = cell.facade_at;
                normal = Vec3f(point[0] > 0.f ? -1.f : 1.f, 0.f, 0.f);
            } else if (cell.facade_axis == 1) {
                point[1] = cell.facade_at;
                normal = Vec3f(0.f, point[1] > 0.f ? -1.f : 1.f, 0.f);
            } else {
                // The cell was chosen by the ground height at its centre, and the height at (u, v)
                // may lie above or below it. Clamping keeps the point within the cell that lists
                // it, at the cost of small flat patches.
                point[2] = std::clamp(ground_height(u, v), float(lo[2]), float(lo[2]) + s);
            }
            points[i] = point;
            normals[i] = normal;
            // Five consecutive points share one grey between 90 and 210.
            const uint32_t grey = uint32_t(90 + 120 * hash01(i / 5, 4));
            colors[i] = cell.facade_axis < 0 ? 0xFF000000u | (grey / 2 << 16) | (grey << 8) | (grey / 3)
                                             : 0xFF000000u | (grey << 16) | (grey * 3 / 4 << 8) | (grey / 2);
        }
    }
    *cloud->space_partition() = std::move(partition);
    return cloud;
}

// Column-major 4x4 matrix: a turn by a about the vertical, with the translation in elements 12 to
// 14. Scan 0 is unturned at (30, 0, 0); x and y change at different rates, so the scans spread
// over a square of half width 30.
std::array<double, 16> site_scan_pose(int k)
{
    const double a = k * 0.63;
    return {std::cos(a),
            std::sin(a),
            0,
            0,
            -std::sin(a),
            std::cos(a),
            0,
            0,
            0,
            0,
            1,
            0,
            30.0 * std::cos(k * 1.1),
            30.0 * std::sin(k * 1.7),
            0.0,
            1};
}

// A square of n by n points at height z, spanning -half to half, with one colour for x below 0 and
// another from 0 on. n must be at least 2, because the spacing divides by n - 1. Returns null when
// the partition cannot be built.
std::shared_ptr<SplatData> make_partitioned_plane(int n, float z, uint32_t levels, float half)
{
    auto cloud = std::make_shared<SplatData>();
    cloud->resize(size_t(n) * n);
    cloud->add_normals();
    cloud->add_colors();
    cloud->add_status_bits();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const size_t i = size_t(y) * n + x;
            const float px = 2.f * x / (n - 1) - 1.f;
            cloud->set_point(i, Vec3f(half * px, half * (2.f * y / (n - 1) - 1.f), z));
            cloud->set_normal(i, Vec3f(0, 0, 1));
            cloud->colors()[i] = px < 0.f ? 0xFFFF0000u : 0xFF0000FFu;
        }
    SpacePartitionBuilder builder;
    builder.lod_levels = levels;
    // Slightly below the point spacing of 2 * half / (n - 1): for n = 101 and half = 10 it is
    // about 0.198 against 0.2. The cell size next to it makes the plane four cells wide.
    builder.voxel_size_at_base = 2.f * half / n;
    builder.cell_size = 0.5f * half;
    builder.filter_mode = SpacePartitionBuilder::BASE;
    return cloud->build_space_partition(builder) ? cloud : nullptr;
}

} // namespace Test
} // namespace Noxa
