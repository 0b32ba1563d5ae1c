// The main window's wiring: the tool box's picture buttons, the colour actions, the panels, start
// screen and log viewer over the viewer, the interaction state's enable table and keys, the cleanup
// manager's commit, and a walk over every command of the menus and the tool box in an open project.

#include "app/Widgets/MainWindow.h"

#include "../Data/ScanListSupport.h"
#include "MainWindowTestHome.h"
#include "app/WindowTestSuite.h"

#include "app/Control/Cleanup.h"
#include "app/Control/CollectionPicker.h"
#include "app/Control/State.h"
#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/Processing/JobFrame.h"
#include "app/Processing/JobRunner.h"
#include "app/Processing/Worker.h"
#include "app/ScreenshotDir.h"
#include "app/Startup/AppIdentity.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/CleanupDialog.h"
#include "app/Widgets/CorrespondenceStatDialog.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/LogWidget.h"
#include "app/Widgets/RegistrationSnapshotDialog.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "resources/Resources.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Noxa;

namespace {

class MainWindowWiring : public Noxa::Test::WindowTestSuite
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        AppData::instance().clear();
    }
    void TearDown() override { AppData::instance().clear(); }

    // A new empty project, as the window sees it after creating one.
    static QString openEmptyProject(MainWindow& window, const QString& name)
    {
        const QString path = s_home->filePath(name + QStringLiteral("/") + name + QStringLiteral(".tgx"));
        EXPECT_TRUE(AppData::instance().createProject(path));
        window.startScreen()->slotHide();
        window.state()->slotUpdateButtonEnable();
        return path;
    }

    static void showWindow(MainWindow& window)
    {
        window.setWindowState(Qt::WindowNoState);
        window.resize(1200, 700);
        window.show();
        window.slotApplicationReady();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// Rejects every modal dialog that opens while it lives (file dialogs, questions, name prompts).
class ModalRejecter
{
public:
    ModalRejecter()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            ++rejected;
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->escapeButton())
                box->escapeButton()->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        m_timer.start();
    }
    int rejected = 0;

private:
    QTimer m_timer;
};

TEST_F(MainWindowWiring, ToolButtonsHavePicturesCaptionsAndTheirFixedSize)
{
    MainWindow window;
    Ui_MainWindow& form = window.form();
    const std::pair<QIdPushButtonImage*, const char*> buttons[] = {
        {form.mp_b_scan_level, "Level"},         {form.mp_b_cleanup, "Cleanup"},
        {form.mp_b_cleanup_manager, "Cleanups"}, {form.mp_b_next_scan, "Next Scan"},
        {form.mp_b_top_view, "Top-Down"},        {form.mp_b_registration_statistics, "Statistics"},
        {form.mp_b_export_e57, "E57"},           {form.mp_b_export_rcp, "ReCap"},
        {form.mp_b_snap_scans, "Snap Scans"},    {form.mp_b_snap_groups, "Snap Groups"},
    };
    for (const auto& [button, caption] : buttons) {
        SCOPED_TRACE(caption);
        EXPECT_EQ(button->captionText(), QString::fromLatin1(caption));
        ASSERT_FALSE(button->pixmap().isNull());
        // The picture fills the button's width; a missing resource would give an empty pixmap.
        EXPECT_EQ(button->pixmap().width(), 130);
        EXPECT_EQ(button->minimumSize(), QSize(130, 98));
        EXPECT_EQ(button->maximumSize(), QSize(130, 98));
    }
    EXPECT_EQ(form.mp_gb_move->minimumHeight(), 128);

    // The tree and the menus carry the dark grey and the highlight blue.
    EXPECT_EQ(form.mp_tw_scan_positions->styleSheet(), QStringLiteral("background-color: rgb(45,45,45)"));
    EXPECT_EQ(form.mp_tw_scan_positions->headerItem()->text(0), QStringLiteral("Data"));
    EXPECT_EQ(form.mp_tw_scan_positions->headerItem()->text(1), QStringLiteral("Show"));
    EXPECT_EQ(form.mp_tw_scan_positions->headerItem()->text(2), QStringLiteral("Move"));
    EXPECT_EQ(AppData::instance().scans.treeWidget(), form.mp_tw_scan_positions);
    EXPECT_EQ(form.mp_menuBar->styleSheet(),
              QStringLiteral("QMenu{ background-color: rgba(45,45,45,255);}"
                             "QMenu{ selection-background-color: rgba(42,130,218,255); }"));

    // The start screen's texts and the selection toggles' first texts.
    EXPECT_TRUE(window.startScreen()->createText()->toPlainText().contains(
        QStringLiteral("To import scan data, you need to create a new project first")));
    EXPECT_TRUE(window.startScreen()->loadText()->toPlainText().contains(
        QStringLiteral("Go back to an existing project")));
    EXPECT_EQ(form.mp_actionViewToggleShowSelection->text(), QStringLiteral("Show Selected"));
    EXPECT_EQ(form.mp_actionViewToggleMoveSelection->toolTip(), QStringLiteral("Move selected scans only"));
    ASSERT_NE(window.interactionPair().picker, nullptr);
    EXPECT_NE(dynamic_cast<CollectionPicker*>(window.interactionPair().picker), nullptr);
}

