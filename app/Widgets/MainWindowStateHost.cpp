/*
 * Builds an interaction mode on request, wires its signals and passes ownership to the caller,
 * while the remaining methods forward viewer, overlay and project steps to the window or the
 * application-wide data. The modes share the host's one scan adapter and take raw pointers to
 * objects of the window, so they must be gone before either is. Pose changes run straight into the
 * window's slots, whereas a cleanup deletion goes through the commit object, which calls back here
 * to save and to push an undo state.
 */
#include "app/Widgets/MainWindowStateHost.h"

#include "app/Control/Cleanup.h"
#include "app/Control/CleanupCommit.h"
#include "app/Control/ScanLevel.h"
#include "app/Control/ScanMove.h"
#include "app/Data/AppData.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/StatusBar.h"
#include "base/Selection/SelectionOpsList.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

// The project was saved when no editing list is left marked changed: a successful save writes the
// active cleanup file and clears the marks.
bool edits_saved(ModeScans& scans)
{
    // A scan without an editing list counts as saved, and a single changed list is enough for
    // false. With no scans the answer is true.
    for (int id = 0; id < scans.count(); ++id)
        if (const SelectionOpsList* list = scans.editingList(id); list && list->changed())
            return false;
    return true;
}

} // namespace

MainWindowStateHost::MainWindowStateHost(MainWindow& window)
    : m_window(window), m_scans(&AppData::instance().scans)
{
    // The save slot's outcome is read back from the change marks, not from a return value. The
    // callbacks capture this, which holds because the host owns the commit object. It is declared
    // after the scan adapter it points to and so is destroyed first.
    m_cleanup_commit = std::make_unique<CleanupCommit>(
        &m_scans,
        [this] {
            m_window.slotFileSaveProject();
            return edits_saved(m_scans);
        },
        [this] { m_window.slotPushUndoState(); }, m_window.status());
}

// Defaulted here because the header only forward-declares CleanupCommit, and unique_ptr needs the
// complete type to delete it.
MainWindowStateHost::~MainWindowStateHost() = default;

std::unique_ptr<InteractionBase> MainWindowStateHost::createMode(ModeKind kind)
{
    // ScanMove leaves the switch and is built below it, so every path returns a mode. Without a
    // default label the compiler can warn when a new kind is not handled.
    switch (kind) {
    case ModeKind::Cleanup:
        return createCleanup();
    case ModeKind::ScanLevel:
        return createScanLevel();
    case ModeKind::ScanMove:
        break;
    }
    return createScanMove();
}

// Each mode's connections are made in the order their slots must run.
std::unique_ptr<InteractionBase> MainWindowStateHost::createScanMove()
{
    MainWindow* window = &m_window;
    MainViewer* viewer = window->viewer();
    auto mode =
        std::make_unique<ScanMove>(window->sceneObserver()->viewState(), window->colorPicking().splats.get(),
                                   &m_scans, window->hud(), &AppData::instance().basePlane);
    ScanMove* m = mode.get();
    // Direct connections run in the order they were made: one pose change saves the registration,
    // recomputes the base plane, clears the correspondences and updates the pick buffer last.
    QObject::connect(m, &ScanMove::signalSopChanged, window, &MainWindow::slotSaveRegistration);
    QObject::connect(m, &ScanMove::signalSopChanged, window, &MainWindow::slotUpdateRegistrationBasePlane);
    // Moved scans lose their correspondences.
    QObject::connect(m, &ScanMove::signalSopChanged, window,
                     [window] { window->slotUpdateCorrespondenceVisualization(true); });
    QObject::connect(m, &ScanMove::signalSopChanged, viewer, &MainViewer::slotUpdatePickBuffer);
    QObject::connect(m, &InteractionBase::signalChanged, viewer, &MainViewer::slotUpdatePickerRenderObjects);
    QObject::connect(m, &InteractionBase::signalChanged, viewer, &MainViewer::slotRedrawAll);
    ScanPtrVec* scans = &AppData::instance().scans;
    // The scan list and the HUD do not belong to the mode. Qt drops these connections when the
    // mode is destroyed, so a later change in the list does not call a dead receiver.
    QObject::connect(scans, &ScanPtrVec::signalMoveablesChanged, m, &ScanMove::slotScanPosCheckstateChanged);
    QObject::connect(scans, &ScanPtrVec::signalShowChanged, m, &ScanMove::slotScanPosCheckstateChanged);
    QObject::connect(window->hud(), &HudWidget::signalButtonHover, m, &ScanMove::slotInvalidateMousePosition);
    return mode;
}

std::unique_ptr<InteractionBase> MainWindowStateHost::createCleanup()
{
    MainWindow* window = &m_window;
    MainViewer* viewer = window->viewer();
    auto mode = std::make_unique<Cleanup>(window->sceneObserver()->viewState(),
                                          window->colorPicking().splats.get(), &m_scans, window->hud());
    Cleanup* m = mode.get();
    // Unlike in the other two modes, signalChanged updates only the picker's objects here; the
    // redraw of the view hangs on signalStatusChanged.
    QObject::connect(m, &InteractionBase::signalChanged, viewer, &MainViewer::slotUpdatePickerRenderObjects);
    QObject::connect(m, &Cleanup::signalStatusChanged, viewer, &MainViewer::slotRedrawAll);
    // Saved first, then the undo state.
    QObject::connect(m, &Cleanup::signalCleanupPerformed, m_cleanup_commit.get(),
                     &CleanupCommit::slotCleanupPerformed);
    QObject::connect(window->hud(), &HudWidget::signalButtonHover, m, &Cleanup::slotInvalidateMousePosition);
    QObject::connect(window->sceneObserver().get(), &SceneObserver::signalPoseChanged, m,
                     &Cleanup::slotResetForNewCameraPose);
    return mode;
}

