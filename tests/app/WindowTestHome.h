#pragma once
// For tests that build the main window: a temporary home that holds the settings store and the log
// folder, and the application names, resources and style that start-up sets.

#include "app/Startup/AppIdentity.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Startup.h"
#include "resources/Resources.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace Noxa {
namespace Test {

// Call once per test suite; the home is removed with the returned folder.
inline std::unique_ptr<QTemporaryDir> make_window_test_home()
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
