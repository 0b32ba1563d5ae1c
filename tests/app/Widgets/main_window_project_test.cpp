// The window's project commands: the project dialogs and the ".tgx" rule, opening and the recent
// projects with their "Load Recent" submenu, saving and what the user sees when a save or an open
// fails, undo and redo, making the current poses the saved ones, and registration snapshots.

#include "app/Widgets/MainWindow.h"

#include "MainWindowTestHome.h"
#include "app/Data/AppData.h"
#include "app/Data/RegistrationSnapshot.h"
#include "app/ModalDriver.h"
#include "app/Startup/AppIdentity.h"
#include "app/Widgets/CleanupDialog.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/MainWindowSettings.h"
#include "app/Widgets/MainWindowStateHost.h"
#include "app/Widgets/StatusBar.h"
#include "app/WindowTestSuite.h"
#include "base/File/JsonStore.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "registration/PointCloudReg.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/ScanPoses.h"
#include "support/SelectionFixtures.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <memory>

using namespace Noxa;
using Noxa::Test::FileSizeLimit;
using Noxa::Test::LogCapture;
using Noxa::Test::pose_at;

namespace {

std::string contents(const QString& path)
{
    return Noxa::Test::read_file(path.toStdString());
}

// The "GUISettings" object of a project file.
QJsonObject gui_settings(const QString& project)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(contents(project)))
        .object()
        .value(QStringLiteral("GUISettings"))
        .toObject();
}

// What a project dialog showed before it was answered.
struct DialogSeen
{
    QString title, label, filter, directory;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    bool native = true;
    bool confirm_overwrite = false;
};

// Answers the next project dialog with `entry`, typed into its name field; `then` runs before
// the dialog is accepted (to answer a dialog that follows it).
std::shared_ptr<bool> answer_project_dialog(const QString& entry, DialogSeen* seen,
                                            std::function<void()> then = nullptr)
{
    return Noxa::Test::answer_modal_when([=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        if (seen) {
            seen->title = dialog->windowTitle();
            seen->label = dialog->labelText(QFileDialog::FileName);
            seen->filter = dialog->nameFilters().join(QLatin1Char(';'));
            seen->directory = dialog->directory().absolutePath();
            seen->mode = dialog->acceptMode();
            seen->native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            seen->confirm_overwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        }
        if (then)
            then();
        Noxa::Test::select_in_file_dialog(dialog, entry);
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
}

// When `w` is a message box: its text read, the box answered with its default button, true.
bool answer_message_box_now(QWidget* w, QString* text)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box)
        return false;
    *text = box->text();
    QAbstractButton* button = box->defaultButton();
    (button ? button : box->buttons().front())->click();
    return true;
}

// The text of the next message box, which is then answered with its default button.
std::shared_ptr<bool> answer_message_box_reading(QString* text)
{
    return Noxa::Test::answer_modal_when([text](QWidget* w) { return answer_message_box_now(w, text); });
}

class MainWindowProject : public Noxa::Test::WindowTestSuite
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        AppData::instance().clear();
        window = std::make_unique<MainWindow>();
        form = &window->form();
    }
    void TearDown() override
    {
        window.reset();
        // What the window bound points into it: it leaves the list with the window.
        EXPECT_TRUE(AppData::instance().guiParameters.empty());
        AppData::instance().clear();
        AppData::instance().scans.setTreeWidget(nullptr);
    }

    // A project at `name` in the temporary folder with a scan position per pose, saved, then
    // opened through the window (so that it is the first undo state).
    QString makeProject(const QString& name, const std::vector<Eigen::Matrix4d>& poses)
    {
        const QString path = dir.filePath(name);
        AppData& data = AppData::instance();
        EXPECT_TRUE(data.createProject(path));
        for (size_t i = 0; i < poses.size(); ++i) {
            const std::string scan_name = "Scan" + std::to_string(i + 1);
            auto pos = std::make_shared<ScanProjectData::ScanPos>();
            pos->header.setString("name", scan_name);
            pos->header.setMatrix("sop", poses[i]);
            data.projectData.scan_positions.push_back(pos);
            data.scans.addScan(std::make_shared<Scan>(int(i), QString::fromStdString(scan_name), poses[i]),
                               {});
        }
        EXPECT_TRUE(data.saveProject());
        data.clear();
        EXPECT_TRUE(window->slotLoadProject(path));
        return path;
    }

    Eigen::Matrix4d pose(int id) const { return AppData::instance().scans[id]->pose(); }
    Eigen::Matrix4d stored(int id) const { return AppData::instance().scans[id]->storedPoseMatrix(); }

    // The "Project" notice of the status bar; empty when none shows.
    QString projectNotice() const
    {
        for (const StatusBarInfo& info : window->status()->infos())
            if (info.key == QLatin1String("Project"))
                return info.text;
        return QString();
    }

    QAction* loadRecentEntry() const
    {
        for (QAction* action : form->mp_menuFile->actions())
            if (action->menu() && action->text() == QLatin1String("Load Recent"))
                return action;
        return nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    Ui_MainWindow* form = nullptr;
};

