// The window's keys and its resize.

#include "app/Control/State.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/WindowEvents.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QKeyEvent>
#include <QResizeEvent>

namespace Noxa {

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    WindowKeys::Actions actions;
    actions.set_idle = [this] {
        if (mp_state)
            mp_state->setIdle(false);
    };
    actions.export_rcp = [this] { slotExportRCPClicked(); };
    actions.reload_shaders = [this] {
        mp_viewer->reloadShaders();
        mp_gl_viewer_widget->update();
    };
    actions.job_running = [this] { return mp_jobs && mp_jobs->isRunning(); };
    // Keys that are not the window's go nowhere else either.
    WindowKeys(std::move(actions)).handle(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    apply_window_resize(form(), event->size());
}

} // namespace Noxa
