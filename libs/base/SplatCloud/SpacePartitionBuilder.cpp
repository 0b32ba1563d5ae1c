/*
 * Builds the partition of a cloud and reorders the cloud's points to match it. The points are
 * grouped by cell and thinned level by level on voxel grids of growing size, which leaves one mask
 * byte per point. Within each cell they are then sorted by mask, so that points drawn at the same
 * levels form one consecutive range. Until the last step all arrays refer to the points' former
 * indices, while the ranges refer to places in the new order, so the cloud must be permuted before
 * the partition fits it. Failed checks return before either the cloud or the output is changed.
 */
#include "base/SplatCloud/SpacePartitionBuilder.h"

#include "base/SplatCloud/CellGrouping.h"
#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "platform/system/HighResTimer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <numeric>

namespace Noxa {

namespace {

const char* const kBlank = "                                  ";

// One voxel of a level: up to two representatives, one per normal direction.
struct SelPoint
{
    // The largest 64-bit value marks a free slot.
    uint64_t index[2] = {~uint64_t(0), ~uint64_t(0)};
    float distance[2] = {FLT_MAX, FLT_MAX};
    // Sum of the normals that joined the slot, with their number in count. The quotient is the
    // mean direction later normals are compared with.
    Vec3f normal_sum[2] = {Vec3f(0, 0, 0), Vec3f(0, 0, 0)};
    uint32_t count[2] = {0, 0};
    // Turns false once a normal suits both or neither of two taken slots. The voxel then yields a
    // single point instead of two.
    bool consistent = true;

