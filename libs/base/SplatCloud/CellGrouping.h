#pragma once
// Grouping of points by cell, shared by the grid subsampling and the space partition.
//
// A cell is named by a 64-bit key that the caller derives from its cell index (any value but all
// ones). CellNumbering numbers the distinct keys in the order of their first point, so the
// numbering depends only on the order of the points; group_by_cell then lists every cell's points
// in ascending order through one counting sort.

#include "base/Utils/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Noxa {

// Open-addressing map from cell key to cell number. A small direct-mapped cache of recent cells
// answers most look-ups of a scan, whose neighbouring rows revisit the same cells.
class CellNumbering
{
public:
    static constexpr uint64_t kNoKey = ~uint64_t(0);

    // Empties the numbering and sizes its table for about `expected_cells` cells (it grows when
    // more come). The table is kept when it already has that size.
    void reset(size_t expected_cells);

    // The number of the key's cell; a new key gets the next number (`added` set).
    uint32_t number(uint64_t key, bool& added)
    {
        const uint64_t hash = key * kHashFactor;
        RecentCell& recent = m_recent[size_t(hash >> (64 - kRecentBits))];
        if (recent.key == key) {
            added = false;
            return recent.id;
        }
        const uint32_t id = find_or_add(key, hash, added);
        recent.key = key;
        recent.id = id;
        return id;
    }

    // Number of cells so far.
    size_t size() const { return m_size; }

    // The table size for `points` points: every point may have a cell of its own in a small
    // cloud; large clouds start at an eighth and grow (a dense scan has several points per cell).
    static size_t expected_cells(size_t points);

private:
    static constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio
    static constexpr int kRecentBits = 12;
    struct RecentCell
    {
        uint64_t key = kNoKey;
        uint32_t id = 0;
    };
    // Key and number side by side (12 bytes): a look-up touches one cache line.
#pragma pack(push, 4)
    struct Slot
    {
        uint64_t key;
        uint32_t id;
    };
#pragma pack(pop)

    uint32_t find_or_add(uint64_t key, uint64_t hash, bool& added);
    void rehash(size_t capacity);

    std::vector<Slot> m_slots;
    std::vector<RecentCell> m_recent;
    size_t m_size = 0;
    int m_shift = 64;
};

// The points of each occupied cell: cell c has the cell index cells[c] and holds the point
// indices order[start[c] .. start[c + 1]), ascending. Cells are numbered by their first point.
struct CellGroups
{
    std::vector<Vec3i> cells;
    std::vector<uint32_t> start;
    std::vector<uint32_t> order;
    size_t size() const { return cells.size(); }
};

// Lists the points of every cell from each point's cell number (cells numbered 0 to
// num_cells - 1): a stable counting sort. Fills `start` and `order` of `out`.
void sort_points_by_cell(const std::vector<uint32_t>& cell_of_point, size_t num_cells, CellGroups& out);

// Numbers the cells of points 0 to n - 1 (n below 2^32): key_of(i, cell) returns point i's cell
// key and sets its cell index. Fills `cell_of_point` and `out.cells`; report(i) is called for every
// i that is a multiple of `report_every`.
template <class KeyOf, class Report>
void number_cells(size_t n, size_t expected_cells, KeyOf&& key_of, std::vector<uint32_t>& cell_of_point,
                  CellGroups& out, size_t report_every, Report&& report)
{
    CellNumbering numbering;
    numbering.reset(expected_cells);
    cell_of_point.resize(n);
    out.cells.clear();
    uint64_t last_key = CellNumbering::kNoKey;
    uint32_t last_id = 0;
    Vec3i cell;
    for (size_t i = 0; i < n; ++i) {
        if (i % report_every == 0)
            report(i);
        const uint64_t key = key_of(i, cell);
        if (key != last_key) { // neighbouring points of a scan mostly share their cell
            bool added;
            last_id = numbering.number(key, added);
            last_key = key;
            if (added)
                out.cells.push_back(cell);
        }
        cell_of_point[i] = last_id;
    }
}

// Both steps: every cell's points of points 0 to n - 1 in `out`.
template <class KeyOf, class Report>
void group_by_cell(size_t n, size_t expected_cells, KeyOf&& key_of, CellGroups& out, size_t report_every,
                   Report&& report)
{
    std::vector<uint32_t> cell_of_point;
    number_cells(n, expected_cells, key_of, cell_of_point, out, report_every, report);
    sort_points_by_cell(cell_of_point, out.cells.size(), out);
}

} // namespace Noxa
