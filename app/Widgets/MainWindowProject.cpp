// Creating, opening and saving a project, and stepping through its undo list.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::connectProjectCommands()
{
}

void MainWindow::slotFileCreateProject()
{
}

void MainWindow::slotLoadProject()
{
}

bool MainWindow::slotLoadProject(const QString& /*_filename*/)
{
    return false;
}

void MainWindow::slotFileSaveProject()
{
}

void MainWindow::slotPushUndoState()
{
}

void MainWindow::slotEditUndo()
{
}

void MainWindow::slotEditRedo()
{
}

void MainWindow::slotSaveRegistration()
{
}

void MainWindow::slotManageCleanups()
{
}

} // namespace Noxa
