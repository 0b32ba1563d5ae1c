/*
 * Exercises SpacePartition directly, without the builder: level lists and point iteration in a
 * cell, lookups by grid position, the grid's cell count, and the file format. The file tests share
 * a fixture that fills a small known partition and reads or writes the raw file in a temporary
 * directory. Damage is made by patching bytes at fixed offsets of a good file, so those offsets
 * must follow any change of the layout.
 */
#include "base/SplatCloud/SpacePartition.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>

#include <iostream>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

class SpacePartitionFile : public ::testing::Test
{
protected:
    // Each test gets its own fixture and so its own directory, which is removed with it.
    QTemporaryDir dir;
    QString path() const { return dir.filePath("cloud.spt"); }

    // Two cells, one with three ranges of masks 0x1, 0x3 and 0x1F.
    static void fill(SpacePartition& p)
    {
        // The ranges of the two cells together cover points 0 to 20 without a gap.
        p.reset(Vec3d(-8.5, 1.25, 3.0), Vec3i(4, 3, 2), 4.0, 5);
        PartitionCell* a = p.add_cell(Vec3i(1, 2, 0));
        a->add_range({0, 10, 0x1});
        a->add_range({10, 12, 0x3});
        a->add_range({12, 13, 0x1F});
        PartitionCell* b = p.add_cell(Vec3i(3, 0, 1));
        b->add_range({13, 20, 0x1});
        b->add_range({20, 21, 0x3});
    }

    QByteArray bytes()
    {
        QFile f(path());
        // ASSERT_TRUE returns without a value and so can't be used in a function that returns
        // bytes, while write_bytes() below can use it.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    void write_bytes(const QByteArray& b)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
};

template <typename T> void patch(QByteArray& b, int offset, T value)
{
    // Copying bytes avoids an unaligned write, as fields in the file need not be aligned. The
    // non-const data() detaches the array first, so a copy sharing its buffer stays unchanged. The
    // caller must name T to get the field's width and keep offset + sizeof(T) within the array.
    std::memcpy(b.data() + offset, &value, sizeof(T));
}

} // namespace

TEST(SpacePartition, LevelListsAndIteration)
{
    PartitionCell cell;
    cell.add_range({100, 103, 0x1});
    cell.add_range({103, 105, 0x3});
    cell.add_range({105, 106, 0x1F});
    // Range r appears in list k when bit k of its mask is set, so 0x3 puts range 1 in lists 0 and
    // 1. There are eight lists because the mask has eight bits.
    const std::vector<std::vector<uint64_t>> expected = {{0, 1, 2}, {1, 2}, {2}, {2}, {2}, {}, {}, {}};
    EXPECT_EQ(cell.level_lists, expected);

    std::vector<uint64_t> points;
    // Level 1 skips the first range and crosses from the second into the third, so next() must
    // step over range borders.
    for (CellPointIterator it = cell.begin(1); it.valid; cell.next(it))
        points.push_back(it.point);
    EXPECT_EQ(points, (std::vector<uint64_t>{103, 104, 105}));
    points.clear();
    for (CellPointIterator it = cell.begin(0); it.valid; cell.next(it))
        points.push_back(it.point);
    EXPECT_EQ(points.size(), 6u);
    // No range has bit 5, so the iterator is invalid from the start and a loop over it ends at
    // once.
    EXPECT_FALSE(cell.begin(5).valid);
}

TEST(SpacePartition, GridLookups)
{
    SpacePartition p;
    p.reset(Vec3d(1, 2, 3), Vec3i(3, 2, 2), 0.5, 1);
    EXPECT_TRUE(p.index.empty());
    PartitionCell* c = p.add_cell(Vec3i(2, 1, 1));
    EXPECT_EQ(p.get_cell(Vec3i(2, 1, 1)), c);
    // The cell is the last of 3 * 2 * 2 = 12, so its linear key is 11, and the value 0 is its
    // position in the cell list.
    EXPECT_EQ(p.index, (std::unordered_map<int64_t, int32_t>{{11, 0}}));
    EXPECT_EQ(p.get_cell(Vec3i(0, 0, 0)), nullptr);  // an empty cell
    EXPECT_EQ(p.get_cell(Vec3i(-1, 0, 0)), nullptr); // negative position
    EXPECT_EQ(p.get_cell(Vec3i(0, 0, 2)), nullptr);  // past the index
    EXPECT_EQ(p.cell_min(Vec3i(2, 1, 1)), Vec3d(2, 2.5, 3.5));
    EXPECT_EQ(p.cell_max(Vec3i(2, 1, 1)), Vec3d(2.5, 3, 4));
    EXPECT_EQ(p.cell_center(Vec3i(0, 0, 0)), Vec3d(1.25, 2.25, 3.25));
    EXPECT_EQ(p.max_corner(), Vec3d(2.5, 3, 4));
    c->add_range({0, 4, 0x1});
    EXPECT_EQ(p.num_points(0), 4u);
    EXPECT_EQ(p.num_points(7), 0u);
    EXPECT_EQ(pow2(7), 128u);
}

