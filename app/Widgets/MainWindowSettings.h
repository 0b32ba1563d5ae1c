#pragma once
// The main window's settings: the recent project files, the import folder and whether the window
// is maximized. They are read once when the window is built and written when it closes, under
// "TarnellRegister/MainWindow/..." of the store named by the organisation and application.

#include <QString>
#include <QStringList>

class QSettings;

namespace Noxa {

constexpr const char* kRecentProjectFilesKey = "TarnellRegister/MainWindow/RecentProjectFiles";
constexpr const char* kImportDirectoryKey = "TarnellRegister/MainWindow/ImportDirectory";
constexpr const char* kWindowMaximizedKey = "TarnellRegister/MainWindow/WindowMaximized";

struct MainWindowSettings
{
    QStringList recentProjectFiles;
    QString importDirectory;
    bool windowMaximized = true;
};

// Absent keys give the defaults: no recent files, no import folder, maximized.
MainWindowSettings read_main_window_settings(const QSettings& settings);
void write_main_window_settings(QSettings& settings, const MainWindowSettings& values);

} // namespace Noxa
