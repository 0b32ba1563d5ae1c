// The window's background jobs end to end: the imports with their file dialog, the exports with
// the scan question and their target dialog, the registrations built from the scan list and
// applied on the GUI thread, the error notices, and the safety rules around a running job (its
// commands and shortcuts do nothing, closing ends it cleanly, no widget is read off the GUI
// thread).

#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/PendingEvents.h"
#include "app/Processing/GuiThreadCheck.h"
#include "app/Processing/JobRunner.h"
#include "app/Processing/Worker.h"
#include "app/ScreenshotDir.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/ImportDialogBLK.h"
#include "app/Widgets/ImportDialogRTC.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/ProgressBar.h"
#include "app/Widgets/ProgressBarOverlayWidget.h"
#include "app/Widgets/StatusBar.h"
#include "app/WindowTestSuite.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/recap/RecapProjectFiles.h"
#include "registration/PointCloudReg.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/SyntheticClouds.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QSemaphore>
#include <QSettings>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// Each test gets its own window on a new project in a temporary directory, while the application
// data behind `app()` is a single instance shared by the tests, so set-up and tear-down have to
// leave it empty. A test installs the answer to a dialog first, then calls the window's slot, lets
// the job finish with `waitUntilIdle` and looks at the scan list, the tree, the status bar or the
// files on disk. The helpers that use ASSERT return from themselves alone when they fail; the
// calling test goes on.
class WindowJobs : public WindowTestSuite
{
protected:
    // The settings go before the window is built, because the window reads them in its
    // constructor; values left by an earlier test would otherwise shape this one.
    void SetUp() override
    {
        QSettings().clear();
        window = std::make_unique<MainWindow>();
        window->setWindowState(Qt::WindowNoState);
        window->resize(900, 600);
        ASSERT_TRUE(app().createProject(tmp.filePath("site.tgx")));
        ASSERT_TRUE(QDir().mkpath(in()));
        // The counter of reads off the GUI thread is shared by the tests too. Reset last, it lets
        // a later check for 0 speak for the test's own jobs.
        reset_off_gui_thread_reads();
    }
    void TearDown() override
    {
        // The window is null when a test has already destroyed it. Otherwise its job must end
        // first: the runner belongs to the window, and the job works on data that is cleared
        // below.
        if (window)
            runner()->stopAndWait();
        // The window goes before the application data it shows, so that it never stands on a
        // cleared project during its own destruction.
        window.reset();
        app().clear();
    }

    static AppData& app() { return AppData::instance(); }
    JobRunner* runner() { return window->jobRunner(); }
    Ui_MainWindow& form() { return window->form(); }
    QString in() const { return tmp.filePath("in"); }

