/*
 * Numbers cell keys through a linear-probing hash table, then sorts point indices by those
 * numbers. reset() must run before any look-up, since it allocates both the table and the
 * recent-cell cache. A look-up that misses the cache probes the table, which doubles as it fills;
 * cell numbers survive the growth.
 */
#include "base/SplatCloud/CellGrouping.h"

#include <algorithm>

namespace Noxa {

namespace {

constexpr size_t kMinCapacity = 1024;

// Smallest power of two that holds `cells` at a load of at most 0.7.
size_t capacity_for(size_t cells)
{
    size_t capacity = kMinCapacity;
    // For 1000 cells, 1024 slots fail (7168 < 10000), so the result is 2048.
    while (capacity * 7 < cells * 10)
        capacity *= 2;
    return capacity;
}

// Shift that maps a hash to a slot of a table of `capacity` (a power of two) slots.
int shift_for(size_t capacity)
{
    int bits = 0;
    while ((size_t(1) << bits) < capacity)
        ++bits;
    return 64 - bits;
}

} // namespace

size_t CellNumbering::expected_cells(size_t points)
{
    constexpr size_t kSmall = size_t(1) << 17;
    return points <= kSmall ? points : std::max(kSmall, points / 8);
}

void CellNumbering::reset(size_t expected_cells)
{
    const size_t capacity = capacity_for(expected_cells);
    m_size = 0;
    m_slots.assign(capacity, Slot{kNoKey, 0});
    m_shift = shift_for(capacity);
    // Stale entries would hand out numbers from before the reset.
    m_recent.assign(size_t(1) << kRecentBits, RecentCell());
}

uint32_t CellNumbering::find_or_add(uint64_t key, uint64_t hash, bool& added)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = size_t(hash >> m_shift);; slot = (slot + 1) & mask) {
        Slot& s = m_slots[slot];
        if (s.key == key) {
            added = false;
            return s.id;
        }
        if (s.key == kNoKey) {
            const uint32_t id = uint32_t(m_size++);
            s = Slot{key, id};
            added = true;
            // Keeps free slots so that probing ends; 1024 slots double at the 717th cell. The
            // rehash invalidates s, hence the separate id.
            if (m_size * 10 > m_slots.size() * 7)
                rehash(m_slots.size() * 2);
            return id;
        }
    }
}

void CellNumbering::rehash(size_t capacity)
{
    std::vector<Slot> slots(capacity, Slot{kNoKey, 0});
    m_shift = shift_for(capacity);
    for (const Slot& s : m_slots) {
        if (s.key == kNoKey)
            continue;
        // Must match the hash in number(), or later look-ups would miss moved keys.
        size_t slot = size_t((s.key * kHashFactor) >> m_shift);
        while (slots[slot].key != kNoKey)
            slot = (slot + 1) & (capacity - 1);
        slots[slot] = s;
    }
    m_slots.swap(slots);
}

void sort_points_by_cell(const std::vector<uint32_t>& cell_of_point, size_t num_cells, CellGroups& out)
{
    const size_t n = cell_of_point.size();
    out.start.assign(num_cells + 1, 0);
    for (uint32_t c : cell_of_point)
        ++out.start[c + 1];
    // Counts sit one place up, so summing gives starts: cells 0, 1, 0 turn {0, 2, 1} into {0, 2,
    // 3}.
    for (size_t c = 0; c < num_cells; ++c)
        out.start[c + 1] += out.start[c];
    // Fill positions, one per cell, in a copy of the starts.
    std::vector<uint32_t> fill(out.start.begin(), out.start.end() - 1);
    out.order.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.order[fill[cell_of_point[i]]++] = uint32_t(i);
}

} // namespace Noxa
