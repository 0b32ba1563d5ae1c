// The interaction state: one mode at a time through the tool buttons, the enable table of the
// window's form, and the camera switch between the orbit and the top-down view.

#include "app/Control/InteractionBase.h"
#include "app/Control/State.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/MainWindowForm.h"
#include "gl/Camera/CameraAnimator.h"
#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierImagePlane.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/SceneObserver.h"
#include "support/StreamCapture.h"

#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// Gives the label that goes into the host's log and keys its alive counts. A kind outside the
// three cases comes back as "?", so it would show up in a log as "+?" and fail the exact
// comparisons.
const char* name_of(ModeKind kind)
{
    switch (kind) {
    case ModeKind::ScanMove:
        return "ScanMove";
    case ModeKind::Cleanup:
        return "Cleanup";
    case ModeKind::ScanLevel:
        return "ScanLevel";
    }
    return "?";
}

// Records what the state asks of the window, and every mode built and deleted.
class FakeHost : public StateHost
{
public:
    // Each mode reports its own end through QObject's destroyed signal, so the log shows when a
    // mode is really deleted and not just when the state stops using it. Ownership passes to the
    // caller with the returned pointer.
    std::unique_ptr<InteractionBase> createMode(ModeKind kind) override
    {
        auto mode = std::make_unique<InteractionBase>(nullptr);
        const std::string name = name_of(kind);
        ++alive[name];
        log.push_back("+" + name);
        // The name is captured by value because the signal fires from the QObject destructor, long
        // after this call has returned. The host is captured by pointer, so it has to outlive the
        // modes it made.
        QObject::connect(mode.get(), &QObject::destroyed, [this, name]() {
            --alive[name];
            log.push_back("-" + name);
        });
        return mode;
    }
    void setActiveMode(InteractionBase* mode) override { active = mode; }
    void resetHud() override {}
    void clearStatusHints() override {}
    void clearOverlays() override { log.push_back("clearOverlays"); }
    void setOverlayClipPlanes(bool on) override { clip_planes = on; }
    void reapplyViewMenu() override {}
    void updatePickBuffer() override {}
    void updatePickerRenderObjects() override {}
    void repaintViewer(bool) override { ++repaints; }
    bool projectOpen() const override { return project; }
    int scanCount() const override { return scans; }
    void ensureActiveCleanupFile() override { log.push_back("cleanupFile"); }
    // The origin is written even when the plane is disabled, so only the return value tells a
    // caller whether a base plane exists.
    bool basePlaneOrigin(Vec3d& origin) const override
    {
        origin = plane_origin;
        return plane_enabled;
    }

    // Order matters here: "+X" is a mode built, "-X" a mode deleted, mixed with the overlay and
    // cleanup file calls. The tests compare the whole vector, so an extra, missing or reordered
    // step fails.
    std::vector<std::string> log;
    std::map<std::string, int> alive;
    InteractionBase* active = nullptr;
    bool clip_planes = false;
    int repaints = 0;
    bool project = true;
    int scans = 2;
    bool plane_enabled = true;
    // Deliberately not zero in x and y: the orbit looks at (0, 0, 0), so a top-down target of (1,
    // 2) can only have come from here.
    Vec3d plane_origin{1.0, 2.0, 0.0};
};

class StateFixture : public ::testing::Test
{
protected:
    // The order is binding: the form must be set up before its widgets are handed to the state,
    // and the orbit must be the observer's modifier before the state is built around it.
    void SetUp() override
    {
        form.setupUi(&window);
        orbit =
            std::make_shared<CameraModifierPositionTarget>(observer.viewState(), nullptr, nullptr, nullptr);
        orbit->setPositionTarget(Vec3d(0.0, -20.0, 10.0), Vec3d(0.0, 0.0, 0.0));
        observer.setCameraModifier(orbit);
        observer.update(0.0);
        extern_modifier = std::make_shared<CameraModifierExtern>(observer.viewState());
        StateCamera camera{&observer, &animator, extern_modifier, orbit};
        state = std::make_unique<State>(&host, state_widgets_of(form), camera);
        // Leaves a ScanMove mode alive, which is why the first entry in a test's log is
        // "-ScanMove". Clearing the log afterwards drops the entries of this setup, but the alive
        // counts keep them.
        state->setIdle(false);
        host.log.clear();
    }

    // Drives the flight by hand, since no event loop runs to advance its clock. The loop stops
    // short of the end and the last call lands exactly on it, which is what makes Qt stop the
    // animation: a duration of 120 would be visited at 50, 100 and 120.
    void stepFlightToEnd()
    {
        const int duration = animator.animation().duration();
        for (int t = 50; t < duration; t += 50)
            animator.animation().setCurrentTime(t);
        animator.animation().setCurrentTime(duration);
    }

