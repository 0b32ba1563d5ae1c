/*
 * Answers radius and nearest-neighbour queries on a cloud's points through a nanoflann index that
 * reads them via the adaptor. A build has to succeed first: without an index the searches return
 * zero matches and the single-point query returns false. The overloads taking separate coordinates
 * pack them into an array, run the search in buffers kept per thread, and hand back plain indices
 * or coordinates.
 */
#include "base/SplatCloud/SplatDataKDTree.h"

#include <algorithm>
#include <iostream>

namespace Noxa {

SplatDataKDTreeT::SplatDataKDTreeT() = default;

SplatDataKDTreeT::~SplatDataKDTreeT()
{
    // The index refers to the adaptor: free it first.
    index.reset();
    adaptor.reset();
}

// Ownership of new_adaptor passes here even when the result is false. After a failed build there
// is no index, so queries find nothing.
bool SplatDataKDTreeT::build(Adaptor* new_adaptor, bool verbose, uint64_t leaf_size)
{
    // The old index goes before the adaptor it refers to is replaced.
    index.reset();
    adaptor.reset(new_adaptor);
    if (!adaptor || adaptor->points.empty())
        return false;
    if (verbose)
        std::cout << "\tSplatDataKDTreeT: building kd-tree with " << adaptor->points.size() << " points... "
                  << std::flush;
    // A leaf size of 0 is raised to 1.
    index.reset(kdtree_make_index(*adaptor, std::max<uint64_t>(leaf_size, 1)));
    if (verbose)
        std::cout << "done" << std::endl;
    return true;
}

uint64_t SplatDataKDTreeT::radius_search(const float query[3], float radius_squared,
                                         KDTreeRadiusMatches& matches, bool sorted) const
{
    matches.clear();
    if (!index)
        return 0;
    if (sorted == params.sorted)
        return kdtree_radius_search(*index, query, radius_squared, matches, params);
    // The method is const and may run on several threads, so the differing sort flag goes into a
    // copy and the shared params stay untouched.
    KDTreeSearchParams p = params;
    p.sorted = sorted;
    return kdtree_radius_search(*index, query, radius_squared, matches, p);
}

uint64_t SplatDataKDTreeT::radius_search(float x, float y, float z, std::vector<uint64_t>& indices,
                                         float radius) const
{
    thread_local KDTreeRadiusMatches matches;
    const float q[3] = {x, y, z};
    // The index compares squared distances: a radius of 0.5 is searched as 0.25.
    radius_search(q, radius * radius, matches);
    indices.resize(matches.size());
    for (size_t i = 0; i < matches.size(); ++i)
        indices[i] = matches[i].first;
    return indices.size();
}

namespace {
// Runs a k-nearest query into thread-local buffers; k is capped at the point count so that a huge
// k never allocates more than the cloud.
size_t knn_query(const SplatDataKDTreeT& tree, float x, float y, float z, uint64_t k,
                 std::vector<uint64_t>& idx)
{
    thread_local std::vector<float> dist;
    const size_t kk = size_t(std::min<uint64_t>(k, tree.size()));
    if (kk == 0 || !tree.index) {
        idx.clear();
        return 0;
    }
    idx.resize(kk);
    dist.resize(kk);
    const float q[3] = {x, y, z};
    const size_t found = kdtree_knn_search(*tree.index, q, kk, idx.data(), dist.data(), tree.params);
    // Points with a non-finite coordinate are not indexed, so fewer than kk may come back: 30
    // points with 2 of them non-finite give kk = 30 but found = 28.
    idx.resize(found);
    return found;
}
} // namespace

uint64_t SplatDataKDTreeT::knn_search(float x, float y, float z, std::vector<uint64_t>& indices,
                                      uint64_t k) const
{
    indices.clear();
    return knn_query(*this, x, y, z, k, indices);
}

uint64_t SplatDataKDTreeT::knn_points(float x, float y, float z, std::vector<Vec3f>& points, uint64_t k) const
{
    thread_local std::vector<uint64_t> idx;
    points.clear();
    const size_t found = knn_query(*this, x, y, z, k, idx);
    points.resize(found);
    // A non-zero count implies an index and thus an adaptor; with none found the adaptor is not
    // touched.
    for (size_t i = 0; i < found; ++i)
        points[i] = adaptor->points[idx[i]];
    return found;
}

bool SplatDataKDTreeT::nearest(const float query[3], uint64_t& idx, float& distance_squared) const
{
    if (!index || size() == 0)
        return false;
    return kdtree_knn_search(*index, query, 1, &idx, &distance_squared, params) == 1;
}

} // namespace Noxa