    bool used(int slot) const { return index[slot] != ~uint64_t(0); }
    void take(int slot, uint64_t i, float d, const Vec3f& n)
    {
        index[slot] = i;
        distance[slot] = d;
        normal_sum[slot] = n;
        count[slot] = 1;
    }
};

using Platform::Stopwatch;

double elapsed_ms(const Stopwatch& w)
{
    return w.elapsed_ms();
}

} // namespace

// Picks up to two points of source per voxel, sets the level's bit in their masks and returns
// their indices, which can be the source of the next level. Each index in source must be valid for
// the points, the normals and masks. The order of source matters: the first point of a voxel
// founds slot 0, and with it the direction later points are compared with.
std::vector<uint64_t> SpacePartitionBuilder::filter_level(const SplatDataBase& cloud,
                                                          const std::vector<uint64_t>& source, float voxel,
                                                          uint64_t level, std::vector<uint8_t>& masks,
                                                          bool verbose)
{
    const std::vector<Vec3f>& points = cloud.points();
    const std::vector<Vec3f>& normals = cloud.normals();
    InfSparseGridT<SelPoint, 3> grid;
    grid.reset(voxel);
    const size_t m = source.size();
    for (size_t s = 0; s < m; ++s) {
        if (verbose && s % 10000 == 0)
            std::cout << "\r\tGrid filter for level " << level << ": " << s << " / " << m - 1 << kBlank
                      << std::flush;
        const uint64_t i = source[s];
        const Vec3f& p = points[i];
        const Vec3f& n = normals[i];
        const Vec3i k = grid.cell_index(p);
        // The squared distance to the voxel centre is enough for comparing and saves a root.
        const float d = (grid.cell_center(k) - p).sqrnorm();
        SelPoint* v = grid.find(k);
        if (!v)
            v = &grid.insert(k, SelPoint());
        // The first point is taken whatever its distance; a closer one can replace it later.
        if (!v->used(0)) {
            v->take(0, i, d, n);
            continue;
        }
        bool fits[2] = {false, false};
        // A normal fits when its dot product with the slot's mean is positive, that is, when they
        // are less than 90 degrees apart. With a mean of (0, 0, 1), the normal (0, 0.6, 0.8) fits
        // with 0.8 and (0, 0, -1) does not. Testing used first avoids dividing by a count of 0.
        for (int j = 0; j < 2; ++j)
            fits[j] = v->used(j) && ((v->normal_sum[j] / float(v->count[j])) | n) > 0.0f;
        // Exactly one direction accepts the point. Its normal joins the sum even when the point is
        // too far out to become the representative, and on equal distance the earlier point stays.
        if (fits[0] != fits[1]) {
            const int j = fits[0] ? 0 : 1;
            v->normal_sum[j] += n;
            ++v->count[j];
            if (d < v->distance[j]) {
                v->index[j] = i;
                v->distance[j] = d;
            }
        } else if (fits[0]) {
            // Both directions accept the normal, so they do not separate the voxel's points
            // clearly. The slots are left as they are.
            v->consistent = false;
        } else if (!v->used(1)) {
            // The normal faces away from the first group and opens the second. This keeps both
            // sides of a thin wall that share a voxel.
            v->take(1, i, d, n);
        } else {
            // The normal fits neither group and there is no third slot.
            v->consistent = false;
        }
    }
    if (verbose)
        std::cout << "\r\tGrid filter for level " << level << ": " << m - 1 << " / " << m - 1 << kBlank
                  << std::endl;

    // Representatives in the grid's iteration order.
    std::vector<uint64_t> selected;
    // Two per voxel is the upper bound, so the vector does not grow while it is filled.
    selected.reserve(grid.size() * 2);
    for (const auto& entry : grid) {
        const SelPoint& v = entry.second;
        if (v.consistent) {
            for (int j = 0; j < 2; ++j)
                if (v.used(j))
                    selected.push_back(v.index[j]);
        } else {
            // Just the representative nearer to the centre is kept; on equal distance the second
            // slot wins.
            selected.push_back(v.distance[1] <= v.distance[0] ? v.index[1] : v.index[0]);
        }
    }
    // Level 3 gives the bit 8. A level above 7 would not fit in the mask byte.
    const uint8_t bit = uint8_t(pow2(level));
    for (uint64_t i : selected)
        masks[i] |= bit;
    return selected;
}

namespace {

// The partition's grid: the cloud's box enlarged by two cells on every side about its centre.
struct PartitionGrid
{
    Vec3f min{0, 0, 0};
    Vec3f max{0, 0, 0};
    Vec3i dims{0, 0, 0};
};

// Points are counted in 32 bits while they are grouped by cell.
constexpr size_t kMaxPartitionPoints = size_t(0xFFFFFFFFu);

bool partition_grid(const std::vector<Vec3f>& points, size_t n, float cell_size, PartitionGrid& grid)
{
    Vec3f bmin(FLT_MAX, FLT_MAX, FLT_MAX), bmax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (size_t i = 0; i < n; ++i) {
        const Vec3f& p = points[i];
        // One NaN or infinite coordinate would spoil the box or the cell numbers, so the whole
        // build is refused.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            std::cerr << "Space partition: point " << i << " has non-finite coordinates" << std::endl;
            return false;
        }
        bmin.minimize(p);
        bmax.maximize(p);
    }
    grid = PartitionGrid();
    // An empty cloud is no error: it gets a grid with all sides 0.
    if (n == 0)
        return true;
    const float margin = cell_size + cell_size;
    for (int a = 0; a < 3; ++a) {
        const float center = float(double(bmin[a] + bmax[a]) * 0.5);
        const float half = bmax[a] - center;
        grid.min[a] = center - (half + margin);
        grid.max[a] = center + (half + margin);
        // For coordinates from 0 to 10 and cell size 1 the centre is 5, half is 5 and the margin
        // 2, so the box runs from -2 to 12 and the side has 14 cells. An axis on which all points
        // agree still gets 4 cells.
        const double cells = std::ceil(2.0 * double(half + margin) / double(cell_size));
        // Written as a negated range so that NaN fails as well. It must come before the
        // conversion, which is undefined for a double that does not fit in the integer.
        if (!(cells >= 1.0 && cells <= double(INT32_MAX))) {
            std::cerr << "Space partition: grid too large for cell size " << cell_size << std::endl;
            return false;
        }
        grid.dims[a] = int32_t(cells);
    }
    // Each side may fit while the product does not: 2000 cells on each axis make 8 billion. The
    // product is formed in double, where it cannot overflow.
    if (double(grid.dims[0]) * grid.dims[1] * grid.dims[2] > double(INT32_MAX)) {
        std::cerr << "Space partition: grid of " << grid.dims[0] << " x " << grid.dims[1] << " x "
                  << grid.dims[2] << " cells is too large" << std::endl;
        return false;
    }
    return true;
}

// Numbers the partition cells of the points in order of first appearance.
void number_partition_cells(const std::vector<Vec3f>& points, size_t n, float cell_size,
                            const PartitionGrid& grid, std::vector<uint32_t>& cell_of_point,
                            CellGroups& cells, bool verbose)
{
    const Vec3i& dims = grid.dims;
    // Writes the cell of point i to k and returns a key that is unique within the grid, with x
    // running fastest. For a box starting at -2 and cell size 1, x = 3.5 gives floor(5.5) = 5.
    auto key_of = [&](size_t i, Vec3i& k) {
        for (int a = 0; a < 3; ++a) {
            const int v = int(std::floor(double((points[i][a] - grid.min[a]) / cell_size)));
            k[a] = std::min(std::max(v, 0), dims[a] - 1); // rounding at the border stays in the grid
        }
        return uint64_t(k[0]) + uint64_t(dims[0]) * (uint64_t(k[1]) + uint64_t(dims[1]) * uint64_t(k[2]));
    };
    const double grid_cells = double(dims[0]) * dims[1] * dims[2];
    // There cannot be more occupied cells than the grid has, which keeps the estimate low for
    // small grids. The product fits, since partition_grid has limited it.
    const size_t expected = std::min(CellNumbering::expected_cells(n), size_t(grid_cells));
    number_cells(n, expected, key_of, cell_of_point, cells, 10000, [&](size_t i) {
        if (verbose)
            std::cout << "\r\tAllocate voxels        : " << i << " / " << n - 1 << kBlank << std::flush;
    });
}

// Level masks of all points: bit 0 holds every point, bit L the representatives of level L.
std::vector<uint8_t> level_masks(const SplatDataBase& cloud, uint32_t lod_levels, float voxel_size_at_base,
                                 uint32_t filter_mode, bool verbose)
{
    const size_t n = size_t(cloud.num_points());
    std::vector<uint8_t> masks(n, 1);
    std::vector<uint64_t> all(n);
    std::iota(all.begin(), all.end(), uint64_t(0));
    std::vector<uint64_t> previous;
    float voxel = voxel_size_at_base;
    for (uint32_t level = 1; level < lod_levels && n > 0; ++level) {
        // The size doubles before its first use, so a base of 0.1 gives voxels of 0.2 at level 1,
        // 0.4 at level 2 and 0.8 at level 3.
        voxel = float(2.0 * double(voxel));
        // In BASE mode each level is picked from all points, so a point can be in level 2 but not
        // in level 1, with mask 5. Otherwise each level is a subset of the one before, and masks
        // run 1, 3, 7 and so on. Level 1 has no predecessor and takes all points in both modes.
        const std::vector<uint64_t>& source =
            filter_mode == SpacePartitionBuilder::BASE || level == 1 ? all : previous;
        // source may refer to previous itself. That works because the result is complete before it
        // is assigned, and source is not read afterwards.
        previous = SpacePartitionBuilder::filter_level(cloud, source, voxel, level, masks, verbose);
    }
    return masks;
}

// Orders every cell's points by level pattern, then by former index, and adds the cell with one
// range per run of equal pattern.
void add_cells(const CellGroups& cells, const std::vector<uint8_t>& masks, SpacePartition& partition,
               std::vector<uint32_t>& order, bool verbose)
{
    const size_t count = cells.size();
    for (size_t c = 0; c < count; ++c) {
        if (verbose && c % 100 == 0)
            std::cout << "\r\tComputing cell order   : " << c << " / " << count - 1 << kBlank << std::flush;
        // start holds one entry more than there are cells, so the end of the last cell can be read
        // in the same way. The sort stays inside this slice and does not move points between
        // cells.
        const auto first = order.begin() + std::ptrdiff_t(cells.start[c]);
        const auto last = order.begin() + std::ptrdiff_t(cells.start[c + 1]);
        // Equal masks are ordered by former index, which makes the result the same on each run
        // although std::sort is not stable.
        std::sort(first, last, [&masks](uint32_t a, uint32_t b) {
            return masks[a] != masks[b] ? masks[a] < masks[b] : a < b;
        });
        PartitionCell* cell = partition.add_cell(cells.cells[c]);
        uint64_t s = cells.start[c];
        const uint64_t e = cells.start[c + 1];
        // Cuts the sorted slice where the mask changes. If a cell starts at 10 and its masks are
        // 1, 1, 3, 3, 3, it gets the ranges [10,12) with mask 1 and [12,15) with mask 3. The
        // bounds are places in order, which become point indices once the cloud is permuted.
        while (s < e) {
            const uint8_t mask = masks[order[s]];
            uint64_t t = s + 1;
            while (t < e && masks[order[t]] == mask)
                ++t;
            cell->ranges.push_back(PointRange{s, t, mask});
            s = t;
        }
        // The ranges were appended directly, so the level lists are brought up to date here, once
        // per cell.
        cell->update_level_lists();
    }
    if (verbose) {
        std::cout << "\r\tComputing cell order   : " << (count ? count - 1 : 0) << " / "
                  << (count ? count - 1 : 0) << kBlank << std::endl;
    }
}

} // namespace