    // Returns once the job has ended and its effects on the window can be checked. The wait of up
    // to 60 s runs the event loop, so steps the job hands to the GUI thread are carried out
    // meanwhile; a plain blocking wait would hold them up. `stopAndWait` then finishes with the
    // runner before the caller looks at the results.
    void waitUntilIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runner()->isRunning(); }, 60000));
        runner()->stopAndWait();
    }
    // Text files of a few points each in the input folder.
    void writeTextFiles(const QStringList& names, const QByteArray& content = "0 0 0\n1 0 0\n0 1 0\n")
    {
        // The file object closes at the end of each round, so its content is on disk before an
        // import opens it. An existing file of the same name is overwritten.
        for (const QString& name : names) {
            QFile file(in() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }
    // Imports text files through the window's command and its file dialog.
    void importText(const QStringList& names)
    {
        // The answer is installed before the slot is called, since the slot opens the dialog and
        // does not return until it is closed. That is also why `answered` can be checked straight
        // after the slot.
        auto answered = answer_files_dialog(in(), names);
        ConsoleCapture quiet;
        window->slotImportASCIITriggered();
        EXPECT_TRUE(*answered);
        waitUntilIdle();
    }
    // Names come in list order, so comparing the result with a vector checks the order of the
    // scans as well as their presence.
    std::vector<std::string> scanNames()
    {
        std::vector<std::string> names;
        for (const ScanPtr& scan : app().scans)
            names.push_back(scan->name.toStdString());
        return names;
    }
    // The only notice of the status bar as "key: text".
    // The job notices in the status bar ("Error" and "Registration"); other commands' notices, such
    // as the navigation mode or a saved project, do not count.
    QString notice()
    {
        // With exactly one job notice the result is its text, otherwise the number of notices: "0"
        // means that the job reported nothing, and "2" makes a comparison with an expected text
        // fail while showing why.
        std::vector<QString> jobs;
        for (const auto& info : window->status()->infos())
            if (info.key == QLatin1String("Error") || info.key == QLatin1String("Registration"))
                jobs.push_back(info.key + ": " + info.text);
        return jobs.size() == 1 ? jobs[0] : QString::number(jobs.size());
    }
    // Ticks "Show" without starting loads: only the marks matter here.
    void markShown(const std::vector<int>& ids)
    {
        // The tree's signals are blocked until the function returns. Marks add up over several
        // calls: {1, 3} followed by {0, 2, 4} leaves all five scans shown.
        const QSignalBlocker block(form().mp_tw_scan_positions);
        for (int id : ids)
            app().scans.setShown(id, true);
    }

    // Declared before the window and so destroyed after it: the project's directory is still there
    // while the window goes.
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;
};

// An E57 file of one scan of 50 points per name, in that order.
std::string write_e57(const QString& path, const std::vector<std::string>& names)
{
    ConsoleCapture quiet;
    E57Writer writer;
    // EXPECT rather than ASSERT, because an ASSERT needs a function that returns void and this one
    // returns the path.
    EXPECT_TRUE(writer.open(path.toStdString()));
    for (const std::string& name : names) {
        RangeData scan;
        scan.add_standard(RangeData::kCartesianCoords);
        scan.resize(50);
        // Fifty points on a short straight line, x from 0 to 0.49 at y = 1 and z = 0.5; the
        // imports that use these files check names, order and count, not shape.
        for (size_t i = 0; i < 50; ++i)
            scan.cartesian_coords()[i] = Vec3f(float(i) * 0.01f, 1.0f, 0.5f);
        // This name in the scan's header is the one the tests look for in the scan list after the
        // import.
        scan.header.setString("name", name);
        std::string guid;
        EXPECT_TRUE(writer.add_scan(scan, guid));
    }
    EXPECT_TRUE(writer.finish());
    return path.toStdString();
}

std::string write_e57(const QString& path, const std::string& name)
{
    return write_e57(path, std::vector<std::string>{name});
}

// The files are written and picked in the order b, A, a and have to arrive as A, a, b, so the
// order of picking plays no part. The test needs a file system that keeps A.e57 and a.e57 apart.
TEST_F(WindowJobs, AnE57ImportTakesTheFilesInNameOrderAndPutsEachPositionIntoTheScene)
{
    for (const char* name : {"b", "A", "a"})
        write_e57(in() + "/" + name + ".e57", name);
    // Connected before the import starts, so that it sees both changes, the start and the end of
    // the job; hence the count of 2 further down.
    QSignalSpy running(runner(), &JobRunner::signalRunningChanged);
    auto answered = answer_files_dialog(in(), {"b.e57", "A.e57", "a.e57"});
    LogCapture log;
    {
        ConsoleCapture quiet;
        window->slotImportE57Triggered();
    }
    ASSERT_TRUE(*answered);
    // No event loop runs between the slot's return and `waitUntilIdle`, so these checks see the
    // state the slot itself left: the overlay up and the import and load commands locked from the
    // very start of the job.
    ASSERT_TRUE(runner()->isRunning()) << "the slot returns while the job runs";
    EXPECT_EQ(runner()->runningKind(), JobRunner::Kind::ImportE57);
    EXPECT_FALSE(window->progressOverlay()->isHidden());
    EXPECT_FALSE(form().mp_actionFileImportE57->isEnabled());
    EXPECT_FALSE(form().mp_actionFileLoad->isEnabled());
    waitUntilIdle();

    EXPECT_EQ(scanNames(), (std::vector<std::string>{"A", "a", "b"}));
    EXPECT_TRUE(window->progressOverlay()->isHidden());
    EXPECT_EQ(running.count(), 2);
    EXPECT_TRUE(form().mp_actionFileImportE57->isEnabled());
    EXPECT_TRUE(form().mp_actionFileLoad->isEnabled());
    // Scan ids are positions in the list, so 0 to 2 covers the three imported files.
    for (int id = 0; id < 3; ++id) {
        EXPECT_FALSE(app().scans.isShown(id)) << "imported scans arrive unticked";
        EXPECT_FALSE(app().scans.isMoveable(id));
        EXPECT_NE(form().mp_tw_scan_positions->findScanItem(id), nullptr);
    }
    EXPECT_NE(log.text().find("Scan Position imported: A"), std::string::npos);
    // the project on disk holds them too
    ScanProjectData saved;
    // The record is read back from disk into a separate object; the one in memory would not show
    // whether the import had saved it.
    ASSERT_TRUE(saved.load(app().scanProjectFile().toStdString()));
    EXPECT_EQ(saved.scanpos_count(), 3u);
}

// The positions of a large site reach the scan list and the tree in batches; by the time the import's
// follow-up runs every one is there, in the file's order, unticked.
TEST_F(WindowJobs, AnImportOfManyPositionsHasEveryPositionInOrderWhenItIsDone)
{
    // All 150 scans sit in one file, so the expected order is that of the file. Sorting by name
    // would fail here, since "Station 10" sorts before "Station 2".
    constexpr int kPositions = 150;
    std::vector<std::string> names;
    for (int k = 0; k < kPositions; ++k)
        names.push_back("Station " + std::to_string(k));
    write_e57(in() + "/site.e57", names);
    GroupTreeWidget* tree = form().mp_tw_scan_positions;
    std::vector<std::string> at_done;
    // Stays at -1 if the done signal never arrives, which makes the comparison with 150 fail
    // instead of passing unnoticed.
    int rows_at_done = -1;
    // Takes its picture at the moment the done signal is handled. Looking after `waitUntilIdle`
    // alone would also accept scans that arrived late. The window as context object makes the
    // lambda run in the window's thread, where the tree may be read; the locals it refers to live
    // until the job has ended.
    QObject::connect(runner(), &JobRunner::signalImportDone, window.get(), [&]() {
        at_done = scanNames();
        rows_at_done = tree->rootItem()->childCount();
    });
    auto answered = answer_files_dialog(in(), {"site.e57"});
    {
        ConsoleCapture quiet;
        window->slotImportE57Triggered();
    }
    ASSERT_TRUE(*answered);
    waitUntilIdle();

    EXPECT_EQ(at_done, names);
    EXPECT_EQ(rows_at_done, kPositions);
    ASSERT_EQ(tree->rootItem()->childCount(), kPositions);
    // Row and id have to agree: the k-th child of the root is the very item found for scan k, it
    // bears the k-th name, and both of its boxes are empty.
    for (int k = 0; k < kPositions; ++k) {
        const QTreeWidgetItem* item = tree->rootItem()->child(k);
        EXPECT_EQ(item, tree->findScanItem(k));
        EXPECT_EQ(item->text(0).toStdString(), names[size_t(k)]);
        EXPECT_EQ(item->checkState(ScanPtrVec::ShowColumn), Qt::Unchecked);
        EXPECT_EQ(item->checkState(ScanPtrVec::MoveColumn), Qt::Unchecked);
    }
}

// One import gets a readable file and one without a point. The good scan stays, and a single
// notice tells both how many were added and which file failed with its reason, instead of the
// whole import being taken back.
TEST_F(WindowJobs, AFailedImportShowsItsNoticeAndKeepsTheScansBeforeIt)
{
    writeTextFiles({"good.xyz"});
    writeTextFiles({"junk.xyz"}, "not a point\n");
    // Notices from set-up would be counted by `notice()`, which gives the text only when there is
    // a single one.
    window->status()->clearInfos(true);
    LogCapture log;
    importText({"junk.xyz", "good.xyz"});
    // what was added, and the file that was not with the reason the log gives
    EXPECT_EQ(notice().toStdString(), "Error: import failed in part: 1 scan position added, not imported:\n"
                                      "junk.xyz: no line holds a point (x y z)");
    EXPECT_NE(log.errors().find("no line holds a point (x y z)"), std::string::npos) << "the log line stays";
    EXPECT_FALSE(save_screenshot(window->grab().toImage(), "main_window_import_failed").isEmpty());
    EXPECT_EQ(scanNames(), (std::vector<std::string>{"good"}));
    EXPECT_TRUE(window->progressOverlay()->isHidden());

    // a cancelled dialog starts nothing
    auto cancelled = reject_next_modal();
    // Watching from before the slot shows that no job started at all; checking `isRunning`
    // afterwards would miss one that had already ended.
    QSignalSpy running(runner(), &JobRunner::signalRunningChanged);
    window->slotImportASCIITriggered();
    EXPECT_TRUE(*cancelled);
    EXPECT_EQ(running.count(), 0);
    EXPECT_TRUE(window->progressOverlay()->isHidden());
}

// Exports the E57 files of the scans and returns the names of the files written.
class WindowExports : public WindowJobs
{
protected:
    // Five scans are imported through the window itself, s0 to s4 with the ids 0 to 4. The export
    // tests build on both the number and the ids, in the written file names and in the progress
    // per file.
    void SetUp() override
    {
        WindowJobs::SetUp();
        writeTextFiles({"s0.xyz", "s1.xyz", "s2.xyz", "s3.xyz", "s4.xyz"});
        importText({"s0.xyz", "s1.xyz", "s2.xyz", "s3.xyz", "s4.xyz"});
        ASSERT_EQ(app().scans.size(), 5u);
    }
    // Runs the E57 export; `choice` answers the question ("" when none must come).
    QStringList exportE57(const QString& choice, const QString& folder)
    {
        // The folder must exist before the dialog is answered with it. Each call in the tests uses
        // a folder of its own, so files from an earlier export are not counted again.
        QDir().mkpath(folder);
        bool asked = false;
        if (choice.isEmpty()) {
            answer_file_dialog(folder);
        } else {
            // Runs inside the slot while the question is open. The answer for the folder dialog
            // has to be installed before the button is clicked, because the click closes the box
            // and lets the slot go straight on to that dialog. `asked` can be held by reference,
            // as this function is still waiting in the slot at that time.
            answer_next_modal([&, choice, folder](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                asked = box != nullptr;
                if (!box)
                    return;
                answer_file_dialog(folder); // the folder dialog comes next
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == choice)
                        b->click();
            });
        }
        {
            ConsoleCapture quiet;
            window->slotExportE57Clicked();
        }
        EXPECT_EQ(asked, !choice.isEmpty());
        waitUntilIdle();
        // Sorted by name, so that the result can be compared with a fixed list whatever order the
        // file system gives.
        QStringList files = QDir(folder).entryList({"*.e57"}, QDir::Files, QDir::Name);
        return files;
    }
};

