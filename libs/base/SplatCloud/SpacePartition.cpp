/*
 * Keeps the occupied cells of a grid, finds them by grid position, walks their points level by
 * level and converts the whole to and from little-endian bytes. The cells vector owns the cells,
 * while the index maps a grid position to a place in that vector, so the grid sides must be set
 * before cells are added and the index rebuilt after the vector is changed directly. In the same
 * way a cell's level lists are derived from its ranges and must be updated after these change.
 * Writing and reading go through the same fields in the same order, and reading checks each count
 * and cell before the result replaces the present partition.
 */
#include "base/SplatCloud/SpacePartition.h"
#include "base/File/FileReplace.h"
#include "platform/log/Log.h"
#include "platform/system/RegularQFile.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace Noxa {

namespace {

constexpr qint64 kHeaderSize = 56;
// Three 4-byte indices and an 8-byte count, the least a cell can take up in the file.
constexpr qint64 kEmptyCellSize = 20; // index and range count
// One byte of mask and two 8-byte point indices.
constexpr qint64 kRangeSize = 17;     // mask, begin, end

template <typename T> void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, int(sizeof(T)));
}

// The bit pattern is carried through an integer, so the value survives exactly and gets the same
// byte order as the other fields.
void put_double(QByteArray& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(out, bits);
}

template <typename T> bool get(QIODevice& in, T& value)
{
    char bytes[sizeof(T)];
    // A short read counts as failure and leaves value untouched.
    if (in.read(bytes, qint64(sizeof(T))) != qint64(sizeof(T)))
        return false;
    value = qFromLittleEndian<T>(bytes);
    return true;
}

bool get_double(QIODevice& in, double& v)
{
    uint64_t bits;
    if (!get(in, bits))
        return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

qint64 bytes_left(const QIODevice& in)
{
    return in.size() - in.pos();
}

// The index key of cell k: its position in the grid's z, y, x order.
int64_t grid_position(const Vec3i& dims, const Vec3i& k)
{
    // The cast makes the whole product 64-bit. With sides 4, 3, 2 the cell (1, 2, 1) gets (1 * 3 +
    // 2) * 4 + 1 = 21. Nothing is checked here: (4, 0, 0) lies outside that grid but gets 4, the
    // same as (0, 1, 0).
    return (int64_t(k[2]) * dims[1] + k[1]) * dims[0] + k[0];
}

} // namespace

int64_t grid_cell_count(const Vec3i& dims)
{
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0)
        return 0;
    const int64_t area = int64_t(dims[0]) * dims[1]; // below 2^62
    // Dividing the limit instead of multiplying the sides finds an overflow before it can happen.
    return area > INT64_MAX / dims[2] ? INT64_MAX : area * dims[2];
}

uint64_t pow2(uint64_t n)
{
    // Powers of two are exact in a double, so the conversion loses nothing as long as n is below
    // 64.
    return uint64_t(std::pow(2.0, double(n)));
}

// --- PartitionCell
// ------------------------------------------------------------------------------------------

void PartitionCell::add_range(const PointRange& range)
{
    ranges.push_back(range);
    // All lists are rebuilt on each call. To add many ranges, fill ranges directly and update the
    // lists once at the end, as read does.
    update_level_lists();
}

void PartitionCell::update_level_lists()
{
    // Starts from empty lists, so repeated calls do not add entries twice. A range enters one list
    // per bit of its mask: mask 5 puts it in lists 0 and 2, mask 0 in none.
    level_lists.assign(kMaxLodLevels, {});
    for (uint64_t level = 0; level < kMaxLodLevels; ++level) {
        const uint8_t bit = uint8_t(pow2(level));
        for (size_t r = 0; r < ranges.size(); ++r)
            if (ranges[r].level_mask & bit)
                level_lists[level].push_back(r);
    }
}

CellPointIterator PartitionCell::begin(uint64_t level) const
{
    CellPointIterator it;
    it.level = level;
    if (level >= level_lists.size() || level_lists[level].empty())
        return it;
    // Takes the first point without comparing it with the range's end, so a range must not be
    // empty.
    it.point = ranges[level_lists[level][0]].begin;
    it.position = 0;
    it.valid = true;
    return it;
}

// Steps to the next point of the level, jumping over ranges that are not in its list. If ranges
// [0,3), [3,5) and [5,9) exist and the first and third are in the list, the points are 0, 1, 2, 5,
// 6, 7, 8. After the last one the iterator turns invalid and stays so. Changing the ranges during
// a walk breaks it, as it holds positions in the list.
bool PartitionCell::next(CellPointIterator& it) const
{
    if (!it.valid)
        return false;
    const std::vector<uint64_t>& list = level_lists[it.level];
    ++it.point;
    if (it.point >= ranges[list[it.position]].end) {
        ++it.position;
        it.valid = it.position < list.size();
        if (it.valid)
            it.point = ranges[list[it.position]].begin;
    }
    return it.valid;
}

