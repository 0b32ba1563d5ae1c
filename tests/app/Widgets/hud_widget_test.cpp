// The heads-up buttons over the viewer: layout, visibility, clicks through the empty area to the
// viewer, hover and focus, disabling and disconnecting.

#include "app/ScreenshotDir.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/StatusBar.h"
#include "support/StreamCapture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// The viewer below the HUD: records the mouse events that reach it.
class ViewerStandIn : public QWidget
{
public:
    ViewerStandIn()
    {
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, Qt drops moves made with no button held, and the buttonless move sent
        // in the click test would never be recorded.
        setMouseTracking(true); // as the viewer host
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(60, 60, 70));
        setPalette(p);
        setAutoFillBackground(true);
    }
    std::vector<std::string> events;

protected:
    // The handlers leave the event accepted, as Qt delivers it, and note its position in this
    // widget's own coordinates, for example "press 100,500". Qt translates positions when it
    // passes an event from child to parent.
    void mousePressEvent(QMouseEvent* e) override { record("press", e->pos()); }
    void mouseReleaseEvent(QMouseEvent* e) override { record("release", e->pos()); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { record("double", e->pos()); }
    void mouseMoveEvent(QMouseEvent* e) override { record("move", e->pos()); }
    void wheelEvent(QWheelEvent*) override { events.push_back("wheel"); }

private:
    void record(const char* what, const QPoint& p)
    {
        events.push_back(std::string(what) + " " + std::to_string(p.x()) + "," + std::to_string(p.y()));
    }
};

// Declaration order matters: the status bar exists before the StatusBar that points to it, and the
// viewer, which owns the HUD, is destroyed before both. The capture `out` is already active when
// SetUp runs and covers the whole test.
class Hud : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer.resize(800, 900);
        {
            // Nested inside the fixture's own capture, so that the constructor's output is kept
            // apart from whatever the test prints later. The inner scope ends it before the viewer
            // is shown.
            StreamCapture capture(std::cout);
            hud = new HudWidget(&status, &viewer);
            construction_output = capture.text();
        }
        viewer.show();
        // Visibility checks need a window that is really on screen. A failure here is fatal, and
        // gtest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    }
    void showAll()
    {
        // Enabling shows the HUD but leaves its buttons hidden, so each one has to be shown
        // separately.
        hud->enable();
        for (HoverPushButton* b : hud->buttonsInRowOrder())
            b->show();
    }

    QStatusBar bar;
    StatusBar status{&bar};
    ViewerStandIn viewer;
    HudWidget* hud = nullptr;
    std::string construction_output;
    StreamCapture out{std::cout};
};

} // namespace

TEST_F(Hud, StartsHiddenWithEveryButtonHidden)
{
    // The constructor prints the same line as disable(), exactly once.
    EXPECT_EQ(construction_output, "HUD: disable\n");
    EXPECT_TRUE(hud->isHidden());
    for (HoverPushButton* b : hud->buttonsInRowOrder())
        EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(hud->statusBar(), &status);
}