// The four states are gone through in turn: nothing shown, some shown with each of the two
// answers, and everything shown. A question makes sense only in the middle two, where "visible"
// and "all" differ.
TEST_F(WindowExports, TheQuestionComesOnlyWhenSomeScansAreShown)
{
    // none shown: all five without a question
    EXPECT_EQ(exportE57("", tmp.filePath("none")).size(), 5);
    // Scans 1 and 3 give s1_0001.e57 and s3_0003.e57: the scan's name followed by its id in four
    // digits, the id being the one in the full list and not a count of the exported files.
    markShown({1, 3});
    EXPECT_EQ(exportE57("Just Visible", tmp.filePath("visible")),
              (QStringList{"s1_0001.e57", "s3_0003.e57"}));
    EXPECT_EQ(exportE57("All", tmp.filePath("all")).size(), 5);
    // Added to the marks 1 and 3 from above, this shows all five scans, so there is nothing left
    // to ask.
    markShown({0, 2, 4});
    EXPECT_EQ(exportE57("", tmp.filePath("every")).size(), 5);
    EXPECT_TRUE(window->progressOverlay()->isHidden());
    EXPECT_EQ(off_gui_thread_reads(), 0);
}

TEST_F(WindowExports, AReCapExportWritesTheProjectNamedWithItsSuffix)
{
    QDir().mkpath(tmp.filePath("out"));
    for (const char* typed : {"site.e57", "plain"}) {
        auto answered = answer_file_dialog(tmp.filePath("out") + "/" + typed);
        {
            ConsoleCapture quiet;
            window->slotExportRCPClicked();
        }
        EXPECT_TRUE(*answered);
        waitUntilIdle();
    }
    for (const char* written : {"site.rcp", "plain.rcp"}) {
        Recap::RCProject project;
        std::string error;
        ASSERT_TRUE(Recap::read_project(tmp.filePath("out").toStdString() + "/" + written, project, error))
            << written << ": " << error;
        EXPECT_EQ(project.scans.size(), 5u);
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("out/site.e57.rcp")));
    EXPECT_EQ(notice(), "0") << "nothing to report after a done export";
}

