// The main window's job runner: one job at a time, the overlay, the notices of failed jobs, the
// follow-up signals, the commands locked while a job runs and a close that stops a running job.

#include "JobTestSupport.h"
#include "app/PendingEvents.h"
#include "app/Processing/JobOutcomeText.h"
#include "app/Processing/JobRunner.h"
#include "app/Processing/Worker.h"
#include "app/Widgets/ProgressBar.h"
#include "app/Widgets/ProgressBarOverlayWidget.h"
#include "app/Widgets/StatusBar.h"
#include "scan/Project/ScanProjectData.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace Noxa;
using Noxa::Test::LogCapture;
using Noxa::Test::StreamCapture;

namespace {

// Runs the job runner with real worker threads but without the application's window. Signals from
// the job arrive through the event loop, so tests wait with the QTRY macros; the gate holds a job
// in a known state while they look at the widgets.
class JobRunnerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        overlay = new ProgressBarOverlayWidget(window.centralWidget() ? window.centralWidget() : &window);
        status = new StatusBar(window.statusBar());
        // Records the requested delay and drops the callback, so a notice does not expire during a
        // test and the ten seconds need not be waited for.
        status->setTimerStarter([this](int msec, std::function<void()>) { timer_ms.push_back(msec); });
        runner = std::make_unique<JobRunner>(&bar, overlay, status);
    }
    void TearDown() override
    {
        // The runner was given pointers to the status bar and the overlay, so it has to go first.
        // The status bar is deleted here, the overlay is left to its parent, the window.
        runner.reset();
        delete status;
    }

    // A job body that reports its start, then waits on `gate` before it ends with `outcome`.
    std::function<void(Worker&)> gated(JobOutcome outcome, const JobCommon& common, int added_id = -1)
    {
        // The values are copied into the body because it runs later on the worker thread, after
        // the caller's temporaries are gone. The gate is reached through the fixture, which
        // therefore has to outlive the job.
        return [this, outcome, common, added_id](Worker& w) {
            JobTerms terms;
            terms.caption = "Reading Data";
            // Together with advance(2) below this gives 2 of 4, the 50 percent that the import
            // test waits for.
            terms.total = 4;
            terms.failure_code = outcome.code();
            w.runJob(common, terms, [&](JobFrame& frame) {
                frame.advance(2);
                if (added_id >= 0)
                    emit w.scanPositionAdded(added_id);
                // Blocks the worker thread, not the GUI thread. Each started job takes one permit,
                // so a test has to call gate.release() once per job before it waits for the end.
                gate.acquire();
                return outcome;
            });
        };
    }

    void waitUntilIdle()
    {
        // Keeps the event loop running for up to 30 s, since the runner learns about the end of a
        // job through events on this thread. A plain blocking wait would hold back the very
        // message it waits for.
        QTRY_VERIFY_WITH_TIMEOUT(!runner->isRunning(), 30000);
        runner->stopAndWait(); // the thread itself has ended too
    }

    QMainWindow window;
    ProgressBar bar;
    ProgressBarOverlayWidget* overlay = nullptr;
    StatusBar* status = nullptr;
    std::unique_ptr<JobRunner> runner;
    std::vector<int> timer_ms;
    QSemaphore gate;
};

TEST_F(JobRunnerFixture, ErrorCodesShowTheirNoticeForTenSeconds)
{
    struct Case
    {
        int code;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {WorkerCode::ImportFailed, "Error", "import failed"},
        {WorkerCode::ExportFailed, "Error", "export failed"},
        {WorkerCode::NoMoveableScans, "Registration", "Select some moveable scans"},
        {WorkerCode::NoMoveableGroups, "Registration", "Select some moveable groups"},
        {WorkerCode::GroupNotLoaded, "Registration", "Load all scans of a moveable group"},
        {WorkerCode::OptimisationFailed, "Registration", "Not enough overlap"},
    };
    for (const Case& c : cases) {
        // Without this the notice of the case before would still be listed, and the check for
        // exactly one would fail.
        status->clearInfos(true);
        timer_ms.clear();
        runner->slotWorkerError(c.code);
        const auto infos = status->infos();
        ASSERT_EQ(infos.size(), 1u) << c.code;
        EXPECT_EQ(infos[0].key, c.key);
        EXPECT_EQ(infos[0].text, c.text);
        EXPECT_EQ(infos[0].order, 1);
        EXPECT_EQ(timer_ms, std::vector<int>{10000});
    }

    status->clearInfos(true);
    StreamCapture out(std::cout);
    // ExportDone is a success code, so the error slot has no notice for it: it prints a line and
    // leaves the status bar alone.
    runner->slotWorkerError(WorkerCode::ExportDone);
    EXPECT_TRUE(status->infos().empty());
    EXPECT_EQ(out.text(), "Unhandled error case\n");
}