TEST_F(Hud, ButtonsInAColumnAtTheTopRight)
{
    showAll();
    // Layouts are recalculated through posted events, so the geometry is read only after these
    // have been handled.
    QApplication::processEvents();
    EXPECT_EQ(hud->size(), viewer.size());
    struct Case
    {
        HoverPushButton* button;
        const char* tool_tip;
        bool checkable;
    };
    const Case rows[] = {
        {hud->mp_b_reset, "Reset", false},
        {hud->mp_b_negate_axis, "Negate Axis", true},
        {hud->mp_b_accept, "Accept", false},
        {hud->mp_b_auto_align, "Auto-align moveable scan (A)", false},
        {hud->mp_b_clear, "Clear current selection (C)", false},
        {hud->mp_b_invert, "Invert current selection (I)", false},
        {hud->mp_b_delete, "Delete selected points (Del)", false},
        {hud->mp_b_lasso, "Select points by drawing a screen lasso", true},
        {hud->mp_b_sphere, "Select points within a sphere", true},
        {hud->mp_b_plane, "Select points behind plane", true},
    };
    // QRect::bottom() is top + height - 1, so starting at -1 lets the first button sit at 0. A
    // 72-pixel button at top 10 ends at 81, and the next must start at 82 or lower. Ten of them
    // need 720 pixels plus gaps, which the 900-pixel viewer can hold.
    int previous_bottom = -1;
    const int right = rows[0].button->geometry().right();
    EXPECT_GT(right, hud->width() - 30) << "at the right edge";
    EXPECT_LT(rows[0].button->geometry().top(), 30) << "from the top";
    for (const Case& r : rows) {
        const QRect g = r.button->geometry();
        EXPECT_EQ(g.size(), QSize(72, 72)) << r.tool_tip;
        EXPECT_EQ(g.right(), right) << r.tool_tip;
        EXPECT_GT(g.top(), previous_bottom) << r.tool_tip;
        previous_bottom = g.bottom();
        EXPECT_EQ(r.button->toolTip().toStdString(), r.tool_tip);
        EXPECT_EQ(r.button->isCheckable(), r.checkable) << r.tool_tip;
        EXPECT_EQ(r.button->iconSize(), QSize(72, 72));
    }
    EXPECT_FALSE(Noxa::Test::save_screenshot(viewer.grab().toImage(), "hud_buttons").isEmpty());
}

