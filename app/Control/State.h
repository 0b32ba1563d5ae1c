#pragma once
// Which interaction mode the viewer runs, and the animated switch between the 3D orbit view and
// the top-down view over the registration base plane.
//
// Exactly one mode is active: ScanMove while idle, Cleanup while the cleanup tool is on, ScanLevel
// while the levelling tool is on. Every switch deletes the old mode before the new one is built;
// turning one tool on passes through idle and so switches the other tool's button off. The state
// also sets the enabled state of the window's menus and tool buttons from the project.
//
// The window owns the state and gives it a StateHost: the host builds a mode and connects its
// signals to the window, the viewer and the scan list, and carries out the viewer-side steps of a
// switch. Tests give it a fake host.

#include "base/Utils/VectorTypes.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class Ui_MainWindow;
class QMenu;
class QWidget;

namespace Noxa {

class CameraAnimator;
class CameraModifierBase;
class CameraModifierExtern;
class InteractionBase;
class SceneObserver;

enum class ModeKind { ScanMove, Cleanup, ScanLevel };

class StateHost
{
public:
    virtual ~StateHost() = default;
    // Builds the mode and connects its signals in the order their slots must run; the state owns
    // the result and deletes it before the next mode is built.
    virtual std::unique_ptr<InteractionBase> createMode(ModeKind kind) = 0;
    // Hands the viewer its active mode (null: none).
    virtual void setActiveMode(InteractionBase* mode) = 0;
    // Heads-up buttons hidden, unchecked and disconnected; the empty overlay shown.
    virtual void resetHud() = 0;
    // The status-bar infos without time-out removed.
    virtual void clearStatusHints() = 0;
    virtual void clearOverlays() = 0;
    virtual void setOverlayClipPlanes(bool on) = 0;
    // The View menu's state applied again.
    virtual void reapplyViewMenu() = 0;
    virtual void updatePickBuffer() = 0;
    virtual void updatePickerRenderObjects() = 0;
    // Repaints the viewer; `focus` also gives it the keyboard focus.
    virtual void repaintViewer(bool focus) = 0;
    // A project file is set and exists on disk.
    virtual bool projectOpen() const = 0;
    virtual int scanCount() const = 0;
    // Makes a new cleanup file the active one when the project has none.
    virtual void ensureActiveCleanupFile() = 0;
    // The registration base plane's origin; false when the plane is not enabled.
    virtual bool basePlaneOrigin(Vec3d& origin) const = 0;
};

// The widgets of the window's form that the state reads and sets. None is owned.
struct StateWidgets
{
    QAbstractButton* scan_level = nullptr;
    QAbstractButton* cleanup = nullptr;
    QAbstractButton* top_view = nullptr;
    // The enable table, set in this order: each widget needs an open project, or at least one scan.
    struct EnableRow
    {
        QWidget* widget;
        bool needs_scans;
    };
    std::vector<EnableRow> enable_table;
};

// The state's widgets of the main window's form.
StateWidgets state_widgets_of(const Ui_MainWindow& form);

// The camera stack of the window. The state writes each frame of a flight into the extern modifier.
struct StateCamera
{
    SceneObserver* observer = nullptr;
    CameraAnimator* animator = nullptr;
    std::shared_ptr<CameraModifierExtern> extern_modifier;
    std::shared_ptr<CameraModifierBase> orbit_modifier;
};

class State : public QObject
{
    Q_OBJECT

public:
    // The host must outlive the state. The buttons' toggled(bool) are connected here.
    State(StateHost* host, StateWidgets widgets, StateCamera camera, QObject* parent = nullptr);
    ~State() override;

    // Back to the idle mode. `animate` changes nothing; it is written to the console.
    void setIdle(bool animate);
    // The animated switch of the camera to `target` (an image-plane or orbit modifier).
    void switchCamera(std::shared_ptr<CameraModifierBase> target);

    // While it returns true (a job runs) every command of the enable table stays disabled.
    void setCommandLock(std::function<bool()> locked) { m_locked = std::move(locked); }

    bool isIdle() const { return m_idle; }
    ModeKind activeKind() const { return m_kind; }
    InteractionBase* activeMode() const { return m_mode.get(); }

signals:
    void signalCameraSwitchComplete();

public slots:
    void slotEnableScanLevel(bool _on);
    void slotEnableCleanup(bool _on);
    void slotUpdateButtonEnable();
    void slotSwitchTopDown(bool _val);

private slots:
    void setIdleInternal();

private:
    void enableTool(ModeKind kind, QAbstractButton* button, bool on);
    void connectToolButtons(bool connect_them);
    void installMode(ModeKind kind);
    // Runs `done` (on the GUI thread, directly) when the next switch completes, replacing the
    // completion handler of an earlier switch; other receivers of the signal stay connected.
    void onSwitchComplete(std::function<void()> done);

    StateHost* m_host;
    StateWidgets m_widgets;
    StateCamera m_camera;
    std::function<bool()> m_locked;
    std::unique_ptr<InteractionBase> m_mode;
    ModeKind m_kind = ModeKind::ScanMove;
    bool m_idle = false;
    QMetaObject::Connection m_level_connection;
    QMetaObject::Connection m_cleanup_connection;
    QMetaObject::Connection m_complete_connection;
    QMetaObject::Connection m_animator_connection;
    QMetaObject::Connection m_frame_connection;
};

} // namespace Noxa
