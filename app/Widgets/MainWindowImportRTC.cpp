// The RTC360 import: its panel and its job.

#include "app/Data/AppData.h"
#include "app/Processing/JobInputFromAppData.h"
#include "app/Processing/JobOutcomeText.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/ImportDialogRTC.h"
#include "app/Widgets/JobDialogs.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/StatusBar.h"
#include "platform/log/Log.h"

#include <QFileInfo>

namespace Noxa {

// Asks for a scanner project, shows it in a panel and starts a job from the tasks chosen there.
// The panel appears only after loadProject has accepted the file. Its import signal then leads to
// slotImportRTC, which needs an open project and a job runner.
void MainWindow::createImportDialogRTC()
{
    mp_import_dialog_rtc = new ImportDialogRTC(centralWidget(), mp_widget_toolbox);
    connect(mp_viewer, &ViewerBase::signalResized, mp_import_dialog_rtc, &ImportDialogRTC::slotParentResized);
    connect(mp_import_dialog_rtc, &ImportDialogRTC::signalImport, this, &MainWindow::slotImportRTC);
}

void MainWindow::slotShowImportDialogRTC()
{
    const QString path = ImportDialogRTC::askProjectFile(
        centralWidget(), job_dialog_start_folder(m_recent_files.mostRecent()));
    if (!path.isEmpty())
        showImportDialogRTC(path);
}

bool MainWindow::showImportDialogRTC(const QString& path)
{
    if (!mp_import_dialog_rtc)
        return false;
    // A missing runner counts as not running, so the panel can still be shown; slotImportRTC
    // checks for the runner again.
    if (mp_jobs && mp_jobs->isRunning()) {
        NOXA_LOG_S(WARNING) << "RTC360 import panel not shown: a job is running";
        return false;
    }
    QString why;
    if (!mp_import_dialog_rtc->loadProject(path, &why)) {
        NOXA_LOG_S(WARNING) << "RTC360 project could not be read: " << path.toStdString();
        // told as a failed import of the file is
        if (mp_status)
            mp_status->showNotice(QStringLiteral("Error"),
                                  import_outcome_text(false, 0, {QFileInfo(path).fileName() + ": " + why}),
                                  JobRunner::kErrorNoticeMs);
        return false;
    }
    mp_import_dialog_rtc->slotShow();
    return true;
}

void MainWindow::slotImportRTC()
{
    if (!mp_import_dialog_rtc || !mp_jobs)
        return;
    const ImportTasksRTCPtr tasks = mp_import_dialog_rtc->getImportTasks();
    if (tasks->tasks.empty())
        return;
    AppData& data = AppData::instance();
    // Showing the panel does not require an open project, so this is checked only when the import
    // is requested.
    if (!data.isProjectOpen()) {
        NOXA_LOG_S(WARNING) << "RTC360 import not started: no project is open";
        return;
    }

    // The panel is hidden only once the job has started. If the runner refuses, startImport
    // deletes the broker and returns false, and the panel stays as it is.
    if (startImport([&](ProjectBroker* broker) {
            return mp_jobs->startImportRTC(import_rtc_job(data, tasks, broker));
        }))
        mp_import_dialog_rtc->slotHide();
}

} // namespace Noxa
