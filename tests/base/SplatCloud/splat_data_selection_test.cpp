/*
 * Tests marking points of a cloud as selected or removed through status bits, without deleting
 * points. SplatDataSelection works directly on the cloud it is given, and the tests read the bits
 * back from that cloud. Interactive calls change the selection and report whether anything
 * changed. Cleanup replay instead runs a list of recorded volumes and sets a chosen bit, testing
 * either each point or the centre of the grid cell it falls in.
 */
#include "base/Selection/ClipPlaneSelection.h"
#include "base/Selection/SelectionOpsList.h"
#include "base/Selection/SphereSelection.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataSelection.h"

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

constexpr unsigned char kRemoved = SplatDataBase::kStatusRemoved;
constexpr unsigned char kSelected = SplatDataBase::kStatusSelected;

// Points on a line along x: 0, 0.25, ..., 9.75.
class SelectionFixture : public ::testing::Test
{
protected:
    SplatData cloud;
    void SetUp() override
    {
        cloud.resize(40);
        for (size_t i = 0; i < 40; ++i)
            cloud.set_point(i, Vec3f(0.25f * float(i), 0, 0));
    }
    // Collects indices in ascending order, so results can be compared directly with literal lists.
    std::vector<size_t> with(unsigned char bit) const
    {
        std::vector<size_t> out;
        for (size_t i = 0; i < cloud.num_points(); ++i)
            if (cloud.test_status_bit(i, bit))
                out.push_back(i);
        return out;
    }
};

SelectionOpsList steps_of(std::initializer_list<SelectionPtr> volumes)
{
    SelectionOps step;
    step.ops = volumes;
    step.timestamp = 1;
    SelectionOpsList list;
    list.push_back(step);
    return list;
}

} // namespace

