// Tarnell Register: start-up. The main window is not part of the program yet; the program sets
// up its identity (which names the settings store) and the logger, then ends.

#include "platform/log/Log.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    Noxa::Log::init(argc, argv);
    QCoreApplication::setOrganizationName("Holvane");
    QCoreApplication::setApplicationName("Tarnell");
    NOXA_LOG_F(INFO, "Tarnell Register started; the main window is not available in this build");
    return 0;
}
