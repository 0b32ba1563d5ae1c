// The background jobs of the window: the job runner, the slots that start each job and what
// follows a job's result.
//
// The window builds every job's input here on the GUI thread and applies a registration's result
// when it arrives; a job never reads the scan list, the tree or the record. While a job runs, the
// commands that start jobs or change, switch or undo the project are disabled (shortcuts with
// them), and the job slots return at once, so that a key that reaches them directly (F11) starts
// nothing either.

#include "app/Control/State.h"
#include "app/Data/AppData.h"
#include "app/Data/AppProjectBroker.h"
#include "app/Processing/JobInputFromAppData.h"
#include "app/Processing/JobRunner.h"
#include "app/Processing/RegistrationResultApply.h"
#include "app/Widgets/CleanupDialog.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/ImportDialogBLK.h"
#include "app/Widgets/ImportDialogRTC.h"
#include "app/Widgets/JobDialogs.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/RegistrationSnapshotDialog.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/log/Log.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace Noxa {

void MainWindow::createJobRunner()
{
    mp_jobs = new JobRunner(&m_progress_bar, mp_progress_overlay, mp_status, this);
    mp_arrival_timer = new QTimer(this);
    mp_arrival_timer->setSingleShot(true);
    mp_arrival_timer->setInterval(kArrivalBatchMs);
    connect(mp_arrival_timer, &QTimer::timeout, this, &MainWindow::addArrivedPositions);
    guardJobCommands();
    connectJobFollowUps();
}

void MainWindow::guardJobCommands()
{
    // Commands that start a job, or change, switch or undo the project.
    for (QAction* action : {mp_actionFileImportASCII, mp_actionFileImportE57, mp_actionFileImportBLK,
                            mp_actionFileImportRTC, mp_actionFileCreate, mp_actionFileLoad, mp_actionEditUndo,
                            mp_actionEditRedo, mp_actionRegistrationSaveSnapshot,
                            mp_actionRegistrationRestoreSnapshot, mp_actionEditManageCleanups})
        mp_jobs->addGuardedAction(action);
    // The menu bar is not covered by the job's overlay (for File > Quit): every other menu is locked.
    for (QMenu* menu : {mp_menuEdit, mp_menuView, mp_menuRegister, this->menu})
        mp_jobs->addGuardedAction(menu->menuAction());
    // ... and the panels that import from a scanner, restore snapshots, manage cleanups or open a
    // project: this is the one place that keeps a panel disabled while a job runs.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             mp_b_export_e57, mp_b_export_rcp, mp_b_snap_scans, mp_b_snap_groups, mp_b_scan_level,
             mp_b_cleanup, mp_b_cleanup_manager, mp_b_preview_update, mp_menu_import, mp_import_dialog_blk,
             mp_import_dialog_rtc, mp_snapshot_dialog, mp_cleanup_dialog, mp_get_started})
        if (widget)
            mp_jobs->addGuardedWidget(widget);
    // The enable table stays off while a job runs, whatever asks the state to update it (the state
    // is made before the runner).
    if (mp_state)
        mp_state->setCommandLock([this]() { return mp_jobs && mp_jobs->isRunning(); });
}

void MainWindow::connectJobFollowUps()
{
    connect(mp_jobs, &JobRunner::signalImportDone, this, [this]() {
        addArrivedPositions();
        if (mp_state) {
            mp_state->setIdle(true);
            mp_state->slotUpdateButtonEnable();
        }
        mp_gl_viewer_widget->update();
    });
    connect(mp_jobs, &JobRunner::signalRegistrationDone, this, [this]() { applyRegistrationResult(); });
    connect(mp_jobs, &JobRunner::signalRegistrationFinished, this, [this]() { endRegistration(); });
    connect(mp_jobs, &JobRunner::signalScanPositionImported, this, &MainWindow::slotScanPositionImported);
    connect(mp_jobs, &JobRunner::signalRunningChanged, this, [this](bool _running) {
        // the recent-projects menu is rebuilt with the list, so it is locked here and not kept
        if (mp_menu_load_recent)
            mp_menu_load_recent->menuAction()->setEnabled(!_running);
        if (_running)
            return;
        addArrivedPositions();
        if (mp_jobs->jobLeftBehind() && mp_job_broker) {
            // The thread left behind may still call its broker: it stays, and refuses once the
            // project it served has closed.
            mp_job_broker->setParent(nullptr);
        } else {
            delete mp_job_broker;
        }
        mp_job_broker = nullptr;
        // the commands given back by the runner take the project's state again
        if (mp_state)
            mp_state->slotUpdateButtonEnable();
        // closing waited for this job; queued, so that the job's last reports are handled first
        if (m_close_after_job)
            QTimer::singleShot(0, this, &QWidget::close);
    });
}