    // Members are destroyed in reverse order, so the state goes first and deletes its mode while
    // the host, which logs that deletion, still exists. Moving the state above the host would make
    // that callback write into a dead object.
    StreamCapture out{std::cout};
    QMainWindow window;
    Ui_MainWindow form;
    FakeHost host;
    SceneObserver observer;
    CameraAnimator animator;
    std::shared_ptr<CameraModifierPositionTarget> orbit;
    std::shared_ptr<CameraModifierExtern> extern_modifier;
    std::unique_ptr<State> state;
};

TEST_F(StateFixture, TheEnableTableFollowsProjectScansAndRunningJobs)
{
    struct Case
    {
        const char* what;
        bool project;
        int scans;
        bool job_running;
        bool expect_project_rows;
        bool expect_scan_rows;
    };
    // The last row differs from the one before it only in the running job, so it shows that a job
    // alone disables both groups of widgets, whatever the project holds.
    const Case cases[] = {
        {"no project", false, 0, false, false, false},
        {"project without scans", true, 0, false, true, false},
        {"project with scans", true, 3, false, true, true},
        {"a job runs", true, 3, true, false, false},
    };
    for (const Case& c : cases) {
        host.project = c.project;
        host.scans = c.scans;
        state->setCommandLock([&c]() { return c.job_running; });
        state->slotUpdateButtonEnable();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 form.mp_menuEdit, form.mp_menuView, form.mp_menuRegister, form.mp_menu_import,
                 form.mp_b_next_scan, form.mp_b_top_view, form.mp_b_export_e57, form.mp_b_export_rcp,
                 form.mp_b_preview_update, form.mp_b_cleanup_manager})
            EXPECT_EQ(w->isEnabled(), c.expect_project_rows)
                << c.what << ": " << w->objectName().toStdString();
        for (QWidget* w : std::initializer_list<QWidget*>{form.mp_b_scan_level, form.mp_b_snap_scans,
                                                          form.mp_b_snap_groups, form.mp_b_cleanup})
            EXPECT_EQ(w->isEnabled(), c.expect_scan_rows) << c.what << ": " << w->objectName().toStdString();
    }
    // the statistics command is left to the registration
    form.mp_b_registration_statistics->setEnabled(false);
    // The lock set in the loop refers to a row of the local table, so it is dropped here. The host
    // still has an open project with three scans, a state in which an entry for this button in the
    // enable table would switch it back on.
    state->setCommandLock(nullptr);
    state->slotUpdateButtonEnable();
    EXPECT_FALSE(form.mp_b_registration_statistics->isEnabled());
}

TEST_F(StateFixture, CleanupOnWhileLevellingEndsLevellingThroughIdle)
{
    form.mp_b_scan_level->setChecked(true);
    // Even from idle, turning a tool on passes through idle once more: the old ScanMove is
    // deleted, a new one is built and deleted again, and only then is ScanLevel built. Each
    // deletion comes before the next construction, so two modes do not overlap.
    EXPECT_EQ(host.log, (std::vector<std::string>{"-ScanMove", "clearOverlays", "+ScanMove", "-ScanMove",
                                                  "+ScanLevel"}));
    EXPECT_EQ(state->activeKind(), ModeKind::ScanLevel);
    EXPECT_FALSE(state->isIdle());
    host.log.clear();

    form.mp_b_cleanup->setChecked(true);
    // The state unchecks the other tool's button itself. That button's own toggle must not start a
    // second pass through idle, which would add another "clearOverlays" and "+ScanMove" to the log
    // below.
    EXPECT_FALSE(form.mp_b_scan_level->isChecked());
    EXPECT_TRUE(form.mp_b_cleanup->isChecked());
    // one levelling mode deleted, one pass through idle, one cleanup file check, one cleanup mode
    EXPECT_EQ(host.log, (std::vector<std::string>{"-ScanLevel", "clearOverlays", "+ScanMove", "cleanupFile",
                                                  "-ScanMove", "+Cleanup"}));
    EXPECT_EQ(host.alive["ScanLevel"], 0);
    EXPECT_EQ(host.alive["ScanMove"], 0);
    EXPECT_EQ(host.alive["Cleanup"], 1);
    // The host's raw pointer has to follow every replacement, or it would be left pointing at one
    // of the modes just deleted.
    EXPECT_EQ(host.active, state->activeMode());
    EXPECT_EQ(state->activeKind(), ModeKind::Cleanup);
    host.log.clear();

    // switching the tool off (or Escape) returns to idle and clears the overlays
    form.mp_b_cleanup->setChecked(false);
    EXPECT_EQ(host.log, (std::vector<std::string>{"-Cleanup", "clearOverlays", "+ScanMove"}));
    EXPECT_TRUE(state->isIdle());
    form.mp_b_scan_level->setChecked(true);
    host.log.clear();
    // Going idle by a direct call gives the same three log entries as unchecking the button, and
    // it has to uncheck the button as well, or the form would show a tool that is no longer
    // active.
    state->setIdle(false);
    EXPECT_FALSE(form.mp_b_scan_level->isChecked());
    EXPECT_EQ(host.log, (std::vector<std::string>{"-ScanLevel", "clearOverlays", "+ScanMove"}));
    EXPECT_EQ(host.alive["ScanMove"], 1);
    EXPECT_EQ(host.active, state->activeMode());
}

