#pragma once
// The one place that speaks nanoflann's API (1.4: SearchParams, radiusSearch with a vector of
// (index, distance) pairs). A later nanoflann renames these; only this header then changes.
//
// Distances are squared Euclidean distances in single precision, indices are 64-bit.

#include "base/Utils/VectorTypes.h"

#include <nanoflann.hpp>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace Noxa {

using KDTreeSearchParams = nanoflann::SearchParams;
// (point index, squared distance) pairs of a radius search.
using KDTreeRadiusMatches = std::vector<std::pair<uint64_t, float>>;

// A 3D float k-d tree over any nanoflann dataset adaptor (kdtree_get_point_count, kdtree_get_pt,
// kdtree_get_bbox).
template <typename DatasetAdaptor>
using KDTreeIndex3f =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Adaptor<float, DatasetAdaptor, float, uint64_t>,
                                        DatasetAdaptor, 3, uint64_t>;

// The index over the points with three finite coordinates (nanoflann's own build would take the
// others into its bounds and splits, and queries would then miss true neighbours). The point list
// of the index keeps the adaptor's point numbers, so every result is a number of the cloud. With
// finite points only this is the very tree nanoflann's own build makes.
template <typename Index, typename DatasetAdaptor>
void kdtree_build_finite(Index& index, const DatasetAdaptor& adaptor)
{
    // The build reaches into nanoflann's index members (point list, size, root), named so in 1.4.
    static_assert(NANOFLANN_VERSION >= 0x140 && NANOFLANN_VERSION < 0x150,
                  "kdtree_build_finite follows nanoflann 1.4's index members");
    const size_t n = adaptor.kdtree_get_point_count();
    auto& list = index.vAcc;
    list.clear();
    list.reserve(n);
    typename Index::BoundingBox box;
    for (size_t i = 0; i < n; ++i) {
        const float x = adaptor.kdtree_get_pt(i, 0), y = adaptor.kdtree_get_pt(i, 1),
                    z = adaptor.kdtree_get_pt(i, 2);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            continue;
        const float c[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
            if (list.empty() || c[a] < box[size_t(a)].low)
                box[size_t(a)].low = c[a];
            if (list.empty() || c[a] > box[size_t(a)].high)
                box[size_t(a)].high = c[a];
        }
        list.push_back(i);
    }
    index.freeIndex(index);
    index.m_size = list.size();
    index.m_size_at_index_build = list.size();
    if (list.empty())
        return; // queries find nothing
    index.root_bbox = box;
    index.root_node = index.divideTree(index, 0, list.size(), index.root_bbox);
}

// Builds the index over the adaptor (which must outlive it) with the given maximum leaf size.
// Points with a non-finite coordinate are left out: they are no point's neighbour.
template <typename DatasetAdaptor>
KDTreeIndex3f<DatasetAdaptor>* kdtree_make_index(const DatasetAdaptor& adaptor, uint64_t leaf_size)
{
    auto* index = new KDTreeIndex3f<DatasetAdaptor>(
        3, adaptor,
        nanoflann::KDTreeSingleIndexAdaptorParams(
            size_t(leaf_size), nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex));
    kdtree_build_finite(*index, adaptor);
    return index;
}

// All points with squared distance below radius_squared, sorted nearest first when params ask.
template <typename Index>
size_t kdtree_radius_search(const Index& index, const float query[3], float radius_squared,
                            KDTreeRadiusMatches& out, const KDTreeSearchParams& params)
{
    return index.radiusSearch(query, radius_squared, out, params);
}

// The k nearest points, nearest first; `indices` and `dist2` hold at least k entries. Returns the
// number found (fewer than k when the tree holds fewer points).
template <typename Index>
size_t kdtree_knn_search(const Index& index, const float query[3], size_t k, uint64_t* indices, float* dist2,
                         const KDTreeSearchParams& params)
{
    if (k == 0)
        return 0;
    nanoflann::KNNResultSet<float, uint64_t> result(k);
    result.init(indices, dist2);
    index.findNeighbors(result, query, params);
    return result.size();
}

// The nearest point among those closer than sqrt(bound_squared) (e.g. the distance to a point known
// to lie near the query, which prunes most of the tree). False when no point is that close.
template <typename Index>
bool kdtree_nearest_within(const Index& index, const float query[3], float bound_squared, uint64_t& nearest,
                           float& dist2, const KDTreeSearchParams& params)
{
    nanoflann::KNNResultSet<float, uint64_t> result(1);
    uint64_t i = 0;
    float d = 0.f;
    result.init(&i, &d);
    d = bound_squared;
    index.findNeighbors(result, query, params);
    if (result.size() == 0)
        return false;
    nearest = i;
    dist2 = d;
    return true;
}

} // namespace Noxa