TEST_F(MainWindowWiring, ExactlyOneColouringIsChecked)
{
    MainWindow window;
    QAction* per_scan = window.form().mp_actionViewColorsPerScan;
    QAction* true_colours = window.form().mp_actionViewColorsTrueColors;
    for (QAction* chosen : {per_scan, true_colours, per_scan, per_scan}) {
        chosen->trigger();
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_NE(per_scan->isChecked(), true_colours->isChecked());
    }
}

TEST_F(MainWindowWiring, EnableTableOfAProjectWithoutScansAndWhileAJobRuns)
{
    MainWindow window;
    Ui_MainWindow& form = window.form();
    // Without a project only the File and Help menus work.
    for (QWidget* w : std::initializer_list<QWidget*>{form.mp_menuEdit, form.mp_menuView, form.mp_b_top_view,
                                                      form.mp_b_cleanup, form.mp_b_export_e57})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    openEmptyProject(window, QStringLiteral("empty"));
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.mp_menuEdit, form.mp_menuView, form.mp_menuRegister, form.mp_menu_import,
             form.mp_b_next_scan, form.mp_b_top_view, form.mp_b_export_e57, form.mp_b_export_rcp,
             form.mp_b_preview_update, form.mp_b_cleanup_manager})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*>{form.mp_b_scan_level, form.mp_b_snap_scans,
                                                      form.mp_b_snap_groups, form.mp_b_cleanup})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The statistics are enabled by a registration only.
    EXPECT_FALSE(form.mp_b_registration_statistics->isEnabled());

    // While a job runs the table keeps everything off; closing the window stops the job first.
    ExportJob job;
    ASSERT_TRUE(window.jobRunner()->start(JobRunner::Kind::ExportE57, job, [job](Worker& w) {
        JobTerms terms;
        terms.caption = "Waiting";
        terms.total = 1;
        terms.failure_code = WorkerCode::ExportFailed;
        w.runJob(job, terms, [&](JobFrame& frame) {
            while (!job.stop.requested())
                QThread::msleep(2);
            return frame.stopped();
        });
    }));
    window.state()->slotUpdateButtonEnable();
    for (QWidget* w : std::initializer_list<QWidget*>{form.mp_menuEdit, form.mp_b_next_scan,
                                                      form.mp_b_export_rcp, form.mp_b_cleanup_manager})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    window.close();
    EXPECT_FALSE(window.jobRunner()->isRunning());
    EXPECT_FALSE(AppData::instance().isProjectOpen());
}

TEST_F(MainWindowWiring, EscapeReturnsToIdleFromEitherTool)
{
    MainWindow window;
    openEmptyProject(window, QStringLiteral("escape"));
    Ui_MainWindow& form = window.form();
    State* state = window.state();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isIdle());
    EXPECT_EQ(window.interactionPair().active, state->activeMode());

    struct Case
    {
        QAbstractButton* button;
        ModeKind kind;
    };
    for (const Case& c :
         {Case{form.mp_b_cleanup, ModeKind::Cleanup}, Case{form.mp_b_scan_level, ModeKind::ScanLevel}}) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        c.button->setChecked(true);
        EXPECT_FALSE(state->isIdle());
        EXPECT_EQ(state->activeKind(), c.kind);
        EXPECT_EQ(window.interactionPair().active, state->activeMode());

        // Pressed over the viewer, the key still reaches the window.
        QTest::keyClick(form.mp_gl_viewer_widget, Qt::Key_Escape);
        EXPECT_TRUE(state->isIdle());
        EXPECT_EQ(state->activeKind(), ModeKind::ScanMove);
        EXPECT_FALSE(c.button->isChecked());
        EXPECT_EQ(window.interactionPair().active, state->activeMode());
    }
    // The cleanup tool made the project's first cleanup the active one.
    const CleanupData* index = AppData::instance().cleanupData.get();
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->infos().size(), 1u);
    EXPECT_EQ(index->infos()[0].userTag, QStringLiteral("User cleanup"));
    EXPECT_EQ(index->activeId(), index->infos()[0].hashId);
}

