// The application viewer without OpenGL: where each input event goes (picker, active mode, camera
// stack), the wheel arithmetic of the mode radius and the splat-size offset, the offscreen size,
// the debounce timers and the stored splat-size offset.

#include "app/Data/GuiSettings.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "app/Widgets/ViewerTestSupport.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

using namespace Noxa;
using Noxa::Test::CallLog;
using Noxa::Test::ViewerRig;

namespace {

// Feeds hand-made events straight into the viewer's handlers and checks what comes out the other
// side. The picker, the active mode and the camera of the rig write into one shared log, so a
// single comparison proves both who was called and in which order. Wheel tests read the radius or
// the splat-size offset instead, and the later tests cover resizing, timers and stored parameters.
// Since the log and the viewer's state carry over between steps, a test clears or resets them
// wherever a fresh start matters.
const int kWidth = 200, kHeight = 100;

// A move has no button that caused it, so the fourth argument carries the buttons held down during
// the drag.
void send_move(AppViewerWidget* v, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, buttons, Qt::NoModifier);
    v->mouseMoveEvent(&e);
}
void send_press(AppViewerWidget* v, Qt::MouseButton button)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(50, 50), button, button, Qt::NoModifier);
    v->mousePressEvent(&e);
}
void send_release(AppViewerWidget* v, Qt::MouseButton button)
{
    // On release the button is no longer among those held, hence NoButton as the set of pressed
    // buttons.
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(50, 50), button, Qt::NoButton, Qt::NoModifier);
    v->mouseReleaseEvent(&e);
}
// Turns the wheel by whole notches, negative ones towards the user, and returns whether the viewer
// accepted the event.
bool send_wheel(AppViewerWidget* v, int notches, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt reports 120 units of angle for one notch of a common wheel.
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    // Cleared first, so that an accepted event afterwards can only be the viewer's doing.
    e.ignore();
    v->wheelEvent(&e);
    return e.isAccepted();
}
bool send_key(AppViewerWidget* v, int key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    return v->keyPressEvent(&e);
}

// The host is declared before the rig and so destroyed after it: the rig deletes the viewer while
// its parent widget still exists.
class ViewerInput : public ::testing::Test
{
protected:
    // No window is shown, so the size is given by hand; the normalised positions depend on it.
    void SetUp() override { rig.viewer->resizeGL(kWidth, kHeight); }

    QWidget host;
    ViewerRig rig{&host};
};

} // namespace

// The left button belongs to the picker and the mode, the right and middle ones to the camera.
// Moves always reach the picker and then the mode; the camera joins only when exactly one of its
// two buttons is held and nothing else, as the two combined drags show.
TEST_F(ViewerInput, EventsReachPickerModeAndCameraByTheRoutingTable)
{
    struct Case
    {
        const char* name;
        std::function<void(AppViewerWidget*)> send;
        CallLog expected;
    };
    const std::vector<Case> cases = {
        {"plain move", [](AppViewerWidget* v) { send_move(v, Qt::NoButton); }, {"picker:move", "mode:move"}},
        {"left drag", [](AppViewerWidget* v) { send_move(v, Qt::LeftButton); }, {"picker:move", "mode:move"}},
        {"right drag",
         [](AppViewerWidget* v) { send_move(v, Qt::RightButton); },
         {"picker:move", "mode:move", "camera:move"}},
        {"middle drag",
         [](AppViewerWidget* v) { send_move(v, Qt::MiddleButton); },
         {"picker:move", "mode:move", "camera:move"}},
        {"right and middle drag",
         [](AppViewerWidget* v) { send_move(v, Qt::RightButton | Qt::MiddleButton); },
         {"picker:move", "mode:move"}},
        {"left and right drag",
         [](AppViewerWidget* v) { send_move(v, Qt::LeftButton | Qt::RightButton); },
         {"picker:move", "mode:move"}},
        {"left press",
         [](AppViewerWidget* v) { send_press(v, Qt::LeftButton); },
         {"picker:press", "mode:press"}},
        {"left release",
         [](AppViewerWidget* v) { send_release(v, Qt::LeftButton); },
         {"picker:release", "mode:release"}},
        {"right press", [](AppViewerWidget* v) { send_press(v, Qt::RightButton); }, {"camera:press"}},
        {"middle press", [](AppViewerWidget* v) { send_press(v, Qt::MiddleButton); }, {"camera:press"}},
        {"right release", [](AppViewerWidget* v) { send_release(v, Qt::RightButton); }, {"camera:release"}},
        {"middle release", [](AppViewerWidget* v) { send_release(v, Qt::MiddleButton); }, {"camera:release"}},
        {"other button", [](AppViewerWidget* v) { send_press(v, Qt::BackButton); }, {}},
        {"plain wheel", [](AppViewerWidget* v) { send_wheel(v, 1); }, {"camera:wheel"}},
        {"Alt wheel", [](AppViewerWidget* v) { send_wheel(v, 1, Qt::AltModifier); }, {}},
        {"Control wheel", [](AppViewerWidget* v) { send_wheel(v, 1, Qt::ControlModifier); }, {}},
        // The viewer runs in Pick mode: keys never reach the camera.
        {"key", [](AppViewerWidget* v) { send_key(v, Qt::Key_A); }, {"picker:key", "mode:key"}},
    };
    for (const Case& c : cases) {
        // Without this the calls of the previous case would still be in the log.
        rig.log.clear();
        c.send(rig.viewer);
        EXPECT_EQ(rig.log, c.expected) << c.name;
    }
    // Positions reach the modes normalised to the viewer's size.
    EXPECT_FLOAT_EQ(rig.mode.last_x, 0.25f);
    // The last move was at (50, 50) in a 200 x 100 viewer: 50 / 200 = 0.25 and 50 / 100 = 0.5.
    // Half the height reads the same from the top or the bottom, so this does not settle the
    // direction of y.
    EXPECT_FLOAT_EQ(rig.mode.last_y, 0.5f);
}

