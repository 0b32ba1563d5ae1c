// The BLK360 import: its panel and its job.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::createImportDialogBLK()
{
}

void MainWindow::slotShowImportDialogBLK()
{
}

void MainWindow::slotImportBLK()
{
}

} // namespace Noxa