// Closing the window while an export runs asks whether to wait for the export or stop it (or to
// keep the window open). Waiting closes the window once every file is written; stopping closes it
// at once, keeps the files finished before, leaves no unfinished one and names in the log the
// scans that were not written.
TEST_F(WindowExports, ClosingDuringAnExportAsksWhetherToWaitForItOrStopIt)
{
    // One row for each answer to the question. `closes_at_once` is the window's state as soon as
    // `close()` returns, `closes_after_the_job` its state when the job is over, and `files` what
    // must lie in the folder then. Stopping leaves one file because the export is held right after
    // its first.
    struct Case
    {
        const char* name;
        QString button;
        bool closes_at_once;
        bool closes_after_the_job;
        QStringList files;
    };
    const QStringList all = {"s0_0000.e57", "s1_0001.e57", "s2_0002.e57", "s3_0003.e57", "s4_0004.e57"};
    const Case cases[] = {
        {"wait", "Wait for the export", false, true, all},
        {"stop", "Stop the export", true, true, {"s0_0000.e57"}},
        {"stay", "Cancel", false, false, all},
    };
    const QString project = app().projectPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same window serves all three cases. If closing it in the case before has closed the
        // project as well, it is loaded again here, since there would be nothing to export without
        // it.
        if (!app().isProjectOpen())
            ASSERT_TRUE(window->slotLoadProject(project));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QString folder = tmp.filePath(c.name);
        QDir().mkpath(folder);
        // the export holds after its first file (one of five) until the question has been answered
        auto gate = std::make_shared<QSemaphore>();
        // Shared pointers, because the job's thread and a timer use the flag and the gate at times
        // of their own and might still do so after this round has been left.
        auto held = std::make_shared<std::atomic<bool>>(false);
        // The direct connection makes the handler run in the thread that emits the signal, which
        // is the job's, so the job is what stops at the gate. A queued one would run in the GUI
        // thread and block the window instead.
        const auto hold = QObject::connect(
            &window->progressBar(), &ProgressBar::signalSetStatus, &window->progressBar(),
            [gate, held](const QString&, int percent) {
                // One file of five is 20 percent. `exchange` sets the flag and returns its old
                // value, so just the first signal from 20 percent on waits; the later ones pass,
                // and the gate needs to open once.
                if (percent >= 20 && !held->exchange(true))
                    gate->acquire();
            },
            Qt::DirectConnection);
        // whatever happens below, the job is not left waiting
        const std::shared_ptr<void> let_go(nullptr, [gate](void*) { gate->release(); });
        answer_file_dialog(folder);
        {
            ConsoleCapture quiet;
            window->slotExportE57Clicked();
        }
        // From here on the export is surely running and has one file finished, which makes the
        // expected files and the log line exact instead of a matter of speed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held->load(); }, 30000));

        QString question;
        QStringList buttons;
        // A widget that is no message box is passed over with false. The text and the button
        // labels are copied before the click, since the box may be gone after it.
        auto answered = answer_modal_when([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            question = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == c.button)
                    b->click();
            // the export goes on once the window has acted on the answer
            QTimer::singleShot(300, [gate] { gate->release(); });
            return true;
        });
        LogCapture log;
        ConsoleCapture quiet;
        window->close();
        ASSERT_TRUE(*answered);
        EXPECT_EQ(question.toStdString(), "The E57 export is still running.");
        // The order of the buttons in a message box depends on the platform's style, so they are
        // compared in sorted order.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Stop the export", "Wait for the export"}));
        // Looked at right after `close()` has returned. Just the answer to stop has hidden the
        // window by then; with the other two it is still open, with the progress showing.
        EXPECT_EQ(window->isHidden(), c.closes_at_once);
        if (!c.closes_at_once) {
            EXPECT_FALSE(window->progressOverlay()->isHidden()) << "the export's progress still shows";
            EXPECT_FALSE(save_screenshot(window->grab().toImage(),
                                         QStringLiteral("main_window_close_during_export_%1").arg(c.name))
                             .isEmpty());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !runner()->isRunning(); }, 60000));
        // the window closes, when it does, on a zero timer queued as the job ended
        EXPECT_TRUE(wait_for_queued_follow_ups());
        EXPECT_EQ(window->isHidden(), c.closes_after_the_job);
        // The progress bar outlives this round. Without the disconnect, the handler with its gate
        // and flag would stay attached through the next cases.
        QObject::disconnect(hold);
        // Hidden files are listed too, so that a leftover under a dotted name would also be
        // noticed.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.files)
            << "finished files only";
        // The line names the one scan written and the four that are not. It must be in the log
        // after a stop and must be missing in the other two cases.
        const bool stopped =
            log.text().find("E57 export stopped: 1 of 5 scans written to " + folder.toStdString() +
                            "; not written: s1, s2, s3, s4") != std::string::npos;
        EXPECT_EQ(stopped, c.button == "Stop the export") << log.text();
    }
}

