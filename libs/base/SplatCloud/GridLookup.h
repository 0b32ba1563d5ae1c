#pragma once
// The point at each position of a structured scan's row/column grid (column * rows + row), for the
// grid filters. A scan that fills its grid needs no table: its points lie column by column. One with
// fewer points than cells is looked up by its "RowColIndex": in a table of every cell while the grid
// has few cells per point, else in a hash table of the points' own cells, so that a grid far larger
// than the scan (indices spread over thousands of rows and columns) costs memory by its points, not
// by its cells. Either table gives the same answers: where two points name one cell the later one
// holds it, and points outside the grid hold none.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Utils/VectorTypes.h"

namespace Noxa {

class RangeData;

class GridLookup
{
public:
    static constexpr uint64_t kNoPoint = ~uint64_t(0);
    // Complete: the grid is filled; Dense: a table of every cell; Sparse: a hash table of the points.
    enum class Kind { Complete, Dense, Sparse };
    // Up to this many cells per point the table of every cell is used (8 bytes per cell).
    static constexpr uint64_t kDenseCellsPerPoint = 4;

    // The lookup of a rows x cols grid, its kind chosen by the grid's size; false (with the reason
    // logged) when the grid has no cells or more than 2^32 rows or columns, or an incomplete grid
    // has no row/column index. The scan's "RowColIndex" must stay as it is while the lookup is used.
    bool build(const RangeData& scan, int64_t rows, int64_t cols);
    // The same with the kind given (a filled grid is always Complete).
    bool build(const RangeData& scan, int64_t rows, int64_t cols, Kind kind);

    Kind kind() const { return m_kind; }
    // The point at a position of the grid (0 <= r < rows, 0 <= c < cols), kNoPoint for none.
    uint64_t at(int64_t r, int64_t c) const;
    // The position point `i` holds; false when it holds none (outside the grid, or its cell taken by
    // a later point).
    bool cell_of(uint64_t i, int64_t& r, int64_t& c) const;
    // The same for a loop that chose the kind once (K must be kind()): inlined, without a switch.
    template <Kind K> uint64_t at(int64_t r, int64_t c) const;
    template <Kind K> bool cell_of(uint64_t i, int64_t& r, int64_t& c) const;
    // Points of the "RowColIndex" that lie outside the grid.
    size_t outside() const { return m_outside; }
    // Bytes the lookup itself holds.
    size_t memory_bytes() const { return (m_dense.capacity() + m_slots.capacity()) * sizeof(uint64_t); }

private:
    static uint64_t cell_key(uint64_t r, uint64_t c) { return (c << 32) | r; }
    static uint64_t key_of(const Vec2ui& rc) { return cell_key(rc[0], rc[1]); }
    uint64_t find_slot(uint64_t key) const;

    Kind m_kind = Kind::Complete;
    int64_t m_rows = 0, m_cols = 0;
    const Vec2ui* m_rc = nullptr;
    size_t m_outside = 0;
    std::vector<uint64_t> m_dense; // Dense: point per cell
    std::vector<uint64_t> m_slots; // Sparse: open addressing by cell, point indices
    unsigned m_shift = 64;
};

inline uint64_t GridLookup::find_slot(uint64_t key) const
{
    const uint64_t mask = m_slots.size() - 1;
    for (uint64_t s = (key * 0x9E3779B97F4A7C15ull) >> m_shift;; s = (s + 1) & mask) {
        const uint64_t p = m_slots[size_t(s)];
        if (p == kNoPoint || key_of(m_rc[p]) == key)
            return s;
    }
}

template <GridLookup::Kind K> inline uint64_t GridLookup::at(int64_t r, int64_t c) const
{
    if constexpr (K == Kind::Complete)
        return uint64_t(c * m_rows + r);
    else if constexpr (K == Kind::Dense)
        return m_dense[size_t(c * m_rows + r)];
    else
        return m_slots[size_t(find_slot(cell_key(uint64_t(r), uint64_t(c))))];
}

template <GridLookup::Kind K> inline bool GridLookup::cell_of(uint64_t i, int64_t& r, int64_t& c) const
{
    if constexpr (K == Kind::Complete) {
        r = int64_t(i % uint64_t(m_rows));
        c = int64_t(i / uint64_t(m_rows));
        return true;
    } else {
        r = int64_t(m_rc[i][0]);
        c = int64_t(m_rc[i][1]);
        return r < m_rows && c < m_cols && at<K>(r, c) == i;
    }
}

} // namespace Noxa
