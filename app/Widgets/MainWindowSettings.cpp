/*
 * Moves the window's settings between their struct and a QSettings store, with both directions
 * using the same three keys so that what one writes the other finds.
 */
#include "app/Widgets/MainWindowSettings.h"

#include <QSettings>

namespace Noxa {

MainWindowSettings read_main_window_settings(const QSettings& settings)
{
    MainWindowSettings values;
    values.recentProjectFiles = settings.value(QLatin1String(kRecentProjectFilesKey)).toStringList();
    values.importDirectory = settings.value(QLatin1String(kImportDirectoryKey)).toString();
    values.windowMaximized = settings.value(QLatin1String(kWindowMaximizedKey), true).toBool();
    return values;
}

void write_main_window_settings(QSettings& settings, const MainWindowSettings& values)
{
    settings.setValue(QLatin1String(kRecentProjectFilesKey), values.recentProjectFiles);
    settings.setValue(QLatin1String(kImportDirectoryKey), values.importDirectory);
    settings.setValue(QLatin1String(kWindowMaximizedKey), values.windowMaximized);
    // QSettings buffers changes; sync writes them out now instead of at some later moment.
    settings.sync();
}

} // namespace Noxa