TEST(SpacePartition, GridCellCountDoesNotOverflow)
{
    // A side of zero or less counts as no cells, and a product beyond int64_t is held at
    // INT64_MAX. 2^62 is still exact, 2^63 is one too many. In the 2^64 case 3277 * 1342095365 is
    // 2^42 + 1, so a wrapping product would look like a harmless 2^22.
    const std::pair<Vec3i, int64_t> cases[] = {
        {{4, 3, 2}, 24},
        {{0, 3, 2}, 0},
        {{4, -3, 2}, 0},
        {{1 << 21, 1 << 21, 1 << 20}, int64_t(1) << 62},
        {{1 << 21, 1 << 21, 1 << 21}, INT64_MAX},
        {{3277, 1342095365, 1 << 22}, INT64_MAX}, // 2^64 + 2^22
        {{INT32_MAX, INT32_MAX, INT32_MAX}, INT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid_cell_count(c.first), c.second) << c.first;
}

TEST_F(SpacePartitionFile, RoundTripAndLayout)
{
    SpacePartition p;
    fill(p);
    ASSERT_TRUE(p.write_file(path()));
    // The header takes 56 bytes. Each cell adds 20, for three 32-bit indices and a 64-bit range
    // count, and each range 17, for a mask byte and two 64-bit bounds: 56 + 71 + 54 = 181.
    EXPECT_EQ(bytes().size(), 56 + (20 + 3 * 17) + (20 + 2 * 17));
    EXPECT_FALSE(QFile::exists(path() + ".tmp"));

    SpacePartition q;
    ASSERT_TRUE(q.read_file(path()));
    EXPECT_TRUE(q.equals(p));
    EXPECT_EQ(q.num_points(1), 3u + 1u);
    EXPECT_EQ(q.get_cell(Vec3i(3, 0, 1))->ranges[1], (PointRange{20, 21, 0x3}));

    // An empty partition reads back with an empty index.
    SpacePartition empty;
    empty.reset(Vec3d(0, 0, 0), Vec3i(2, 2, 2), 1.0, 1);
    ASSERT_TRUE(empty.write_file(path()));
    // The target still holds the two cells read before, so this also shows that reading replaces
    // old content.
    ASSERT_TRUE(q.read_file(path()));
    EXPECT_TRUE(q.cells.empty());
    EXPECT_TRUE(q.index.empty());
    EXPECT_EQ(q.dims, Vec3i(2, 2, 2));

    EXPECT_FALSE(q.read_file(dir.filePath("missing.spt")));
    EXPECT_FALSE(p.write_file(dir.filePath("no/such/folder/cloud.spt")));
}

TEST_F(SpacePartitionFile, DamagedFilesFailAndKeepThePartition)
{
    SpacePartition p;
    fill(p);
    ASSERT_TRUE(p.write_file(path()));
    const QByteArray good = bytes();
    const int cell0 = 56, cell1 = 56 + 20 + 3 * 17;

    struct Case
    {
        const char* what;
        std::function<void(QByteArray&)> damage;
        const char* message;
    };
    // The grid sides lie at offsets 24, 28 and 32 and the cell count at 48. Within a cell the
    // range count is at 12 and the masks start at 20, all of them before the first begin/end pair,
    // so 20 + 3 + 8 is the end of the first range. The number in a message is the zero-based cell
    // at which reading stopped.
    const Case cases[] = {
        {"truncated in the last range pair", [&](QByteArray& b) { b.chop(5); },
         "Could not read data of cell: 1 / 2"},
        {"truncated header", [](QByteArray& b) { b.truncate(40); }, "header"},
        {"huge cell count", [](QByteArray& b) { patch<uint64_t>(b, 48, uint64_t(1) << 60); }, "cell count"},
        {"cell count one too many", [](QByteArray& b) { patch<uint64_t>(b, 48, 3); },
         "Could not read data of cell: 2 / 3"},
        {"huge range count", [&](QByteArray& b) { patch<uint64_t>(b, cell0 + 12, uint64_t(1) << 61); },
         "Could not read data of cell: 0 / 2"},
        {"cell outside the grid", [&](QByteArray& b) { patch<int32_t>(b, cell1, 4); },
         "Could not read data of cell: 1 / 2"},
        {"negative cell index", [&](QByteArray& b) { patch<int32_t>(b, cell1 + 4, -1); },
         "Could not read data of cell: 1 / 2"},
        {"two cells at one place", [&](QByteArray& b) { b.replace(cell1, 12, b.mid(cell0, 12)); },
         "Could not read data of cell: 1 / 2"},
        {"empty range", [&](QByteArray& b) { patch<uint64_t>(b, cell0 + 20 + 3 + 8, 0); },
         "Could not read data of cell: 0 / 2"},
        {"huge grid",
         [](QByteArray& b) {
             // Together with the unchanged depth of 2 this claims 2 * 10^10 cells, ten times the
             // grid that the next test reads successfully.
             patch<int32_t>(b, 24, 100000);
             patch<int32_t>(b, 28, 100000);
         },
         "grid"},
        {"negative grid", [](QByteArray& b) { patch<int32_t>(b, 32, -2); }, "grid"},
        {"grid of 2^63 cells",
         [](QByteArray& b) {
             for (int side : {24, 28, 32})
                 patch<int32_t>(b, side, 1 << 21);
         },
         "grid"},
        // 2^64 + 2^22 cells: counted in 64 bits, a grid of 2^22
        {"grid past 2^64 cells",
         [](QByteArray& b) {
             patch<int32_t>(b, 24, 3277);
             patch<int32_t>(b, 28, 1342095365);
             patch<int32_t>(b, 32, 1 << 22);
         },
         "grid"},
        {"origin not a number", [](QByteArray& b) { patch<double>(b, 8, std::nan("")); }, "grid"},
        {"infinite origin", [](QByteArray& b) { patch<double>(b, 16, -HUGE_VAL); }, "grid"},
    };
    for (const Case& c : cases) {
        QByteArray b = good;
        c.damage(b);
        write_bytes(b);
        SpacePartition q;
        // The target starts out equal to p, so a read that fails halfway and leaves partial data
        // behind breaks the equality below.
        fill(q);
        LogCapture captured;
        EXPECT_FALSE(q.read_file(path())) << c.what;
        EXPECT_NE(captured.text().find(c.message), std::string::npos) << c.what << ": " << captured.text();
        EXPECT_TRUE(q.equals(p)) << c.what;
    }
}

// A file may claim any grid the builder could make: reading it allocates by its cells, not by
// the grid it claims.
TEST_F(SpacePartitionFile, AHugeGridReadsWithAnIndexOfItsCells)
{
    SpacePartition p;
    fill(p);
    ASSERT_TRUE(p.write_file(path()));
    QByteArray b = bytes();
    // Both stored cells still lie inside the enlarged grid, so the file stays valid and just its
    // claimed size changes.
    patch<int32_t>(b, 24, 1000);
    patch<int32_t>(b, 28, 1000);
    patch<int32_t>(b, 32, 2000); // 2e9 cells
    write_bytes(b);
    SpacePartition q;
    ASSERT_TRUE(q.read_file(path()));
    EXPECT_EQ(q.dims, Vec3i(1000, 1000, 2000));
    EXPECT_EQ(q.cells.size(), 2u);
    EXPECT_EQ(q.index.size(), 2u);
    // Linear keys depend on the grid sides, so these lookups work only if the index is built with
    // the sides from the file.
    EXPECT_EQ(q.get_cell(Vec3i(1, 2, 0)), q.cells[0].get());
    EXPECT_EQ(q.get_cell(Vec3i(3, 0, 1)), q.cells[1].get());
    // This is the last position inside the grid, so the null result comes from an empty cell and
    // not from the bounds.
    EXPECT_EQ(q.get_cell(Vec3i(999, 999, 1999)), nullptr);
}
