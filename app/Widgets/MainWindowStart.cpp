// The start file named on the command line and the ready step after start-up.

#include "app/Startup/StartFile.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/WindowEvents.h"

namespace Noxa {

void MainWindow::setStartFile(const QString& command_line)
{
    m_start_file = acceptedStartFile(command_line);
}

void MainWindow::slotApplicationReady()
{
    application_ready(form(), *mp_get_started, m_start_file,
                      [this](const QString& path) { slotLoadProject(path); });
}

} // namespace Noxa
