// The status bar's infos: sorting, replacement, labels, separators, timed notices and uids.

#include "app/ScreenshotDir.h"
#include "app/Widgets/StatusBar.h"

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

using namespace Noxa;
using Info = StatusBarInfo;

namespace {

// A status bar whose timers the test fires itself.
class TestableStatusBar : public StatusBar
{
public:
    using StatusBar::slotSelfRemoveInfo;
    using StatusBar::StatusBar;
};

// A timer the status bar asked for, kept until the test fires it by hand.
struct PendingTimer
{
    int msec;
    std::function<void()> fire;
};

// A status bar on a main window, with its timers collected in the order they were requested
// instead of running. Untimed infos request none, so an index into timers counts only the timed
// showings of a test.
class StatusBarFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(900, 200);
        status = new TestableStatusBar(window.statusBar());
        status->setTimerStarter([this](int msec, std::function<void()> fire) {
            timers.push_back(PendingTimer{msec, std::move(fire)});
        });
    }
    // Runs before the members are destroyed, so the status object goes while the window's bar and
    // the timers vector still exist.
    void TearDown() override { delete status; }

    // What the bar shows, in creation order: "|" a separator, "*" the empty leading frame,
    // "[key]" a bold label, plain text otherwise.
    std::vector<std::string> tokens() const
    {
        std::vector<std::string> out;
        for (QObject* child : window.statusBar()->children()) {
            // QLabel derives from QFrame, so it has to be tried first; otherwise labels would come
            // out as frames. Children of other types are skipped.
            if (auto* label = qobject_cast<QLabel*>(child)) {
                const bool bold = label->styleSheet() == "font-weight: bold;";
                out.push_back(bold ? "[" + label->text().toStdString() + "]" : label->text().toStdString());
            } else if (auto* frame = qobject_cast<QFrame*>(child)) {
                // frameStyle combines shape and shadow, so only a vertical line without shadow
                // bits matches.
                out.push_back(frame->frameStyle() == QFrame::VLine ? "|" : "*");
            }
        }
        return out;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Info& i : status->infos())
            out.push_back(i.text.toStdString());
        return out;
    }
    // Returns null if no label has the text. The pointer is good only until the bar next rebuilds
    // its labels.
    QLabel* labelWithText(const QString& text) const
    {
        for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    }

    QMainWindow window;
    TestableStatusBar* status = nullptr;
    std::vector<PendingTimer> timers;
};

} // namespace

TEST_F(StatusBarFixture, InfosAreSortedByOrderMouseAndModifier)
{
    // The arguments of Info are text, modifier, mouse, key, order and minimum width. A time of 0
    // or less makes the info untimed.
    status->showInfo(Info("project", 0, 0, "Project", 1), 3000);
    status->showInfo(Info("wheel", Info::NoModifier, Info::Wheel), -1);
    status->showInfo(Info("ctrl left", Info::Ctrl, Info::LeftMouse), -1);
    status->showInfo(Info("left", Info::NoModifier, Info::LeftMouse), -1);
    status->showInfo(Info("scan", 0, 0, "Scan", 1), 3000);
    status->showInfo(Info("first", 0, 0, "Navigation", -1), 3000);
    status->showInfo(Info("shift", Info::Shift, Info::NoMouse), -1);
    // The order decides first: -1, then 0, then 1. Within order 0 the mouse value follows, so
    // "shift" without a mouse button comes before the left button (1) and the wheel (8). The
    // modifier then puts "left" before "ctrl left". "project" and "scan" tie on all three and keep
    // the order in which they were shown.
    EXPECT_EQ(texts(),
              std::vector<std::string>({"first", "shift", "left", "ctrl left", "wheel", "project", "scan"}));
}

TEST_F(StatusBarFixture, SameKeyModifierAndMouseReplaceInPlace)
{
    status->showInfo(Info("orbit", Info::NoModifier, Info::RightMouse), -1);
    status->showInfo(Info("Panoramic", 0, 0, "Navigation", 1), 3000);
    status->showInfo(Info("zoom", Info::NoModifier, Info::Wheel), -1);
    // Has the key, modifier and mouse of "Panoramic", so it takes over that entry with its own
    // text, width and untimed state, and the count stays at three.
    status->showInfo(Info("Target", 0, 0, "Navigation", 1, 120), -1);
    const std::vector<Info> infos = status->infos();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(texts(), std::vector<std::string>({"orbit", "zoom", "Target"}));
    EXPECT_FALSE(infos[2].timed); // shown untimed this time
    EXPECT_EQ(infos[2].minimum_width, 120);
}

