#pragma once
// A regular grid of cubic cells over a cloud's box. Each occupied cell records the consecutive runs of the
// cloud's points that lie in it and the levels of detail each run is drawn at. Stored beside the point-cloud
// file as a ".spt" file.

#include "base/Utils/VectorTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace Noxa {

// 2^n as an unsigned 64-bit integer.
uint64_t pow2(uint64_t n);

constexpr unsigned kMaxLodLevels = 8;
// The largest grid a partition may have: the builder makes no larger one, and the renderer numbers
// cells in 32 bits.
constexpr int64_t kMaxGridCells = INT32_MAX;

// The number of cells of a grid (0 when a side is not positive), INT64_MAX when it does not fit in
// 64 bits: three 32-bit sides can multiply past it.
int64_t grid_cell_count(const Vec3i& dims);

struct PointRange
{
    uint64_t begin = 0;
    uint64_t end = 0; // one past the last point
    uint8_t level_mask = 0;

    bool operator==(const PointRange& o) const
    {
        return begin == o.begin && end == o.end && level_mask == o.level_mask;
    }
};

struct CellPointIterator
{
    uint64_t point = 0;
    uint64_t position = 0; // position in the level list
    uint64_t level = 0;
    bool valid = false;
};

class PartitionCell
{
public:
    Vec3i index{0, 0, 0};
    std::vector<PointRange> ranges;
    // List L holds, ascending, the positions of the ranges whose mask has bit 2^L.
    std::vector<std::vector<uint64_t>> level_lists;

    PartitionCell() : level_lists(kMaxLodLevels) {}

    void add_range(const PointRange& range);
    void update_level_lists();

    // Level L must be below 8; the iterator is not valid when the level has no range.
    CellPointIterator begin(uint64_t level) const;
    bool next(CellPointIterator& it) const;

    // Appends the cell's record of the ".spt" file.
    void write(QByteArray& out) const;
    // Reads the record; counts are checked against the bytes left. False when the record is incomplete or
    // damaged (an empty range).
    bool read(QIODevice& in);
};

class SpacePartition
{
public:
    Vec3d origin{0.0, 0.0, 0.0};
    Vec3i dims{0, 0, 0};
    double cell_size = 0.0;
    uint32_t lod_levels = 0;
    std::vector<std::unique_ptr<PartitionCell>> cells;
    // (z ny + y) nx + x of each occupied cell -> its position in cells. Only occupied cells have an
    // entry: a far stray point makes the grid huge, not the index.
    std::unordered_map<int64_t, int32_t> index;

    void reset(const Vec3d& origin, const Vec3i& dims, double cell_size, uint32_t lod_levels);
    PartitionCell* add_cell(const Vec3i& index);
    PartitionCell* get_cell(const Vec3i& index) const;
    void rebuild_index();

    Vec3d cell_min(const Vec3i& index) const;
    Vec3d cell_max(const Vec3i& index) const;
    Vec3d cell_center(const Vec3i& index) const;
    Vec3d max_corner() const;
    // A finite origin and a grid of at most kMaxGridCells cells, no side negative.
    bool grid_is_sane() const;

    // Number of points drawn at level L (0..7).
    uint64_t num_points(uint64_t level) const;
    // One past the largest point index of any range (0 without ranges).
    uint64_t max_point_end() const;

    // Written through a temporary file and a rename (with a `folder`, only inside it; a link at
    // `path` is left alone; see FileReplace.h), as a cache made again from its cloud: not synced
    // to the disk; false when any step fails.
    bool write_file(const QString& path, const QString& folder = QString()) const;
    // The partition is replaced only when the whole file reads cleanly; on failure it is left as it was.
    bool read_file(const QString& path);

    bool equals(const SpacePartition& other) const;
};

} // namespace Noxa
