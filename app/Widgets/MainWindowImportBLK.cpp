// The BLK360 import: its panel and its job.

#include "app/Data/AppData.h"
#include "app/Data/AppProjectBroker.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/ImportDialogBLK.h"
#include "app/Widgets/MainViewer.h"
#include "app/Widgets/MainWindow.h"

#include <QFile>

namespace Noxa {

void MainWindow::createImportDialogBLK()
{
    mp_import_dialog_blk = new ImportDialogBLK(centralWidget(), mp_widget_toolbox);
    connect(mp_viewer, &MainViewer::signalResized, mp_import_dialog_blk, &ImportDialogBLK::slotParentResized);
    connect(mp_import_dialog_blk, &ImportDialogBLK::signalImport, this, &MainWindow::slotImportBLK);
}

void MainWindow::slotShowImportDialogBLK()
{
    mp_import_dialog_blk->slotShow();
}

void MainWindow::slotImportBLK()
{
    const ImportDialogBLK::ImportTasksBLKPtr tasks = mp_import_dialog_blk->getImportTasks();
    if (tasks->tasks.empty() || !mp_jobs)
        return;
    mp_import_dialog_blk->slotHide();

    AppData& data = AppData::instance();
    ImportBlkJob job;
    job.tasks = tasks;
    job.data_directory = QFile::encodeName(data.dataDirectory()).toStdString();
    job.cameras = camera_copies(data.projectData);
    auto* broker = new AppProjectBroker(data, this);
    job.broker = broker;
    if (!mp_jobs->startImportBLK(job)) {
        delete broker;
        return;
    }
    // the broker serves this job only
    connect(mp_jobs, &JobRunner::signalRunningChanged, broker, [broker](bool _running) {
        if (!_running)
            broker->deleteLater();
    });
}

} // namespace Noxa