TEST_F(ViewerInput, KeysGoToTheCameraOnlyInViewModeAndAHandledKeyStopsBeforeTheMode)
{
    // A key the picker consumes still reaches the active mode; the mode's answer is the result.
    rig.picker.consumed_key = Qt::Key_P;
    rig.mode.consumed_key = Qt::Key_M;
    // The mode consumes only M, so the picker's yes to P is lost in the result.
    EXPECT_FALSE(send_key(rig.viewer, Qt::Key_P));
    EXPECT_EQ(rig.log, CallLog({"picker:key", "mode:key"}));
    rig.log.clear();
    EXPECT_TRUE(send_key(rig.viewer, Qt::Key_M));
    EXPECT_EQ(rig.log, CallLog({"picker:key", "mode:key"}));

    // In View mode the camera stack takes the key first; the picker still sees it, the mode not.
    rig.viewer->setMouseMode(ViewerBase::View);
    rig.log.clear();
    // The recording camera answers true to every key, which keeps the key from the mode.
    EXPECT_TRUE(send_key(rig.viewer, Qt::Key_A));
    EXPECT_EQ(rig.log, CallLog({"camera:key", "picker:key"}));
}

TEST_F(ViewerInput, WithoutActiveModeThePickerStillGetsEverythingAndAltWheelChangesNothing)
{
    // The viewer was given a pointer to this pair, so the change takes effect without telling it.
    rig.modes.active = nullptr;
    send_move(rig.viewer, Qt::LeftButton);
    send_press(rig.viewer, Qt::LeftButton);
    send_release(rig.viewer, Qt::LeftButton);
    send_key(rig.viewer, Qt::Key_A);
    EXPECT_EQ(rig.log, CallLog({"picker:move", "picker:press", "picker:release", "picker:key"}));
    rig.log.clear();
    const double picker_radius = rig.picker.radius();
    EXPECT_TRUE(send_wheel(rig.viewer, 3, Qt::AltModifier)) << "the wheel event is accepted in every case";
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(rig.picker.radius(), picker_radius);
}