// ---- registrations

class WindowRegistration : public WindowJobs
{
protected:
    // Scans of the test site at the given poses, their clouds attached without a viewer.
    void addSiteScans(const std::vector<Eigen::Matrix4d>& poses, const std::vector<std::string>& group = {},
                      size_t loaded = 100)
    {
        // Fills the project's record and the scan list side by side without reading a file. The
        // index serves as id in both, so both must be empty before the call. `loaded` is the
        // number of scans, from the front, that get a cloud: 2 with three poses leaves scan 2
        // without one, and the default of 100 covers every scan of these tests.
        ScanProjectData& record = app().projectData;
        ConsoleCapture quiet;
        for (size_t i = 0; i < poses.size(); ++i) {
            auto pos = std::make_shared<ScanProjectData::ScanPos>();
            pos->header.setString("name", "Scan" + std::to_string(i));
            record.scan_positions.push_back(pos);
            auto scan = std::make_shared<Scan>(int(i), QString("Scan%1").arg(i), poses[i]);
            // every scan but the first in the group
            ASSERT_TRUE(app().scans.addScan(scan, i == 0 ? std::vector<std::string>() : group));
            // The cloud is a copy, so what a registration does to it cannot reach the test site
            // that the other tests share.
            if (i < loaded)
                scan->setPointCloud(std::make_shared<SplatData>(*coarse_test_site().clouds[i]));
        }
    }
    // Sets the marks with the tree's signals blocked, so a group's own box does not follow; a test
    // on groups has to set them without this helper.
    void markMoveable(const std::vector<int>& ids)
    {
        const QSignalBlocker block(form().mp_tw_scan_positions);
        for (int id : ids)
            app().scans.setMoveable(id, true);
    }
    // Starts the registration of single scans and waits for its end. The checks in between come
    // before any event is handled, when the overlay is already up but still transparent.
    void snapScans()
    {
        ConsoleCapture quiet;
        window->slotScanFineRegScans();
        ASSERT_TRUE(runner()->isRunning());
        EXPECT_TRUE(window->progressOverlay()->isTransparent()) << "shown only after a delay";
        waitUntilIdle();
    }
};

// Scan 0 stands at its true pose and is not moveable; scan 1 starts slightly off. The errors in
// angle and shift are measured against the same truth before and after, and both have to fall
// below half, which leaves room for small differences in the result.
TEST_F(WindowRegistration, ASnapMovesTheScanOnTheGuiThreadAndNeverReadsTheTreeFromTheJob)
{
    const Eigen::Matrix4d truth1 = coarse_test_site().truth[1];
    const Eigen::Matrix4d start = perturbed_pose(truth1, 1.0, 0.05, 3);
    addSiteScans({coarse_test_site().truth[0], start});
    markShown({0, 1});
    markMoveable({1});
    // Records the poses as they are now. The registration adds a state of its own, hence at least
    // 2 at the end.
    app().pushUndoState();
    Scan& moved = *app().scans.scanAt(1);
    // Kept to compare afterwards: the job must have worked on this very cloud and not put another
    // in its place.
    const std::shared_ptr<RegCloud> cloud = moved.regCloud();

    snapScans();

    EXPECT_EQ(off_gui_thread_reads(), 0) << "the job read the tree or the scan list";
    double angle0 = 0, shift0 = 0, angle = 0, shift = 0;
    pose_difference(truth1, start, angle0, shift0);
    pose_difference(truth1, moved.pose(), angle, shift);
    EXPECT_LT(shift, shift0 / 2) << "the pose came back from the job";
    EXPECT_LT(angle, angle0 / 2);
    EXPECT_TRUE(app().scans.scanAt(0)->pose().isApprox(coarse_test_site().truth[0]));
    ASSERT_TRUE(moved.correspondences);
    EXPECT_FALSE(moved.correspondences->empty());
    EXPECT_FALSE(moved.registrationOutdated) << "the job prepared its cloud";
    EXPECT_EQ(moved.regCloud(), cloud);
    EXPECT_GE(app().undoStateCount(), 2u);
    EXPECT_TRUE(window->progressOverlay()->isHidden());
    EXPECT_EQ(notice(), "0");
}