// ---- imports

void MainWindow::slotImportASCIITriggered()
{
    startFileImport(false);
}

void MainWindow::slotImportE57Triggered()
{
    startFileImport(true);
}

void MainWindow::startFileImport(bool e57)
{
    AppData& app = AppData::instance();
    if (mp_jobs->isRunning() || !app.isProjectOpen())
        return;
    const QStringList files =
        ask_import_files(centralWidget(), e57 ? ImportFileType::E57 : ImportFileType::Text,
                         job_dialog_start_folder(m_recent_files.mostRecent()));
    if (files.isEmpty())
        return;
    startImport([&](ProjectBroker* broker) {
        const ImportFilesJob job = import_files_job(app, files, broker);
        return e57 ? mp_jobs->startImportE57(job) : mp_jobs->startImportText(job);
    });
}

bool MainWindow::startImport(const std::function<bool(ProjectBroker*)>& start)
{
    auto* broker = new AppProjectBroker(AppData::instance(), this);
    if (!start(broker)) {
        delete broker;
        return false;
    }
    mp_job_broker = broker;
    return true;
}

void MainWindow::slotScanPositionImported(int _scan_id)
{
    const uint64_t generation = AppData::instance().scans.generation();
    if (generation != m_arrived_generation)
        m_arrived_positions.clear();
    m_arrived_generation = generation;
    m_arrived_positions.push_back(_scan_id);
    if (!mp_arrival_timer->isActive())
        mp_arrival_timer->start();
}

void MainWindow::addArrivedPositions()
{
    mp_arrival_timer->stop();
    std::vector<int> arrived;
    arrived.swap(m_arrived_positions);
    AppData& app = AppData::instance();
    if (app.scans.generation() != m_arrived_generation)
        return; // the project they were added to is closed
    const ScanProjectData& record = app.projectData;
    for (int id : arrived) {
        if (id < 0 || uint64_t(id) >= record.scanpos_count()) {
            NOXA_LOG_F(ERROR, "Imported scan position %d is not in the project", id);
            continue;
        }
        const uint64_t pos = uint64_t(id);
        const std::string name = record.scanpos_name(pos);
        // The pose keeps double precision: a site far from the origin would lose its millimetres in
        // floats.
        auto scan = std::make_shared<Scan>(id, QString::fromStdString(name), record.scanpos_sop(pos));
        if (!app.scans.addScan(scan, record.group_hierarchy(pos)))
            continue;
        NOXA_LOG_S(INFO) << "Scan Position imported: " << name;
    }
}

// ---- exports

void MainWindow::slotExportE57Clicked()
{
    startExport(false);
}

void MainWindow::slotExportRCPClicked()
{
    startExport(true);
}

void MainWindow::startExport(bool recap)
{
    if (mp_jobs->isRunning())
        return;
    AppData& app = AppData::instance();
    const std::vector<int> ids =
        export_scan_ids(int(app.scans.size()), shown_scan_ids(app.scans), ask_export_choice);
    if (ids.empty())
        return;
    const QString start = job_dialog_start_folder(m_recent_files.mostRecent());
    const QString target =
        recap ? ask_rcp_export_file(centralWidget(), start) : ask_e57_export_folder(centralWidget(), start);
    if (target.isEmpty())
        return;
    const ExportJob job = export_job(app, target, ids);
    if (recap)
        mp_jobs->startExportRCP(job);
    else
        mp_jobs->startExportE57(job);
}

// ---- registrations

void MainWindow::slotScanFineRegScans()
{
    startRegistration(false);
}

void MainWindow::slotScanFineRegGroups()
{
    startRegistration(true);
}

void MainWindow::startRegistration(bool groups)
{
    if (mp_jobs->isRunning())
        return;
    ScanPtrVec& scans = AppData::instance().scans;
    auto pending = std::make_shared<PendingRegistration>();
    pending->job = registration_job(scans, groups ? RegistrationKind::Groups : RegistrationKind::Scans);
    pending->generation = scans.generation();
    if (groups ? mp_jobs->startFineRegGroups(pending->job) : mp_jobs->startFineRegScans(pending->job))
        mp_registration = pending;
}

void MainWindow::applyRegistrationResult()
{
    if (!mp_registration || !apply_registration_result(AppData::instance(), *mp_registration))
        return;
    slotSaveRegistration();
    slotFileSaveProject();
    mp_viewer->slotUpdatePickBuffer();
    mp_viewer->slotRedrawAll();
}

void MainWindow::endRegistration()
{
    if (mp_registration) {
        // prepared clouds stay prepared for the next run, whatever the outcome
        clear_prepared_marks(AppData::instance().scans, *mp_registration);
        mp_registration.reset();
    }
    slotUpdateCorrespondenceVisualization(false);
}

} // namespace Noxa