TEST_F(MainWindowProject, DialogsMakeEveryChosenNameATgxProject)
{
    // Creating: survey.e57 typed gives survey.tgx and its data folder.
    DialogSeen create;
    auto answered = answer_project_dialog(dir.filePath("survey.e57"), &create);
    window->slotFileCreateProject();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(create.title, QStringLiteral("Create new registration project"));
    EXPECT_EQ(create.mode, QFileDialog::AcceptSave);
    EXPECT_TRUE(create.confirm_overwrite);
    const QString survey = QDir(dir.path()).absoluteFilePath("survey.tgx");
    EXPECT_EQ(AppData::instance().projectPath(), survey);
    EXPECT_TRUE(QFileInfo(survey).isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("survey.e57")));
    EXPECT_TRUE(QFileInfo(AppData::instance().dataDirectory() + "/ScanProject.json").isFile());
    EXPECT_TRUE(AppData::instance().dataDirectory().startsWith(dir.path()));
    EXPECT_EQ(window->recentFiles().files(), QStringList{survey});
    EXPECT_EQ(QSettings().value(QLatin1String(kRecentProjectFilesKey)).toStringList(), QStringList{survey});

    // Opening takes only a ".tgx" project: site.json chosen is refused with a message that names
    // it, and the open project stays open (site.tgx beside it is not taken for it). The dialog
    // starts in the folder of the most recent project.
    const QString site = makeProject("site.tgx", {pose_at(1, 0)});
    const QString other = makeProject("other.tgx", {pose_at(1, 0), pose_at(2, 0)});
    for (const char* name : {"site.json", "site.TGX"}) {
        Noxa::Test::write_file(dir.filePath(name).toStdString(), "{}");
        QString refusal;
        auto refused = std::make_shared<std::shared_ptr<bool>>();
        answered = answer_project_dialog(dir.filePath(name), nullptr, [&refusal, refused] {
            *refused = answer_message_box_reading(&refusal);
        });
        window->slotLoadProject();
        ASSERT_TRUE(*answered);
        ASSERT_TRUE(*refused && **refused);
        EXPECT_TRUE(refusal.contains(QDir::toNativeSeparators(dir.filePath(name))) &&
                    refusal.contains(QStringLiteral("%1 is not a registration project").arg(name)) &&
                    !refusal.contains("site.tgx"))
            << refusal.toStdString();
        EXPECT_EQ(AppData::instance().projectPath(), other);
    }
    DialogSeen load;
    answered = answer_project_dialog(dir.filePath("site.tgx"), &load);
    window->slotLoadProject();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(load.title, QStringLiteral("Load registration project"));
    EXPECT_EQ(load.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(AppData::instance().projectPath(), site);
    EXPECT_EQ(AppData::instance().scans.size(), 1u);

    for (const DialogSeen* seen : {&create, &load}) {
        EXPECT_EQ(seen->label, QStringLiteral("Project name"));
        EXPECT_EQ(seen->filter, QStringLiteral("Holvane Registration (*.tgx)"));
        EXPECT_FALSE(seen->native);
    }
    EXPECT_EQ(load.directory, QFileInfo(dir.path()).absoluteFilePath());

    // A project under the rewritten name is replaced only when the user agrees: the one question
    // names that project file, also when a file of the typed name exists; "No" keeps it (and the
    // dialog open, here cancelled).
    const std::string site_file = contents(site);
    Noxa::Test::write_file(dir.filePath("site.e57").toStdString(), "a scan");
    auto question = std::make_shared<QString>();
    auto asked = std::make_shared<std::shared_ptr<bool>>();
    auto cancelled = std::make_shared<std::shared_ptr<bool>>();
    answered = answer_project_dialog(dir.filePath("site.e57"), nullptr, [question, asked, cancelled] {
        *asked = Noxa::Test::answer_modal_when([question, cancelled](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            *question = box->text();
            box->button(QMessageBox::No)->click();
            *cancelled = Noxa::Test::reject_next_modal();
            return true;
        });
    });
    window->slotFileCreateProject();
    ASSERT_TRUE(*answered);
    ASSERT_TRUE(*asked && **asked);
    ASSERT_TRUE(*cancelled && **cancelled);
    EXPECT_TRUE(question->startsWith("site.tgx already exists")) << question->toStdString();
    EXPECT_EQ(AppData::instance().projectPath(), site); // still open, nothing created
    EXPECT_EQ(contents(site), site_file);

    // A cancelled dialog does nothing.
    answered = Noxa::Test::reject_next_modal();
    window->slotFileCreateProject();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(AppData::instance().projectPath(), site);
}

