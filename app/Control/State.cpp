/*
 * Runs the viewer's single interaction mode and the animated change between orbit and top-down
 * camera. Tool buttons lead through the idle state, which tears down the old mode, before the
 * tool's own mode is installed and the widgets' enabled states are worked out again. A camera
 * change puts the extern modifier in charge, lets the animator feed it frames, then installs the
 * target modifier and emits the completion signal. The button connections, the current mode and
 * the camera stack are shared by these paths, so the order of steps inside them matters.
 */
#include "app/Control/State.h"

#include "app/Control/InteractionBase.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/MainWindowForm.h"
#include "gl/Camera/CameraAnimator.h"
#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierImagePlane.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/SceneObserver.h"
#include "platform/log/Log.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

#include <iostream>

namespace Noxa {

StateWidgets state_widgets_of(const Ui_MainWindow& f)
{
    StateWidgets w;
    w.scan_level = f.mp_b_scan_level;
    w.cleanup = f.mp_b_cleanup;
    w.top_view = f.mp_b_top_view;
    // The flag is needs_scans: rows with true need at least one scan, the others only an open
    // project.
    w.enable_table = {
        {f.mp_menuEdit, false},         {f.mp_menuView, false},          {f.mp_menuRegister, false},
        {f.mp_menu_import, false},      {f.mp_b_scan_level, true},       {f.mp_b_next_scan, false},
        {f.mp_b_top_view, false},       {f.mp_b_export_e57, false},      {f.mp_b_export_rcp, false},
        {f.mp_b_preview_update, false}, {f.mp_b_cleanup_manager, false}, {f.mp_b_snap_scans, true},
        {f.mp_b_snap_groups, true},     {f.mp_b_cleanup, true},
    };
    return w;
}

// Installs no mode: activeMode() stays null until setIdle() or a tool slot runs.
State::State(StateHost* host, StateWidgets widgets, StateCamera camera, QObject* parent)
    : QObject(parent), m_host(host), m_widgets(std::move(widgets)), m_camera(std::move(camera))
{
    connectToolButtons(true);
    if (m_camera.animator && m_camera.extern_modifier) {
        // every frame of a flight goes into the extern modifier, which is the camera's during it
        std::weak_ptr<CameraModifierExtern> ext = m_camera.extern_modifier;
        // The lambda holds only a weak pointer, so this connection does not keep the extern
        // modifier alive; frames that arrive after it is gone are dropped.
        m_frame_connection = connect(m_camera.animator, &CameraAnimator::signalUpdateFramePositionTargetUp,
                                     this, [ext](Vec3d position, Vec3d target, Vec3d up, bool) {
                                         if (auto e = ext.lock()) {
                                             e->setPositionTargetUp(position, target, up);
                                             e->applyFrame();
                                         }
                                     });
    }
}

State::~State()
{
    // the mode goes before the host's objects it is connected to
    m_host->setActiveMode(nullptr);
    m_mode.reset();
}

// Calls must alternate between off and on. Connecting twice would overwrite the stored handles,
// leaving the first connections in place and running each slot twice per toggle.
void State::connectToolButtons(bool connect_them)
{
    if (!connect_them) {
        disconnect(m_level_connection);
        disconnect(m_cleanup_connection);
        return;
    }
    if (m_widgets.scan_level)
        m_level_connection =
            connect(m_widgets.scan_level, &QAbstractButton::toggled, this, &State::slotEnableScanLevel);
    if (m_widgets.cleanup)
        m_cleanup_connection =
            connect(m_widgets.cleanup, &QAbstractButton::toggled, this, &State::slotEnableCleanup);
}

void State::installMode(ModeKind kind)
{
    // The assignment would delete an old mode only after the new one is built, so callers reset
    // m_mode first.
    m_mode = m_host->createMode(kind);
    m_kind = kind;
    m_host->setActiveMode(m_mode.get());
}

void State::setIdle(bool animate)
{
    std::cout << "setIdle. Animate: " << int(animate) << std::endl;
    setIdleInternal();
}

void State::setIdleInternal()
{
    std::cout << "setSlotIdleInternal" << std::endl;
    m_host->resetHud();
    m_host->clearStatusHints();
    // The viewer lets go of the mode before it is deleted, or it would be left with a dangling
    // pointer.
    m_host->setActiveMode(nullptr);
    m_mode.reset();

    // the buttons go off without running their slots
    connectToolButtons(false);
    // Set before slotUpdateButtonEnable() runs below, which clears the status hints only while
    // idle.
    m_idle = true;
    for (QAbstractButton* button : {m_widgets.scan_level, m_widgets.cleanup})
        if (button && button->isChecked())
            button->setChecked(false);
    m_host->clearOverlays();
    connectToolButtons(true);

    installMode(ModeKind::ScanMove);
    m_host->reapplyViewMenu();
    // The clip planes follow the camera installed right now; for a top-down flight still under
    // way, the completion handler sets them at its end.
    const bool top_down = m_camera.observer &&
                          dynamic_cast<CameraModifierImagePlane*>(m_camera.observer->cameraModifier().get());
    m_host->setOverlayClipPlanes(top_down);
    m_host->updatePickBuffer();
    slotUpdateButtonEnable();
    m_host->repaintViewer(true);
}

// Pressing cleanup while levelling is on goes: idle unchecks both buttons and installs ScanMove,
// the cleanup button is checked again, ScanMove is deleted, Cleanup is built. Switching off stops
// after the idle step.
void State::enableTool(ModeKind kind, QAbstractButton* button, bool on)
{
    setIdleInternal();
    if (on) {
        // a call from code leaves the button on without coming back here
        connectToolButtons(false);
        if (button)
            button->setChecked(true);
        connectToolButtons(true);
        // Done before the mode is created, so that the cleanup mode is built with an active
        // cleanup file in place.
        if (kind == ModeKind::Cleanup)
            m_host->ensureActiveCleanupFile();
        m_host->setActiveMode(nullptr);
        m_mode.reset(); // the idle mode goes before the tool's mode is built
        installMode(kind);
        // Cleared before the update below, so that hints shown by the new mode are not wiped.
        m_idle = false;
    }
    slotUpdateButtonEnable();
    m_host->updatePickerRenderObjects();
    m_host->repaintViewer(false);
}

void State::slotEnableCleanup(bool _on)
{
    enableTool(ModeKind::Cleanup, m_widgets.cleanup, _on);
}

void State::slotEnableScanLevel(bool _on)
{
    enableTool(ModeKind::ScanLevel, m_widgets.scan_level, _on);
}

void State::slotUpdateButtonEnable()
{
    std::cout << "slotUpdateButtonEnable" << std::endl;
    if (m_idle)
        m_host->clearStatusHints();
    // An unset lock counts as unlocked; calling an empty std::function would throw.
    const bool locked = m_locked && m_locked();
    const bool project = !locked && m_host->projectOpen();
    const bool scans = !locked && m_host->scanCount() > 0;
    // With a project open and no scans, the import menu is enabled and the cleanup button is not.
    // Under a lock both values are false and the whole table goes grey.
    for (const StateWidgets::EnableRow& row : m_widgets.enable_table)
        if (row.widget)
            row.widget->setEnabled(row.needs_scans ? scans : project);
}

// Call this before switchCamera(), which emits the completion signal at once when the target is
// already installed.
void State::onSwitchComplete(std::function<void()> done)
{
    disconnect(m_complete_connection);
    m_complete_connection =
        connect(this, &State::signalCameraSwitchComplete, this, std::move(done), Qt::DirectConnection);
}

void State::slotSwitchTopDown(bool _val)
{
    std::cout << "slotSwitchTopDown: " << int(_val) << std::endl;
    // Builds the completion handler; `clip` is copied into it because it runs after this slot has
    // returned.
    auto finish = [this](bool clip) {
        return [this, clip]() {
            m_host->setOverlayClipPlanes(clip);
            if (m_camera.observer)
                m_camera.observer->markChanged();
            m_host->repaintViewer(false);
        };
    };
    if (!_val) {
        onSwitchComplete(finish(false));
        switchCamera(m_camera.orbit_modifier);
        return;
    }
    Vec3d origin;
    if (!m_camera.observer || !m_host->basePlaneOrigin(origin)) {
        // nothing to look down on: the button does not claim the top-down view
        if (m_widgets.top_view) {
            // Blocks toggled(bool), so that unchecking here does not set off whatever is connected
            // to the button.
            const QSignalBlocker block(m_widgets.top_view);
            m_widgets.top_view->setChecked(false);
        }
        return;
    }
    ViewState* view = m_camera.observer->viewState();
    auto plane = std::make_shared<CameraModifierImagePlane>(view);
    // The area's size is the camera's distance from the plane's origin: an offset of (3, 4, 12)
    // gives 13.
    const double size = (view->camera_position_d - origin).norm();
    plane->fitToArea(Vec3d(1.0, 0.0, 0.0), Vec3d(0.0, 1.0, 0.0), origin, size);
    onSwitchComplete(finish(true));
    switchCamera(plane);
}

namespace {

// Position, target and up of a modifier that has them; the name of its kind for the log.
bool frame_of(const CameraModifierBase* modifier, Vec3d& position, Vec3d& target, Vec3d& up,
              const char*& kind)
{
    if (auto* plane = dynamic_cast<const CameraModifierImagePlane*>(modifier)) {
        plane->getPositionTargetUp(position, target, up);
        kind = "image plane";
        return true;
    }
    if (auto* orbit = dynamic_cast<const CameraModifierPositionTarget*>(modifier)) {
        orbit->getPositionTargetUp(position, target, up);
        kind = "3D";
        return true;
    }
    // The outputs are untouched here, so the caller must fill them another way or give up.
    return false;
}

} // namespace

void State::switchCamera(std::shared_ptr<CameraModifierBase> target)
{
    // Drops the completion of a flight still under way: its target is not installed and it emits
    // no signal.
    disconnect(m_animator_connection);
    SceneObserver* observer = m_camera.observer;
    if (!observer || !target)
        return;
    if (target == observer->cameraModifier()) {
        std::cout << "Switch Animation Complete" << std::endl;
        emit signalCameraSwitchComplete();
        return;
    }
    Vec3d from_position, from_target, from_up;
    const char* from_kind = nullptr;
    // During a flight the extern modifier is installed, so a new switch starts from the frame
    // reached so far instead of jumping.
    if (!frame_of(observer->cameraModifier().get(), from_position, from_target, from_up, from_kind)) {
        m_camera.extern_modifier->getFrame(from_position, from_target, from_up);
        from_kind = "extern";
    }
    std::cout << "Switch animation. Start: " << from_kind << ". End: ";
    // Loaded before the observer gets this modifier, so that it already holds the current view
    // when it takes over.
    m_camera.extern_modifier->setPositionTargetUp(from_position, from_target, from_up);

    Vec3d to_position, to_target, to_up;
    const char* to_kind = nullptr;
    // Checked before the observer is changed, so a target without a frame leaves the current
    // camera installed.
    if (!frame_of(target.get(), to_position, to_target, to_up, to_kind)) {
        std::cout << std::endl;
        NOXA_LOG_F(WARNING, "undifined. This should not happen");
        return;
    }
    std::cout << to_kind << std::endl;
    observer->setCameraModifier(m_camera.extern_modifier);
    // Connected before the flight starts, so that its end cannot be missed. The captured shared
    // pointer keeps the target alive until then.
    m_animator_connection = connect(
        m_camera.animator, &CameraAnimator::signalFinished, this,
        [this, target]() {
            // Must come before the signal: a receiver may start another switch, and disconnecting
            // afterwards would cut that switch's new connection.
            disconnect(m_animator_connection);
            if (m_camera.observer)
                m_camera.observer->setCameraModifier(target);
            emit signalCameraSwitchComplete();
        },
        Qt::DirectConnection);
    m_camera.animator->slotFlyToPositionTargetUp(from_position, from_target, from_up, to_position, to_target,
                                                 to_up);
}

} // namespace Noxa
