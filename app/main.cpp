// Tarnell Register: start-up. The main body runs under the crash guard of the GUI thread: it sets up
// logging, the names of the settings store, the OpenGL format, the locale, the style and the icon,
// sizes the main window to fit the screen and shows it, checks the OpenGL version and runs the event loop.

#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Locale.h"
#include "app/Startup/LogFolder.h"
#include "app/Startup/StartFile.h"
#include "app/Startup/StartWindow.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/MainWindow.h"
#include "gl/OpenGL/GL.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/crash/CrashGuard.h"
#include "platform/log/Log.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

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
    window.reset();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    Noxa::Crash::runGuarded([&]() { run_application(argc, argv); });
    return 0;
}