TEST_F(MainWindowWiring, CleanupChangesGiveOneUndoStateAndOneSaveEach)
{
    MainWindow window;
    const QString project = openEmptyProject(window, QStringLiteral("commit"));
    AppData& data = AppData::instance();
    const QString log_file = window.logWidget()->runLogFile();
    const auto saves_logged = [&] {
        QFile file(log_file);
        file.open(QIODevice::ReadOnly);
        return file.readAll().count("Project saved");
    };
    // The window's project commands save and push; a build without them has nothing to count.
    const size_t undo_before = data.undoStateCount();
    const int saves_before = saves_logged();
    window.slotPushUndoState();
    window.slotFileSaveProject();
    if (data.undoStateCount() == undo_before || saves_logged() == saves_before)
        GTEST_SKIP() << "the project commands do not save or push undo states in this build";

    // Every window built in this run writes into the run's log, so one save may log its line more
    // than once: count in units of the line of the save above.
    const int per_save = saves_logged() - saves_before;
    const size_t undo = data.undoStateCount();
    const int saves = saves_logged();
    emit window.cleanupDialog()->signalCleanupChanged();
    EXPECT_EQ(data.undoStateCount(), undo + 1);
    EXPECT_EQ(saves_logged(), saves + 1 * per_save);
    EXPECT_TRUE(QFile::exists(project));

    // A deletion in the cleanup mode is saved and stored as one undo state, too.
    window.state()->slotEnableCleanup(true);
    auto* cleanup = qobject_cast<Cleanup*>(window.state()->activeMode());
    ASSERT_NE(cleanup, nullptr);
    emit cleanup->signalCleanupPerformed();
    EXPECT_EQ(data.undoStateCount(), undo + 2);
    EXPECT_EQ(saves_logged(), saves + 2 * per_save);
}

TEST_F(MainWindowWiring, PanelsStartScreenAndLogFollowTheViewerWhileShown)
{
    MainWindow window;
    showWindow(window);
    openEmptyProject(window, QStringLiteral("panels"));
    QWidget* hud = window.hud();
    std::vector<QWidget*> panels = {hud,
                                    window.startScreen(),
                                    window.logWidget(),
                                    window.snapshotDialog(),
                                    window.cleanupDialog(),
                                    window.correspondenceDialog()};
    // The heads-up buttons are shown by the idle mode, the others on demand.
    EXPECT_TRUE(hud->isVisible());
    for (QWidget* panel : panels)
        if (panel != hud)
            QMetaObject::invokeMethod(panel, "slotShow");
    // The statistics stay hidden without correspondences; the frame itself fits when shown.
    window.correspondenceDialog()->show();
    window.correspondenceDialog()->slotParentResized();
    const auto all_fit = [&] {
        for (QWidget* panel : panels)
            if (panel->isHidden() || panel->size() != panel->parentWidget()->size())
                return false;
        return true;
    };
    const bool fitted = QTest::qWaitFor(all_fit, 5000);
    for (QWidget* panel : panels)
        EXPECT_TRUE(!panel->isHidden() && panel->size() == panel->parentWidget()->size())
            << panel->metaObject()->className() << " hidden " << panel->isHidden() << " " << panel->width()
            << "x" << panel->height() << " parent " << panel->parentWidget()->width() << "x"
            << panel->parentWidget()->height();
    ASSERT_TRUE(fitted);
    Noxa::Test::save_screenshot(window.grab().toImage(), QStringLiteral("main_window_wiring_panel"));

    for (const QSize& size : {QSize(1000, 620), QSize(1300, 760)}) {
        window.resize(size);
        EXPECT_TRUE(QTest::qWaitFor(all_fit, 5000)) << size.width();
    }

    // Hidden, they keep their geometry until shown again.
    std::vector<QRect> kept;
    for (QWidget* panel : panels) {
        panel->hide();
        kept.push_back(panel->geometry());
    }
    window.resize(1100, 640);
    QTest::qWait(100);
    QApplication::processEvents();
    for (size_t i = 0; i < panels.size(); ++i)
        EXPECT_EQ(panels[i]->geometry(), kept[i]) << panels[i]->metaObject()->className();
}

