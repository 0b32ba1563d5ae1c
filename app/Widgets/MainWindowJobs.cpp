// The background jobs of the window: the job runner, the slots that start each job and what
// follows a job's result.

#include "app/Processing/JobRunner.h"
#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::createJobRunner()
{
    mp_jobs = new JobRunner(&m_progress_bar, mp_progress_overlay, mp_status, this);
}

void MainWindow::slotImportASCIITriggered()
{
}

void MainWindow::slotImportE57Triggered()
{
}

void MainWindow::slotExportE57Clicked()
{
}

void MainWindow::slotExportRCPClicked()
{
}

void MainWindow::slotScanFineRegScans()
{
}

void MainWindow::slotScanFineRegGroups()
{
}

void MainWindow::slotScanPositionImported(int /*_scan_id*/)
{
}

} // namespace Noxa
