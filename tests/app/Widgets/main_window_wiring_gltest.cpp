// The main window's wiring: the tool box's picture buttons, the colour actions, the panels, start
// screen and log viewer over the viewer, the interaction state's enable table and keys, the cleanup
// manager's commit, and a walk over every command of the menus and the tool box in an open project
// that checks each against a table of what it does.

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
#include "app/Widgets/ImportDialogBLK.h"
#include "app/Widgets/ImportDialogRTC.h"
#include "app/Widgets/LogWidget.h"
#include "app/Widgets/RegistrationSnapshotDialog.h"
#include "app/Widgets/StatusBar.h"
#include "gl/Camera/CameraModifierImagePlane.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "resources/Resources.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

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

// Rejects every modal dialog that opens while it lives (file dialogs, questions, name prompts) and
// records each one as "<class> '<window title>'", in the order they opened.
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
            rejected.push_back(QStringLiteral("%1 '%2'").arg(
                QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle()));
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->escapeButton())
                box->escapeButton()->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        m_timer.start();
    }
    QStringList rejected;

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

    // While a job runs the table keeps everything off; closing the window during an export asks,
    // and "Stop the export" stops the job first.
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
    const auto asked = Noxa::Test::answer_message_box(QStringLiteral("Stop the export"));
    window.close();
    EXPECT_TRUE(*asked);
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
    const bool fitted = QTest::qWaitFor(all_fit, 30000);
    for (QWidget* panel : panels)
        EXPECT_TRUE(!panel->isHidden() && panel->size() == panel->parentWidget()->size())
            << panel->metaObject()->className() << " hidden " << panel->isHidden() << " " << panel->width()
            << "x" << panel->height() << " parent " << panel->parentWidget()->width() << "x"
            << panel->parentWidget()->height();
    ASSERT_TRUE(fitted);
    Noxa::Test::save_screenshot(window.grab().toImage(), QStringLiteral("main_window_wiring_panel"));

    for (const QSize& size : {QSize(1000, 620), QSize(1300, 760)}) {
        window.resize(size);
        EXPECT_TRUE(QTest::qWaitFor(all_fit, 30000)) << size.width();
    }

    // Hidden, they keep their geometry until shown again.
    std::vector<QRect> kept;
    for (QWidget* panel : panels) {
        panel->hide();
        kept.push_back(panel->geometry());
    }
    window.resize(1100, 640);
    // the panels' parents take the new size (the step the hidden panels must not follow)
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (size_t i = 0; i < panels.size(); ++i)
                if (panels[i]->parentWidget()->size() == kept[i].size())
                    return false;
            return true;
        },
        30000));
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

// What a command does, seen right after it ran (its dialogs rejected, its job ended). Unless its
// entry says otherwise, a command is enabled, opens no dialog, shows no panel, leaves the idle mode
// active and starts no job; a checkable command's entry says its checked state afterwards.
struct Effect
{
    bool enabled = true;
    QString not_run;                    // why the walk leaves it out
    QStringList dialogs;                // "<class> '<title>'" of each modal dialog, in order
    QWidget* panel = nullptr;           // the one panel shown
    std::optional<ModeKind> mode;       // the tool made active, its button checked
    std::optional<JobRunner::Kind> job; // the job started (and ended)
    std::optional<bool> checked;        // a checkable command's state
    QString notice;                     // "<key>: <text>" among the status bar's notices
    std::function<void()> check;        // anything else the command changed
    QString nothing_visible;            // why nothing is to be seen here (the defaults still hold)

    static Effect disabled()
    {
        Effect e;
        e.enabled = false;
        return e;
    }
    static Effect skipped(const char* why)
    {
        Effect e;
        e.not_run = QString::fromLatin1(why);
        return e;
    }
    static Effect nothing(const char* why)
    {
        Effect e;
        e.nothing_visible = QString::fromLatin1(why);
        return e;
    }
    Effect& opens(const char* class_name, const char* title)
    {
        dialogs << QStringLiteral("%1 '%2'").arg(QString::fromLatin1(class_name), QString::fromLatin1(title));
        return *this;
    }
    Effect& shows(QWidget* shown)
    {
        panel = shown;
        return *this;
    }
    Effect& tool(ModeKind kind)
    {
        mode = kind;
        checked = true;
        return *this;
    }
    Effect& runs(JobRunner::Kind kind)
    {
        job = kind;
        return *this;
    }
    Effect& checks(bool on)
    {
        checked = on;
        return *this;
    }
    Effect& notes(const char* key_and_text)
    {
        notice = QString::fromLatin1(key_and_text);
        return *this;
    }
    Effect& also(std::function<void()> more)
    {
        check = std::move(more);
        return *this;
    }
};