TEST_F(StateFixture, TopDownOffInOrbitCompletesAtOnceAndKeepsOtherReceivers)
{
    QSignalSpy complete(state.get(), &State::signalCameraSwitchComplete);
    host.clip_planes = true;
    // The camera is already in orbit, so there is no flight to wait for: the signal arrives before
    // the slot returns. The clip planes were switched on beforehand to show that this short path
    // still turns them off.
    state->slotSwitchTopDown(false);
    EXPECT_EQ(complete.count(), 1);
    EXPECT_FALSE(host.clip_planes);
    EXPECT_EQ(observer.cameraModifier(), orbit);
    EXPECT_NE(out.text().find("Switch Animation Complete\n"), std::string::npos);

    state->slotSwitchTopDown(false);
    EXPECT_EQ(complete.count(), 2) << "a receiver of the window stays connected across switches";
}

TEST_F(StateFixture, TopDownWithoutABasePlaneLeavesTheButtonOff)
{
    host.plane_enabled = false;
    QSignalSpy complete(state.get(), &State::signalCameraSwitchComplete);
    // A button that is not checkable ignores setChecked, so without this line the slot would not
    // be called and the test would pass for the wrong reason.
    form.mp_b_top_view->setCheckable(true);
    QObject::connect(form.mp_b_top_view, &QAbstractButton::toggled, state.get(), &State::slotSwitchTopDown);
    form.mp_b_top_view->setChecked(true);
    EXPECT_FALSE(form.mp_b_top_view->isChecked());
    EXPECT_EQ(observer.cameraModifier(), orbit);
    // Unchecking the button could re-enter the slot with false, and in orbit that completes at
    // once, as the previous test shows. A count of zero means the button is reset without taking
    // that path.
    EXPECT_EQ(complete.count(), 0);
    EXPECT_EQ(animator.animation().state(), QAbstractAnimation::Stopped);
}

TEST_F(StateFixture, TopDownFliesThroughTheExternModifierAndBack)
{
    QSignalSpy complete(state.get(), &State::signalCameraSwitchComplete);
    out.take();
    state->slotSwitchTopDown(true);
    EXPECT_NE(out.text().find("Switch animation. Start: 3D. End: image plane\n"), std::string::npos)
        << out.text();
    // While the flight lasts the observer uses the extern modifier, and completion is not
    // signalled yet. The image plane modifier is installed only when the animation has reached its
    // end.
    EXPECT_EQ(observer.cameraModifier(), extern_modifier);
    EXPECT_EQ(complete.count(), 0);

    stepFlightToEnd();
    ASSERT_EQ(complete.count(), 1);
    auto* plane = dynamic_cast<CameraModifierImagePlane*>(observer.cameraModifier().get());
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(host.clip_planes);
    Vec3d position, target, up;
    plane->getPositionTargetUp(position, target, up);
    EXPECT_NEAR(target[0], host.plane_origin[0], 1e-6);
    EXPECT_NEAR(target[1], host.plane_origin[1], 1e-6);
    // the last frame of the flight is the plane's own pose
    Vec3d ext_position, ext_target, ext_up;
    extern_modifier->getFrame(ext_position, ext_target, ext_up);
    // Comparing the last flight frame with the plane's position checks that the view does not jump
    // when one modifier replaces the other.
    EXPECT_LT((ext_position - position).norm(), 1e-6);

    // back, and a second switch during the flight: only the last target is installed
    out.take();
    state->slotSwitchTopDown(false);
    EXPECT_NE(out.text().find("Switch animation. Start: image plane. End: 3D\n"), std::string::npos)
        << out.text();
    // Stops part way through the flight back, so the extern modifier is still installed when the
    // next switch begins. That is why the message below names "extern" as the start instead of
    // either end view.
    animator.animation().setCurrentTime(100);
    state->slotSwitchTopDown(true);
    EXPECT_NE(out.text().find("Switch animation. Start: extern. End: image plane\n"), std::string::npos)
        << out.text();
    stepFlightToEnd();
    // Three switches were asked for but only two complete: the interrupted flight must neither
    // signal nor install the orbit when the flight that replaced it ends.
    EXPECT_EQ(complete.count(), 2);
    EXPECT_NE(dynamic_cast<CameraModifierImagePlane*>(observer.cameraModifier().get()), nullptr);
    EXPECT_TRUE(host.clip_planes);
}

} // namespace
