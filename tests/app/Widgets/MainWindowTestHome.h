#pragma once
// A temporary home for tests that build the main window: the settings store and the log folder
// live in it only, and the application has its names and resources. Call once per test suite;
// the caller owns the folder.

#include "app/Startup/Startup.h"
#include "resources/Resources.h"

#include <QSettings>
#include <QTemporaryDir>

namespace Noxa {
namespace Test {

inline QTemporaryDir* make_main_window_home()
{
    auto* home = new QTemporaryDir();
    qputenv("XDG_DATA_HOME", home->filePath("data").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->filePath("config"));
    setApplicationNames();
    init_resources();
    return home;
}

} // namespace Test
} // namespace Noxa