TEST_F(StatusBarFixture, KeyLabelsNameModifierAndMouse)
{
    struct Case
    {
        int modifier, mouse;
        const char* key;
        const char* label;
    };
    // Modifiers are 1 Shift, 2 Ctrl and 4 Alt; mouse values are 1 left, 2 middle, 4 right, 8 wheel
    // and 16 double right. A key replaces both names, as in the "Error" row. Sums are not taken
    // apart: modifier 3 is dropped, so 3 with mouse 4 gives only "Right Mouse:", and mouse 5 gives
    // no label.
    const Case cases[] = {
        {2, 1, "", "Ctrl + Left Mouse:"},
        {0, 4, "", "Right Mouse:"},
        {1, 0, "", "Shift:"},
        {4, 8, "", "Alt + Mouse Wheel:"},
        {0, 16, "", "Double Right Mouse:"},
        {0, 2, "", "Mid Mouse:"},
        {0, 0, "Project", "Project:"},
        {2, 1, "Error", "Error:"},
        {0, 0, "", ""},
        {3, 0, "", ""},
        {0, 5, "", ""},
        {3, 4, "", "Right Mouse:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Info("t", c.modifier, c.mouse, c.key).keyLabel().toStdString(), c.label)
            << c.modifier << "/" << c.mouse << "/" << c.key;
}

TEST_F(StatusBarFixture, GroupsWithSeparatorsBetweenTheirInfos)
{
    status->showInfo(Info("select", Info::NoModifier, Info::LeftMouse), -1);
    status->showInfo(Info("add", Info::Shift, Info::LeftMouse), -1);
    status->showInfo(Info("plain"), -1);
    status->showInfo(Info("saved", 0, 0, "Project", 1), 3000);
    status->showInfo(Info("import failed", 0, 0, "Error", 2), 10000);
    // Separators stand between the infos of one group but not between the groups, so "add" is
    // followed directly by "[Project:]". "plain" has no key, modifier or mouse and therefore no
    // bold label.
    const std::vector<std::string> expected = {
        "*",          "plain", "|", "[Left Mouse:]", "select",       "|", "[Shift + Left Mouse:]", "add",
        "[Project:]", "saved", "|", "[Error:]",      "import failed"};
    EXPECT_EQ(tokens(), expected);

    window.show();
    // The labels have their final geometry only after the window has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The left group stands left of the right group, which is right-aligned.
    EXPECT_LT(labelWithText("add")->geometry().right(), labelWithText("saved")->geometry().left());
    EXPECT_EQ(labelWithText("saved")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(labelWithText("select")->alignment(), Qt::AlignVCenter);
    EXPECT_FALSE(Noxa::Test::save_screenshot(window.grab().toImage(), "status_bar_infos").isEmpty());
}

TEST_F(StatusBarFixture, MinimumWidthOfTheTextLabel)
{
    // An info without a width and one with width 0 both leave the label's minimum at 0.
    status->showInfo(Info("natural"), -1);
    status->showInfo(Info("zero", Info::NoModifier, Info::LeftMouse, "", 0, 0), -1);
    status->showInfo(Info("wide", Info::NoModifier, Info::RightMouse, "", 0, 150), -1);
    EXPECT_EQ(labelWithText("natural")->minimumWidth(), 0);
    EXPECT_EQ(labelWithText("zero")->minimumWidth(), 0);
    EXPECT_EQ(labelWithText("wide")->minimumWidth(), 150);
}

TEST_F(StatusBarFixture, TimedNoticesRunOut)
{
    status->showInfo(Info("hint", Info::NoModifier, Info::LeftMouse), -1);
    status->showInfo(Info("never", Info::NoModifier, Info::RightMouse), 0);
    status->showInfo(Info("saved", 0, 0, "Project", 1), 3000);
    status->showInfo(Info("import failed", 0, 0, "Error", 1), 10000);
    // Four infos but two timers: a time of 0 starts none, just like -1.
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[0].msec, 3000);
    EXPECT_EQ(timers[1].msec, 10000);

    // A QPointer becomes null when its label is deleted. It can thus tell a rebuilt bar from an
    // untouched one even when the same text is shown again.
    QPointer<QLabel> before = labelWithText("hint");
    timers[0].fire();
    EXPECT_EQ(texts(), std::vector<std::string>({"hint", "never", "import failed"}));
    EXPECT_TRUE(before.isNull()) << "the labels are rebuilt";
    EXPECT_EQ(labelWithText("saved"), nullptr);
    timers[1].fire();
    EXPECT_EQ(texts(), std::vector<std::string>({"hint", "never"}));
}

TEST_F(StatusBarFixture, ALateTimerNeverRemovesANewerNotice)
{
    // The first notice is replaced before its timer fires; the timer must leave the replacement.
    status->showInfo(Info("saved a", 0, 0, "Project", 1), 3000);
    status->showInfo(Info("saved b", 0, 0, "Project", 1), 3000);
    // The timer of "saved a" is still pending after the replacement and must find nothing to
    // remove.
    timers[0].fire();
    EXPECT_EQ(texts(), std::vector<std::string>({"saved b"}));
    timers[1].fire();
    EXPECT_TRUE(texts().empty());

    // The same info object shown again: only the latest showing's timer removes it.
    const Info notice("scan 3", 0, 0, "Scan", 1);
    // Both showings carry the same uid, so the uid alone cannot tell their timers apart. timers[2]
    // belongs to the first showing and has to be ignored, timers[3] to the latest.
    status->showInfo(notice, 3000);
    status->showInfo(notice, 3000);
    timers[2].fire();
    EXPECT_EQ(texts(), std::vector<std::string>({"scan 3"}));
    timers[3].fire();
    EXPECT_TRUE(texts().empty());

    // A notice cleared before its timer fires, then a new one: the old timer leaves it.
    status->showInfo(Info("old", 0, 0, "Error", 1), 10000);
    // Clearing does not withdraw the pending timer, which is timers[4]; the one for "new" is
    // timers[5].
    status->clearInfos(true);
    status->showInfo(Info("new", 0, 0, "Error", 1), 10000);
    timers[4].fire();
    EXPECT_EQ(texts(), std::vector<std::string>({"new"}));
}

TEST_F(StatusBarFixture, UidsAreNeverHandedOutTwice)
{
    std::set<uint64_t> seen;
    std::vector<Info> infos;
    for (int i = 0; i < 3; ++i) {
        // 1 << i gives the left, middle and right button, so the three infos differ and none
        // replaces another.
        infos.emplace_back(QString("info %1").arg(i), Info::NoModifier, 1 << i);
        status->showInfo(infos.back(), -1);
        seen.insert(infos.back().uid);
    }
    status->slotSelfRemoveInfo(infos[1].uid);
    EXPECT_EQ(texts(), std::vector<std::string>({"info 0", "info 2"}));
    status->clearInfos(true);
    // The set is sorted, so its last element is the highest uid so far.
    const uint64_t last = *seen.rbegin();
    for (int i = 0; i < 3; ++i) {
        // Constructing an info is enough to take a uid, and neither removing nor clearing infos
        // gives one back.
        const Info next("next");
        EXPECT_EQ(seen.count(next.uid), 0u);
        EXPECT_GT(next.uid, last);
        seen.insert(next.uid);
    }
    // A copy keeps the uid, so the caller's object still names the info held by the bar.
    const Info copy = infos[0];
    EXPECT_EQ(copy.uid, infos[0].uid);
}

TEST_F(StatusBarFixture, ClearingUntimedOrAll)
{
    status->showInfo(Info("saved", 0, 0, "Project", 1), 3000);
    QPointer<QLabel> label = labelWithText("saved");
    status->clearInfos(false); // only timed infos: nothing to remove, no rebuild
    EXPECT_EQ(texts(), std::vector<std::string>({"saved"}));
    EXPECT_FALSE(label.isNull());

    status->showInfo(Info("hint", Info::NoModifier, Info::LeftMouse), -1);
    status->clearInfos(false);
    // Only the untimed hint goes; the timed notice stays until its timer or clearInfos(true)
    // removes it.
    EXPECT_EQ(texts(), std::vector<std::string>({"saved"}));

    status->clearInfos(true);
    EXPECT_TRUE(texts().empty());
    // The empty leading frame stays even when there are no infos.
    EXPECT_EQ(tokens(), std::vector<std::string>({"*"}));
}

TEST_F(StatusBarFixture, RemovingAnUnknownUidRebuildsTheSameBar)
{
    status->showInfo(Info("hint", Info::NoModifier, Info::LeftMouse), -1);
    const std::vector<std::string> before = tokens();
    QPointer<QLabel> label = labelWithText("hint");
    // The largest value, which no info here has. Unlike clearInfos(false) with nothing to remove,
    // this call rebuilds the labels all the same.
    status->slotSelfRemoveInfo(~size_t(0));
    EXPECT_TRUE(label.isNull());
    EXPECT_EQ(tokens(), before);
    EXPECT_EQ(texts(), std::vector<std::string>({"hint"}));
}

TEST(StatusBar, ConstructionSetsTheBarsMargins)
{
    QStatusBar bar;
    StatusBar status(&bar);
    EXPECT_EQ(bar.contentsMargins(), QMargins(6, 0, 6, 6));
    EXPECT_TRUE(status.infos().empty());
}

TEST(StatusBar, DefaultTimerRemovesTheNoticeOnItsOwn)
{
    QStatusBar bar;
    StatusBar status(&bar);
    // No timer starter is set, so the bar uses its own timer. It needs the event loop, so the
    // notice is still there on the next line and goes while qWaitFor runs; the 30000 ms are only
    // an upper limit.
    status.showInfo(Info("brief", 0, 0, "Project", 1), 1);
    ASSERT_EQ(status.infos().size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&status]() { return status.infos().empty(); }, 30000));
}