TEST_F(JobRunnerFixture, ImportRunsOffTheGuiThreadWithOverlayAndFollowUps)
{
    QAction create("Create", &window);
    QAction undo("Undo", &window);
    undo.setEnabled(false); // nothing to undo: stays disabled after the job
    QPushButton snap(&window);
    runner->addGuardedAction(&create);
    runner->addGuardedAction(&undo);
    runner->addGuardedWidget(&snap);
    window.show();

    QSignalSpy added(runner.get(), &JobRunner::signalScanPositionImported);
    QSignalSpy done(runner.get(), &JobRunner::signalImportDone);
    QSignalSpy running(runner.get(), &JobRunner::signalRunningChanged);
    // Starts as true, the value the test does not want, so the check at the end fails if the body
    // never ran. Atomic, because the worker thread writes it.
    std::atomic<bool> body_on_gui_thread{true};
    ImportFilesJob job;
    auto body = gated(JobOutcome::done(WorkerCode::ImportDone), job, 7);
    // The wrapper refers to locals of this test, which works because waitUntilIdle below returns
    // after the thread has ended.
    ASSERT_TRUE(runner->start(JobRunner::Kind::ImportText, job, [&](Worker& w) {
        body_on_gui_thread = QThread::currentThread() == qApp->thread();
        body(w);
    }));

    EXPECT_TRUE(runner->isRunning());
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_FALSE(overlay->isTransparent()) << "imports show the overlay opaque at once";
    EXPECT_FALSE(create.isEnabled());
    EXPECT_FALSE(undo.isEnabled());
    EXPECT_FALSE(snap.isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 30000);
    EXPECT_EQ(added[0][0].toInt(), 7);
    // The progress was sent before the job stopped at its gate, so the overlay must get here while
    // the job is still running. That is also why signalImportDone must not have come yet.
    QTRY_COMPARE_WITH_TIMEOUT(overlay->percent(), 50, 30000);
    EXPECT_EQ(overlay->caption(), "Reading Data");
    EXPECT_EQ(done.count(), 0);

    gate.release();
    waitUntilIdle();
    EXPECT_FALSE(body_on_gui_thread);
    EXPECT_EQ(done.count(), 1);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_TRUE(create.isEnabled());
    EXPECT_FALSE(undo.isEnabled());
    EXPECT_TRUE(snap.isEnabled());
    // One change when the job starts and one when it ends, with nothing in between.
    ASSERT_EQ(running.count(), 2);
    EXPECT_TRUE(running[0][0].toBool());
    EXPECT_FALSE(running[1][0].toBool());
    // what was imported is said in the window
    const auto infos = status->infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].key, "Import");
    EXPECT_EQ(infos[0].text, "1 scan position added");
}

// A real import of a good and a bad file: the window's notice names what was added and, for the
// file that was skipped, its name and the reason the log gives; the job's code stays "import failed".
TEST_F(JobRunnerFixture, AnImportThatFailsInPartSaysWhatWasAddedAndWhyTheRestWasNot)
{
    QTemporaryDir in;
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(in.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    Noxa::Test::TestBroker broker(in.path().toStdString() + "/p.tgx.data");
    ImportFilesJob job;
    // The bad files stand on either side of the good one, so the import has to go on after the
    // first failure. The reasons appear in the order of the files.
    job.files = QStringList{
        write("bad.ptx", "two\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n1 1 1\n"),
        write("good.xyz", "1 2 3\n4 5 6\n"), write("empty.xyz", "")};
    job.broker = &broker;
    job.data_directory = in.path().toStdString() + "/p.tgx.data";
    StreamCapture quiet_out(std::cout), quiet_err(std::cerr);
    LogCapture log;
    ASSERT_TRUE(runner->startImportText(job));
    waitUntilIdle();
    EXPECT_NE(log.errors().find("the column count is not an integer"), std::string::npos)
        << "the log line stays";
    const auto infos = status->infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].key, "Error");
    EXPECT_EQ(infos[0].text.toStdString(), "import failed in part: 1 scan position added, not imported:\n"
                                           "bad.ptx: line 1: scan 1: the column count is not an integer\n"
                                           "empty.xyz: the file holds no point");
    EXPECT_EQ(timer_ms, std::vector<int>{10000});

    // nothing added: the notice says so, with the reasons
    status->clearInfos(true);
    // The broker still holds the position from the first run. The notice counts what this job
    // added, which is nothing, so it no longer says "in part".
    job.files = QStringList{job.files[2]};
    ASSERT_TRUE(runner->startImportText(job));
    waitUntilIdle();
    ASSERT_EQ(status->infos().size(), 1u);
    EXPECT_EQ(status->infos()[0].text, "import failed\nempty.xyz: the file holds no point");
}