TEST_F(WindowRegistration, OneUndoTakesBackARegistrationAndOneRedoBringsItBack)
{
    window->show();
    window->slotApplicationReady();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Sends the shortcut to the window as a user would, which is why the window had to be active
    // first, and then handles the events it has set off.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window.get(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
    };

    const Eigen::Matrix4d truth1 = coarse_test_site().truth[1];
    const Eigen::Matrix4d opened = perturbed_pose(truth1, 1.0, 0.05, 5);
    const Eigen::Matrix4d by_hand = perturbed_pose(truth1, 1.0, 0.05, 6);
    struct Case
    {
        const char* what;
        bool opened_state; // the scans as opened are the first undo state
        bool moved;        // scan 1 moved by hand before the registration
    };
    const Case cases[] = {
        {"opened, then moved by hand", true, true},
        {"opened", true, false},
        {"imported, no undo state yet", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts on a new project with its own file name. `addSiteScans` numbers from 0
        // and needs an empty list, and undo states of the case before would spoil the counting of
        // steps.
        ASSERT_TRUE(app().createProject(tmp.filePath(QString("undo%1.tgx").arg(n++))));
        addSiteScans({coarse_test_site().truth[0], opened});
        markShown({0, 1});
        markMoveable({1});
        if (c.opened_state)
            app().pushUndoState();
        Scan& scan = *app().scans.scanAt(1);
        if (c.moved) {
            scan.setPose(by_hand);
            window->slotSaveRegistration(); // as the move mode does when a move ends
        }
        // Taken after the move by hand, so one undo has to lead to `by_hand` in the first case and
        // to `opened` in the other two.
        const Eigen::Matrix4d before = scan.pose();

        snapScans();
        const Eigen::Matrix4d result = scan.pose();
        // Without this, a registration that moved nothing would let the undo and redo checks pass
        // on equal poses.
        ASSERT_FALSE(result.isApprox(before)) << "the registration moved the scan";
        ASSERT_TRUE(form().mp_actionEditUndo->isEnabled());

        press(Qt::Key_Z);
        EXPECT_TRUE(scan.pose().isApprox(before)) << "one undo returns to the poses before";
        press(Qt::Key_Y);
        EXPECT_TRUE(scan.pose().isApprox(result)) << "one redo brings the result back";
        // The states are opened, by hand, result. The redo has led back to the result, so two
        // undos go to the pose by hand and then to the opened one.
        if (c.moved) {
            // two steps back: the move by hand is undone too
            press(Qt::Key_Z);
            press(Qt::Key_Z);
            EXPECT_TRUE(scan.pose().isApprox(opened)) << "each undo takes back one step";
        }
    }
}

