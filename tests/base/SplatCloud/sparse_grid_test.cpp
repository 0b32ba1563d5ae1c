/*
 * Pins down two sparse grids keyed by integer cell coordinates. The unbounded one maps a position
 * to the cell whose centre is nearest and keeps the first value inserted under a key. The bounded
 * one must be given a box by init before it accepts cells; it rounds the box up to whole blocks
 * and refuses cells outside. Resetting or initialising again drops the stored entries.
 */
#include "base/SplatCloud/SparseGrid.h"

#include <gtest/gtest.h>

using namespace Noxa;

TEST(InfSparseGrid, CellRuleCentresCellsOnLatticePoints)
{
    InfSparseGridT<int, 3> grid;
    EXPECT_EQ(grid.cell_size(), 0.f);
    grid.reset(0.5f);
    struct Case
    {
        float x;
        // The index is floor(x / 0.5 + 0.5), so ties go up: 0.25 gives floor(1.0) = 1 and -0.25
        // gives floor(0.0) = 0. Truncation would put -0.3 in cell 0 instead of -1.
        int cell;
    } cases[] = {{0.25f, 1}, {-0.25f, 0},  {-0.1f, 0},   {-0.3f, -1},
                 {1.25f, 3}, {0.2499f, 0}, {-0.75f, -1}, {-0.76f, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(grid.cell_index(Vec3f(c.x, c.x, c.x)), Vec3i(c.cell, c.cell, c.cell)) << c.x;
    EXPECT_EQ(grid.cell_center(Vec3i(-2, 0, 3)), Vec3f(-1.f, 0.f, 1.5f));
}

TEST(InfSparseGrid, InsertFindReset)
{
    InfSparseGridT<int, 3> grid;
    grid.reset(1.f);
    // Same hash, different keys.
    EXPECT_EQ(CellIndexHash()(Vec3i(1000000, 0, 0)), CellIndexHash()(Vec3i(0, 1, 0)));
    grid.insert(Vec3i(1000000, 0, 0), 1);
    // The two keys collide, so lookup has to compare the full key and not the hash alone.
    grid.insert(Vec3i(0, 1, 0), 2);
    EXPECT_EQ(grid.insert(Vec3i(0, 1, 0), 5), 2); // existing entry is kept
    EXPECT_EQ(grid.size(), 2u);
    ASSERT_NE(grid.find(Vec3i(1000000, 0, 0)), nullptr);
    EXPECT_EQ(*grid.find(Vec3i(1000000, 0, 0)), 1);
    EXPECT_EQ(*grid.find(Vec3i(0, 1, 0)), 2);
    EXPECT_EQ(grid.find(Vec3i(-1, -1, -1)), nullptr);
    int sum = 0;
    for (const auto& kv : grid)
        sum += kv.second;
    EXPECT_EQ(sum, 3);
    grid.reset(2.f);
    EXPECT_EQ(grid.size(), 0u);
    EXPECT_EQ(grid.cell_size(), 2.f);
    grid.reset(3.f);
    EXPECT_EQ(grid.cell_size(), 3.f);
}

TEST(SparseGrid, BlockCountsAndLookup)
{
    SparseGridT<int> grid;
    EXPECT_EQ(grid.num_cells(), 0u);
    EXPECT_EQ(grid.find(Vec3i(0, 0, 0)), nullptr);
    // x extent exactly 2 blocks, y 2.01 blocks, z 1 block (block = 2 cells of 0.5).
    grid.init(Vec3f(0, 0, 0), Vec3f(2.f, 2.01f, 1.f), 0.5f, 2);
    EXPECT_EQ(grid.block_count(0), 2u);
    EXPECT_EQ(grid.block_count(1), 3u);
    EXPECT_EQ(grid.block_count(2), 1u);
    EXPECT_EQ(grid.num_cells(), 4u * 6u * 2u);
    EXPECT_EQ(grid.num_inner_cells(), 3u * 5u * 1u);
    // One step in x is 1, in y 4 cells, in z 4 * 6 = 24. The corners run round the lower face (0,
    // 1, 1 + 4, 4), then repeat with 24 added.
    const uint64_t expected_offsets[8] = {0, 1, 5, 4, 24, 25, 29, 28};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(grid.corner_offsets()[i], expected_offsets[i]);

    EXPECT_EQ(grid.block_of(Vec3i(3, 5, 1)), (0 * 3 + 2) * 2 + 1);
    // Integer division truncates, so -1 / 2 would land in block 0; negative cells must be refused
    // before dividing.
    EXPECT_EQ(grid.block_of(Vec3i(-1, 0, 0)), -1);
    EXPECT_EQ(grid.block_of(Vec3i(4, 0, 0)), -1);
    EXPECT_EQ(grid.block_of(Vec3i(0, 0, 2)), -1);

    EXPECT_TRUE(grid.insert(Vec3i(3, 5, 1), true));
    *grid.find(Vec3i(3, 5, 1)) = 42;
    EXPECT_EQ(*grid.find(Vec3i(3, 5, 1)), 42);
    testing::internal::CaptureStderr();
    // With true a duplicate is an error and the stored 42 stays; with false the same call succeeds
    // and puts back 0.
    EXPECT_FALSE(grid.insert(Vec3i(3, 5, 1), true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Voxel already present"), std::string::npos);
    EXPECT_TRUE(grid.insert(Vec3i(3, 5, 1), false)); // resets the value
    EXPECT_EQ(*grid.find(Vec3i(3, 5, 1)), 0);
    EXPECT_FALSE(grid.insert(Vec3i(-1, 0, 0), false));
    EXPECT_EQ(grid.find(Vec3i(0, -3, 0)), nullptr);

    // init again drops the entries.
    grid.init(Vec3f(0, 0, 0), Vec3f(1, 1, 1), 1.f, 1);
    EXPECT_EQ(grid.find(Vec3i(0, 0, 0)), nullptr);
    EXPECT_EQ(grid.num_cells(), 1u);
    EXPECT_EQ(grid.num_inner_cells(), 0u);
}

TEST(SparseGrid, DegenerateBoxesGiveEmptyGrids)
{
    SparseGridT<char> grid;
    grid.init(Vec3f(1, 1, 1), Vec3f(0, 0, 0), 1.f, 1); // inverted
    EXPECT_EQ(grid.num_cells(), 0u);
    EXPECT_FALSE(grid.insert(Vec3i(0, 0, 0), false));
    grid.init(Vec3f(0, 0, 0), Vec3f(1, 1, 1), 0.f, 1);
    EXPECT_EQ(grid.num_cells(), 0u);
    grid.init(Vec3f(0, 0, 0), Vec3f(1, 1, 1), 1.f, 0);
    EXPECT_EQ(grid.num_cells(), 0u);
    EXPECT_EQ(grid.find(Vec3i(0, 0, 0)), nullptr);
}
