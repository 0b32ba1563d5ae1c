#pragma once
// The base of the test suites that build the main window: the settings store and the log folder
// live in a temporary home for the suite, with the application's names, resources and style set
// as start-up sets them.

#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Startup.h"
#include "resources/Resources.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Noxa {
namespace Test {

class MainWindowTestHome : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_home = new QTemporaryDir();
        qputenv("XDG_DATA_HOME", s_home->filePath("data").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_home->filePath("config"));
        setApplicationNames();
        init_resources();
        applyApplicationStyle();
    }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }

    static inline QTemporaryDir* s_home = nullptr;
};

} // namespace Test
} // namespace Noxa