// The reported lines are shown in order, each cut to a readable length; the rest are counted.
TEST(JobOutcomeText, ShowsTheFirstLinesAndCountsTheRest)
{
    QStringList lines;
    for (int i = 1; i <= kShownReportLines + 2; ++i)
        lines << QString("file%1.xyz: reason").arg(i);
    lines[0] += QString(300, 'x');
    const QStringList shown = import_outcome_text(false, 0, lines).split('\n');
    // One heading, kShownReportLines lines and one line with the count of the rest. That the sum
    // equals the number of lines put in is a coincidence of adding two extra.
    ASSERT_EQ(shown.size(), kShownReportLines + 2);
    EXPECT_EQ(shown[0], "import failed");
    EXPECT_EQ(shown[1].size(), kShownReportLineLength);
    EXPECT_EQ(shown[2], "file2.xyz: reason");
    EXPECT_EQ(shown.back(), "and 2 more (see the log)");
    EXPECT_EQ(import_outcome_text(true, 2, {}), "2 scan positions added");
    EXPECT_EQ(export_outcome_text(true, {"3 scans exported to /x"}), "3 scans exported to /x");
    EXPECT_EQ(export_outcome_text(false, {"Scan 1: could not create /x/a.e57"}),
              "export failed\nScan 1: could not create /x/a.e57");
    EXPECT_EQ(export_outcome_text(true, {}), "") << "an export without a report shows nothing new";
}

