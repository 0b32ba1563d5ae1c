/*
 * Runs the start-up steps around the main window: application names, crash guard and the reports
 * of earlier runs. Both crash functions open a default QSettings, which finds its store by the
 * application names, so setApplicationNames() has to come first.
 */
#include "app/Startup/Startup.h"

#include "app/Startup/AppIdentity.h"
#include "app/Startup/CrashSetup.h"
#include "platform/crash/CrashReportUploader.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QSettings>

namespace Noxa {

void setApplicationNames()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

void installCrashGuard(const QString& log_folder)
{
    const QString url = crashReportUrl(crashReportHost(QSettings()));
    Crash::installCrashReporter(crashReportConfig(log_folder, url));
    // The line is passed as an argument to "%s", so a percent sign in it is not read as a format
    // directive.
    Crash::setStackTraceOutput([](const std::string& line) { NOXA_LOG_F(INFO, "%s", line.c_str()); });
}

int offerEarlierCrashReports(const QString& log_folder)
{
    const QString url = crashReportUrl(crashReportHost(QSettings()));
    if (url.isEmpty())
        return 0;
    // Lives as long as the application; it sends in the background.
    auto* uploader = new Crash::CrashReportUploader(log_folder, crashMetadataJson(), {}, qApp);
    return uploader->uploadPending(url);
}

} // namespace Noxa