// Wired like the scan move mode, except that the mode is not given the base plane and no
// connection here clears the correspondences after a pose change.
std::unique_ptr<InteractionBase> MainWindowStateHost::createScanLevel()
{
    MainWindow* window = &m_window;
    MainViewer* viewer = window->viewer();
    auto mode = std::make_unique<ScanLevel>(window->sceneObserver()->viewState(),
                                            window->colorPicking().splats.get(), &m_scans, window->hud());
    ScanLevel* m = mode.get();
    QObject::connect(m, &ScanLevel::signalSopChanged, window, &MainWindow::slotSaveRegistration);
    QObject::connect(m, &ScanLevel::signalSopChanged, window, &MainWindow::slotUpdateRegistrationBasePlane);
    QObject::connect(m, &ScanLevel::signalSopChanged, viewer, &MainViewer::slotUpdatePickBuffer);
    QObject::connect(m, &InteractionBase::signalChanged, viewer, &MainViewer::slotUpdatePickerRenderObjects);
    QObject::connect(m, &InteractionBase::signalChanged, viewer, &MainViewer::slotRedrawAll);
    ScanPtrVec* scans = &AppData::instance().scans;
    QObject::connect(scans, &ScanPtrVec::signalMoveablesChanged, m, &ScanLevel::slotScanPosCheckstateChanged);
    QObject::connect(scans, &ScanPtrVec::signalShowChanged, m, &ScanLevel::slotScanPosCheckstateChanged);
    QObject::connect(window->hud(), &HudWidget::signalButtonHover, m,
                     &ScanLevel::slotInvalidateMousePosition);
    return mode;
}

// The window keeps a plain pointer that its scene slots read and test for null, so it has to be
// replaced or set to null before the mode it names is destroyed.
void MainWindowStateHost::setActiveMode(InteractionBase* mode)
{
    m_window.interactionPair().active = mode;
}

void MainWindowStateHost::resetHud()
{
    HudWidget* hud = m_window.hud();
    // The buttons are disconnected while the HUD is disabled. It ends up enabled whatever its
    // state was before.
    hud->disable();
    hud->disconnectButtons();
    hud->enable();
}

void MainWindowStateHost::clearStatusHints()
{
    m_window.status()->clearInfos(false);
}

void MainWindowStateHost::clearOverlays()
{
    m_window.viewerOverlays().interaction.clear();
}

// Only switches the planes; slotUpdateRegistrationBasePlane places them. A base plane at height
// 2.0 has them at 2.1 and 1.9.
void MainWindowStateHost::setOverlayClipPlanes(bool on)
{
    m_window.viewerOverlays().clipPlanes.set_enabled(on);
}

void MainWindowStateHost::reapplyViewMenu()
{
    m_window.slotViewChanged();
}

void MainWindowStateHost::updatePickBuffer()
{
    m_window.viewer()->slotUpdatePickBuffer();
}

void MainWindowStateHost::updatePickerRenderObjects()
{
    m_window.viewer()->slotUpdatePickerRenderObjects();
}

void MainWindowStateHost::repaintViewer(bool focus)
{
    QWidget* host = m_window.form().mp_gl_viewer_widget;
    // update only schedules a paint, so repeated calls during a mode switch can merge into one
    // frame.
    host->update();
    if (focus)
        host->setFocus(Qt::OtherFocusReason);
}

bool MainWindowStateHost::projectOpen() const
{
    return AppData::instance().projectExists();
}

// Counts list entries, including null ones, which loops over the scans have to skip.
int MainWindowStateHost::scanCount() const
{
    return int(AppData::instance().scans.size());
}

// Does nothing without a cleanup index or when the active id is set and readable. An empty or
// unreadable active id leads to a new cleanup, added to the index before its id becomes the active
// one.
void MainWindowStateHost::ensureActiveCleanupFile()
{
    CleanupData* index = AppData::instance().cleanupData.get();
    // An active file that could not be read stays as it is; the new edits get a cleanup of their own.
    if (!index || (!index->activeId().isEmpty() && !index->isUnreadable(index->activeId())))
        return;
    CleanupData::Info info(QStringLiteral("User cleanup"));
    index->addCleanupFile(info);
    index->setActiveCleanupFile(info.hashId);
    NOXA_LOG_S(INFO) << "Created new cleanup: " << info.userTag.toStdString();
}

// On false the caller's vector is left untouched, so the result must be checked first. The origin
// can differ from the plane's center field, which holds the mean of the scan positions even when a
// picked target places the plane.
bool MainWindowStateHost::basePlaneOrigin(Vec3d& origin) const
{
    const RegistrationBasePlane& plane = AppData::instance().basePlane;
    if (!plane.defined)
        return false;
    origin = plane.plane.origin;
    return true;
}

} // namespace Noxa