TEST_F(JobRunnerFixture, RegistrationHandsOverItsResultAndAlwaysEndsWithTheCorrespondenceUpdate)
{
    QSignalSpy registered(runner.get(), &JobRunner::signalRegistrationDone);
    QSignalSpy finished(runner.get(), &JobRunner::signalRegistrationFinished);

    // a failed run: the notice, the overlay hidden, the correspondence update all the same
    RegistrationJob failing;
    ASSERT_TRUE(runner->start(JobRunner::Kind::FineRegScans, failing,
                              gated(JobOutcome::failed(WorkerCode::OptimisationFailed), failing),
                              failing.output));
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_TRUE(overlay->isTransparent()) << "a registration shows the overlay only after a delay";
    gate.release();
    waitUntilIdle();
    // A failed job hands no result over, but the signal that updates the correspondences comes
    // after both kinds of end.
    EXPECT_EQ(registered.count(), 0);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(overlay->isHidden());
    ASSERT_EQ(status->infos().size(), 1u);
    EXPECT_EQ(status->infos()[0].text, "Not enough overlap");

    // a run that computed poses hands exactly its output over
    RegistrationJob job;
    // Set before the start, because the gated body computes nothing. The check below compares
    // pointers, so the window must get this very object and not a copy.
    job.output->poses.push_back({3, Eigen::Matrix4d::Identity() * 2.0});
    ASSERT_TRUE(runner->start(JobRunner::Kind::FineRegGroups, job,
                              gated(JobOutcome::done(WorkerCode::RegistrationDone), job), job.output));
    gate.release();
    waitUntilIdle();
    ASSERT_EQ(registered.count(), 1);
    const auto result = registered[0][0].value<std::shared_ptr<RegistrationResult>>();
    EXPECT_EQ(result, job.output);
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(JobRunnerFixture, ASecondJobIsRefusedWhileOneRuns)
{
    QSignalSpy done(runner.get(), &JobRunner::signalImportDone);
    ImportFilesJob first;
    ASSERT_TRUE(runner->start(JobRunner::Kind::ImportE57, first, gated(JobOutcome::done(0), first)));

    LogCapture log;
    std::atomic<int> second_ran{0};
    ExportJob second;
    // Ends itself at once, so if the runner did start it by mistake, the test would fail on the
    // counter and not hang.
    EXPECT_FALSE(runner->start(JobRunner::Kind::ExportE57, second, [&](Worker& w) {
        ++second_ran;
        emit w.finished();
    }));
    EXPECT_NE(log.errors().find("The E57 export was not started: the E57 import is still running"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(runner->runningKind(), JobRunner::Kind::ImportE57);

    gate.release();
    waitUntilIdle();
    // Checked after the first job has ended, which shows that the refused job was dropped and not
    // queued for later.
    EXPECT_EQ(second_ran, 0);
    EXPECT_EQ(done.count(), 1);

    // once the first has ended, the next one starts
    ImportFilesJob third;
    EXPECT_TRUE(runner->start(JobRunner::Kind::ImportText, third, gated(JobOutcome::done(0), third)));
    gate.release();
    waitUntilIdle();
    EXPECT_EQ(done.count(), 2);
}

TEST_F(JobRunnerFixture, AShortcutThatStartsAJobDoesNothingWhileOneRuns)
{
    // the window's scan registration command, reached by its shortcut "S"
    QAction snap("Snap", &window);
    snap.setShortcut(QKeySequence("S"));
    window.addAction(&snap);
    runner->addGuardedAction(&snap);
    // Counts how often the command was triggered, not how often a job was started. Staying at 1
    // thus means the disabled action did not react to the key at all, rather than that the runner
    // refused the job.
    int attempts = 0;
    QObject::connect(&snap, &QAction::triggered, [&]() {
        ++attempts;
        RegistrationJob job;
        runner->start(JobRunner::Kind::FineRegScans, job, gated(JobOutcome::done(4), job), job.output);
    });
    window.show();
    window.activateWindow();
    // Qt delivers a shortcut to the active window, so the key press has to wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_S);
    ASSERT_EQ(attempts, 1) << "the shortcut starts the job when none runs";
    ASSERT_TRUE(runner->isRunning());
    QTest::keyClick(&window, Qt::Key_S);
    EXPECT_EQ(attempts, 1);

    gate.release();
    waitUntilIdle();
    QTest::keyClick(&window, Qt::Key_S);
    EXPECT_EQ(attempts, 2);
    gate.release();
    waitUntilIdle();
}

// Appends scan positions through the GUI thread and saves the project each time, as the
// application's broker does.
class SavingBroker : public QObject, public ProjectBroker
{
public:
    explicit SavingBroker(std::string file) : m_file(std::move(file)) {}
    Reply appendScanPosition(ScanProjectData::ScanPosPtr position,
                             std::vector<ScanProjectData::CameraPtr>) override
    {
        Reply reply;
        // The job calls this from its own thread. The lambda runs on the thread the broker belongs
        // to, and the caller waits until it is done, which is why reply and position can be
        // captured by reference and the record needs no lock.
        call_blocking(this, [&]() {
            data.scan_positions.push_back(position);
            reply.id = int(data.scanpos_count()) - 1;
            // Saved after each position, so the file holds a complete project whenever the job is
            // stopped between two of them.
            reply.saved = data.save(m_file);
        });
        return reply;
    }
    ScanProjectData data;

private:
    std::string m_file;
};

TEST_F(JobRunnerFixture, ClosingDuringAnImportStopsItAndLeavesAValidProject)
{
    QTemporaryDir tmp;
    const std::string file = (tmp.path() + "/ScanProject.json").toStdString();
    SavingBroker broker(file);
    broker.data.header.setString("projectFile", file);
    QSignalSpy added(runner.get(), &JobRunner::signalScanPositionImported);
    QSignalSpy done(runner.get(), &JobRunner::signalImportDone);

    ImportFilesJob job;
    job.broker = &broker;
    std::atomic<int> appended{0};
    // an import that would go on for a long time, each position through the broker
    ASSERT_TRUE(runner->start(JobRunner::Kind::ImportE57, job, [&, job](Worker& w) {
        JobTerms terms;
        terms.caption = "Reading Data";
        terms.failure_code = WorkerCode::ImportFailed;
        w.runJob(job, terms, [&](JobFrame& frame) {
            for (int i = 0; i < 100000; ++i) {
                // Asked before each position, so a stop falls between two appends and no position
                // is left half added.
                if (frame.stopRequested())
                    return frame.stopped();
                auto pos = std::make_shared<ScanProjectData::ScanPos>();
                pos->header.setString("name", "Scan " + std::to_string(i));
                const auto reply = job.broker->appendScanPosition(pos, {});
                if (reply.id < 0 || !reply.saved)
                    return JobOutcome::failed(WorkerCode::ImportFailed);
                emit w.scanPositionAdded(reply.id);
                // Counted after the signal was sent, so when the thread has ended, the number
                // equals the signals the window should have received.
                ++appended;
            }
            return JobOutcome::done(WorkerCode::ImportDone);
        });
    }));
    // At least two, so there is something to keep and the notice uses the plural.
    QTRY_VERIFY_WITH_TIMEOUT(appended >= 2, 30000);

    // The job may be inside the broker at this moment, waiting for this thread to run its append.
    // The stop therefore has to keep serving such calls while it waits, or both threads would wait
    // for each other.
    runner->stopAndWait(); // the window's close
    EXPECT_FALSE(runner->isRunning());
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(added.count(), appended.load()) << "every appended position reached the window";
    ASSERT_EQ(status->infos().size(), 1u);
    // the positions added before the stop are named as such
    EXPECT_EQ(status->infos()[0].text,
              QString("import failed in part: %1 scan positions added").arg(appended.load()));

    QFile saved(QString::fromStdString(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QJsonDocument::fromJson(saved.readAll()).isNull());
    ScanProjectData reread;
    ASSERT_TRUE(reread.load(file));
    EXPECT_EQ(int(reread.scanpos_count()), appended.load());
}

} // namespace

TEST_F(JobRunnerFixture, CloseEndsInBoundedTimeWhenAJobIsStuck)
{
    QAction create("Create", &window);
    runner->addGuardedAction(&create);
    QSignalSpy running(runner.get(), &JobRunner::signalRunningChanged);
    QSignalSpy done(runner.get(), &JobRunner::signalImportDone);
    std::atomic<bool> waiting{false};
    std::atomic<bool> body_ended{false};
    ImportFilesJob job;
    // The body refers to the gate and the two flags of this test, and here the thread outlives
    // stopAndWait. The test must not return before body_ended is set.
    ASSERT_TRUE(runner->start(JobRunner::Kind::ImportText, job, [&, job](Worker& w) {
        JobTerms terms;
        terms.caption = "Reading Data";
        terms.failure_code = WorkerCode::ImportFailed;
        w.runJob(job, terms, [&](JobFrame&) {
            waiting = true;
            gate.acquire();
            return JobOutcome::done(WorkerCode::ImportDone);
        });
        body_ended = true;
    }));
    EXPECT_FALSE(create.isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(waiting.load(), 30000);

    // The job waits on its gate and never looks at the stop request, as a read of a file that
    // never ends would: the window's close must still end.
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    runner->stopAndWait();
    // The stop may take its own timeout; the 20 s on top leave room for a slow machine. What
    // matters is that the call returns at all while the gate is still closed.
    EXPECT_LT(clock.elapsed(), JobRunner::kStopTimeoutMs + 20000);
    EXPECT_FALSE(runner->isRunning());
    EXPECT_TRUE(JobRunner::abandonedJob());
    // the window keeps what the thread left behind may still call (its project broker)
    EXPECT_TRUE(runner->jobLeftBehind());
    EXPECT_TRUE(create.isEnabled());
    // The runner reports the job as ended and unlocks the commands although the thread is still
    // alive, so the window does not stay locked.
    EXPECT_EQ(running.count(), 2);
    EXPECT_NE(log.errors().find("The text import did not stop within 3 s"), std::string::npos)
        << log.errors();
    runner->stopAndWait(); // nothing left to wait for: returns at once

    // When the job ends after all, its reports reach nobody and nothing breaks.
    gate.release();
    // Set after runJob has returned, so the late result has already been sent by then. Once the
    // queue is empty, unchanged counts mean that it was dropped, not that it is still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(body_ended.load(), 30000);
    // Everything the job sent was posted before its body ended.
    EXPECT_TRUE(Noxa::Test::wait_for_queued_follow_ups());
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(running.count(), 2);
    EXPECT_TRUE(status->infos().empty());
}
