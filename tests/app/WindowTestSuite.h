#pragma once
// The base of the test suites that build the main window: the settings store and the log folder
// live in a temporary home for the suite, with the application's names, resources and style set
// as start-up sets them.

#include "app/WindowTestHome.h"

#include <gtest/gtest.h>

namespace Noxa {
namespace Test {

class WindowTestSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_home = make_window_test_home().release(); }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }

    static inline QTemporaryDir* s_home = nullptr;
};

} // namespace Test
} // namespace Noxa