TEST_F(WindowRegistration, FailuresShowTheirNoticeAndChangeNoPose)
{
    struct Case
    {
        const char* what;
        std::vector<int> moveable;
        Eigen::Matrix4d far; // the pose of scan 1
        QString notice;
    };
    Eigen::Matrix4d far = coarse_test_site().truth[1];
    // Entry (0, 3) is the x part of the translation. Moved by 500, scan 1 lies far away from scan
    // 0, and no overlap is left to register on.
    far(0, 3) += 500.0;
    const Case cases[] = {
        {"nothing moveable", {}, coarse_test_site().truth[1], "Registration: Select some moveable scans"},
        {"no overlap", {1}, far, "Registration: Not enough overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // List and record are emptied together, because `addSiteScans` gives out ids from 0 again
        // and the two have to stay in step.
        app().scans.clear();
        app().projectData.scan_positions.clear();
        addSiteScans({coarse_test_site().truth[0], c.far});
        markShown({0, 1});
        markMoveable(c.moveable);
        window->status()->clearInfos(true);
        form().mp_actionRegistrationStatistics->setEnabled(false);
        snapScans();
        EXPECT_EQ(notice(), c.notice);
        EXPECT_TRUE(app().scans.scanAt(1)->pose().isApprox(c.far));
        EXPECT_TRUE(window->progressOverlay()->isHidden());
        EXPECT_EQ(off_gui_thread_reads(), 0);
    }
}

// The same command runs twice. First scan 2 lacks its cloud, and the group is refused with a
// notice and left in place; then the cloud is attached and the group is registered against scan 0.
TEST_F(WindowRegistration, AGroupSnapReadsTheGroupsFromTheTreeCopy)
{
    const Eigen::Matrix4d truth1 = coarse_test_site().truth[1];
    const Eigen::Matrix4d truth2 = coarse_test_site().truth[2];
    // Applied from the left to both poses, the offset moves the pair as one body and keeps the
    // scans' position to each other, as inverse(offset * truth1) * offset * truth2 equals
    // inverse(truth1) * truth2. One common movement can therefore bring both back.
    const Eigen::Matrix4d offset = perturbed_pose(Eigen::Matrix4d::Identity(), 1.0, 0.05, 4);
    // "Pair" holds scans 1 and 2, moved together by one offset; only scan 2 has no cloud
    addSiteScans({coarse_test_site().truth[0], offset * truth1, offset * truth2}, {"Pair"}, 2);
    markShown({0, 1, 2});
    // ticked with the tree's signals, so that the group's own box follows its scans
    app().scans.setMoveable(1, true);
    app().scans.setMoveable(2, true);
    window->status()->clearInfos(true);
    {
        ConsoleCapture quiet;
        window->slotScanFineRegGroups();
        waitUntilIdle();
    }
    EXPECT_EQ(notice(), "Registration: Load all scans of a moveable group");
    EXPECT_TRUE(app().scans.scanAt(1)->pose().isApprox(offset * truth1));

    app().scans.scanAt(2)->setPointCloud(std::make_shared<SplatData>(*coarse_test_site().clouds[2]));
    window->status()->clearInfos(true);
    {
        ConsoleCapture quiet;
        window->slotScanFineRegGroups();
        waitUntilIdle();
    }
    EXPECT_EQ(notice(), "0");
    EXPECT_EQ(off_gui_thread_reads(), 0);
    // Each scan of the group is held against its own truth and its own starting error, so a group
    // whose scans did not both move along would fail.
    for (const auto& [id, truth] : {std::pair<int, Eigen::Matrix4d>{1, truth1}, {2, truth2}}) {
        double angle0 = 0, shift0 = 0, angle = 0, shift = 0;
        pose_difference(truth, offset * truth, angle0, shift0);
        pose_difference(truth, app().scans.scanAt(id)->pose(), angle, shift);
        EXPECT_LT(shift, shift0 / 2) << id;
        EXPECT_LT(angle, angle0 / 2) << id;
    }
}

// Calls the runner's two handlers directly with a code that neither has a follow-up for. Scans,
// undo states and notices must stay as they were; the error handler leaves no more than a line on
// the standard output.
TEST_F(WindowJobs, ResultsAndErrorsWithoutAFollowUpChangeNothing)
{
    writeTextFiles({"one.xyz"});
    importText({"one.xyz"});
    const size_t undo_states = app().undoStateCount();
    window->status()->clearInfos(true);

    runner()->slotActionAfterResult(WorkerCode::ExportDone);
    EXPECT_EQ(app().scans.size(), 1u);
    EXPECT_EQ(app().undoStateCount(), undo_states);
    EXPECT_EQ(notice(), "0");

    StreamCapture out(std::cout);
    runner()->slotWorkerError(WorkerCode::ExportDone);
    EXPECT_EQ(notice(), "0");
    EXPECT_NE(out.text().find("Unhandled error case"), std::string::npos);
}

// ---- safety while a job runs

// A job of the runner held open until the gate opens.
void start_gated_job(JobRunner& runner, QSemaphore& gate)
{
    // The work runs on another thread after this function has returned, so `job` is captured by
    // value. The gate is captured by reference: it belongs to the caller, has to outlive the job,
    // and must be opened before anyone waits for the job's end.
    ImportFilesJob job;
    ASSERT_TRUE(runner.start(JobRunner::Kind::ImportText, job, [&gate, job](Worker& w) {
        JobTerms terms;
        terms.caption = "Reading Data";
        w.runJob(job, terms, [&](JobFrame&) {
            gate.acquire();
            return JobOutcome::done(WorkerCode::ImportDone);
        });
    }));
}

// While a gated job holds the runner, the test first looks at what is locked, then tries the
// shortcuts and calls the slots directly, past the locked buttons. After the job it checks that
// everything is unlocked again.
TEST_F(WindowJobs, CommandsAndShortcutsThatStartJobsDoNothingWhileOneRuns)
{
    writeTextFiles({"one.xyz", "two.xyz"});
    importText({"one.xyz", "two.xyz"});
    markShown({0, 1});
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy snapped(form().mp_b_snap_scans, &QAbstractButton::clicked);
    QSignalSpy running(runner(), &JobRunner::signalRunningChanged);

    QSemaphore gate;
    start_gated_job(*runner(), gate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->progressOverlay()->isVisible(); }, kBusyMachineWaitMs));
    EXPECT_FALSE(save_screenshot(window->grab().toImage(), "main_window_job_running").isEmpty());
    // Actions and buttons have QObject as their common base, which has no `isEnabled`; reading the
    // property lets one loop check both kinds.
    for (QObject* command : std::initializer_list<QObject*>{
             form().mp_b_snap_scans, form().mp_b_snap_groups, form().mp_b_export_e57, form().mp_b_export_rcp,
             form().mp_actionFileImportASCII, form().mp_actionFileImportE57, form().mp_actionFileCreate,
             form().mp_actionFileLoad, form().mp_actionEditUndo, form().mp_actionEditRedo,
             form().mp_b_cleanup, form().mp_b_scan_level})
        EXPECT_FALSE(command->property("enabled").toBool()) << command->objectName().toStdString();
    // The menu bar stays in reach, for File > Quit: every other menu is locked, the rest of the
    // window lies under the overlay.
    for (QMenu* menu : {form().mp_menuEdit, form().mp_menuView, form().mp_menuRegister, form().menu})
        EXPECT_FALSE(menu->menuAction()->isEnabled()) << menu->objectName().toStdString();
    EXPECT_TRUE(form().mp_menuFile->menuAction()->isEnabled());
    EXPECT_TRUE(form().mp_actionFileQuit->isEnabled());
    // `childAt` tells which widget would get a mouse click at a point: the menu bar itself at its
    // middle, but the overlay where the snap button lies.
    EXPECT_EQ(window->childAt(form().mp_menuBar->geometry().center()), form().mp_menuBar);
    EXPECT_EQ(window->childAt(form().mp_b_snap_scans->mapTo(window.get(), QPoint(5, 5))),
              window->progressOverlay());
    // the scanner panels too, whether or not they were ever shown
    EXPECT_FALSE(window->importDialogBLK()->isEnabled());
    EXPECT_FALSE(window->importDialogRTC()->isEnabled());

    // the snap shortcuts, F11, and every job slot reached directly
    // A dialog would open inside the key press or the slot that asked for it.
    auto modal = answer_next_modal([](QWidget* w) { w->close(); }, kBusyMachineWaitMs, false);
    QTest::keyClick(window.get(), Qt::Key_S);
    QTest::keyClick(window.get(), Qt::Key_G);
    QTest::keyClick(window.get(), Qt::Key_F11);
    window->slotScanFineRegScans();
    window->slotScanFineRegGroups();
    window->slotExportE57Clicked();
    window->slotExportRCPClicked();
    window->slotImportASCIITriggered();
    window->slotImportE57Triggered();
    // A button's shortcut presses it with a short animation, and its clicked signal comes a moment
    // later. Counting at once would find 0 even if a key had worked.
    EXPECT_TRUE(wait_for_pending_clicks(*window));
    stop_answering(modal);
    EXPECT_FALSE(*modal) << "no dialog opened";
    EXPECT_EQ(snapped.count(), 0);
    EXPECT_EQ(runner()->runningKind(), JobRunner::Kind::ImportText);
    // The one change is the start of the gated job; a second job started or the first one ended
    // would have added to it.
    EXPECT_EQ(running.count(), 1);

    gate.release();
    waitUntilIdle();
    EXPECT_TRUE(form().mp_actionFileImportASCII->isEnabled());
    EXPECT_TRUE(form().mp_actionFileLoad->isEnabled());
    for (QMenu* menu : {form().mp_menuEdit, form().mp_menuView, form().mp_menuRegister, form().menu})
        EXPECT_TRUE(menu->menuAction()->isEnabled()) << menu->objectName().toStdString();
    EXPECT_TRUE(window->importDialogBLK()->isEnabled());
    EXPECT_TRUE(window->importDialogRTC()->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_S);
    EXPECT_TRUE(wait_for_pending_clicks(*window));
    // Whether the button is enabled after the job depends on the scans, so a single click is
    // expected just when it is. The key may then have started a registration, hence one more wait.
    EXPECT_EQ(snapped.count(), form().mp_b_snap_scans->isEnabled() ? 1 : 0);
    waitUntilIdle();
}