// The step is notches * scene size * 0.002, limited to between -r / 2 and 2 r. In a scene of 1000
// one notch asks for 2.0, but a radius of 0.15 may grow by 0.3 at most, to 0.45, and shrink by
// 0.075 at most. The lower limit keeps the radius above zero however far the wheel turns.
TEST_F(ViewerInput, AltWheelChangesTheModeRadiusAtMostTriplingOrHalvingIt)
{
    struct Case
    {
        double scene_size;
        double radius;
        int notches;
        float expected;
    };
    const Case cases[] = {
        {1000.0, 0.15, 1, 0.45f},   // step 2.0 limited to 2 r
        {1000.0, 0.15, -1, 0.075f}, // step -2.0 limited to -r / 2
        {10.0, 0.15, 1, 0.17f},     // step 0.02 taken as it is
        {10.0, 0.15, -2, 0.11f},    // step -0.04
        {10.0, 0.15, 0, 0.15f},
    };
    for (const Case& c : cases) {
        rig.observer->setSceneSize(float(c.scene_size));
        // Each case starts from its own radius, because the limits depend on the current one.
        rig.mode.setRadius(c.radius);
        EXPECT_TRUE(send_wheel(rig.viewer, c.notches, Qt::AltModifier));
        EXPECT_NEAR(rig.mode.radius(), c.expected, 1e-6) << c.scene_size << " " << c.notches;
        // The drawn sphere follows the mode's radius but is not made smaller than 0.01.
        EXPECT_FLOAT_EQ(rig.overlays.interaction.selection_sphere->radius(),
                        std::max(float(rig.mode.radius()), 0.01f));
    }
    // Alt is tested before Control.
    rig.mode.setRadius(0.15);
    // The scene size is still 10 from the last case, so this notch adds 0.02 to the radius.
    send_wheel(rig.viewer, 1, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_FLOAT_EQ(rig.viewer->splatSizeOffset(), 0.f);
    EXPECT_GT(rig.mode.radius(), 0.15);
}

TEST_F(ViewerInput, ControlWheelKeepsTheDrawnSplatSizeWithinItsBounds)
{
    // Base size 0.015: up to an offset of 0.02, down to 0.01 - 0.015.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(send_wheel(rig.viewer, 1, Qt::ControlModifier));
    // One notch is worth 0.002, so ten of them arrive exactly at the upper bound and the next one
    // changes nothing.
    EXPECT_NEAR(rig.viewer->splatSizeOffset(), 0.02f, 1e-7);
    send_wheel(rig.viewer, 1, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(rig.viewer->splatSizeOffset(), 0.02f);
    EXPECT_TRUE(rig.viewer->redrawPending());

    // Passing true puts the offset back to zero, so the downward steps start from there.
    rig.viewer->setSplatSize(0.015f, true);
    send_wheel(rig.viewer, -1, Qt::ControlModifier);
    EXPECT_NEAR(rig.viewer->splatSizeOffset(), -0.002f, 1e-7);
    send_wheel(rig.viewer, -2, Qt::ControlModifier);
    // Two more notches would give -0.006; the bound 0.01 - 0.015 = -0.005 stops them.
    EXPECT_NEAR(rig.viewer->splatSizeOffset(), -0.005f, 1e-7);
    EXPECT_NEAR(rig.viewer->splatSize() + rig.viewer->splatSizeOffset(), 0.01f, 1e-7);

    // A larger base size lowers the bound with it; setSplatSize without reset keeps the offset.
    rig.viewer->setSplatSize(0.1f, false);
    EXPECT_NEAR(rig.viewer->splatSizeOffset(), -0.005f, 1e-7);
    for (int i = 0; i < 60; ++i)
        send_wheel(rig.viewer, -1, Qt::ControlModifier);
    // Sixty notches ask for 0.12 downwards from -0.005, more than enough to reach the new bound of
    // -0.09.
    EXPECT_NEAR(rig.viewer->splatSizeOffset(), 0.01f - 0.1f, 1e-6);
    EXPECT_TRUE(rig.log.empty()) << "neither the camera nor the modes see Control with the wheel";
}

TEST(ViewerOffscreen, WideWindowsRenderAt4096AndTheScaleReturnsToOneWhenNarrowAgain)
{
    QWidget host;
    ViewerRig rig(&host);
    struct Case
    {
        int width, height;
        int offscreen_width, offscreen_height;
    };
    // 5000 x 1000 renders at 4096 x 819; shrinking back to 3000 x 1000 uses the full size again.
    const Case cases[] = {{5000, 1000, 4096, 819},
                          {3000, 1000, 3000, 1000},
                          {4096, 300, 4096, 300},
                          {8192, 512, 4096, 256},
                          {640, 480, 640, 480}};
    for (const Case& c : cases) {
        // One viewer goes through all sizes in order, so a scale left over from a wide case would
        // spoil the narrow one after it.
        rig.viewer->resizeGL(c.width, c.height);
        EXPECT_EQ(rig.viewer->offscreenWidth(), c.offscreen_width) << c.width;
        EXPECT_EQ(rig.viewer->offscreenHeight(), c.offscreen_height) << c.width;
        // The pick buffers follow the offscreen size and hold nothing until the next pick pass.
        EXPECT_EQ(rig.picking.splats->width(), c.offscreen_width);
        EXPECT_EQ(rig.picking.icons->height(), c.offscreen_height);
        rig.picking.splats->pick(0.5f, 0.5f);
        // -1 means that no object was found, here in the very middle of the buffer.
        EXPECT_EQ(rig.picking.splats->picked_object_id(), -1);
    }
}

// Pairs each request slot with the getter of its timer as member pointers, so both debounced
// actions go through the same loop.
TEST(ViewerTimers, TenRequestsInABurstEndInOneCallOfTheSlot)
{
    QWidget host;
    ViewerRig rig(&host);
    struct Case
    {
        const char* name;
        void (AppViewerWidget::*request)();
        QTimer* (AppViewerWidget::*timer)() const;
    };
    const Case cases[] = {
        {"redraw", &AppViewerWidget::slotRedrawSoon, &AppViewerWidget::redrawTimer},
        {"pick buffer", &AppViewerWidget::slotUpdatePickBufferSoon, &AppViewerWidget::pickTimer}};
    for (const Case& c : cases) {
        // A QPointer turns null when its object is deleted. No event loop runs between the
        // requests, so the old timer has to be gone by the time the next request returns; a
        // deferred deletion would fail here.
        std::vector<QPointer<QTimer>> timers;
        for (int i = 0; i < 10; ++i) {
            (rig.viewer->*c.request)();
            QTimer* timer = (rig.viewer->*c.timer)();
            // Stops the test before the timer is used below if there is none.
            ASSERT_NE(timer, nullptr) << c.name;
            // Each request restarts the wait: the earlier timer is gone, the new one waits the
            // full 150 ms once.
            for (const QPointer<QTimer>& earlier : timers)
                EXPECT_TRUE(earlier.isNull()) << c.name;
            EXPECT_TRUE(timer->isActive());
            EXPECT_TRUE(timer->isSingleShot());
            EXPECT_EQ(timer->interval(), 150);
            timers.push_back(timer);
        }
    }
    // Firing the one remaining redraw timer asks for one full redraw.
    QTimer* redraw = rig.viewer->redrawTimer();
    QSignalSpy fired(redraw, &QTimer::timeout);
    // The burst has only started timers; nothing is asked of the viewer until one fires.
    EXPECT_FALSE(rig.viewer->redrawPending());
    // Emits the signal by name instead of waiting 150 ms. QTimer::timeout is a private signal, so
    // it cannot be emitted directly from here.
    QMetaObject::invokeMethod(redraw, "timeout", Qt::DirectConnection);
    EXPECT_TRUE(rig.viewer->redrawPending());
    EXPECT_EQ(fired.count(), 1);
}

TEST(ViewerParameters, TheSplatSizeOffsetIsStoredWithTheProjectWhileTheViewerLives)
{
    // Declared outside the block so that it outlives the viewer; the check after the block depends
    // on that.
    ParameterList parameters;
    {
        QWidget host;
        ViewerScene scene;
        // With a list supplied, the rig does not fall back on its own, which would be destroyed
        // together with it.
        scene.parameters = &parameters;
        ViewerRig rig(&host, scene);
        // Creating the viewer adds exactly one entry, the offset, even before anything has changed
        // it.
        ASSERT_EQ(parameters.size(), 1u);
        send_wheel(rig.viewer, 2, Qt::ControlModifier);
        QJsonObject settings;
        writeParametersJson(parameters, settings);
        // Two notches of 0.002 make 0.004. The tolerance covers the way from float to the double
        // in the JSON.
        EXPECT_NEAR(settings["General"].toObject()["m_splat_size_offset"].toDouble(), 0.004, 1e-6);

        QJsonObject general;
        general["m_splat_size_offset"] = -0.003;
        QJsonObject stored;
        stored["General"] = general;
        // Reading goes through the same entry into the viewer's own value, so the viewer shows the
        // stored offset without a further call.
        readParametersJson(parameters, stored);
        EXPECT_NEAR(rig.viewer->splatSizeOffset(), -0.003f, 1e-7);
    }
    // The parameter pointed into the viewer: it leaves the list with it.
    EXPECT_TRUE(parameters.empty());
}
