// The "Load Recent" submenu of the File menu.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::slotUpdateMenuLoadRecent()
{
}

void MainWindow::slotClearLoadRecent()
{
}

} // namespace Noxa
