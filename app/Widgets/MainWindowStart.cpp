// The start file named on the command line and the ready step after start-up.

#include "app/Startup/StartFile.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/StatusBar.h"
#include "app/Widgets/WindowEvents.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

constexpr int kStartProblemNoticeMs = 30000;

} // namespace

void MainWindow::setStartFile(const QString& command_line)
{
    m_start_file = acceptedStartFile(command_line);
    m_start_problem = startFileProblem(command_line);
}

void MainWindow::slotApplicationReady()
{
    application_ready(form(), *mp_get_started, m_start_file,
                      [this](const QString& path) { slotLoadProject(path); });
    // the start screen is shown all the same, but not in silence
    if (!m_start_problem.isEmpty()) {
        NOXA_LOG_F(ERROR, "Project given on the command line: %s", m_start_problem.toStdString().c_str());
        if (mp_status)
            mp_status->showNotice(QStringLiteral("Project"), m_start_problem, kStartProblemNoticeMs);
    }
}

} // namespace Noxa