bool SpacePartitionBuilder::valid_parameters() const
{
    // The form !(x > 0) also refuses NaN, and infinity is tested separately. The voxel size is
    // ignored with a single level, since no filter runs then.
    if (lod_levels < 1 || lod_levels > kMaxLodLevels || !(cell_size > 0.0f) || !std::isfinite(cell_size) ||
        (lod_levels > 1 && (!(voxel_size_at_base > 0.0f) || !std::isfinite(voxel_size_at_base)))) {
        std::cerr << "Space partition: invalid parameters (levels " << lod_levels << ", cell size "
                  << cell_size << ", voxel size " << voxel_size_at_base << ")" << std::endl;
        return false;
    }
    return true;
}

bool SpacePartitionBuilder::build(SplatDataBase& cloud, SpacePartition& out, bool verbose) const
{
    if (verbose) {
        std::cout << "Computing space partition" << std::endl;
        std::cout << "\tCellsize               : " << cell_size << std::endl;
        std::cout << "\tLOD Levels             : " << lod_levels << std::endl;
        std::cout << "\tVoxel size at base     : " << voxel_size_at_base << std::endl;
        std::cout << "\tFilter mode            : " << (filter_mode == BASE ? "BASE" : "PREVIOUS")
                  << std::endl;
    }
    if (!valid_parameters())
        return false;
    const size_t n = size_t(cloud.num_points());
    // Normals are read by the level filter alone, so a partition with one level can do without
    // them.
    if (lod_levels > 1 && n > 0 && (!cloud.has_normals() || cloud.normals().size() < n)) {
        std::cerr << "Space partition: the cloud needs normals for " << lod_levels << " levels" << std::endl;
        return false;
    }
    // The order and the cell of each point are stored as 32-bit numbers.
    if (n >= kMaxPartitionPoints) {
        std::cerr << "Space partition: too many points (" << n << ")" << std::endl;
        return false;
    }
    PartitionGrid grid;
    if (!partition_grid(cloud.points(), n, cell_size, grid))
        return false;

    Stopwatch watch;
    CellGroups cells;
    {
        // Needed for the grouping alone; the enclosing block frees it before the level filter
        // allocates its own arrays.
        std::vector<uint32_t> cell_of_point;
        number_partition_cells(cloud.points(), n, cell_size, grid, cell_of_point, cells, verbose);
        if (verbose) {
            std::cout << "\r\tProgress cell partition: " << n - 1 << " / " << n - 1 << kBlank << std::endl;
            std::cout << "\tAllocated voxels       : " << cells.size() << std::endl;
            std::cout << "\tTime for cell partition: " << elapsed_ms(watch) << std::endl;
        }
        watch.restart();
        // Must run before add_cells, which reads the start of each cell and the grouped order.
        sort_points_by_cell(cell_of_point, cells.size(), cells);
        if (verbose)
            std::cout << "\tTime to build cell info: " << elapsed_ms(watch) << std::endl;
    }

    watch.restart();
    // The masks are indexed by former point index, so they have to be computed before the cloud is
    // permuted.
    const std::vector<uint8_t> masks =
        level_masks(cloud, lod_levels, voxel_size_at_base, filter_mode, verbose);
    if (verbose)
        std::cout << "\tTime for grid filtering: " << elapsed_ms(watch) << std::endl;

    SpacePartition partition;
    partition.reset(Vec3d(grid.min[0], grid.min[1], grid.min[2]), grid.dims, double(cell_size), lod_levels);
    if (verbose) {
        std::cout << "\tGrid dimension         : " << grid.dims[0] << " " << grid.dims[1] << " "
                  << grid.dims[2] << std::endl;
        std::cout << "\tBounding box           : " << grid.min[0] << " " << grid.min[1] << " " << grid.min[2]
                  << " - " << grid.max[0] << " " << grid.max[1] << " " << grid.max[2] << std::endl;
    }

    watch.restart();
    add_cells(cells, masks, partition, cells.order, verbose);
    if (verbose)
        std::cout << "\r\tTime to get cell order : " << elapsed_ms(watch) << std::endl;

    watch.restart();
    // Entry i of the order is the former index of the point that moves to place i. The indices are
    // widened because permute takes size_t.
    cloud.permute(std::vector<size_t>(cells.order.begin(), cells.order.end()));
    out = std::move(partition);
    if (verbose)
        std::cout << "\r\tTime to reorder points : " << elapsed_ms(watch) << std::endl;
    return true;
}

} // namespace Noxa
