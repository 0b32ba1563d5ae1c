// The window's keys and its resize.

#include "app/Control/State.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/WindowEvents.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QResizeEvent>

namespace Noxa {

namespace {

// Runs a function after every resize of the watched widget.
class ResizeWatcher : public QObject
{
public:
    ResizeWatcher(QObject* parent, std::function<void()> resized)
        : QObject(parent), m_resized(std::move(resized))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_resized;
};

} // namespace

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

void MainWindow::followRegisterBoxResizes()
{
    // The tree's width derives from the register box, which gets its real width only when the tool
    // box first shows, after the window's own resizes.
    mp_gb_move->installEventFilter(new ResizeWatcher(this, [this] { apply_window_resize(form(), size()); }));
}

} // namespace Noxa
