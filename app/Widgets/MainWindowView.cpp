// The View menu, the choice of shown and moveable scans, selections, and the Help menu.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::slotViewChanged()
{
}

void MainWindow::slotPointCloudColoringChanged()
{
}

void MainWindow::slotRotateAroundTargetInternalToggle(bool /*_val*/)
{
}

void MainWindow::slotNextScanClicked()
{
}

void MainWindow::slotToggleShowSelection()
{
}

void MainWindow::slotToggleMoveSelection()
{
}

void MainWindow::slotTreeSelectionChanged(ScanIdSelectionPairs /*_id_sel_pairs*/)
{
}

void MainWindow::slotScanSelectionChangedByViewer(int /*_scanId*/, bool /*_val*/)
{
}

void MainWindow::slotShowDialogCorrespondenceStats()
{
}

void MainWindow::slotShowLogClicked()
{
}

void MainWindow::slotTutorialsClicked()
{
}

void MainWindow::slotAboutClicked()
{
}

} // namespace Noxa
