#pragma once
// Builds the level-of-detail partition of a cloud: chooses per level one or two representatives per voxel
// (the voxel doubling from level to level), cuts the cloud's box into partition cells and reorders the cloud
// so that each cell's points are consecutive and sorted by their level pattern.

#include "base/SplatCloud/SpacePartition.h"

#include <cstdint>
#include <vector>

namespace Noxa {

class SplatDataBase;

class SpacePartitionBuilder
{
public:
    enum FilterMode : uint32_t {
        PREVIOUS = 0, // level L chooses among the points of level L - 1 (any value but BASE)
        BASE = 1      // every level chooses from the whole cloud
    };

    float voxel_size_at_base = 0.02f;
    uint32_t lod_levels = 1; // 1 to 8
    float cell_size = 4.0f;
    uint32_t filter_mode = BASE;

    // Reorders the cloud and fills `out`. On failure (bad parameters, missing normals for two or more levels,
    // non-finite coordinates, a grid too large to index) a message goes to standard error, false is returned
    // and neither the cloud nor `out` is changed.
    bool build(SplatDataBase& cloud, SpacePartition& out, bool verbose) const;

    // Chooses the representatives of level L among `source` (indices into the cloud) with the given voxel
    // size; adds bit 2^L to their masks and returns them.
    static std::vector<uint64_t> filter_level(const SplatDataBase& cloud, const std::vector<uint64_t>& source,
                                              float voxel, uint64_t level, std::vector<uint8_t>& masks,
                                              bool verbose);

private:
    // False, with a message on standard error, for parameters no partition can be built with.
    bool valid_parameters() const;
};

} // namespace Noxa
