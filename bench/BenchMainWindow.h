#pragma once
// The program's main window for the benchmarks that drive it as a user does: made once per
// process in a temporary home (settings and log folder), shown at 1280 x 800 and exposed, with
// its viewer's first frame drawn. Null without a display with OpenGL 4.5 (run under xvfb-run -a).

#include "BenchGlApplication.h"
#include "app/Data/AppData.h"
#include "app/Widgets/MainWindow.h"
#include "app/WindowTestHome.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>

namespace Noxa {
namespace Bench {

// Runs the event loop until `done` holds or `limit_ms` has passed; whether it holds.
inline bool wait_until(const std::function<bool()>& done, int limit_ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct WindowHost
{
    WindowHost()
    {
        home = Test::make_window_test_home();
        window = std::make_unique<MainWindow>();
        window->setWindowState(Qt::WindowNoState);
        window->resize(1280, 800);
        window->show();
        window->slotApplicationReady();
        exposed = QTest::qWaitForWindowExposed(window.get());
        window->form().mp_gl_viewer_widget->grabFramebuffer();
    }
    ~WindowHost()
    {
        AppData::instance().clear();
        window.reset();
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainWindow> window;
    bool exposed = false;
};

// The process's window, made on first use; null without a display or when it was not exposed.
inline WindowHost* window_host()
{
    static std::unique_ptr<WindowHost> w;
    static bool tried = false;
    if (tried)
        return w && w->exposed ? w.get() : nullptr;
    tried = true;
    if (!start_gl_application<QApplication>())
        return nullptr;
    w = std::make_unique<WindowHost>();
    std::atexit([] { w.reset(); });
    return w->exposed ? w.get() : nullptr;
}

// The process's window for a benchmark; null, with the benchmark skipped, without one.
inline WindowHost* window_host(benchmark::State& state)
{
    WindowHost* host = window_host();
    if (!host)
        state.SkipWithError("needs a display with OpenGL 4.5: run under xvfb-run -a");
    return host;
}

} // namespace Bench
} // namespace Noxa
