// The main window's keys, its resize rule and the ready step, on a bare form.

#include "app/Data/RecentFiles.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/MainWindowForm.h"
#include "app/Widgets/WindowEvents.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::LogCapture;
using Noxa::Test::StreamCapture;

// Checks key handling, the resize rule and the ready step by calling WindowKeys,
// apply_window_resize and application_ready directly, without building a MainWindow. Lambdas stand
// in for the actions and the project loader and record what was called, while captured log and
// console text show the messages. Each test builds its own objects, so no order between tests is
// needed.
TEST(WindowKeys, EachKeyDoesItsOneThing)
{
    struct Case
    {
        Qt::Key key;
        bool job_running;
        // Separate from calls: F11 during a job counts as handled although no action runs.
        bool handled;
        std::string calls;
    };
    const Case cases[] = {
        {Qt::Key_Escape, false, true, "idle "}, {Qt::Key_Escape, true, true, "idle "},
        {Qt::Key_F11, false, true, "rcp "},     {Qt::Key_F11, true, true, ""}, // a job runs: no second job
        {Qt::Key_F12, false, true, "shaders "}, {Qt::Key_A, false, false, ""},
        {Qt::Key_F10, false, false, ""},
    };
    for (const Case& c : cases) {
        std::string calls;
        // A fresh object and string per case, so calls from one key can't leak into the next.
        WindowKeys keys({[&] { calls += "idle "; }, [&] { calls += "rcp "; }, [&] { calls += "shaders "; },
                         [&] { return c.job_running; }});
        LogCapture log;
        const QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        EXPECT_EQ(keys.handle(&press), c.handled) << c.key;
        EXPECT_EQ(calls, c.calls) << c.key;
        const bool reload_logged = log.infos().find("Reload Shader.") != std::string::npos;
        EXPECT_EQ(reload_logged, c.key == Qt::Key_F12) << c.key;
    }
}

TEST(WindowResize, TheTreeKeepsTheComputedWidthAtEverySize)
{
    StreamCapture out(std::cout);
    QMainWindow window;
    Ui_MainWindow form;
    form.setupUi(&window);
    window.show();
    // Growing, then shrinking: the width fixed at 2100 must be replaced at 1800, not kept as a
    // stale minimum.
    for (const QSize size : {QSize(1700, 900), QSize(2100, 1000), QSize(1800, 700)}) {
        window.resize(size);
        // Lets the layout settle first, because the rule works from the group box's current width;
        // the second pass below applies the new limits before width() is read.
        QCoreApplication::processEvents();
        apply_window_resize(form, window.size());
        QCoreApplication::processEvents();
        const QMargins m = form.mp_gb_move->contentsMargins();
        // For example, a 400 px box with margins of 9 and 9 and a 120 px combo box leaves 262 px.
        const int expected = form.mp_gb_move->width() - m.left() - m.right() - form.mp_cb_proximity->width();
        EXPECT_EQ(form.mp_tw_scan_positions->minimumWidth(), expected);
        EXPECT_EQ(form.mp_tw_scan_positions->maximumWidth(), expected);
        EXPECT_EQ(form.mp_tw_scan_positions->width(), expected);
        EXPECT_EQ(form.mp_statusBar->maximumWidth(), window.width());
    }
    const std::string line = "ResizeMainWindow: " + std::to_string(window.width()) + " x " +
                             std::to_string(window.height()) + "\n";
    EXPECT_NE(out.text().find(line), std::string::npos) << out.text();
}

TEST(WindowReady, ShowsTheStartScreenThenLoadsTheStartFile)
{
    for (const QString start_file : {QString(), QString("/data/hall.tgx")}) {
        QMainWindow window;
        Ui_MainWindow form;
        form.setupUi(&window);
        // Hidden beforehand, so that the checks below prove the ready step shows them.
        form.mp_menuBar->hide();
        form.mp_widget_toolbox->hide();
        RecentFiles recent;
        GetStartedWidget screen(&recent, form.centralwidget);
        QStringList loaded;
        bool screen_shown_before_load = false;
        application_ready(form, screen, start_file, [&](const QString& path) {
            // Must be recorded before slotHide() below, since afterwards the order of showing and
            // loading can't be seen.
            screen_shown_before_load = !screen.isHidden();
            loaded << path;
            screen.slotHide(); // loading a project hides the start screen
        });
        // The window itself is never shown, so isVisible() would be false here; isHidden() reads
        // the widget's own flag.
        EXPECT_FALSE(form.mp_menuBar->isHidden());
        EXPECT_FALSE(form.mp_widget_toolbox->isHidden());
        EXPECT_FALSE(form.mp_statusBar->isHidden());
        if (start_file.isEmpty()) {
            EXPECT_TRUE(loaded.isEmpty());
            EXPECT_FALSE(screen.isHidden());
        } else {
            // Equality of the whole list also proves that the loader ran exactly once.
            EXPECT_EQ(loaded, QStringList{start_file});
            EXPECT_TRUE(screen_shown_before_load);
            EXPECT_TRUE(screen.isHidden());
        }
    }
}