TEST_F(Hud, ClicksOnTheEmptyAreaReachTheViewerAndClicksOnButtonsDoNot)
{
    hud->enable();
    // Only this button is shown, at the top right, so the points used below at the left lie on
    // empty HUD area.
    hud->slotShowButtonReset(true);
    QApplication::processEvents();
    QSignalSpy clicked(hud->mp_b_reset, &QPushButton::clicked);

    QTest::mouseClick(hud, Qt::LeftButton, Qt::NoModifier, QPoint(100, 500));
    QTest::mouseDClick(hud, Qt::RightButton, Qt::NoModifier, QPoint(101, 501));
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(hud, &move);
    // Guards the indexing and back() below. A simulated double click may bring presses and
    // releases of its own, so only the first two events and the last are checked by place, while
    // the double click is searched for.
    ASSERT_GE(viewer.events.size(), 4u);
    EXPECT_EQ(viewer.events[0], "press 100,500");
    EXPECT_EQ(viewer.events[1], "release 100,500");
    EXPECT_NE(std::find(viewer.events.begin(), viewer.events.end(), "double 101,501"), viewer.events.end());
    EXPECT_EQ(viewer.events.back(), "move 30,40");
    // Wheel turns are left unaccepted too; Qt hands such a turn from the window system on to the
    // parent (one sent by the program itself stays with its receiver).
    QWheelEvent wheel(QPointF(50, 50), hud->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(hud, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(clicked.count(), 0);

    // Starts from an empty record, so that anything found afterwards must have leaked through the
    // button.
    viewer.events.clear();
    QTest::mouseClick(hud->mp_b_reset, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(viewer.events.empty());
}

TEST_F(Hud, HoverReportsAndLeavingHandsTheFocusToTheViewer)
{
    showAll();
    QSignalSpy hover(hud, &HudWidget::signalButtonHover);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(hud->mp_b_lasso, &enter);
    EXPECT_EQ(hover.count(), 1);
    // A second Enter without a Leave between must report again: the signal follows each event, not
    // a change of state.
    QApplication::sendEvent(hud->mp_b_lasso, &enter);
    EXPECT_EQ(hover.count(), 2);

    viewer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
    hud->mp_b_lasso->setFocus();
    // Makes sure the button really holds the focus first; otherwise the last check could pass
    // without any handover.
    ASSERT_EQ(viewer.focusWidget(), hud->mp_b_lasso);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(hud->mp_b_lasso, &leave);
    EXPECT_EQ(viewer.focusWidget(), &viewer);
}

TEST_F(Hud, DisableUnchecksAndHides)
{
    showAll();
    hud->mp_b_lasso->setChecked(true);
    hud->mp_b_negate_axis->setChecked(true);
    // Drops what was printed so far, so that the comparison sees only the output of disable().
    out.reset();
    hud->disable();
    EXPECT_EQ(out.text(), "HUD: disable\n");
    EXPECT_TRUE(hud->isHidden());
    for (HoverPushButton* b : hud->buttonsInRowOrder()) {
        EXPECT_TRUE(b->isHidden());
        // This has weight for the two buttons checked above; the others were not checked to begin
        // with.
        EXPECT_FALSE(b->isChecked());
    }
    hud->enable();
    hud->slotShowButtonCleanupLasso(true);
    EXPECT_TRUE(hud->mp_b_lasso->isVisible());
    EXPECT_FALSE(hud->mp_b_lasso->isChecked());
    EXPECT_TRUE(hud->mp_b_sphere->isHidden()); // enabling keeps the others hidden
}

TEST_F(Hud, ShowSlotsToggleTheirButtonOnly)
{
    // isVisible() is true only if the parents are visible too, so the HUD has to be enabled before
    // the loop.
    hud->enable();
    // Slots by name, through Qt's own call path as a signal would reach them.
    struct Case
    {
        const char* slot;
        HoverPushButton* button;
    };
    const Case cases[] = {
        {"slotShowButtonReset", hud->mp_b_reset},
        {"slotShowButtonAccept", hud->mp_b_accept},
        {"slotShowNegateAxis", hud->mp_b_negate_axis},
        {"slotShowPreAlignNextScan", hud->mp_b_auto_align},
        {"slotShowButtonCleanupClear", hud->mp_b_clear},
        {"slotShowButtonCleanupInvert", hud->mp_b_invert},
        {"slotShowButtonCleanupDelete", hud->mp_b_delete},
        {"slotShowButtonCleanupLasso", hud->mp_b_lasso},
        {"slotShowButtonCleanupSphere", hud->mp_b_sphere},
        {"slotShowButtonCleanupPlane", hud->mp_b_plane},
    };
    for (const Case& c : cases) {
        // Returns false if no slot has this name and a bool parameter, so a renamed slot fails
        // here at run time. On the same thread the call is direct, and the result can be tested at
        // once.
        ASSERT_TRUE(QMetaObject::invokeMethod(hud, c.slot, Q_ARG(bool, true))) << c.slot;
        for (HoverPushButton* b : hud->buttonsInRowOrder())
            EXPECT_EQ(b->isVisible(), b == c.button) << c.slot;
        // Hides the button again, so that the next case starts with all of them hidden.
        ASSERT_TRUE(QMetaObject::invokeMethod(hud, c.slot, Q_ARG(bool, false))) << c.slot;
        EXPECT_TRUE(c.button->isHidden()) << c.slot;
    }
}

TEST_F(Hud, DisconnectedButtonsReachNobody)
{
    showAll();
    int clicks = 0;
    // The lambdas hold a reference to a local counter, while the buttons live on until the fixture
    // is destroyed; the connections must not fire after this body ends.
    for (HoverPushButton* b : hud->buttonsInRowOrder())
        QObject::connect(b, &QPushButton::clicked, [&clicks]() { ++clicks; });
    QTest::mouseClick(hud->mp_b_plane, Qt::LeftButton);
    // Proves that the connections work before they are cut. If they were still in place
    // afterwards, the ten further clicks would bring the count to 11.
    EXPECT_EQ(clicks, 1);
    hud->disconnectButtons();
    for (HoverPushButton* b : hud->buttonsInRowOrder())
        QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Hud, FollowsTheViewersSizeOnlyWhileShown)
{
    hud->enable();
    viewer.resize(640, 480);
    hud->slotParentResized();
    EXPECT_EQ(hud->size(), QSize(640, 480));
    hud->disable();
    viewer.resize(700, 500);
    hud->slotParentResized();
    // The hidden HUD ignores the notice and keeps its old size.
    EXPECT_EQ(hud->size(), QSize(640, 480));
    hud->enable();
    // enable() reads the viewer's size itself, so a resize missed while hidden is made up for
    // without another slotParentResized().
    EXPECT_EQ(hud->size(), QSize(700, 500));
}
