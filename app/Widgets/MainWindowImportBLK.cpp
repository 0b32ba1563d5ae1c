// The BLK360 import: its panel and its job.

#include "app/Data/AppData.h"
#include "app/Processing/JobInputFromAppData.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/ImportDialogBLK.h"
#include "app/Widgets/MainViewer.h"
#include "app/Widgets/MainWindow.h"

namespace Noxa {

// Sets up the import panel and turns its import signal into a background job. The tasks chosen in
// the panel go to the job runner through startImport, which supplies the broker and keeps it only
// if the job starts.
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

    // Capturing by reference is enough here: startImport calls the lambda before it returns, so
    // tasks is still alive.
    startImport([&](ProjectBroker* broker) {
        return mp_jobs->startImportBLK(import_blk_job(AppData::instance(), tasks, broker));
    });
}

} // namespace Noxa
