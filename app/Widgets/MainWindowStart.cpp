// The start file named on the command line and the ready step after start-up.

#include "app/Startup/StartFile.h"
#include "app/Widgets/MainWindow.h"

#include <QMenuBar>
#include <QStatusBar>

namespace Noxa {

void MainWindow::setStartFile(const QString& command_line)
{
    m_start_file = acceptedStartFile(command_line);
}

void MainWindow::slotApplicationReady()
{
    mp_widget_toolbox->show();
    mp_statusBar->show();
    mp_menuBar->show();
}

} // namespace Noxa
