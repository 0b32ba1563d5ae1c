// Tarnell Register: start-up. The process runtime is configured first (ProcessRuntime.h); the main
// body then runs under the crash guard of the GUI thread: it sets up logging, the names of the
// settings store, the OpenGL format, the locale, the style and the icon, sizes the main window to fit
// the screen and shows it, checks the OpenGL version and runs the event loop.

#include "app/Data/AppData.h"
#include "app/Processing/JobRunner.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Locale.h"
#include "app/Startup/LogFolder.h"
#include "app/Startup/StartFile.h"
#include "app/Startup/StartWindow.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/MainWindow.h"
#include "base/Utils/ProcessRuntime.h"
#include "gl/OpenGL/GL.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/crash/CrashGuard.h"
#include "platform/log/Log.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include <cstdlib>
#include <memory>

namespace {

void run_application(int argc, char* argv[])
{
    // Qt gets the real command line (it takes its own options such as -platform from it).
    QApplication app(argc, argv);
    Noxa::Log::init(argc, argv);
    Noxa::setApplicationNames();
    Noxa::init_resources();

    const QString log_folder = Noxa::logFolderPath();
    if (Noxa::ensurePrivateFolder(log_folder))
        Noxa::installCrashGuard(log_folder);
    Noxa::set_default_surface_format();
    Noxa::setCharacterLocale();
    Noxa::applyApplicationStyle();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":IconApp")));

    auto window = std::make_unique<Noxa::MainWindow>();
    // Sized before it is shown, from the screen's area less its panels: the window opens on screen.
    Noxa::sizeStartWindow(*window, QGuiApplication::primaryScreen()->availableGeometry().size());
    window->show();
    window->setStartFile(Noxa::commandLineText(QCoreApplication::arguments()));
    // The viewer's first OpenGL initialisation happens here.
    QCoreApplication::processEvents();

    const QPair<int, int> version = Noxa::openGLVersion(*window->form().mp_gl_viewer_widget);
    Noxa::warnAboutOpenGLVersion(version.first, version.second);
    Noxa::offerEarlierCrashReports(log_folder);
    window->slotApplicationReady();
    QApplication::exec();
    // A scan load still running is waited for here, within a bound, and not at exit.
    Noxa::AppData::instance().scans.stopLoads();
    if (Noxa::JobRunner::abandonedJob() || Noxa::ScanPtrVec::loadLeftBehind()) {
        // A job or load thread is stuck in a read that never returns; the window closed without
        // it, and tearing down what that thread may still touch would only risk a crash or a hang.
        NOXA_LOG_F(WARNING, "The program ends with a job or a scan load still waiting on its input");
        Noxa::Log::flush();
        std::_Exit(0);
    }
    window.reset();
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any parallel loop: waiting OpenMP threads sleep instead of spinning (this may start
    // the process once more with that setting), and freed memory is kept for the next load.
    Noxa::configure_process_runtime();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    Noxa::Crash::runGuarded([&]() { run_application(argc, argv); });
    return 0;
}