TEST_F(SelectionFixture, SelectInvertRemoveAndClear)
{
    EXPECT_FALSE(cloud.has_status_bits());
    // The constructor adds the status bits if the cloud has none, all zero at first.
    SplatDataSelection sel(&cloud);
    ASSERT_TRUE(cloud.has_status_bits());
    EXPECT_TRUE(with(0xFF).empty());

    // Starts as true so that the check below proves the call writes false, not merely that it
    // leaves the flag alone.
    bool changed = true;
    sel.clear_selection(&changed);
    EXPECT_FALSE(changed);

    sel.select_in_radius(Vec3f(1, 0, 0), 0.3f, false, &changed);
    EXPECT_FALSE(changed);
    sel.select_in_radius(Vec3f(1, 0, 0), 0.3f, true, &changed); // 0.75, 1.0, 1.25
    EXPECT_TRUE(changed);
    EXPECT_EQ(with(kSelected), (std::vector<size_t>{3, 4, 5}));

    sel.remove_selected(&changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(with(kRemoved), (std::vector<size_t>{3, 4, 5}));
    EXPECT_EQ(with(kSelected), (std::vector<size_t>{3, 4, 5})); // still selected

    sel.invert_selection();
    // Inverting covers removed points too: 3, 4 and 5 lose their selected bit and the other 37
    // gain it. A second call restores the first state.
    EXPECT_EQ(with(kSelected).size(), 37u);
    sel.invert_selection();
    EXPECT_EQ(with(kSelected), (std::vector<size_t>{3, 4, 5}));

    // Removed points keep their selected bit whatever the volume says.
    auto outside =
        std::make_shared<SphereSelection>(Vec3f(100, 0, 0), 1.0f, true, SelectionBase::Intersection);
    // Intersecting with a sphere far from the line would deselect ordinary points. The only
    // selected ones are removed, so nothing changes.
    sel.apply_selection(outside, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(with(kSelected), (std::vector<size_t>{3, 4, 5}));

    sel.clear_selection(&changed);
    EXPECT_TRUE(changed);
    auto right =
        std::make_shared<ClipPlaneSelection>(Vec3f(9, 0, 0), Vec3f(1, 0, 0), true, SelectionBase::Union);
    sel.apply_selection(right, &changed);
    EXPECT_TRUE(changed);
    // Point 36 lies at 36 * 0.25 = 9, exactly on the plane, and counts as inside.
    EXPECT_EQ(with(kSelected), (std::vector<size_t>{36, 37, 38, 39}));
}

TEST_F(SelectionFixture, CleanupReplayExactAndPerCell)
{
    SplatDataSelection sel(&cloud);
    // Exact: the sphere of radius 1 about x = 5 holds 4.0 .. 6.0.
    const SelectionOpsList steps =
        steps_of({std::make_shared<SphereSelection>(Vec3f(5, 0, 0), 1.0f, true, 0)});
    // Selects point 0 only, to show that the replay also clears an existing selection.
    sel.select_in_radius(Vec3f(0, 0, 0), 0.1f, true);
    sel.apply_cleanup_steps(steps, kRemoved, -1.0);
    EXPECT_TRUE(with(kSelected).empty());
    std::vector<size_t> expected;
    // Points 16 (x = 4) and 24 (x = 6) are exactly at distance 1; the boundary belongs to the
    // sphere. The negative cell size asks for this test per point.
    for (size_t i = 16; i <= 24; ++i)
        expected.push_back(i);
    EXPECT_EQ(with(kRemoved), expected);

    // Marks stay; an empty list adds none.
    sel.apply_cleanup_steps(SelectionOpsList(), kRemoved, -1.0);
    EXPECT_EQ(with(kRemoved), expected);

    // Per cell of size 2: cells centred on 0, 2, 4, 6, 8, 10; the centres 4 and 6 lie in the sphere, so the
    // points in [3, 7) are marked.
    SplatData grid_cloud = cloud;
    // The copy brings along the marks of the exact replay, and a replay never takes marks away, so
    // they must be cleared first.
    for (unsigned char& s : grid_cloud.status_bits())
        s = 0;
    SplatDataSelection grid_sel(&grid_cloud);
    grid_sel.apply_cleanup_steps(steps, kRemoved, 2.0);
    std::vector<size_t> by_cell;
    for (size_t i = 0; i < grid_cloud.num_points(); ++i)
        if (grid_cloud.test_status_bit(i, kRemoved))
            by_cell.push_back(i);
    std::vector<size_t> cells_expected;
    // Index 12 is x = 3, where floor(3 / 2 + 0.5) = 2 gives centre 4. Index 28 is x = 7, which
    // rounds up to centre 8 and stays unmarked. Points such as x = 3 are marked although they lie
    // outside the sphere.
    for (size_t i = 12; i < 28; ++i)
        cells_expected.push_back(i);
    EXPECT_EQ(by_cell, cells_expected);
}

TEST(SplatDataSelection, CellKeysRoundHalfUp)
{
    SplatData cloud;
    cloud.resize(3);
    cloud.set_point(0, Vec3f(0.4f, 0, 0));
    cloud.set_point(1, Vec3f(-0.4f, 0, 0));
    cloud.set_point(2, Vec3f(0.5f, 0, 0));
    SplatDataSelection sel(&cloud);
    // A tiny sphere at the origin: only the cell centred there answers yes.
    const SelectionOpsList steps =
        steps_of({std::make_shared<SphereSelection>(Vec3f(0, 0, 0), 0.01f, true, 0)});
    // With cell size 1 the key is floor(x + 0.5): 0.4 and -0.4 give 0, while 0.5 gives 1. The
    // first two points are marked although neither is within 0.01 of the origin, since only their
    // cell's centre is tested.
    sel.apply_cleanup_steps(steps, kRemoved, 1.0);
    EXPECT_TRUE(cloud.test_status_bit(0, kRemoved));
    EXPECT_TRUE(cloud.test_status_bit(1, kRemoved));
    EXPECT_FALSE(cloud.test_status_bit(2, kRemoved));
}
