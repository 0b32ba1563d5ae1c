// The RTC360 import: its panel and its job.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::createImportDialogRTC()
{
}

void MainWindow::slotShowImportDialogRTC()
{
}

void MainWindow::slotImportRTC()
{
}

} // namespace Noxa
