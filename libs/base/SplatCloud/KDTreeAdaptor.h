#pragma once
// The one place that speaks nanoflann's API (1.4: SearchParams, radiusSearch with a vector of
// (index, distance) pairs). A later nanoflann renames these; only this header then changes.
//
// Distances are squared Euclidean distances in single precision, indices are 64-bit.

#include "base/Utils/VectorTypes.h"

#include <nanoflann.hpp>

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

// Builds the index over the adaptor (which must outlive it) with the given maximum leaf size.
template <typename DatasetAdaptor>
KDTreeIndex3f<DatasetAdaptor>* kdtree_make_index(const DatasetAdaptor& adaptor, uint64_t leaf_size)
{
    // The constructor builds the tree.
    return new KDTreeIndex3f<DatasetAdaptor>(3, adaptor,
                                             nanoflann::KDTreeSingleIndexAdaptorParams(size_t(leaf_size)));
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
