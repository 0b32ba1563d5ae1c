// Tarnell Register: start-up. The main window is not part of the program yet: the program sets up
// its crash guard, logging, locale and style, then ends.

#include "app/Startup/AppIdentity.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Locale.h"
#include "app/Startup/LogFolder.h"
#include "app/Startup/Startup.h"
#include "platform/crash/CrashGuard.h"
#include "platform/log/Log.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QIcon>

namespace {

int run_application(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Noxa::Log::init(argc, argv);
    Noxa::setApplicationNames();
    Noxa::init_resources();

    const QString log_folder = Noxa::logFolderPath();
    if (Noxa::ensurePrivateFolder(log_folder)) {
        Noxa::installCrashGuard(log_folder);
        Noxa::openRunLogFile(QDir(log_folder)
                                 .absoluteFilePath(Noxa::runLogFileName(
                                     QDateTime::currentDateTime(), QString::fromLatin1(Noxa::kProgramName))));
    }
    Noxa::setCharacterLocale();
    Noxa::applyApplicationStyle();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":IconApp")));
    NOXA_LOG_F(INFO, "%s v%s", Noxa::applicationTitle().c_str(), Noxa::versionText().toUtf8().constData());
    NOXA_LOG_F(INFO, "Build timestamp: %s", Noxa::buildTimestamp());
    NOXA_LOG_F(INFO, "Git revision: %s", Noxa::buildRevision());
    Noxa::offerEarlierCrashReports(log_folder);
    NOXA_LOG_F(INFO, "Tarnell Register started; the main window is not available in this build");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    int result = 0;
    Noxa::Crash::runGuarded([&]() { result = run_application(argc, argv); });
    return result;
}
