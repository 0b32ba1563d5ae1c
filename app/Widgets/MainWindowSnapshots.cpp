// Registration snapshots: taking one and restoring one.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::slotRegistrationSaveSnapshot()
{
}

void MainWindow::slotRegistrationGetRestoreSnapshotFilename()
{
}

void MainWindow::slotRegistrationRestoreSnapshot(const QString& /*_filename*/)
{
}

} // namespace Noxa