// The overlay that covers the window for the length of a job takes the keyboard as it takes the
// mouse: neither the window's own keys nor the shortcuts of its menus and buttons do anything until
// the job has ended, and then they all work again.
TEST_F(WindowJobs, TheOverlayOfAJobTakesTheKeyboardUntilTheJobEnds)
{
    writeTextFiles({"one.xyz", "two.xyz"});
    importText({"one.xyz", "two.xyz"});
    window->show();
    window->slotApplicationReady(); // the tool box with its buttons shows
    window->startScreen()->slotHide();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy positions(form().mp_actionViewShowScanPositions, &QAction::toggled);
    QSignalSpy move_selected(form().mp_actionViewToggleMoveSelection, &QAction::triggered);
    QSignalSpy next_scan(form().mp_b_next_scan, &QAbstractButton::clicked);
    LogCapture log;
    StreamCapture out(std::cout);
    // Counts how often a text occurs. The captured output keeps growing over both passes, so what
    // matters is whether the number rises, not whether the text is there.
    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // One key with a way to tell that its command ran: a spy's count where there is a signal, a
    // count of output lines for the window's own keys.
    struct Key
    {
        const char* what;
        Qt::Key key;
        std::function<int()> runs; // grows when the key did its command
    };
    const Key keys[] = {
        {"P: show scan positions (menu shortcut)", Qt::Key_P, [&] { return int(positions.count()); }},
        {"M: move selected (menu shortcut)", Qt::Key_M, [&] { return int(move_selected.count()); }},
        {"N: next scan (button shortcut)", Qt::Key_N, [&] { return int(next_scan.count()); }},
        {"F12: reload the shaders (window key)", Qt::Key_F12,
         [&] { return count(log.text(), "Reload Shader."); }},
        {"Escape: back to idle (window key)", Qt::Key_Escape,
         [&] { return count(out.text(), "setIdle. Animate: 0"); }},
    };
    // Presses each key and compares its count before and after. When the command is to run, it
    // waits for the count to rise; when it is not, there is nothing to wait for but clicks still
    // under way.
    const auto press_each = [&](bool runs) {
        for (const Key& k : keys) {
            SCOPED_TRACE(k.what);
            const int before = k.runs();
            QTest::keyClick(window.get(), k.key);
            if (runs)
                EXPECT_TRUE(QTest::qWaitFor([&] { return k.runs() > before; }, kBusyMachineWaitMs));
            EXPECT_TRUE(wait_for_pending_clicks(*window));
            EXPECT_EQ(k.runs() > before, runs);
        }
    };

    QSemaphore gate;
    start_gated_job(*runner(), gate);
    ASSERT_FALSE(window->progressOverlay()->isHidden());
    press_each(false);
    EXPECT_TRUE(runner()->isRunning());
    gate.release();
    waitUntilIdle();
    // The second pass gives the first its meaning: the same keys work now, so it was the job's
    // overlay that kept them quiet and not a missing shortcut.
    press_each(true);
}

// Forty files of 20000 points each make the import long enough to be closed in the middle. The
// project must then hold at least one scan and fewer than 40, in a file that can be read.
TEST_F(WindowJobs, ClosingTheWindowDuringAnImportEndsCleanlyWithAValidProject)
{
    QStringList names;
    // Two digits with a leading zero, scan00 to scan39, so that name order is number order.
    for (int i = 0; i < 40; ++i)
        names << QString("scan%1.xyz").arg(i, 2, 10, QChar('0'));
    QByteArray points;
    for (int i = 0; i < 20000; ++i)
        points += QByteArray::number(i * 0.001) + " 1 2\n";
    writeTextFiles(names, points);
    QSignalSpy added(runner(), &JobRunner::signalScanPositionImported);
    auto answered = answer_files_dialog(in(), names);
    ConsoleCapture quiet;
    window->slotImportASCIITriggered();
    ASSERT_TRUE(*answered);
    // One scan has to be in before the window closes, otherwise the lower bound at the end would
    // not hold.
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.count() >= 1; }, 60000));

    // Fetched now, as the project may no longer be open once the window has closed.
    const QString record_file = app().scanProjectFile();
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner()->isRunning(); }, 60000));
    runner()->stopAndWait();
    // Destroyed before the file is read, so that nothing the window does on its way out can come
    // after the check. `TearDown` expects a null window for this reason.
    window.reset();

    QFile file(record_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A file cut off in the middle of writing would not parse and would give a null document.
    EXPECT_FALSE(QJsonDocument::fromJson(file.readAll()).isNull());
    ScanProjectData saved;
    ASSERT_TRUE(saved.load(record_file.toStdString()));
    EXPECT_GE(saved.scanpos_count(), 1u);
    EXPECT_LT(saved.scanpos_count(), 40u) << "the job stopped early";
}

} // namespace