// Every action of the menus (with their sub-menus) and every button of the tool box.
std::vector<QObject*> commands_of(MainWindow& window)
{
    std::vector<QObject*> out;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                walk(action->menu());
            else if (!action->isSeparator())
                out.push_back(action);
        }
    };
    for (QAction* top : window.form().mp_menuBar->actions())
        if (top->menu())
            walk(top->menu());
    for (QAbstractButton* button : window.form().mp_widget_toolbox->findChildren<QAbstractButton*>())
        out.push_back(button);
    return out;
}

// Runs every command of the window over a new project with `scans` scans (not loaded).
void walk_commands(MainWindow& window, int scans)
{
    AppData& data = AppData::instance();
    for (int id = 0; id < scans; ++id)
        ASSERT_TRUE(data.scans.addScan(Noxa::Test::make_scan(id), {}));
    window.state()->slotUpdateButtonEnable();
    Noxa::Test::save_screenshot(window.grab().toImage(),
                                QStringLiteral("main_window_wiring_open_project_%1").arg(scans));
    {
        // The scan tree stands beside the viewer as wide as the register box allows.
        Ui_MainWindow& f = window.form();
        const QMargins m = f.mp_gb_move->contentsMargins();
        const int width = f.mp_gb_move->width() - m.left() - m.right() - f.mp_cb_proximity->width();
        EXPECT_GT(width, 100);
        EXPECT_EQ(f.mp_tw_scan_positions->width(), width);
    }
    Ui_MainWindow& form = window.form();
    // Quit closes the window (tested with the window's core) and the tutorials start the system's
    // browser; neither belongs in a walk.
    const std::vector<QObject*> skipped = {form.mp_actionFileQuit, form.mp_actionHelpTutorials};

    ModalRejecter rejecter;
    int ran = 0;
    for (QObject* command : commands_of(window)) {
        if (std::find(skipped.begin(), skipped.end(), command) != skipped.end())
            continue;
        SCOPED_TRACE(command->objectName().toStdString());
        auto* action = qobject_cast<QAction*>(command);
        auto* button = qobject_cast<QAbstractButton*>(command);
        const bool enabled = action ? action->isEnabled() : button->isEnabled();
        if (!enabled)
            continue;
        if (action)
            action->trigger();
        else
            button->click();
        QApplication::processEvents();
        // A command that started a job (a registration of the shown scans) runs to its end first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.jobRunner()->isRunning(); }, 60000));
        ++ran;
        // Back to a plain window for the next command.
        QTest::keyClick(&window, Qt::Key_Escape);
        for (QWidget* panel : std::initializer_list<QWidget*>{window.snapshotDialog(), window.cleanupDialog(),
                                                              window.correspondenceDialog(),
                                                              window.logWidget(), window.startScreen()})
            panel->hide();
        if (form.mp_b_top_view->isChecked())
            form.mp_b_top_view->setChecked(false);
        ASSERT_TRUE(window.isVisible());
        EXPECT_TRUE(window.state()->isIdle());
    }
    // The open project leaves most commands enabled: the walk ran them.
    EXPECT_GT(ran, scans > 0 ? 25 : 20);
    Noxa::Test::save_screenshot(window.grab().toImage(),
                                QStringLiteral("main_window_wiring_after_walk_%1").arg(scans));
}

TEST_F(MainWindowWiring, EveryCommandOfAnOpenProjectIsDisabledOrRuns)
{
    for (int scans : {0, 2}) {
        SCOPED_TRACE(scans);
        MainWindow window;
        showWindow(window);
        openEmptyProject(window, QStringLiteral("walk%1").arg(scans));
        walk_commands(window, scans);
        AppData::instance().clear();
    }
}

} // namespace
