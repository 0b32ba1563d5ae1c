#include "base/SplatCloud/SplatData.h"

#include "base/Geometry/FitPlane.h"
#include "base/SplatCloud/SplatDataKDTree.h"
#include "platform/system/HighResTimer.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <typeinfo>

namespace Noxa {

SplatData::SplatData(bool verbose) : SplatDataBase(verbose)
{
    SplatData::clear();
}

SplatData::SplatData(const SplatData& other) : SplatDataBase(other)
{
}

SplatData& SplatData::operator=(const SplatData& other)
{
    if (this != &other) {
        invalidate_search_structures();
        SplatDataBase::operator=(other);
    }
    return *this;
}

SplatData::SplatData(SplatData&& other) noexcept : SplatDataBase(std::move(other))
{
    other.invalidate_search_structures();
}

SplatData& SplatData::operator=(SplatData&& other) noexcept
{
    if (this != &other) {
        invalidate_search_structures();
        SplatDataBase::operator=(std::move(other));
        other.invalidate_search_structures();
    }
    return *this;
}

SplatData::~SplatData()
{
    SplatData::clear();
    invalidate_search_structures();
    m_space_partition.reset();
}

void SplatData::clear()
{
    PointBaseKernel::clear();
    invalidate_search_structures();
}

size_t SplatData::remove_by_mask(const std::vector<unsigned char>& keep)
{
    const size_t removed = SplatDataBase::remove_by_mask(keep);
    invalidate_search_structures();
    return removed;
}

void SplatData::resize(size_t count)
{
    SplatDataBase::resize(count);
    invalidate_search_structures();
}

void SplatData::swap_points(size_t i, size_t j)
{
    SplatDataBase::swap_points(i, j);
    m_structure_flags = 0;
}

void SplatData::permute(const std::vector<size_t>& order)
{
    SplatDataBase::permute(order);
    invalidate_search_structures();
}

void SplatData::update_handles()
{
    SplatDataBase::update_handles();
    // The tree refers to the property arrays themselves: once one of them is gone (or another
    // property now answers to its name) the tree must not be queried again.
    if (m_kd_tree && m_kd_tree->adaptor) {
        const auto& a = *m_kd_tree->adaptor;
        if (&a.points != m_points || (a.normals && a.normals != m_normals))
            release_kdtree();
    }
}

size_t SplatData::remove_removed()
{
    const size_t removed = SplatDataBase::remove_removed();
    invalidate_search_structures();
    return removed;
}

void SplatData::scale(float factor)
{
    SplatDataBase::scale(factor);
    invalidate_search_structures();
}

void SplatData::rotate(float degrees, const Vec3f& axis)
{
    SplatDataBase::rotate(degrees, axis);
    invalidate_search_structures();
}

void SplatData::transform(const double m[16])
{
    SplatDataBase::transform(m);
    invalidate_search_structures();
}

bool SplatData::has_kdtree() const
{
    return (m_structure_flags & kKdTreeValid) && m_kd_tree;
}

SplatDataKDTreeT* SplatData::kdtree() const
{
    return (m_structure_flags & kKdTreeValid) ? m_kd_tree.get() : nullptr;
}

void SplatData::build_kdtree(uint64_t leaf_size)
{
    release_kdtree();
    if (!m_points) {
        std::cerr << "Failed to build kd-tree. npoints: " << num_points() << std::endl;
        return;
    }
    auto tree = std::make_unique<SplatDataKDTreeT>();
    if (tree->build(new SplatDataKDTreeT::Adaptor(*m_points, m_normals), m_verbose, leaf_size)) {
        m_kd_tree = std::move(tree);
        m_structure_flags |= kKdTreeValid;
    } else {
        std::cerr << "Failed to build kd-tree. npoints: " << num_points() << std::endl;
    }
}

void SplatData::release_kdtree()
{
    m_structure_flags &= ~uint32_t(kKdTreeValid);
    m_kd_tree.reset();
}

void SplatData::invalidate_search_structures()
{
    release_kdtree();
    m_structure_flags &= ~uint32_t(kNeighbourStructureValid);
    m_neighbour_structure.reset();
    m_structure_flags &= ~uint32_t(kSpacePartitionValid);
    m_space_partition.reset();
    m_structure_flags &= ~uint32_t(kNeighborIdsValid);
    PropertyHandle h;
    if (get_property<NeighborIdList>(h, "NeighborIds")) {
        m_neighbor_ids_handle = kNoProperty;
        remove_property(h); // empties the slot and runs update_handles
    } else {
        m_neighbor_ids_handle = kNoProperty;
    }
    m_structure_flags = 0;
}

namespace {

// Points per piece of work of the normal estimation: coarse enough that threads seldom meet at the
// scheduler or write the same cache line, fine enough that dense neighbourhoods do not stall a
// thread.
constexpr int64_t kNormalChunk = 256;

struct NormalScratch
{
    KDTreeRadiusMatches matches;
    std::vector<uint64_t> nearest;
};

// The normal of one point: a plane fit to its neighbours within the radius, or to its
// `min_neighbours` nearest points when the radius holds fewer (-1: no minimum); (0, 0, 0) when no
// plane fits. A non-finite point has no neighbours and no normal.
Vec3f normal_at(const SplatDataKDTreeT& tree, const std::vector<Vec3f>& pts, const Vec3f& p,
                float radius_squared, int min_neighbours, NormalScratch& scratch)
{
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return Vec3f(0.f, 0.f, 0.f);
    // The plane fit does not depend on the order of the neighbours: skip the sort.
    tree.radius_search(p.data(), radius_squared, scratch.matches, false);
    PlaneFitSums sums(p);
    if (min_neighbours != -1 && scratch.matches.size() < size_t(std::max(min_neighbours, 0))) {
        tree.knn_search(p[0], p[1], p[2], scratch.nearest, uint64_t(min_neighbours));
        for (uint64_t k : scratch.nearest)
            sums.add(pts[size_t(k)]);
    } else {
        for (const auto& m : scratch.matches)
            sums.add(pts[size_t(m.first)]);
    }
    Vec3f normal;
    return fit_plane_normal(sums, 1.0, 0.0, normal) ? normal : Vec3f(0.f, 0.f, 0.f);
}

// The console bar of the normal estimation: 50 cells, filled up to done / n.
void draw_normals_progress(int64_t done, int64_t n)
{
    const int fill = int(double(done) * 49.0 / double(n) + 0.5);
    std::cout << "\r\tProgress: |" << std::flush;
    for (int c = 0; c < 50; ++c)
        std::cout << (c <= fill ? "." : " ");
    std::cout << "|";
}

} // namespace

void SplatData::estimate_normals(float radius, int min_neighbours)
{
    if (m_verbose)
        std::cout << "Estimate normals: " << std::endl << "\tRadius: " << radius << std::endl;
    Platform::Stopwatch watch;
    add_normals();
    if (!has_kdtree())
        build_kdtree(10);
    const SplatDataKDTreeT* tree = kdtree();
    if (!tree)
        return;

    const std::vector<Vec3f>& pts = *m_points;
    std::vector<Vec3f>& nrm = *m_normals;
    const int64_t n = int64_t(pts.size());
    const float radius_squared = radius * radius;
    const int64_t chunks = (n + kNormalChunk - 1) / kNormalChunk;
    // Counted per chunk; the bar is drawn whenever the count passes a multiple of 10000.
    std::atomic<int64_t> done{0};
    const bool verbose = m_verbose;
    // No thread without a chunk.
    const int team = int(std::max<int64_t>(1, std::min<int64_t>(omp_get_max_threads(), chunks)));

#pragma omp parallel num_threads(team) if (chunks > 1)
    {
        NormalScratch scratch;
#pragma omp for schedule(dynamic, 1)
        for (int64_t c = 0; c < chunks; ++c) {
            const int64_t begin = c * kNormalChunk, end = std::min(n, begin + kNormalChunk);
            for (int64_t i = begin; i < end; ++i)
                nrm[size_t(i)] =
                    normal_at(*tree, pts, pts[size_t(i)], radius_squared, min_neighbours, scratch);
            if (verbose) {
                const int64_t after = done += end - begin;
                if (after / 10000 != (after - (end - begin)) / 10000) {
#pragma omp critical
                    draw_normals_progress(after, n);
                }
            }
        }
    }
    if (m_verbose)
        std::cout << "Done after: " << watch.elapsed_ms() << std::endl;
}

void SplatData::orient_normals(const Vec3f& viewpoint)
{
    std::vector<Vec3f>& pts = points();
    std::vector<Vec3f>& nrm = normals();
    for (size_t i = 0; i < pts.size(); ++i) {
        const Vec3f n = nrm[i];
        nrm[i] = ((viewpoint - pts[i]) | n) < 0.f ? -n : n;
    }
}

} // namespace Noxa