TEST_F(MainWindowProject, RecentProjectsFillTheLoadRecentSubmenuUntilCleared)
{
    EXPECT_EQ(window->loadRecentMenu(), nullptr);
    EXPECT_EQ(loadRecentEntry(), nullptr);

    const QString first = makeProject("first.tgx", {});
    const QString second = makeProject("second.tgx", {});
    ASSERT_NE(loadRecentEntry(), nullptr);
    QMenu* menu = window->loadRecentMenu();
    ASSERT_EQ(loadRecentEntry()->menu(), menu);
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Load recent project"));
    // It stands before the File menu's first separator.
    const QList<QAction*> file_actions = form->mp_menuFile->actions();
    const int at = file_actions.indexOf(loadRecentEntry());
    ASSERT_LT(at + 1, file_actions.size());
    EXPECT_TRUE(file_actions[at + 1]->isSeparator());
    for (int i = 0; i < at; ++i)
        EXPECT_FALSE(file_actions[i]->isSeparator());

    const auto entry_texts = [&] {
        QStringList texts;
        for (QAction* action : window->loadRecentMenu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    };
    EXPECT_EQ(entry_texts(), (QStringList{second, first, "-", "Clear List"}));

    // Opening the older one from the submenu puts it first, without a second entry.
    window->loadRecentMenu()->actions().at(1)->trigger();
    EXPECT_EQ(AppData::instance().projectPath(), first);
    EXPECT_EQ(window->recentFiles().files(), (QStringList{first, second}));
    EXPECT_EQ(entry_texts(), (QStringList{first, second, "-", "Clear List"}));
    EXPECT_EQ(QSettings().value(QLatin1String(kRecentProjectFilesKey)).toStringList(),
              (QStringList{first, second}));

    // "Clear List" empties the list and removes the submenu; the settings keep the list until the
    // window closes.
    window->loadRecentMenu()->actions().last()->trigger();
    EXPECT_TRUE(window->recentFiles().files().isEmpty());
    EXPECT_EQ(window->loadRecentMenu(), nullptr);
    EXPECT_EQ(loadRecentEntry(), nullptr);
    EXPECT_EQ(QSettings().value(QLatin1String(kRecentProjectFilesKey)).toStringList(),
              (QStringList{first, second}));
    EXPECT_EQ(AppData::instance().projectPath(), first);

    // A window built with recent projects in the settings offers them at once.
    MainWindow next;
    ASSERT_NE(next.loadRecentMenu(), nullptr);
    EXPECT_EQ(next.loadRecentMenu()->actions().first()->text(), first);
}

// A project that cannot be opened: the user reads the first line of why, and the project that was
// open stays open as it was (its open panels too): it is closed only for a project that can be read.
TEST_F(MainWindowProject, FailedOpenNamesItsReasonAndKeepsTheOpenProject)
{
    const QString open = makeProject("open.tgx", {pose_at(1, 0)});
    const auto write = [](const QString& path, const std::string& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        Noxa::Test::write_file(path.toStdString(), bytes);
    };
    // A project file that opens, beside a record made by `record`.
    const auto project_with_record = [&](const QString& name, const std::string& record) {
        const QString path = dir.filePath(name);
        write(path, "{ \"Version\": 1 }");
        write(path + ".data/ScanProject.json", record);
        return path;
    };
    struct Case
    {
        QString path;
        QString reason; // the line the box ends with
    };
    write(dir.filePath("garbage.tgx"), "{ not json");
    const Case cases[] = {
        {dir.filePath("missing.tgx"), "missing.tgx: cannot open: No such file or directory"},
        {dir.filePath("garbage.tgx"), "garbage.tgx: JSON text: "},
        {project_with_record("binary.tgx", "\x01\x02 no record"),
         "ScanProject.json: neither JSON text nor a CBOR object (plain or compressed)"},
        {project_with_record("partial.tgx", R"({"ProjectHeader": {}, "Mountings": [], "Cameras": []})"),
         "ScanProject.json: \"ScanPositions\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_TRUE(window->slotLoadProject(open));
        window->slotManageCleanups();
        ASSERT_FALSE(window->cleanupDialog()->isHidden());
        ASSERT_TRUE(window->startScreen()->isHidden());
        LogCapture log;
        QString told;
        auto answered = answer_message_box_reading(&told);
        EXPECT_FALSE(window->slotLoadProject(c.path));
        ASSERT_TRUE(*answered);
        const QStringList lines = told.split('\n');
        ASSERT_EQ(lines.size(), 3) << told.toStdString();
        EXPECT_EQ(lines[0], "Could not open the project");
        EXPECT_EQ(lines[1], QDir::toNativeSeparators(c.path));
        EXPECT_TRUE(lines[2].startsWith(c.reason)) << lines[2].toStdString();
        EXPECT_NE(log.errors().find("Unable to load project: " + c.path.toStdString()), std::string::npos);
        EXPECT_EQ(AppData::instance().projectPath(), open);
        EXPECT_EQ(AppData::instance().scans.size(), 1u);
        EXPECT_EQ(window->recentFiles().files(), QStringList{open});
        EXPECT_TRUE(window->startScreen()->isHidden());
        EXPECT_FALSE(window->cleanupDialog()->isHidden()) << "the panel stays with its project";
    }
}

// A closed project's notices and its saved state leave the status bar with it, when another
// project opens and when the window returns to the start screen; a failed last save is still told.
TEST_F(MainWindowProject, AClosedProjectsNoticesLeaveTheStatusBar)
{
    const QString first = makeProject("first.tgx", {pose_at(1, 0)});
    const QString second = makeProject("second.tgx", {pose_at(2, 0)});
    // the notices of the project and its jobs (the view's own navigation notice is the window's)
    const auto notices = [&] {
        QStringList shown;
        for (const StatusBarInfo& info : window->status()->infos())
            if (info.timed && info.key != QLatin1String("Navigation"))
                shown << info.key + ": " + info.text;
        return shown;
    };
    const std::function<void()> closings[] = {
        [&] { ASSERT_TRUE(window->slotLoadProject(first)); },
        [&] { window->clear(); },
    };
    for (const auto& close : closings) {
        ASSERT_TRUE(window->slotLoadProject(second));
        window->slotFileSaveProject();
        window->status()->showNotice("Error", "import failed\nbinary.xyz: not a point file", 10000);
        ASSERT_TRUE(notices().contains("Project: saved ...") &&
                    notices().contains("Error: import failed\nbinary.xyz: not a point file"))
            << notices().join(" | ").toStdString();
        close();
        EXPECT_EQ(notices(), QStringList()) << notices().join(" | ").toStdString();
    }
}

// The Load dialog takes only a project that exists: a typed name that does not is refused in the
// dialog, and the open project stays open.
TEST_F(MainWindowProject, TheLoadDialogRefusesANameThatDoesNotExist)
{
    const QString open = makeProject("open.tgx", {pose_at(1, 0)});
    QString refusal;
    std::shared_ptr<bool> refused;
    auto cancelled = std::make_shared<std::shared_ptr<bool>>();
    auto answered = answer_project_dialog(dir.filePath("typo.tgx"), nullptr, [&] {
        refused = Noxa::Test::answer_modal_when([&](QWidget* w) {
            if (!answer_message_box_now(w, &refusal))
                return false;
            // the dialog stays open after its refusal: cancel it
            *cancelled = Noxa::Test::reject_next_modal();
            return true;
        });
    });
    form->mp_actionFileLoad->trigger();
    ASSERT_TRUE(*answered);
    ASSERT_TRUE(refused && *refused);
    EXPECT_TRUE(refusal.contains("typo.tgx") && !refusal.contains("Could not open")) << refusal.toStdString();
    ASSERT_TRUE(*cancelled && **cancelled);
    EXPECT_EQ(AppData::instance().projectPath(), open);
    EXPECT_TRUE(window->startScreen()->isHidden());
}

// An active cleanup file that cannot be read: the project opens without its edits, the user reads
// which cleanup and file it is and why, and neither the file nor its entry in the index changes, on
// the next saves too. New cleanup edits start a cleanup of their own.
TEST_F(MainWindowProject, UnreadableCleanupFileOpensTheProjectAndIsKeptAsItIs)
{
    struct Case
    {
        const char* name;
        const char* reason; // part of what the user reads
        std::function<void(const QString& file, const QByteArray& written)> damage;
    };
    const auto write = [](const QString& file, const QByteArray& bytes) {
        Noxa::Test::write_file(file.toStdString(), bytes.toStdString());
    };
    const Case cases[] = {
        {"empty", "the file is empty", [&](const QString& f, const QByteArray&) { write(f, ""); }},
        {"garbage", "damaged",
         [&](const QString& f, const QByteArray&) { write(f, "not a cleanup\x01\x02"); }},
        {"folder", "a folder",
         [](const QString& f, const QByteArray&) { ASSERT_TRUE(QFile::remove(f) && QDir().mkpath(f)); }},
        {"no selections", "\"selections\"",
         [](const QString& f, const QByteArray&) {
             QJsonObject root;
             root.insert("Version", 1);
             root.insert("steps", QJsonArray{1, 2});
             ASSERT_TRUE(saveJsonRoot(f, root, json_option::compressed_binary));
         }},
        {"truncated", "damaged",
         [&](const QString& f, const QByteArray& w) { write(f, w.left(w.size() / 2)); }},
    };
    // A folder reads as "<folder>", a file as its bytes.
    const auto state_of = [](const QString& path) {
        return QFileInfo(path).isDir() ? std::string("<folder>") : contents(path);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = makeProject(QString(c.name) + ".tgx", {pose_at(1, 0), pose_at(2, 0)});
        AppData& data = AppData::instance();
        CleanupData::Info info("Boden weg");
        data.cleanupData->addCleanupFile(info);
        ASSERT_TRUE(data.cleanupData->setActiveCleanupFile(info.hashId));
        data.scans[1]->userEdits = Noxa::Test::edits_removing_sphere(Vec3f(1, 0, 0), 0.5f);
        data.scans[1]->userEdits.set_changed(true);
        ASSERT_TRUE(data.saveProject());
        const QString file = data.cleanupData->activeCleanupFile();
        const QByteArray written = QByteArray::fromStdString(contents(file));
        ASSERT_FALSE(written.isEmpty());
        c.damage(file, written);
        const std::string damaged = state_of(file);

        LogCapture log;
        auto shown = std::make_shared<QString>();
        auto answered = Noxa::Test::answer_modal_when([shown](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            *shown = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        ASSERT_TRUE(window->slotLoadProject(project));
        ASSERT_TRUE(*answered) << "the user was told";
        EXPECT_TRUE(shown->contains("Boden weg")) << shown->toStdString();
        EXPECT_TRUE(shown->contains(c.reason)) << shown->toStdString();
        EXPECT_TRUE(shown->contains(QDir::toNativeSeparators(file))) << shown->toStdString();
        EXPECT_NE(log.errors().find("Unable to open existing cleanup file: " + file.toStdString()),
                  std::string::npos);
        EXPECT_NE(log.errors().find(c.reason), std::string::npos) << log.errors();
        EXPECT_TRUE(AppData::instance().isProjectOpen());
        ASSERT_EQ(data.scans.size(), 2u);
        EXPECT_TRUE(data.scans[1]->userEdits.empty());
        EXPECT_EQ(data.cleanupData->activeId(), info.hashId);

        // Saves, also with edits marked changed (as an undo step marks them), leave the file and
        // the index as they were.
        window->slotFileSaveProject();
        data.scans[0]->userEdits.set_changed(true);
        EXPECT_TRUE(data.saveProject());
        EXPECT_EQ(state_of(file), damaged);
        QJsonObject root;
        ASSERT_TRUE(loadJsonRoot(project, root));
        QJsonObject index = root.value("CleanupFiles").toObject();
        EXPECT_EQ(index.value("ActiveFile").toString(), info.hashId);
        ASSERT_EQ(index.value("InfoFiles").toArray().size(), 1);
        EXPECT_EQ(index.value("InfoFiles").toArray()[0].toObject().value("userTag").toString(), "Boden weg");

        // The cleanup tool gets a new cleanup; its edits go into their own file.
        MainWindowStateHost(*window).ensureActiveCleanupFile();
        const QString fresh = data.cleanupData->activeId();
        EXPECT_NE(fresh, info.hashId);
        data.scans[0]->userEdits = Noxa::Test::edits_removing_sphere(Vec3f(2, 0, 0), 0.5f);
        data.scans[0]->userEdits.set_changed(true);
        EXPECT_TRUE(data.saveProject());
        EXPECT_TRUE(QFileInfo(data.cleanupData->activeCleanupFile()).isFile());
        EXPECT_EQ(state_of(file), damaged);
        ASSERT_TRUE(loadJsonRoot(project, root));
        index = root.value("CleanupFiles").toObject();
        EXPECT_EQ(index.value("ActiveFile").toString(), fresh);
        EXPECT_EQ(index.value("InfoFiles").toArray().size(), 2);
    }
}

TEST_F(MainWindowProject, FailedCreateIsShownAndOpensNothing)
{
    // a file stands where the project's data folder would go
    Noxa::Test::write_file(dir.filePath("blocked.tgx.data").toStdString(), "not a folder");
    LogCapture log;
    auto told = std::make_shared<std::shared_ptr<bool>>();
    auto text = std::make_shared<QString>();
    auto answered = answer_project_dialog(dir.filePath("blocked.tgx"), nullptr,
                                          [told, text] { *told = answer_message_box_reading(text.get()); });
    window->slotFileCreateProject();
    ASSERT_TRUE(*answered);
    ASSERT_TRUE(*told && **told) << "the user was told";
    EXPECT_EQ(text->split('\n').value(0), "Could not create the project");
    EXPECT_EQ(text->split('\n').value(2), QDir::toNativeSeparators(dir.filePath("blocked.tgx.data")) +
                                              ": a file of that name stands where the folder goes")
        << text->toStdString();
    EXPECT_FALSE(window->startScreen()->isHidden());
    EXPECT_NE(log.errors().find("Unable to create project: " + dir.filePath("blocked.tgx").toStdString()),
              std::string::npos)
        << log.text();
    EXPECT_FALSE(AppData::instance().isProjectOpen());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("blocked.tgx")));
    EXPECT_TRUE(window->recentFiles().files().isEmpty());
}

TEST_F(MainWindowProject, AScanThatCannotBeLoadedIsReportedInTheStatusBar)
{
    makeProject("unloadable.tgx", {pose_at(1, 0)}); // a position without a point file
    LogCapture log;
    AppData::instance().scans.setShown(0, true);
    const auto reported = [&] {
        for (const StatusBarInfo& info : window->status()->infos())
            if (info.text.startsWith(QStringLiteral("Could not load scan Scan1")))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(reported, 30000));
    EXPECT_NE(log.errors().find("Could not load scan Scan1"), std::string::npos) << log.text();
}

TEST_F(MainWindowProject, SaveReportsSuccessAndFailureInTheStatusBar)
{
    window->slotFileSaveProject(); // no project: nothing to report
    EXPECT_TRUE(projectNotice().isEmpty());

    makeProject("site.tgx", {pose_at(1, 0)});
    window->slotFileSaveProject();
    EXPECT_EQ(projectNotice(), QStringLiteral("saved ..."));

    // The data folder replaced by a file: "ScanProject.json" cannot be written.
    const QString data_dir = AppData::instance().dataDirectory();
    ASSERT_TRUE(QDir(data_dir).removeRecursively());
    QFile blocker(data_dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString record = data_dir + QStringLiteral("/ScanProject.json");
    LogCapture log;
    window->slotFileSaveProject();
    EXPECT_EQ(projectNotice().toStdString(),
              ("not saved: " + record + ": cannot be written: Not a directory").toStdString());
    EXPECT_NE(log.errors().find("Project not saved: " + AppData::instance().projectPath().toStdString()),
              std::string::npos);

    // Once it can be written again, the next save says so.
    ASSERT_TRUE(QFile::remove(data_dir));
    ASSERT_TRUE(QDir().mkpath(data_dir));
    window->slotFileSaveProject();
    EXPECT_EQ(projectNotice(), QStringLiteral("saved ..."));

    // A full disk: the window's line and the log carry the system's reason.
    log.reset();
    {
        FileSizeLimit full(64);
        window->slotFileSaveProject();
    }
    EXPECT_EQ(projectNotice().toStdString(),
              ("not saved: " + record + ": cannot be written: File too large").toStdString());
    EXPECT_NE(log.errors().find("Couldn't save json file: " + record.toStdString() + ": cannot write "),
              std::string::npos)
        << log.errors();
    window->slotFileSaveProject();
    EXPECT_EQ(projectNotice(), QStringLiteral("saved ..."));
}

// Folders of scan positions that the project does not list (an import was interrupted before the
// project was saved) are named on opening, in the log and the status bar, and kept.
TEST_F(MainWindowProject, OpeningNamesFoldersThatBelongToNoScanPositionAndKeepsThem)
{
    const QString project = makeProject("site.tgx", {pose_at(1, 0), pose_at(2, 0)});
    AppData& data = AppData::instance();
    const QString input = data.dataDirectory() + "/PointClouds/Input/";
    const auto write = [](const QString& file) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        Noxa::Test::write_file(file.toStdString(), "points");
    };
    write(input + QString::fromStdString(data.projectData.scanpos_folder(0)) + "/Scan1.bin"); // listed
    ASSERT_TRUE(window->slotLoadProject(project));
    EXPECT_FALSE(projectNotice().contains("no scan position")) << projectNotice().toStdString();

    const struct
    {
        QString folder;
        bool empty;
        const char* notice;
    } cases[] = {
        {input + "a_mult (2)_Qq00Ww11", false,
         "1 folder belongs to no scan position: left by an interrupted import"},
        {input + "a_s0_Zz11Yy22", true,
         "2 folders belong to no scan position: left by an interrupted import"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        if (c.empty)
            ASSERT_TRUE(QDir().mkpath(c.folder));
        else
            write(c.folder + "/Scan0.bin");
        LogCapture log;
        ASSERT_TRUE(window->slotLoadProject(project));
        EXPECT_EQ(projectNotice(), c.notice);
        EXPECT_NE(log.text().find("Folder belongs to no scan position: " + c.folder.toStdString()),
                  std::string::npos)
            << log.text();
        EXPECT_NE(log.text().find(c.notice), std::string::npos);
        EXPECT_EQ(data.scans.size(), 2u);
    }
    for (const auto& c : cases)
        EXPECT_TRUE(QFileInfo(c.folder).isDir()) << "kept";
    EXPECT_EQ(contents(input + "a_mult (2)_Qq00Ww11/Scan0.bin"), "points");
}

// The navigation the user picks in the View menu stays through creating, closing and opening
// projects: the tick and the orbit's navigation agree, and none of these starts a flight.
TEST_F(MainWindowProject, TheNavigationChosenInTheViewMenuStaysAcrossProjects)
{
    QAction* around = form->mp_actionViewRotateAroundTarget;
    CameraModifierPositionTarget& orbit = *window->cameraPositionTarget();
    const QString open = makeProject("open.tgx", {pose_at(1, 0)});
    QSignalSpy flights(&orbit, &CameraModifierPositionTarget::signalFlyTo);
    const auto navigation = [&] {
        for (const StatusBarInfo& info : window->status()->infos())
            if (info.key == QLatin1String("Navigation"))
                return info.text;
        return QString();
    };
    int n = 0;
    for (const bool target : {false, true, false}) {
        SCOPED_TRACE(target ? "Target" : "Panoramic");
        around->trigger(); // as the user picks it in the View menu
        ASSERT_EQ(around->isChecked(), target);
        const int flown = flights.count();
        EXPECT_EQ(flown, target ? 1 : 0) << "only switching to Target flies";
        const auto kept = [&](const char* step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(around->isChecked(), target);
            EXPECT_EQ(orbit.flyAroundTarget(), target);
            EXPECT_EQ(navigation(), target ? "Target" : "Panoramic");
            EXPECT_EQ(flights.count(), flown);
        };
        const QString created = dir.filePath(QStringLiteral("created_%1.tgx").arg(++n));
        auto answered = answer_project_dialog(created, nullptr);
        form->mp_actionFileCreate->trigger();
        ASSERT_TRUE(*answered);
        ASSERT_EQ(AppData::instance().projectPath(), created);
        kept("created");
        window->clear();
        kept("closed");
        answered = answer_project_dialog(open, nullptr);
        form->mp_actionFileLoad->trigger();
        ASSERT_TRUE(*answered);
        ASSERT_EQ(AppData::instance().projectPath(), open);
        kept("opened");
        ASSERT_TRUE(window->slotLoadProject(created));
        kept("opened from the recent list");
        flights.clear();
    }
}

TEST_F(MainWindowProject, UndoRedoAndSavingTheRegistration)
{
    const QString project = makeProject("site.tgx", {pose_at(1, 0), pose_at(5, 0.5)});
    AppData& data = AppData::instance();
    ASSERT_EQ(data.undoStateCount(), 1u);

    // Undo at the oldest state changes nothing and saves nothing.
    const std::string scan_file = contents(data.scanProjectFile());
    data.scans[0]->setPose(pose_at(9, 1));
    window->slotEditUndo();
    window->slotEditRedo();
    EXPECT_TRUE(pose(0).isApprox(pose_at(9, 1)));
    EXPECT_EQ(contents(data.scanProjectFile()), scan_file);
    EXPECT_TRUE(projectNotice().isEmpty());

    // With no moveable scan, an undo state is stored and no saved pose changes.
    window->slotSaveRegistration();
    EXPECT_EQ(data.undoStateCount(), 2u);
    EXPECT_TRUE(stored(0).isApprox(pose_at(1, 0)));
    EXPECT_TRUE(stored(1).isApprox(pose_at(5, 0.5)));

    // Only moveable scans take their current pose as the saved one.
    data.scans.setMoveable(1, true);
    data.scans[1]->setPose(pose_at(6, 0.25));
    window->slotSaveRegistration();
    EXPECT_EQ(data.undoStateCount(), 3u);
    EXPECT_TRUE(stored(0).isApprox(pose_at(1, 0)));
    EXPECT_TRUE(stored(1).isApprox(pose_at(6, 0.25)));

    // Undo goes back one state and saves the project with it; redo returns.
    window->slotEditUndo();
    EXPECT_TRUE(pose(1).isApprox(pose_at(5, 0.5)));
    EXPECT_EQ(projectNotice(), QStringLiteral("saved ..."));
    EXPECT_NE(contents(data.scanProjectFile()), scan_file);
    window->slotEditRedo();
    EXPECT_TRUE(pose(1).isApprox(pose_at(6, 0.25)));
    window->clear();
    ASSERT_TRUE(window->slotLoadProject(project));
    EXPECT_TRUE(pose(1).isApprox(pose_at(6, 0.25), 1e-9));
}

TEST_F(MainWindowProject, SnapshotsAreKeptRestoredAndTheRestoreCanBeUndone)
{
    const std::vector<Eigen::Matrix4d> original = {pose_at(1, 0), pose_at(5, 0.5)};
    makeProject("site.tgx", original);
    AppData& data = AppData::instance();

    // Two snapshots of the same name, taken at once, are two files.
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        auto answered = Noxa::Test::answer_text_input(QStringLiteral("User Snapshot"));
        LogCapture log;
        window->slotRegistrationSaveSnapshot();
        ASSERT_TRUE(*answered);
        EXPECT_NE(log.infos().find("Wrote registration snapshot: "), std::string::npos);
    }
    files = data.registrationSnapshotFiles();
    ASSERT_EQ(files.size(), 2);
    std::shared_ptr<bool> answered;
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo(file).fileName().endsWith(QStringLiteral("_User Snapshot.json")))
            << file.toStdString();
    // A snapshot taken in a millisecond that already has one goes to the next free stamp: files
    // for the coming moments exist already and none of them is replaced.
    QStringList taken;
    // from the next millisecond on: the second snapshot above may have been taken in this one, and
    // its file is not one of these
    const qint64 now = QDateTime::currentMSecsSinceEpoch() + 1;
    for (qint64 stamp = now; stamp < now + 300; ++stamp) {
        RegistrationSnapshot named;
        named.header.setInt("timestamp", stamp);
        named.header.setString("name", "User Snapshot");
        taken << data.registrationSnapshotFileName(named);
        QFile file(taken.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    answered = Noxa::Test::answer_text_input(QStringLiteral("User Snapshot"));
    window->slotRegistrationSaveSnapshot();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(data.registrationSnapshotFiles().size(), taken.size() + 3);
    for (const QString& file : taken)
        ASSERT_EQ(QFileInfo(file).size(), 0) << file.toStdString();
    for (const QString& file : taken)
        QFile::remove(file);

    // A cancelled name dialog writes nothing.
    answered = Noxa::Test::reject_next_modal();
    window->slotRegistrationSaveSnapshot();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(data.registrationSnapshotFiles().size(), 3);

    // The scans move and the move is saved.
    data.scans.setMoveable(0, true);
    data.scans.setMoveable(1, true);
    data.scans[0]->setPose(pose_at(2, 0.1));
    data.scans[1]->setPose(pose_at(7, 0.9));
    window->slotSaveRegistration();
    const size_t states = data.undoStateCount();

    // Restoring gives every scan the snapshot's pose as current and saved pose.
    LogCapture log;
    window->slotRegistrationRestoreSnapshot(files.front());
    EXPECT_NE(log.infos().find("Restored snapshot: " + files.front().toStdString()), std::string::npos);
    for (int id = 0; id < 2; ++id) {
        EXPECT_TRUE(pose(id).isApprox(original[id], 1e-9)) << id;
        EXPECT_TRUE(stored(id).isApprox(original[id], 1e-9)) << id;
        EXPECT_TRUE(data.projectData.scanpos_sop(id).isApprox(original[id], 1e-9)) << id;
    }
    EXPECT_EQ(projectNotice(), QStringLiteral("saved ..."));

    // Undo returns to the poses before the restore, redo to the restored ones: one step.
    EXPECT_EQ(data.undoStateCount(), states + 1);
    window->slotEditUndo();
    EXPECT_TRUE(pose(0).isApprox(pose_at(2, 0.1)));
    EXPECT_TRUE(pose(1).isApprox(pose_at(7, 0.9)));
    window->slotEditRedo();
    EXPECT_TRUE(pose(1).isApprox(original[1], 1e-9));

    // An unreadable snapshot changes nothing and stores no state.
    QFile bad(data.registrationSnapshotFolder() + "/2021-03-17_16-26-57-123_bad.json");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[1, 2");
    bad.close();
    const size_t before = data.undoStateCount();
    data.scans[0]->setPose(pose_at(3, 0));
    LogCapture bad_log;
    window->slotRegistrationRestoreSnapshot(bad.fileName());
    EXPECT_NE(bad_log.errors().find("Unable to restore snapshot: " + bad.fileName().toStdString()),
              std::string::npos);
    EXPECT_TRUE(pose(0).isApprox(pose_at(3, 0)));
    EXPECT_EQ(data.undoStateCount(), before);
}

TEST_F(MainWindowProject, ExpertValuesSurviveReopening)
{
    const QString project = makeProject("site.tgx", {});
    // What the presets give for the chosen combo boxes.
    form->mp_cb_probing_density->setCurrentIndex(1);
    form->mp_cb_proximity->setCurrentIndex(1);
    form->mp_cb_registration_sampling->setCurrentIndex(2);
    window->slotRegistrationParameterChanged();
    const double preset_proximity = form->mp_sb_proximity->value();

    form->mp_actionRegisterExpertMode->setChecked(true);
    form->mp_sb_proximity->setValue(preset_proximity + 0.37);
    form->mp_sb_probing_density->setValue(0.44);
    form->mp_sb_registration_sampling->setValue(0.09);

    window->clear(); // saves the project, expert mode off
    ASSERT_FALSE(form->mp_actionRegisterExpertMode->isChecked());
    ASSERT_TRUE(window->slotLoadProject(project));
    EXPECT_DOUBLE_EQ(form->mp_sb_proximity->value(), preset_proximity + 0.37);
    EXPECT_DOUBLE_EQ(form->mp_sb_probing_density->value(), 0.44);
    EXPECT_DOUBLE_EQ(form->mp_sb_registration_sampling->value(), 0.09);
    EXPECT_EQ(form->mp_cb_probing_density->currentIndex(), 1);
    EXPECT_EQ(form->mp_cb_proximity->currentIndex(), 1);
    EXPECT_EQ(form->mp_cb_registration_sampling->currentIndex(), 2);
}

TEST_F(MainWindowProject, TheRegistrationSettingsAndTheSplatSizeAreSavedWithTheProjectAndRestored)
{
    const QString project = makeProject("site.tgx", {});
    form->mp_cb_probing_density->setCurrentIndex(2);
    form->mp_cb_proximity->setCurrentIndex(1);
    form->mp_cb_registration_sampling->setCurrentIndex(0);
    const double proximity = form->mp_sb_proximity->value();
    const double probing = form->mp_sb_probing_density->value();
    const double sampling = form->mp_sb_registration_sampling->value();
    // Control and the wheel over the viewer change the splat size.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    // (the viewer takes input again once the camera's flight to the opened project has ended)
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->mp_gl_viewer_widget->isEnabled(); }, 30000));
    QApplication::sendEvent(form->mp_gl_viewer_widget, &wheel);
    const float offset = window->viewer()->splatSizeOffset();
    ASSERT_NE(offset, 0.f);

    window->slotFileSaveProject();
    const QJsonObject saved = gui_settings(project);
    EXPECT_EQ(saved.keys(), (QStringList{"General", "ICP"}));
    const QJsonObject icp = saved.value("ICP").toObject();
    const QJsonObject general = saved.value("General").toObject();
    EXPECT_EQ(icp.value("mp_cb_probing_density").toInt(-1), 2);
    EXPECT_EQ(icp.value("mp_cb_proximity").toInt(-1), 1);
    EXPECT_DOUBLE_EQ(icp.value("mp_sb_probing_density").toDouble(), probing);
    EXPECT_DOUBLE_EQ(icp.value("mp_sb_proximity").toDouble(), proximity);
    EXPECT_EQ(general.value("mp_cb_registration_sampling").toInt(-1), 0);
    EXPECT_DOUBLE_EQ(general.value("mp_sb_registration_sampling").toDouble(), sampling);
    EXPECT_NEAR(general.value("m_splat_size_offset").toDouble(), offset, 1e-7);

    // Closing resets the form; opening brings back all seven.
    window->clear();
    ASSERT_EQ(form->mp_cb_probing_density->currentIndex(), 0);
    ASSERT_TRUE(window->slotLoadProject(project));
    EXPECT_EQ(form->mp_cb_probing_density->currentIndex(), 2);
    EXPECT_EQ(form->mp_cb_proximity->currentIndex(), 1);
    EXPECT_EQ(form->mp_cb_registration_sampling->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(form->mp_sb_proximity->value(), proximity);
    EXPECT_DOUBLE_EQ(form->mp_sb_probing_density->value(), probing);
    EXPECT_DOUBLE_EQ(form->mp_sb_registration_sampling->value(), sampling);
    EXPECT_FLOAT_EQ(window->viewer()->splatSizeOffset(), offset);
    EXPECT_FALSE(form->mp_actionRegisterExpertMode->isChecked()) << "the values follow their presets";
}

TEST_F(MainWindowProject, AnICPGroupWrittenIntoTheProjectFileOpensWithItsValuesAndIsKept)
{
    const QString project = makeProject("site.tgx", {pose_at(1, 0)});
    window->clear();
    // As another copy of the program or a hand edit leaves it: only "ICP", values of the expert form.
    QJsonDocument file = QJsonDocument::fromJson(QByteArray::fromStdString(contents(project)));
    QJsonObject root = file.object();
    QJsonObject icp;
    icp["mp_cb_probing_density"] = 1;
    icp["mp_cb_proximity"] = 1;
    icp["mp_sb_probing_density"] = 0.42;
    icp["mp_sb_proximity"] = 0.27;
    QJsonObject settings;
    settings["ICP"] = icp;
    root["GUISettings"] = settings;
    Noxa::Test::write_file(project.toStdString(), QJsonDocument(root).toJson().toStdString());

    ASSERT_TRUE(window->slotLoadProject(project));
    EXPECT_EQ(form->mp_cb_probing_density->currentIndex(), 1);
    EXPECT_EQ(form->mp_cb_proximity->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(form->mp_sb_probing_density->value(), 0.42);
    EXPECT_DOUBLE_EQ(form->mp_sb_proximity->value(), 0.27);
    EXPECT_TRUE(form->mp_actionRegisterExpertMode->isChecked()) << "values no preset gives were typed";
    RegistrationParameters in_use;
    AppData::instance().scans.getRegistrationParameters(in_use);
    EXPECT_NEAR(in_use.first_max_overlap_distance_proj, 0.27, 1e-6) << "the registration takes them";

    window->slotFileSaveProject();
    const QJsonObject kept = gui_settings(project).value("ICP").toObject();
    EXPECT_EQ(kept.value("mp_cb_probing_density").toInt(-1), 1);
    EXPECT_EQ(kept.value("mp_cb_proximity").toInt(-1), 1);
    EXPECT_DOUBLE_EQ(kept.value("mp_sb_probing_density").toDouble(), 0.42);
    EXPECT_DOUBLE_EQ(kept.value("mp_sb_proximity").toDouble(), 0.27);
}

} // namespace

// A project named on the command line that does not exist is named in the window, not passed
// over in silence; the start screen shows all the same.
TEST_F(MainWindowProject, AStartProjectThatDoesNotExistIsNamed)
{
    const QString missing = QFileInfo(dir.path()).canonicalFilePath() + "/gone.tgx";
    window->setStartFile("\"" + missing + "\"");
    LogCapture log;
    window->slotApplicationReady();
    EXPECT_FALSE(AppData::instance().isProjectOpen());
    EXPECT_EQ(projectNotice(), "not found: " + missing);
    EXPECT_NE(log.errors().find("not found: " + missing.toStdString()), std::string::npos) << log.text();
}
