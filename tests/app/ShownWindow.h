#pragma once
// A main window as the program shows it after start-up, for the window tests that draw.

#include "app/Widgets/MainWindow.h"
#include "app/Widgets/MainWindowForm.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QSettings>
#include <QTest>

#include <memory>

namespace Noxa {
namespace Test {

// A fresh window of 1000 x 640 with fresh settings, shown and started, whose viewer has drawn once.
// False when it did not come up.
inline bool open_shown_window(std::unique_ptr<MainWindow>& window)
{
    QSettings().clear();
    window = std::make_unique<MainWindow>();
    window->setWindowState(Qt::WindowNoState);
    window->resize(1000, 640);
    window->show();
    window->slotApplicationReady();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return false;
    window->form().mp_gl_viewer_widget->grabFramebuffer();
    return window->viewer()->isInitialized();
}

} // namespace Test
} // namespace Noxa