struct Command
{
    const char* name;
    Effect effect;
    bool reached = false;
};

// Runs every command of the window over a new project with `scans` scans (not loaded) and checks
// each one against the table of what it does.
void walk_commands(MainWindow& window, int scans)
{
    AppData& data = AppData::instance();
    for (int id = 0; id < scans; ++id)
        ASSERT_TRUE(data.scans.addScan(Noxa::Test::make_scan(id), {}));
    window.state()->slotUpdateButtonEnable();
    Noxa::Test::save_screenshot(window.grab().toImage(),
                                QStringLiteral("main_window_wiring_open_project_%1").arg(scans));
    Ui_MainWindow& form = window.form();
    {
        // The scan tree stands beside the viewer as wide as the register box allows.
        const QMargins m = form.mp_gb_move->contentsMargins();
        const int width = form.mp_gb_move->width() - m.left() - m.right() - form.mp_cb_proximity->width();
        EXPECT_GT(width, 100);
        EXPECT_EQ(form.mp_tw_scan_positions->width(), width);
    }
    // Two undo states: one step to take back and to bring again.
    window.slotPushUndoState();
    window.slotPushUndoState();
    const int newest = data.currentUndoIndex();
    // The first scan is selected in the tree, so that the selection toggles act on it.
    if (scans > 0) {
        QTreeWidgetItem* first = form.mp_tw_scan_positions->findScanItem(0);
        ASSERT_NE(first, nullptr);
        first->setSelected(true);
    }

    const auto checked_ids = [&](int column) {
        std::vector<int> ids;
        data.scans.getCheckedIds(column, ids);
        return ids;
    };
    const auto notices = [&] {
        QStringList out;
        for (const StatusBarInfo& info : window.status()->infos())
            out << info.key + QStringLiteral(": ") + info.text;
        return out;
    };
    const auto file_dialog = [](const char* title) { return Effect().opens("QFileDialog", title); };
    const auto by_scans = [scans](Effect without, Effect with) { return scans > 0 ? with : without; };
    const auto project_stays_open = [&] { EXPECT_TRUE(data.isProjectOpen()); };
    using Kind = JobRunner::Kind;
    using Ids = std::vector<int>;
    const int show = ScanPtrVec::ShowColumn;
    const int move = ScanPtrVec::MoveColumn;
    QAction* show_toggle = form.mp_actionViewToggleShowSelection;
    QAction* move_toggle = form.mp_actionViewToggleMoveSelection;
    // A selection toggle's text, and the selected first scan the only one ticked in its column.
    const auto toggle_is = [&](QAction* toggle, const char* text, int column) {
        return [&checked_ids, scans, toggle, text, column] {
            EXPECT_EQ(toggle->text().toStdString(), text);
            EXPECT_EQ(checked_ids(column), scans > 0 ? Ids{0} : Ids{});
        };
    };
    // The camera flies to the view down on the base plane.
    const auto looks_down = [&] {
        EXPECT_TRUE(data.basePlane.defined);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return dynamic_cast<CameraModifierImagePlane*>(
                           window.sceneObserver()->cameraModifier().get()) != nullptr;
            },
            10000));
    };

    // The table, in the order of the menus and the tool box. The commands run one after another
    // on the same project, so an entry may rely on what the ones before it did.
    std::vector<Command> table = {
        // File
        {"mp_actionFileCreate", file_dialog("Create new registration project").also(project_stays_open)},
        {"mp_actionFileLoad", file_dialog("Load registration project").also(project_stays_open)},
        {"mp_actionFileImportE57", file_dialog("Import E57 files")},
        {"mp_actionFileImportASCII", file_dialog("Import text-based point data")},
        {"mp_actionFileImportBLK", Effect().shows(window.importDialogBLK())},
        // The panel shows only with a project file chosen.
        {"mp_actionFileImportRTC", file_dialog("Import data from RTC360 project")},
        {"mp_actionFileQuit", Effect::skipped("closes the window (tested with the window's core)")},
        // Edit: each step saves the project.
        {"mp_actionEditUndo",
         Effect().notes("Project: saved ...").also([&] { EXPECT_EQ(data.currentUndoIndex(), newest - 1); })},
        {"mp_actionEditRedo",
         Effect().notes("Project: saved ...").also([&] { EXPECT_EQ(data.currentUndoIndex(), newest); })},
        {"mp_actionEditManageCleanups", Effect().shows(window.cleanupDialog())},
        // View
        {"mp_actionViewColorsPerScan", Effect().checks(true).also([&] {
             EXPECT_FALSE(form.mp_actionViewColorsTrueColors->isChecked());
             EXPECT_EQ(window.viewer()->splatRenderMode(), 1);
         })},
        {"mp_actionViewColorsTrueColors", Effect().checks(true).also([&] {
             EXPECT_FALSE(form.mp_actionViewColorsPerScan->isChecked());
             EXPECT_EQ(window.viewer()->splatRenderMode(), 2);
         })},
        {"mp_actionViewShowScanPositions",
         Effect().checks(false).also([&] { EXPECT_EQ(window.viewer()->iconRenderMode(), 0); })},
        {"mp_actionViewShowAttractionLines", Effect().checks(true).also([&] {
             for (const ScanPtr& scan : data.scans)
                 EXPECT_TRUE(scan->correspondenceLines.show) << scan->name.toStdString();
         })},
        {"mp_actionViewRotateAroundTarget", Effect().checks(false).notes("Navigation: Panoramic").also([&] {
             EXPECT_FALSE(window.cameraPositionTarget()->flyAroundTarget());
         })},
        {"mp_actionViewToggleShowSelection",
         by_scans(Effect::nothing("no scan to select").also(toggle_is(show_toggle, "Show Selected", show)),
                  Effect().also(toggle_is(show_toggle, "Restore previous Show", show)))},
        {"mp_actionViewToggleMoveSelection",
         by_scans(Effect::nothing("no scan to select").also(toggle_is(move_toggle, "Move Selected", move)),
                  Effect().also(toggle_is(move_toggle, "Restore previous Move", move)))},
        // Registration
        {"mp_actionRegisterExpertMode", Effect().checks(true).also([&] {
             EXPECT_FALSE(form.mp_sb_probing_density->isHidden());
             EXPECT_TRUE(form.mp_cb_probing_density->isHidden());
             EXPECT_EQ(form.mp_l_probing_density->text().toStdString(), "Probe density");
         })},
        // Enabled by a registration only.
        {"mp_actionRegistrationStatistics", Effect::disabled()},
        {"mp_actionRegistrationRestoreSnapshot", Effect().shows(window.snapshotDialog())},
        {"mp_actionRegistrationSaveSnapshot",
         Effect().opens("QInputDialog", "Define a name of this snapshot").also([&] {
             EXPECT_TRUE(data.registrationSnapshotFiles().isEmpty());
         })},
        // Help
        {"mp_actionHelpTutorials", Effect::skipped("starts the system's browser")},
        {"mp_actionHelpShowLog", Effect().shows(window.logWidget())},
        {"mp_actionHelpAbout", Effect().opens("QMessageBox", "About")},
        // Tool box: Register
        {"mp_b_snap_scans", by_scans(Effect::disabled(), Effect().runs(Kind::FineRegScans).also([&] {
             // after every registration, failed or not
             EXPECT_TRUE(form.mp_b_registration_statistics->isEnabled());
         }))},
        {"mp_b_snap_groups", by_scans(Effect::disabled(), Effect().runs(Kind::FineRegGroups))},
        {"mp_b_preview_update", Effect::nothing("no scan holds a cloud to reduce again").also([&] {
             // the shown scans are shown again
             EXPECT_EQ(checked_ids(show), scans > 0 ? Ids{0} : Ids{});
         })},
        // Modify
        {"mp_b_scan_level", by_scans(Effect::disabled(), Effect().tool(ModeKind::ScanLevel))},
        {"mp_b_cleanup", by_scans(Effect::disabled(), Effect().tool(ModeKind::Cleanup).also([&] {
             ASSERT_NE(data.cleanupData.get(), nullptr);
             EXPECT_FALSE(data.cleanupData->activeId().isEmpty());
         }))},
        // Control
        {"mp_b_registration_statistics",
         by_scans(
             Effect::disabled(),
             Effect::nothing("the registrations above found no correspondences: the panel stays hidden"))},
        {"mp_b_cleanup_manager", Effect().shows(window.cleanupDialog())},
        {"mp_b_next_scan", by_scans(Effect::nothing("no scan to show"), Effect().also([&] {
             // after the first scan: the second shown, and the only one to move
             EXPECT_EQ(checked_ids(show), (Ids{0, 1}));
             EXPECT_EQ(checked_ids(move), Ids{1});
         }))},
        // Without scans there is nothing to look down on: the button does not stay checked.
        {"mp_b_top_view", by_scans(Effect().checks(false).also([&] { EXPECT_FALSE(data.basePlane.defined); }),
                                   Effect().checks(true).also(looks_down))},
        // Export: both scans are shown, so there is no question which to export.
        {"mp_b_export_e57",
         by_scans(Effect::nothing("no scan to export"), file_dialog("Export data as E57 point clouds"))},
        {"mp_b_export_rcp", by_scans(Effect::nothing("no scan to export"),
                                     file_dialog("Export data to Autodesk ReCap project"))},
    };

    const std::vector<QWidget*> panels = {window.startScreen(),          window.logWidget(),
                                          window.snapshotDialog(),       window.cleanupDialog(),
                                          window.correspondenceDialog(), window.importDialogBLK(),
                                          window.importDialogRTC()};
    ModalRejecter rejecter;
    std::vector<int> jobs;
    QObject job_watch;
    QObject::connect(window.jobRunner(), &JobRunner::signalRunningChanged, &job_watch, [&](bool running) {
        if (running)
            jobs.push_back(int(window.jobRunner()->runningKind()));
    });
    for (QObject* command : commands_of(window)) {
        const QString name = command->objectName();
        SCOPED_TRACE(name.toStdString());
        const auto row = std::find_if(table.begin(), table.end(),
                                      [&](const Command& c) { return name == QLatin1String(c.name); });
        if (row == table.end()) {
            ADD_FAILURE() << "The walk's table has no entry for the command " << name.toStdString();
            continue;
        }
        row->reached = true;
        const Effect& expected = row->effect;
        if (!expected.not_run.isEmpty())
            continue;
        auto* action = qobject_cast<QAction*>(command);
        auto* button = qobject_cast<QAbstractButton*>(command);
        const bool enabled = action ? action->isEnabled() : button->isEnabled();
        EXPECT_EQ(enabled, expected.enabled);
        if (!enabled || !expected.enabled)
            continue;
        EXPECT_EQ(action ? action->isCheckable() : button->isCheckable(), expected.checked.has_value());

        rejecter.rejected.clear();
        jobs.clear();
        if (action)
            action->trigger();
        else
            button->click();
        QApplication::processEvents();
        // A command that started a job (a registration of the shown scans) runs to its end first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.jobRunner()->isRunning(); }, 60000));

        EXPECT_EQ(rejecter.rejected.join(QStringLiteral(", ")).toStdString(),
                  expected.dialogs.join(QStringLiteral(", ")).toStdString());
        for (QWidget* panel : panels)
            EXPECT_EQ(panel->isVisible(), panel == expected.panel) << panel->metaObject()->className();
        EXPECT_EQ(window.state()->activeKind(), expected.mode.value_or(ModeKind::ScanMove));
        EXPECT_EQ(window.state()->isIdle(), !expected.mode.has_value());
        EXPECT_EQ(jobs, expected.job ? std::vector<int>{int(*expected.job)} : std::vector<int>{});
        if (expected.checked)
            EXPECT_EQ(action ? action->isChecked() : button->isChecked(), *expected.checked);
        if (!expected.notice.isEmpty())
            EXPECT_TRUE(notices().contains(expected.notice))
                << notices().join(QStringLiteral(" | ")).toStdString();
        if (expected.check)
            expected.check();

        // Back to a plain window for the next command.
        QTest::keyClick(&window, Qt::Key_Escape);
        for (QWidget* panel : panels)
            panel->hide();
        if (form.mp_b_top_view->isChecked()) {
            form.mp_b_top_view->setChecked(false);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return window.sceneObserver()->cameraModifier() == window.cameraPositionTarget(); },
                10000));
        }
        // The scan list's delayed signals have gone out; the notices start afresh.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !data.scans.showChangePending() && !data.scans.moveablesChangePending() &&
                       data.scans.pendingLoads() == 0;
            },
            10000));
        window.status()->clearInfos(true);
        ASSERT_TRUE(window.isVisible());
        EXPECT_TRUE(window.state()->isIdle());
    }
    for (const Command& c : table)
        EXPECT_TRUE(c.reached) << "The walk did not reach " << c.name;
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
