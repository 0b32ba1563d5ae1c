#include "base/SplatCloud/CellGrouping.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace Noxa;

namespace {

// Reference grouping: cells numbered by first appearance through an ordered map.
void reference_groups(const std::vector<uint64_t>& keys, std::vector<uint64_t>& first_order,
                      std::vector<std::vector<uint32_t>>& lists)
{
    std::map<uint64_t, size_t> number;
    first_order.clear();
    lists.clear();
    for (size_t i = 0; i < keys.size(); ++i) {
        auto it = number.emplace(keys[i], first_order.size()).first;
        if (it->second == first_order.size()) {
            first_order.push_back(keys[i]);
            lists.emplace_back();
        }
        lists[it->second].push_back(uint32_t(i));
    }
}

// The key doubles as the cell index, so the cells can be checked against the keys.
Vec3i cell_of_key(uint64_t key)
{
    return Vec3i(int(key & 0xFFFFF), int((key >> 20) & 0xFFFFF), int(key >> 40));
}

void expect_groups(const std::vector<uint64_t>& keys, size_t expected_cells)
{
    CellGroups groups;
    size_t reports = 0;
    group_by_cell(
        keys.size(), expected_cells,
        [&keys](size_t i, Vec3i& cell) {
            cell = cell_of_key(keys[i]);
            return keys[i];
        },
        groups, 1000, [&reports](size_t) { ++reports; });
    std::vector<uint64_t> first_order;
    std::vector<std::vector<uint32_t>> lists;
    reference_groups(keys, first_order, lists);
    ASSERT_EQ(groups.size(), first_order.size());
    ASSERT_EQ(groups.start.size(), groups.size() + 1);
    ASSERT_EQ(groups.order.size(), keys.size());
    EXPECT_EQ(reports, (keys.size() + 999) / 1000);
    for (size_t c = 0; c < groups.size(); ++c) {
        EXPECT_EQ(groups.cells[c], cell_of_key(first_order[c])) << "cell " << c;
        const std::vector<uint32_t> list(groups.order.begin() + groups.start[c],
                                         groups.order.begin() + groups.start[c + 1]);
        EXPECT_EQ(list, lists[c]) << "cell " << c;
    }
}

} // namespace

TEST(CellGrouping, CellsNumberedByFirstPointWithAscendingLists)
{
    struct Case
    {
        const char* what;
        std::vector<uint64_t> keys;
    } cases[] = {
        {"no points", {}},
        {"one point", {7}},
        {"runs and returns", {5, 5, 9, 9, 5, 2, 9, 5}},
        {"key 0 and the largest key", {0, uint64_t(1) << 62, 0, (uint64_t(1) << 63) - 1}},
        {"alternating", {1, 2, 1, 2, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_groups(c.keys, 4);
    }
}

TEST(CellGrouping, TableGrowsFarBeyondItsExpectedSize)
{
    // 60,000 cells in a table sized for 10: every growth step rehashes the cells seen so far, and
    // many cells share a slot of the small cache of recent cells.
    std::mt19937_64 rng(3);
    std::vector<uint64_t> keys(200000);
    for (uint64_t& k : keys)
        k = rng() % 60000 * 0x10000100001ull; // spread over all three coordinates
    expect_groups(keys, 10);
}

TEST(CellGrouping, ResetForgetsTheCells)
{
    CellNumbering numbering;
    bool added = false;
    numbering.reset(100);
    EXPECT_EQ(numbering.number(42, added), 0u);
    EXPECT_TRUE(added);
    EXPECT_EQ(numbering.number(43, added), 1u);
    EXPECT_EQ(numbering.number(42, added), 0u);
    EXPECT_FALSE(added);
    numbering.reset(100); // same table size: reused
    EXPECT_EQ(numbering.size(), 0u);
    EXPECT_EQ(numbering.number(43, added), 0u);
    EXPECT_TRUE(added);
}
