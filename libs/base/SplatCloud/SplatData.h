#pragma once
// The point cloud that is drawn, cleaned and registered: a SplatDataBase with the structures
// derived from its points (k-d tree, level-of-detail space partition, neighbour slots) and normal
// estimation on the tree.
//
// Every operation that moves, reorders, resizes or transforms the points drops the structures, so
// that no query runs on stale data. A structure whose flag bit is clear is never used.

#include "base/SplatCloud/SplatDataBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

class SplatDataKDTreeT;
class SpacePartition;
class SpacePartitionBuilder;

// Base of an optional neighbour structure of a cloud (none is built at present).
class SplatNeighbourStructure
{
public:
    virtual ~SplatNeighbourStructure() = default;
};

// Element of the "NeighborIds" property: a shared list of neighbour point indices.
using NeighborIdList = std::shared_ptr<std::vector<uint64_t>>;

class SplatData : public SplatDataBase
{
public:
    // Bits of structure_flags(): which structures are valid.
    enum StructureFlag : uint32_t {
        kKdTreeValid = 0x1,
        kNeighbourStructureValid = 0x2,
        kSpacePartitionValid = 0x4,
        kNeighborIdsValid = 0x8,
    };

    explicit SplatData(bool verbose = false);
    // Copies the points and properties; the structures are not copied (rebuild them on the copy).
    SplatData(const SplatData& other);
    SplatData& operator=(const SplatData& other);
    // Moves the points and properties; the structures of both clouds are dropped.
    SplatData(SplatData&& other) noexcept;
    SplatData& operator=(SplatData&& other) noexcept;
    ~SplatData() override;

    void clear() override;
    size_t remove_by_mask(const std::vector<unsigned char>& keep) override;
    void resize(size_t count) override;
    // Only clears the flags: remove_by_mask swaps once per moved point, its final resize frees.
    void swap_points(size_t i, size_t j) override;
    void permute(const std::vector<size_t>& order) override;
    // Also drops a k-d tree whose "Points" or "Normals" array is no longer the cloud's.
    void update_handles() override;
    size_t remove_removed() override;
    void scale(float factor) override;
    void rotate(float degrees, const Vec3f& axis) override;
    void transform(const double m[16]) override;

    uint32_t structure_flags() const { return m_structure_flags; }

    bool has_kdtree() const;
    // The tree when valid, else null. Callers build it with leaf size 10 when has_kdtree() is false.
    SplatDataKDTreeT* kdtree() const;
    void build_kdtree(uint64_t leaf_size);
    void release_kdtree();
    void invalidate_search_structures();

    const std::shared_ptr<SpacePartition>& space_partition() const { return m_space_partition; }
    // Replaces the partition by a new one built with the builder's parameters (the points are
    // reordered). On failure the cloud keeps no partition and false is returned.
    bool build_space_partition(const SpacePartitionBuilder& builder);

    // The cloud file and, beside it, its partition file (see space_partition_path). A missing or
    // unreadable partition file, or one whose ranges do not fit the cloud, loads without partition.
    bool open_binary_file(const char* path) override;
    // Writes the cloud, then replaces the partition file (or removes a stale one when the cloud has
    // no partition). With a `folder`, both must lie inside it; a link in the place of either is
    // left alone and the write fails. The partition file is a cache, never synced to the disk.
    bool write_binary_file(const char* path, uint32_t file_type, const std::string& folder = std::string(),
                           Platform::Durability durability = Platform::Durability::Durable) override;
    // The partition file of a cloud file: the file name's suffix replaced by ".spt" ("scan.bin" ->
    // "scan.spt"); a name without suffix gets ".spt" appended. Dots in folder names are kept.
    static std::string space_partition_path(const std::string& cloud_path);

    // One normal per point: a plane fit to the neighbours within `radius`, or to the
    // `min_neighbours` nearest when the radius holds fewer (-1: no minimum). A point whose fit
    // fails, or with a non-finite coordinate, gets the normal (0, 0, 0); its sign is the eigen
    // solver's (orient_normals sets it). Parallel; the result does not depend on the thread count.
    void estimate_normals(float radius, int min_neighbours);
    // Turns every normal to face the viewpoint (a normal on the boundary keeps its sign).
    void orient_normals(const Vec3f& viewpoint);
    // Orients the normals without a viewpoint, for clouds whose frame origin is not the scanner
    // (SplatDataOrientation.cpp): neighbouring normals are made to agree along the smoothest paths
    // of the nearest-neighbour graph, then each connected piece takes the side its level surfaces
    // were seen from (z is up), or, without any, the side facing the centre of the cloud's box.
    // Builds the k-d tree when there is none. Zero normals and non-finite points are left as they
    // are. Parallel where it pays; the result does not depend on the thread count.
    void orient_normals_consistently();

protected:
    std::unique_ptr<SplatNeighbourStructure> m_neighbour_structure;
    std::shared_ptr<SpacePartition> m_space_partition;
    std::unique_ptr<SplatDataKDTreeT> m_kd_tree;
    PropertyHandle m_neighbor_ids_handle = kNoProperty;
    uint32_t m_structure_flags = 0;
};

} // namespace Noxa
