// The main window without a project, its settings, and closing it.

#include "app/Control/State.h"
#include "app/Data/AppData.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/CameraStack.h"
#include "app/Widgets/CleanupDialog.h"
#include "app/Widgets/CorrespondenceStatDialog.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/JobDialogs.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/MainWindowSettings.h"
#include "app/Widgets/RegistrationSnapshotDialog.h"
#include "app/Widgets/StatusBar.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/GLCamera.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QSettings>

namespace Noxa {

void MainWindow::readSettings()
{
    const QSettings settings;
    const MainWindowSettings values = read_main_window_settings(settings);
    m_recent_files.setFiles(values.recentProjectFiles);
    m_recent_files.setImportDirectory(values.importDirectory);
    // Shown maximized later, when start-up shows the window.
    if (values.windowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::writeSettings()
{
    QSettings settings;
    MainWindowSettings values;
    values.recentProjectFiles = m_recent_files.files();
    values.importDirectory = m_recent_files.importDirectory();
    values.windowMaximized = windowState().testFlag(Qt::WindowMaximized);
    write_main_window_settings(settings, values);
}

void MainWindow::clear()
{
    // The open project is saved before anything of it is dropped; its notices go with it, all but a
    // failed save.
    if (mp_status)
        mp_status->clearNotices();
    saveProjectAndReport(false);
    QCoreApplication::processEvents();
    m_viewer_overlays.clear();
    closeProjectPanels();
    AppData::instance().clear();
    if (mp_state)
        mp_state->setIdle(false);
    resetView();

    mp_actionRegisterExpertMode->setChecked(false);
    mp_cb_probing_density->setCurrentIndex(0);
    mp_cb_proximity->setCurrentIndex(0);
    mp_cb_registration_sampling->setCurrentIndex(1);
    resetSelectionToggles();
    mp_actionRegistrationStatistics->setEnabled(false);
    mp_b_registration_statistics->setEnabled(false);
    applyResolution(true);
    if (mp_state)
        mp_state->slotUpdateButtonEnable();
}

void MainWindow::resetView()
{
    mp_scene_observer->resetScene();
    if (mp_scene_observer->camera)
        mp_scene_observer->camera->setFovy(CameraStack::kStartFovy);
    // The user's navigation choice stays across projects; the orbit follows the menu's tick (the
    // tick follows it back without a flight).
    mp_camera_position_target->setFlyAroundTarget(mp_actionViewRotateAroundTarget->isChecked());
    // The cached frame and the pick buffers showed the old scans.
    mp_viewer->slotRedrawAll();
    mp_viewer->slotUpdatePickBuffer();
    mp_scene_observer->markChanged();
    mp_gl_viewer_widget->update();
}

void MainWindow::closeProjectPanels()
{
    for (OverlayPanel* panel : std::initializer_list<OverlayPanel*>{mp_cleanup_dialog, mp_snapshot_dialog,
                                                                    mp_correspondence_dialog})
        if (panel)
            panel->slotHide();
}

void MainWindow::showWithoutProject()
{
    if (mp_get_started)
        mp_get_started->slotShow();
}

void MainWindow::resetSelectionToggles()
{
    // Each toggle's data holds "first text;first tool-tip;second text;second tool-tip".
    for (QAction* action : {mp_actionViewToggleShowSelection, mp_actionViewToggleMoveSelection}) {
        const QStringList parts = action->data().toString().split(QLatin1Char(';'));
        if (parts.size() < 2)
            continue;
        action->setText(parts[0]);
        action->setToolTip(parts[1]);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_close_after_job = false;
    if (mp_jobs && mp_jobs->isRunning() && JobRunner::isExport(mp_jobs->runningKind())) {
        // An export is cut short only when the user says so; waiting keeps the window (and the
        // progress overlay) until the job has ended (MainWindowJobs.cpp closes it then).
        const CloseDuringExport choice =
            ask_close_during_export(this, QString::fromLatin1(JobRunner::kindName(mp_jobs->runningKind())));
        if (choice == CloseDuringExport::Stay ||
            (choice == CloseDuringExport::Wait && mp_jobs->isRunning())) {
            m_close_after_job = choice == CloseDuringExport::Wait;
            event->ignore();
            return;
        }
    }
    // A running job ends (or is stopped, within a bound) before the project it writes to is saved
    // and cleared.
    if (mp_jobs && mp_jobs->isRunning())
        mp_jobs->stopAndWait();
    writeSettings();
    clear();
    event->accept();
}

} // namespace Noxa
