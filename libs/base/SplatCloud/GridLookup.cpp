/*
 * Builds the table that tells which point holds a grid cell, and answers lookups in both
 * directions. A build must succeed first: it settles the kind, on which at and cell_of then switch
 * into the header's inlined templates. For an unfilled grid the scan's row/column array is
 * borrowed, not copied.
 */
#include "base/SplatCloud/GridLookup.h"

#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

constexpr int64_t kMaxSide = int64_t(1) << 32;

} // namespace

bool GridLookup::build(const RangeData& scan, int64_t rows, int64_t cols)
{
    // Taken in double because the sides are not range-checked yet and their integer product could
    // overflow. With 1000 points the limit is 4000 cells: 50 x 80 becomes Dense, 50 x 81 Sparse.
    const double cells = double(rows) * double(cols);
    const double dense_up_to = double(scan.num_points()) * double(kDenseCellsPerPoint);
    return build(scan, rows, cols, cells <= dense_up_to ? Kind::Dense : Kind::Sparse);
}

bool GridLookup::build(const RangeData& scan, int64_t rows, int64_t cols, Kind kind)
{
    *this = GridLookup();
    if (rows <= 0 || cols <= 0 || rows > kMaxSide || cols > kMaxSide) {
        NOXA_LOG_S(ERROR) << "No grid lookup for a grid of " << rows << " x " << cols;
        return false;
    }
    m_rows = rows;
    m_cols = cols;
    const uint64_t n = scan.num_points();
    if (uint64_t(rows) * uint64_t(cols) == n) // below 2^64: both sides are at most 2^32
        return true;
    if (!scan.has(RangeData::kRowColIndex)) {
        NOXA_LOG_S(ERROR) << "Need row column index to compute map";
        return false;
    }
    // Complete computes the point number from the cell alone, which holds only for a filled grid,
    // so a request for it becomes Dense here.
    m_kind = kind == Kind::Complete ? Kind::Dense : kind;
    const std::vector<Vec2ui>& rc = scan.row_col_index();
    m_rc = rc.data();
    const auto inside = [&](uint64_t i) { return int64_t(rc[i][0]) < rows && int64_t(rc[i][1]) < cols; };
    if (m_kind == Kind::Dense) {
        m_dense.assign(size_t(uint64_t(rows) * uint64_t(cols)), kNoPoint);
        for (uint64_t i = 0; i < n; ++i) {
            if (inside(i))
                m_dense[size_t(int64_t(rc[i][1]) * rows + rc[i][0])] = i;
            else
                ++m_outside;
        }
    } else {
        // at most half full, so that a probe ends after a step or two
        uint64_t capacity = 2;
        // Capacity stays equal to 2^(64 - m_shift), so the shifted hash in find_slot is always a
        // slot number: 5 points give 16 slots and a shift of 60.
        m_shift = 63;
        while (capacity < 2 * n) {
            capacity *= 2;
            --m_shift;
        }
        m_slots.assign(size_t(capacity), kNoPoint);
        // find_slot reads m_rc and m_shift, so both are set before this loop. It returns the
        // cell's own slot if one exists, which lets a later duplicate replace the earlier point.
        for (uint64_t i = 0; i < n; ++i) {
            if (inside(i))
                m_slots[size_t(find_slot(key_of(rc[i])))] = i;
            else
                ++m_outside;
        }
    }
    if (m_outside)
        NOXA_LOG_S(ERROR) << m_outside << " points lie outside the grid and are not filtered";
    return true;
}

uint64_t GridLookup::at(int64_t r, int64_t c) const
{
    switch (m_kind) {
    case Kind::Complete:
        return at<Kind::Complete>(r, c);
    case Kind::Dense:
        return at<Kind::Dense>(r, c);
    case Kind::Sparse:
        return at<Kind::Sparse>(r, c);
    }
    return kNoPoint;
}

bool GridLookup::cell_of(uint64_t i, int64_t& r, int64_t& c) const
{
    switch (m_kind) {
    case Kind::Complete:
        return cell_of<Kind::Complete>(i, r, c);
    case Kind::Dense:
        return cell_of<Kind::Dense>(i, r, c);
    case Kind::Sparse:
        return cell_of<Kind::Sparse>(i, r, c);
    }
    return false;
}

} // namespace Noxa
