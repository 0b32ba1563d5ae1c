#include "base/SplatCloud/GridLookup.h"
#include "base/SplatCloud/RangeData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// `n` points at the given cells of a rows x cols grid ("RowColIndex" only).
RangeData indexed_scan(int64_t rows, int64_t cols, const std::vector<Vec2ui>& cells)
{
    RangeData scan;
    scan.resize(cells.size());
    scan.header.setInt("numRows", rows);
    scan.header.setInt("numColumns", cols);
    scan.add_standard(RangeData::kRowColIndex);
    scan.row_col_index() = cells;
    return scan;
}

// Every k-th cell of a rows x cols grid, column by column.
std::vector<Vec2ui> every_kth(int64_t rows, int64_t cols, int64_t k)
{
    std::vector<Vec2ui> cells;
    for (int64_t i = 0; i < rows * cols; i += k)
        cells.push_back(Vec2ui(unsigned(i % rows), unsigned(i / rows)));
    return cells;
}

} // namespace

// The table of every cell and the table of the points' cells answer alike for every cell and every
// point: two points naming one cell leave it to the later one, points outside the grid hold none.
TEST(GridLookup, SparseAndDenseGiveTheSameAnswers)
{
    std::mt19937 rng(7);
    std::vector<Vec2ui> random(700);
    for (Vec2ui& rc : random)
        rc = Vec2ui(unsigned(rng() % 45), unsigned(rng() % 33)); // some beyond the 40 x 30 grid
    std::vector<Vec2ui> shared = every_kth(40, 30, 3);
    shared.push_back(shared[5]); // a later point in a taken cell
    shared.push_back(shared[0]);
    const struct
    {
        const char* what;
        int64_t rows, cols;
        std::vector<Vec2ui> cells;
    } cases[] = {{"random cells, shared ones and outsiders", 40, 30, random},
                 {"every third cell, two taken again", 40, 30, shared},
                 {"one cell in sixteen", 64, 48, every_kth(64, 48, 16)},
                 {"a single point", 7, 5, {Vec2ui(6, 4)}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RangeData scan = indexed_scan(c.rows, c.cols, c.cells);
        LogCapture quiet;
        GridLookup dense, sparse;
        ASSERT_TRUE(dense.build(scan, c.rows, c.cols, GridLookup::Kind::Dense));
        ASSERT_TRUE(sparse.build(scan, c.rows, c.cols, GridLookup::Kind::Sparse));
        EXPECT_EQ(dense.kind(), GridLookup::Kind::Dense);
        EXPECT_EQ(sparse.kind(), GridLookup::Kind::Sparse);
        EXPECT_EQ(sparse.outside(), dense.outside());
        size_t held = 0;
        for (int64_t col = 0; col < c.cols; ++col)
            for (int64_t row = 0; row < c.rows; ++row) {
                const uint64_t p = dense.at(row, col);
                ASSERT_EQ(sparse.at(row, col), p) << row << ", " << col;
                if (p == GridLookup::kNoPoint)
                    continue;
                ++held;
                ASSERT_EQ(scan.row_col_index()[p], Vec2ui(unsigned(row), unsigned(col)));
                for (size_t later = p + 1; later < c.cells.size(); ++later)
                    ASSERT_NE(c.cells[later], c.cells[p]) << "the last point naming a cell holds it";
            }
        size_t holding = 0;
        for (uint64_t i = 0; i < c.cells.size(); ++i) {
            int64_t r0 = -1, c0 = -1, r1 = -1, c1 = -1;
            const bool d = dense.cell_of(i, r0, c0);
            ASSERT_EQ(sparse.cell_of(i, r1, c1), d) << "point " << i;
            if (d) {
                ++holding;
                EXPECT_EQ(r1, r0);
                EXPECT_EQ(c1, c0);
                EXPECT_EQ(dense.at(r0, c0), i);
            }
        }
        EXPECT_EQ(holding, held);
    }
}

// The kind follows the size: a filled grid needs no table, a grid of a few cells per point a
// table of its cells, a far larger one costs memory by its points. Two points at the far corners of
// a 10,000 x 10,000 grid cost a few bytes, not a table of 10^8 cells.
TEST(GridLookup, MemoryFollowsThePointsNotTheCells)
{
    const struct
    {
        const char* what;
        int64_t rows, cols;
        std::vector<Vec2ui> cells;
        GridLookup::Kind kind;
        size_t most_bytes;
    } cases[] = {
        {"filled", 3, 2, every_kth(3, 2, 1), GridLookup::Kind::Complete, 0},
        {"every other cell", 40, 30, every_kth(40, 30, 2), GridLookup::Kind::Dense, 40 * 30 * 8},
        {"one cell in sixteen", 400, 300, every_kth(400, 300, 16), GridLookup::Kind::Sparse, 7500 * 32},
        {"two far corners", 10000, 10000, {Vec2ui(0, 0), Vec2ui(9999, 9999)}, GridLookup::Kind::Sparse, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RangeData scan = indexed_scan(c.rows, c.cols, c.cells);
        GridLookup grid;
        ASSERT_TRUE(grid.build(scan, c.rows, c.cols));
        EXPECT_EQ(grid.kind(), c.kind);
        EXPECT_LE(grid.memory_bytes(), c.most_bytes);
        for (uint64_t i = 0; i < c.cells.size(); ++i) {
            int64_t r = -1, col = -1;
            ASSERT_TRUE(grid.cell_of(i, r, col));
            EXPECT_EQ(grid.at(r, col), i);
        }
    }
    // Grids that cannot be looked up are refused.
    LogCapture log;
    GridLookup grid;
    const RangeData two = indexed_scan(4, 4, {Vec2ui(0, 0), Vec2ui(3, 3)});
    EXPECT_FALSE(grid.build(two, 0, 4));
    EXPECT_FALSE(grid.build(two, int64_t(1) << 33, 4));
    RangeData unindexed;
    unindexed.resize(2);
    EXPECT_FALSE(grid.build(unindexed, 4, 4));
    EXPECT_NE(log.errors().find("Need row column index"), std::string::npos);
}
