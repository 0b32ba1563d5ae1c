// The tool buttons' pictures and captions, the connections of the actions and buttons, the
// heads-up buttons, the start screen, the panels and the collection picker, and the styles of the
// tree and the menus.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::setupToolButtons()
{
}

void MainWindow::connectActions()
{
}

void MainWindow::createHudAndStartScreen()
{
}

void MainWindow::createPanels()
{
    createImportDialogBLK();
    createImportDialogRTC();
}

void MainWindow::styleTreeAndMenus()
{
}

} // namespace Noxa