void PartitionCell::write(QByteArray& out) const
{
    for (int k = 0; k < 3; ++k)
        put(out, int32_t(index[k]));
    put(out, uint64_t(ranges.size()));
    // All masks come first and the begin and end pairs follow, an order read depends on. A cell
    // with two ranges takes 20 + 2 * 17 = 54 bytes.
    for (const PointRange& r : ranges)
        put(out, r.level_mask);
    for (const PointRange& r : ranges) {
        put(out, r.begin);
        put(out, r.end);
    }
}

bool PartitionCell::read(QIODevice& in)
{
    int32_t k[3];
    uint64_t count = 0;
    if (!get(in, k[0]) || !get(in, k[1]) || !get(in, k[2]) || !get(in, count))
        return false;
    index = Vec3i(k[0], k[1], k[2]);
    // Bounds the count by the data really there before memory is reserved for it. Dividing the
    // bytes left avoids the overflow that multiplying a damaged count could cause.
    if (count > uint64_t(bytes_left(in) / kRangeSize))
        return false;
    std::vector<uint8_t> masks(count);
    for (uint8_t& m : masks)
        if (!get(in, m))
            return false;
    // From here on a failed read leaves the cell partly filled, so the caller has to discard it.
    ranges.clear();
    ranges.reserve(count);
    for (uint64_t r = 0; r < count; ++r) {
        PointRange range;
        range.level_mask = masks[r];
        if (!get(in, range.begin) || !get(in, range.end))
            return false;
        // An empty or reversed range would break begin and make the point counts wrap around.
        if (range.begin >= range.end)
            return false;
        ranges.push_back(range);
    }
    update_level_lists();
    return true;
}

// --- SpacePartition
// -----------------------------------------------------------------------------------------

void SpacePartition::reset(const Vec3d& o, const Vec3i& d, double size, uint32_t levels)
{
    origin = o;
    dims = d;
    cell_size = size;
    lod_levels = levels;
    cells.clear();
    // With no cells left this just empties the index. Positions depend on the grid sides, so
    // entries made for other sides must not survive.
    rebuild_index();
}

PartitionCell* SpacePartition::add_cell(const Vec3i& k)
{
    auto cell = std::make_unique<PartitionCell>();
    cell->index = k;
    const int64_t pos = grid_position(dims, k);
    // A cell whose position falls outside the grid is still stored, but gets no entry and cannot
    // be found by get_cell. The entry is the vector's size before the push, which is the place the
    // new cell takes.
    if (pos >= 0 && pos < grid_cell_count(dims))
        index[pos] = int32_t(cells.size());
    cells.push_back(std::move(cell));
    // The partition keeps ownership. The pointer stays valid while more cells are added, because
    // the vector moves the owning pointers and not the cells.
    return cells.back().get();
}

PartitionCell* SpacePartition::get_cell(const Vec3i& k) const
{
    const int64_t pos = grid_position(dims, k);
    if (pos < 0 || pos >= grid_cell_count(dims))
        return nullptr;
    const auto entry = index.find(pos);
    // Guards against an entry left over from a longer cells vector.
    if (entry == index.end() || entry->second < 0 || size_t(entry->second) >= cells.size())
        return nullptr;
    return cells[size_t(entry->second)].get();
}

void SpacePartition::rebuild_index()
{
    index.clear();
    index.reserve(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) {
        const Vec3i& k = cells[c]->index;
        // Each side is tested by itself, because an index outside the grid can still yield a
        // position that belongs to another cell.
        if (k[0] < 0 || k[1] < 0 || k[2] < 0 || k[0] >= dims[0] || k[1] >= dims[1] || k[2] >= dims[2])
            continue;
        index[grid_position(dims, k)] = int32_t(c);
    }
}

Vec3d SpacePartition::cell_min(const Vec3i& k) const
{
    return origin + Vec3d(k[0], k[1], k[2]) * cell_size;
}

Vec3d SpacePartition::cell_max(const Vec3i& k) const
{
    // One is added in floating point, so the largest 32-bit index does not overflow.
    return origin + Vec3d(k[0] + 1.0, k[1] + 1.0, k[2] + 1.0) * cell_size;
}

Vec3d SpacePartition::cell_center(const Vec3i& k) const
{
    return cell_min(k) + Vec3d(0.5 * cell_size, 0.5 * cell_size, 0.5 * cell_size);
}

Vec3d SpacePartition::max_corner() const
{
    return origin + Vec3d(dims[0], dims[1], dims[2]) * cell_size;
}

bool SpacePartition::grid_is_sane() const
{
    // A side of 0 passes, which allows the grid of an empty cloud. Since grid_cell_count gives
    // INT64_MAX on overflow, sides whose product wraps cannot slip under the limit.
    return std::isfinite(origin[0]) && std::isfinite(origin[1]) && std::isfinite(origin[2]) && dims[0] >= 0 &&
           dims[1] >= 0 && dims[2] >= 0 && grid_cell_count(dims) <= kMaxGridCells;
}

