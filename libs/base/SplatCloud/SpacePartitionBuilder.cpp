#include "base/SplatCloud/SpacePartitionBuilder.h"

#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "platform/system/HighResTimer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <numeric>
#include <unordered_map>

namespace Noxa {

namespace {

const char* const kBlank = "                                  ";

// One voxel of a level: up to two representatives, one per normal direction.
struct SelPoint
{
    uint64_t index[2] = {~uint64_t(0), ~uint64_t(0)};
    float distance[2] = {FLT_MAX, FLT_MAX};
    Vec3f normal_sum[2] = {Vec3f(0, 0, 0), Vec3f(0, 0, 0)};
    uint32_t count[2] = {0, 0};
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

struct CellKeyHash
{
    size_t operator()(const Vec3i& k) const
    {
        uint64_t h = uint64_t(uint32_t(k[0]));
        h = h * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(k[1]));
        h = h * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(k[2]));
        return size_t(h ^ (h >> 29));
    }
};

using Platform::Stopwatch;

double elapsed_ms(const Stopwatch& w)
{
    return w.elapsed_ms();
}

} // namespace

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
        const float d = (grid.cell_center(k) - p).sqrnorm();
        SelPoint* v = grid.find(k);
        if (!v)
            v = &grid.insert(k, SelPoint());
        if (!v->used(0)) {
            v->take(0, i, d, n);
            continue;
        }
        bool fits[2] = {false, false};
        for (int j = 0; j < 2; ++j)
            fits[j] = v->used(j) && ((v->normal_sum[j] / float(v->count[j])) | n) > 0.0f;
        if (fits[0] != fits[1]) {
            const int j = fits[0] ? 0 : 1;
            v->normal_sum[j] += n;
            ++v->count[j];
            if (d < v->distance[j]) {
                v->index[j] = i;
                v->distance[j] = d;
            }
        } else if (fits[0]) {
            v->consistent = false;
        } else if (!v->used(1)) {
            v->take(1, i, d, n);
        } else {
            v->consistent = false;
        }
    }
    if (verbose)
        std::cout << "\r\tGrid filter for level " << level << ": " << m - 1 << " / " << m - 1 << kBlank
                  << std::endl;

    // Representatives in the grid's iteration order.
    std::vector<uint64_t> selected;
    selected.reserve(grid.size() * 2);
    for (const auto& entry : grid) {
        const SelPoint& v = entry.second;
        if (v.consistent) {
            for (int j = 0; j < 2; ++j)
                if (v.used(j))
                    selected.push_back(v.index[j]);
        } else {
            selected.push_back(v.distance[1] <= v.distance[0] ? v.index[1] : v.index[0]);
        }
    }
    const uint8_t bit = uint8_t(pow2(level));
    for (uint64_t i : selected)
        masks[i] |= bit;
    return selected;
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
    if (lod_levels < 1 || lod_levels > kMaxLodLevels || !(cell_size > 0.0f) || !std::isfinite(cell_size) ||
        (lod_levels > 1 && (!(voxel_size_at_base > 0.0f) || !std::isfinite(voxel_size_at_base)))) {
        std::cerr << "Space partition: invalid parameters (levels " << lod_levels << ", cell size "
                  << cell_size << ", voxel size " << voxel_size_at_base << ")" << std::endl;
        return false;
    }
    const size_t n = size_t(cloud.num_points());
    if (lod_levels > 1 && n > 0 && (!cloud.has_normals() || cloud.normals().size() < n)) {
        std::cerr << "Space partition: the cloud needs normals for " << lod_levels << " levels" << std::endl;
        return false;
    }
    const std::vector<Vec3f>& points = cloud.points();

    // Bounding box, enlarged by two cells on every side about its centre.
    Vec3f bmin(FLT_MAX, FLT_MAX, FLT_MAX), bmax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (size_t i = 0; i < n; ++i) {
        const Vec3f& p = points[i];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            std::cerr << "Space partition: point " << i << " has non-finite coordinates" << std::endl;
            return false;
        }
        bmin.minimize(p);
        bmax.maximize(p);
    }
    Vec3f new_min(0, 0, 0), new_max(0, 0, 0);
    Vec3i dims(0, 0, 0);
    if (n > 0) {
        const float margin = cell_size + cell_size;
        for (int a = 0; a < 3; ++a) {
            const float center = float(double(bmin[a] + bmax[a]) * 0.5);
            const float half = bmax[a] - center;
            new_min[a] = center - (half + margin);
            new_max[a] = center + (half + margin);
            const double cells = std::ceil(2.0 * double(half + margin) / double(cell_size));
            if (!(cells >= 1.0 && cells <= double(INT32_MAX))) {
                std::cerr << "Space partition: grid too large for cell size " << cell_size << std::endl;
                return false;
            }
            dims[a] = int32_t(cells);
        }
        if (double(dims[0]) * dims[1] * dims[2] > double(INT32_MAX)) {
            std::cerr << "Space partition: grid of " << dims[0] << " x " << dims[1] << " x " << dims[2]
                      << " cells is too large" << std::endl;
            return false;
        }
    }

    // Cell partition: cells numbered in order of first appearance; a counting sort gives each cell's points
    // in ascending order.
    Stopwatch watch;
    std::unordered_map<Vec3i, uint32_t, CellKeyHash> cell_ids;
    std::vector<Vec3i> cell_index;
    std::vector<uint32_t> cell_of_point(n);
    for (size_t i = 0; i < n; ++i) {
        if (verbose && i % 10000 == 0)
            std::cout << "\r\tAllocate voxels        : " << i << " / " << n - 1 << kBlank << std::flush;
        Vec3i k;
        for (int a = 0; a < 3; ++a) {
            const int v = int(std::floor(double((points[i][a] - new_min[a]) / cell_size)));
            k[a] = std::min(std::max(v, 0), dims[a] - 1); // rounding at the border stays in the grid
        }
        auto it = cell_ids.emplace(k, uint32_t(cell_index.size())).first;
        if (it->second == cell_index.size())
            cell_index.push_back(k);
        cell_of_point[i] = it->second;
    }
    if (verbose) {
        std::cout << "\r\tProgress cell partition: " << n - 1 << " / " << n - 1 << kBlank << std::endl;
        std::cout << "\tAllocated voxels       : " << cell_index.size() << std::endl;
        std::cout << "\tTime for cell partition: " << elapsed_ms(watch) << std::endl;
    }
    watch.restart();
    const size_t cells = cell_index.size();
    std::vector<uint64_t> cell_begin(cells + 1, 0);
    for (uint32_t c : cell_of_point)
        ++cell_begin[c + 1];
    for (size_t c = 0; c < cells; ++c)
        cell_begin[c + 1] += cell_begin[c];
    std::vector<size_t> order(n);
    {
        std::vector<uint64_t> fill(cell_begin.begin(), cell_begin.end() - 1);
        for (size_t i = 0; i < n; ++i)
            order[fill[cell_of_point[i]]++] = i;
    }
    std::vector<uint32_t>().swap(cell_of_point);
    if (verbose)
        std::cout << "\tTime to build cell info: " << elapsed_ms(watch) << std::endl;

    // Levels: bit 0 holds every point.
    watch.restart();
    std::vector<uint8_t> masks(n, 1);
    {
        std::vector<uint64_t> all(n);
        std::iota(all.begin(), all.end(), uint64_t(0));
        std::vector<uint64_t> previous;
        float voxel = voxel_size_at_base;
        for (uint32_t level = 1; level < lod_levels && n > 0; ++level) {
            voxel = float(2.0 * double(voxel));
            const std::vector<uint64_t>& source = filter_mode == BASE || level == 1 ? all : previous;
            previous = filter_level(cloud, source, voxel, level, masks, verbose);
        }
    }
    if (verbose)
        std::cout << "\tTime for grid filtering: " << elapsed_ms(watch) << std::endl;

    SpacePartition partition;
    partition.reset(Vec3d(new_min[0], new_min[1], new_min[2]), dims, double(cell_size), lod_levels);
    if (verbose) {
        std::cout << "\tGrid dimension         : " << dims[0] << " " << dims[1] << " " << dims[2]
                  << std::endl;
        std::cout << "\tBounding box           : " << new_min[0] << " " << new_min[1] << " " << new_min[2]
                  << " - " << new_max[0] << " " << new_max[1] << " " << new_max[2] << std::endl;
    }

    // Cell order: within a cell by level pattern, then by former index; one range per run of equal pattern.
    watch.restart();
    for (size_t c = 0; c < cells; ++c) {
        if (verbose && c % 100 == 0)
            std::cout << "\r\tComputing cell order   : " << c << " / " << cells - 1 << kBlank << std::flush;
        const auto first = order.begin() + std::ptrdiff_t(cell_begin[c]);
        const auto last = order.begin() + std::ptrdiff_t(cell_begin[c + 1]);
        std::sort(first, last, [&masks](size_t a, size_t b) {
            return masks[a] != masks[b] ? masks[a] < masks[b] : a < b;
        });
        PartitionCell* cell = partition.add_cell(cell_index[c]);
        uint64_t s = cell_begin[c];
        const uint64_t e = cell_begin[c + 1];
        while (s < e) {
            const uint8_t mask = masks[order[s]];
            uint64_t t = s + 1;
            while (t < e && masks[order[t]] == mask)
                ++t;
            cell->ranges.push_back(PointRange{s, t, mask});
            s = t;
        }
        cell->update_level_lists();
    }
    if (verbose) {
        std::cout << "\r\tComputing cell order   : " << (cells ? cells - 1 : 0) << " / "
                  << (cells ? cells - 1 : 0) << kBlank << std::endl;
        std::cout << "\r\tTime to get cell order : " << elapsed_ms(watch) << std::endl;
    }

    watch.restart();
    cloud.permute(order);
    out = std::move(partition);
    if (verbose)
        std::cout << "\r\tTime to reorder points : " << elapsed_ms(watch) << std::endl;
    return true;
}

} // namespace Noxa
