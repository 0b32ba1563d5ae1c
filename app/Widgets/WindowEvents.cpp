/*
 * Turns the main window's keys into calls of supplied callbacks, and carries out its resize and
 * ready steps directly on the form passed in, keeping no state between calls.
 */
#include "app/Widgets/WindowEvents.h"

#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/MainWindowForm.h"
#include "platform/log/Log.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStatusBar>

#include <iostream>

namespace Noxa {

bool WindowKeys::handle(const QKeyEvent* event) const
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // An unset callback is skipped, since calling an empty std::function throws; the key still
        // counts as handled.
        if (m_actions.set_idle)
            m_actions.set_idle();
        return true;
    case Qt::Key_F11:
        // Without this callback no job is assumed to run.
        if (m_actions.job_running && m_actions.job_running())
            return true;
        if (m_actions.export_rcp)
            m_actions.export_rcp();
        return true;
    case Qt::Key_F12:
        NOXA_LOG_F(INFO, "Reload Shader.");
        if (m_actions.reload_shaders)
            m_actions.reload_shaders();
        return true;
    default:
        return false;
    }
}

void apply_window_resize(Ui_MainWindow& form, const QSize& size)
{
    const QMargins margins = form.mp_gb_move->contentsMargins();
    // Measured from the box as it stands, not from size: a box 300 wide with side margins of 9 and
    // a combo box of 80 leaves 300 - 9 - 9 - 80 = 202.
    const int width =
        form.mp_gb_move->width() - margins.left() - margins.right() - form.mp_cb_proximity->width();
    form.mp_tw_scan_positions->setMinimumWidth(width);
    form.mp_tw_scan_positions->setMaximumWidth(width);
    form.mp_statusBar->setMaximumWidth(size.width());
    std::cout << "ResizeMainWindow: " << size.width() << " x " << size.height() << std::endl;
}

void application_ready(Ui_MainWindow& form, GetStartedWidget& start_screen, const QString& start_file,
                       const std::function<void(const QString&)>& load_project)
{
    form.mp_widget_toolbox->show();
    form.mp_statusBar->show();
    form.mp_menuBar->show();
    // Must come before the load, which hides the start screen again.
    start_screen.slotShow();
    if (!start_file.isEmpty() && load_project)
        load_project(start_file);
}

} // namespace Noxa