uint64_t SpacePartition::num_points(uint64_t level) const
{
    uint64_t n = 0;
    for (const auto& cell : cells) {
        if (level >= cell->level_lists.size())
            continue;
        // A range counts at each level of its mask, so the numbers of different levels overlap and
        // must not be added up.
        for (uint64_t r : cell->level_lists[level])
            n += cell->ranges[r].end - cell->ranges[r].begin;
    }
    return n;
}

uint64_t SpacePartition::max_point_end() const
{
    uint64_t m = 0;
    for (const auto& cell : cells)
        for (const PointRange& r : cell->ranges)
            m = std::max(m, r.end);
    return m;
}

bool SpacePartition::write_file(const QString& path, const QString& folder) const
{
    QByteArray out;
    put_double(out, origin[0]);
    put_double(out, origin[1]);
    put_double(out, origin[2]);
    for (int k = 0; k < 3; ++k)
        put(out, int32_t(dims[k]));
    put_double(out, cell_size);
    put(out, lod_levels);
    put(out, uint64_t(cells.size()));
    for (const auto& cell : cells)
        cell->write(out);

    return replace_file_with_bytes(path.toStdString(), out, folder.toStdString(),
                                   Platform::Durability::Cache);
}

bool SpacePartition::read_file(const QString& path)
{
    QFile file;
    std::string why;
    if (!Platform::open_regular_qfile(file, QFile::encodeName(path).toStdString(), &why)) {
        NOXA_LOG_S(WARNING) << "Cannot read space partition " << path.toStdString() << ": " << why;
        return false;
    }

    // Everything is read into a separate partition, so an early return leaves the present one
    // intact.
    SpacePartition p;
    uint64_t count = 0;
    int32_t d[3];
    // The chain reads the fields strictly from left to right and stops at the first failure, so
    // its order must match write_file.
    const bool header = get_double(file, p.origin[0]) && get_double(file, p.origin[1]) &&
                        get_double(file, p.origin[2]) && get(file, d[0]) && get(file, d[1]) &&
                        get(file, d[2]) && get_double(file, p.cell_size) && get(file, p.lod_levels) &&
                        get(file, count);
    if (!header) {
        NOXA_LOG_S(WARNING) << "Could not read space partition header: " << path.toStdString();
        return false;
    }
    p.dims = Vec3i(d[0], d[1], d[2]);
    // The grid must be checked before any cell, since the positions computed below rely on its
    // sides.
    if (!p.grid_is_sane()) {
        NOXA_LOG_S(WARNING) << "Invalid space partition grid: " << d[0] << " " << d[1] << " " << d[2]
                            << " cells from " << p.origin[0] << " " << p.origin[1] << " " << p.origin[2];
        return false;
    }
    // With 200 bytes left, at most 10 cells can follow. A larger count is refused before memory is
    // reserved.
    if (count > uint64_t(bytes_left(file) / kEmptyCellSize)) {
        NOXA_LOG_S(WARNING) << "Invalid space partition cell count: " << count;
        return false;
    }
    p.index.reserve(size_t(count));
    p.cells.reserve(size_t(count));
    for (uint64_t k = 0; k < count; ++k) {
        auto cell = std::make_unique<PartitionCell>();
        bool ok = cell->read(file);
        if (ok) {
            // The cell must lie in the grid and be the only one at its place.
            const Vec3i& i = cell->index;
            ok = i[0] >= 0 && i[1] >= 0 && i[2] >= 0 && i[0] < d[0] && i[1] < d[1] && i[2] < d[2];
            // The bounds test comes first because the position is unique only inside the grid.
            // emplace reports false when the place is taken. As the cells are distinct and the
            // grid has at most INT32_MAX of them, k fits in 32 bits.
            if (ok)
                ok = p.index.emplace(grid_position(p.dims, i), int32_t(k)).second;
        }
        if (!ok) {
            NOXA_LOG_S(WARNING) << "Could not read data of cell: " << k << " / " << count;
            return false;
        }
        p.cells.push_back(std::move(cell));
    }
    origin = p.origin;
    dims = p.dims;
    cell_size = p.cell_size;
    lod_levels = p.lod_levels;
    cells = std::move(p.cells);
    index = std::move(p.index);
    return true;
}

// Compares exactly, including the order of the cells: two partitions with the same cells in
// another order are not equal.
bool SpacePartition::equals(const SpacePartition& o) const
{
    if (!(origin == o.origin && dims == o.dims && cell_size == o.cell_size && lod_levels == o.lod_levels &&
          index == o.index && cells.size() == o.cells.size()))
        return false;
    for (size_t c = 0; c < cells.size(); ++c) {
        const PartitionCell& a = *cells[c];
        const PartitionCell& b = *o.cells[c];
        if (!(a.index == b.index && a.ranges == b.ranges && a.level_lists == b.level_lists))
            return false;
    }
    return true;
}

} // namespace Noxa
