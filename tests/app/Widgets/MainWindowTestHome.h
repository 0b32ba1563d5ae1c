#pragma once
// The temporary home of the main window tests: the settings store and the log folder live in it
// only, with the application's names, resources and style set as the program sets them.

#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Startup.h"
#include "resources/Resources.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace Noxa {
namespace Test {

inline std::unique_ptr<QTemporaryDir> make_main_window_home()
{
    auto home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", home->filePath("data").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->filePath("config"));
    setApplicationNames();
    init_resources();
    applyApplicationStyle();
    return home;
}

} // namespace Test
} // namespace Noxa
