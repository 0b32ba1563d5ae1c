// Selecting scans by short clicks: the click duration, cursor movement, Control and the icon's
// precedence over scan points.

#include "ModeTestSupport.h"
#include "app/Control/CollectionPicker.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// Member order matters here. The picker takes the addresses of splats and icons and a clock from
// time, so those three must be declared before it. The spy attaches to the picker and so comes
// after it, which also means it is destroyed first.
struct PickerFixture
{
    FakePicking splats;
    FakePicking icons;
    TestClock time;
    CollectionPicker picker{nullptr, &splats, &icons, nullptr, time.clock()};
    QSignalSpy reports{&picker, &CollectionPicker::signalSelectionChanged};

    // The namespace must be spelled out, since these members hide the free functions of the same
    // name.
    void press() { Noxa::Test::press(picker); }
    void release() { Noxa::Test::release(picker); }
};

} // namespace

TEST(CollectionPicker, OnlyShortClicksWithoutMovementReport)
{
    struct Case
    {
        const char* what;
        int64_t held_ms;
        bool move_while_held;
        bool reported;
    };
    // The pair 249 and 250 pins the limit as exclusive: a click held for exactly 250 ms is already
    // too long.
    const Case cases[] = {
        {"short click", 0, false, true},
        {"249 ms", 249, false, true},
        {"250 ms", 250, false, false},
        {"moved by nothing, still a move", 10, true, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case starts the signal count and the clock afresh.
        PickerFixture f;
        f.splats.set(3, Vec3f(1, 2, 3), Vec3f(0, 0, 1));
        f.picker.mouseMove(0.5f, 0.5f);
        f.press();
        // Time passes only by this addition, so the held duration is exact and the test never
        // waits.
        f.time.now += c.held_ms;
        if (c.move_while_held)
            f.picker.mouseMove(0.5f, 0.5f); // same position: any move counts
        f.release();
        // Fatal on purpose, because at(0) below needs a recorded signal.
        ASSERT_EQ(f.reports.count(), c.reported ? 1 : 0) << c.what;
        if (c.reported)
            EXPECT_EQ(f.reports.at(0).at(0).toInt(), 3) << c.what;
    }
}

TEST(CollectionPicker, ReportsIconBeforePointsEmptySpaceAndControl)
{
    PickerFixture f;
    f.splats.set(1, Vec3f(0, 0, 0), Vec3f(0, 0, 1));
    f.icons.set(4, Vec3f(0, 0, 0), Vec3f(0, 0, 1));
    // The clock stands still between press and release, so each of these clicks lasts 0 ms and
    // counts as short.
    auto click = [&f] {
        f.picker.mouseMove(0.2f, 0.3f);
        f.press();
        f.release();
    };
    click();
    f.icons.set_nothing();
    click();
    f.splats.set_nothing();
    click();
    // Control held before the click adds; released before the click replaces again.
    f.splats.set(2, Vec3f(0, 0, 0), Vec3f(0, 0, 1));
    f.picker.modifiersChanged(Qt::ControlModifier, true);
    f.picker.modifiersChanged(Qt::ShiftModifier, false); // other modifiers change nothing
    click();
    f.picker.modifiersChanged(Qt::ControlModifier, false);
    click();

    // One pair for each click in order: the id, then whether it adds to the selection. Empty space
    // is reported too, as id -1.
    const std::vector<std::pair<int, bool>> expected = {
        {4, false}, {1, false}, {-1, false}, {2, true}, {2, false}};
    ASSERT_EQ(f.reports.count(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.reports.at(int(i)).at(0).toInt(), expected[i].first) << i;
        EXPECT_EQ(f.reports.at(int(i)).at(1).toBool(), expected[i].second) << i;
    }
}

TEST(CollectionPicker, ForgettingTheCursorDropsTheClick)
{
    PickerFixture f;
    f.splats.set(1, Vec3f(0, 0, 0), Vec3f(0, 0, 1));
    // Attached before the first move, so the single signal expected below covers the move, press,
    // invalidation and release together.
    QSignalSpy changed(&f.picker, &InteractionBase::signalChanged);
    f.picker.mouseMove(0.5f, 0.5f);
    f.press();
    // Without this call, the press and release at 0 ms would report id 1 as a short click.
    f.picker.slotInvalidateMousePosition();
    f.release();
    EXPECT_EQ(f.reports.count(), 0);
    EXPECT_TRUE(f.splats.forgotten);
    EXPECT_TRUE(f.icons.forgotten);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.picker.hoveredId(), -1);
}
