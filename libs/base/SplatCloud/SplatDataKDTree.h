#pragma once
// The k-d tree of a SplatData: an adaptor that refers to the cloud's "Points" (and "Normals")
// arrays in place, and a nanoflann index over it. Points with a non-finite coordinate are not in
// the index: no query finds them. Queries are read-only and may run concurrently;
// building or freeing the tree while another thread queries it is not allowed.

#include "base/SplatCloud/KDTreeAdaptor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Noxa {

// nanoflann dataset adaptor over the property arrays of a cloud (no copies).
struct SplatDataKDTreeAdaptor
{
    SplatDataKDTreeAdaptor(const std::vector<Vec3f>& points_, const std::vector<Vec3f>* normals_)
        : points(points_), normals(normals_)
    {
    }

    const std::vector<Vec3f>& points;
    const std::vector<Vec3f>* normals; // null when the cloud had no "Normals" at the build

    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return points[i][int(dim)]; }
    template <class BBox> bool kdtree_get_bbox(BBox&) const { return false; }
};

class SplatDataKDTreeT
{
public:
    using Adaptor = SplatDataKDTreeAdaptor;
    using Index = KDTreeIndex3f<Adaptor>;

    SplatDataKDTreeT();
    ~SplatDataKDTreeT();
    SplatDataKDTreeT(const SplatDataKDTreeT&) = delete;
    SplatDataKDTreeT& operator=(const SplatDataKDTreeT&) = delete;

    // Takes the adaptor (freeing the one held) and builds the index; false for zero points.
    bool build(Adaptor* adaptor, bool verbose, uint64_t leaf_size);

    // Indices of all points closer than the radius, nearest first; returns their number.
    uint64_t radius_search(float x, float y, float z, std::vector<uint64_t>& indices, float radius) const;
    // Same, with the squared distances, into a caller-owned buffer (no allocation once warm);
    // unsorted when `sorted` is false (the order is still the same on every run).
    uint64_t radius_search(const float query[3], float radius_squared, KDTreeRadiusMatches& matches,
                           bool sorted = true) const;

    // The k nearest points (indices or coordinates), nearest first; fewer when the cloud is smaller.
    uint64_t knn_search(float x, float y, float z, std::vector<uint64_t>& indices, uint64_t k) const;
    uint64_t knn_points(float x, float y, float z, std::vector<Vec3f>& points, uint64_t k) const;

    // The nearest point; false when the tree is empty.
    bool nearest(const float query[3], uint64_t& index, float& distance_squared) const;

    uint64_t size() const { return adaptor ? adaptor->points.size() : 0; }

    KDTreeSearchParams params; // exact search, sorted results
    std::unique_ptr<Adaptor> adaptor;
    std::unique_ptr<Index> index;
};

} // namespace Noxa
