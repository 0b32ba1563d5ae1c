// The log viewer shows this run's messages and the newest earlier run logs, opens this run's log
// file, and takes messages from any thread.

#include "app/Widgets/LogWidget.h"

#include "app/ScreenshotDir.h"
#include "app/Startup/ApplicationStyle.h"
#include "platform/log/Log.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Noxa;

namespace {

const QString kApp = QStringLiteral("TarnellRegister");
// Later than every dated file the fixture writes, so this run's file sorts above the 2020 logs.
// Its name, kOwnName, is this time followed by the application name.
const QDateTime kStart(QDate(2099, 1, 2), QTime(3, 4, 5));
const QString kOwnName = QStringLiteral("2099-01-02_03-04-05_TarnellRegister.log");

class LogViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath("logs");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Twenty earlier runs, one on each of the first twenty days of January 2020.
        for (int day = 1; day <= 20; ++day)
            write(QString("2020-01-%1_10-00-00_TarnellRegister.log").arg(day, 2, 10, QChar('0')),
                  QString("first line of day %1\nsecond line\n").arg(day).toUtf8());
        write("x_2020-03-01_10-00-00_TarnellRegister.log", "a name of four parts\n"); // sorts last
        // Takes the name this run's log will use, so a test can tell whether the old content is
        // gone.
        write(kOwnName, "left by a run that started in the same second\n");
        write("notes.txt", "not a log\n");
        parent.resize(800, 600);
    }

    // The path is read from the viewer, so the log file is removed before the viewer goes. The
    // viewer is null if SetUp failed early or the test has already destroyed it.
    void TearDown() override
    {
        if (viewer)
            Log::remove_file(viewer->runLogFile().toStdString());
        viewer.reset();
    }

    void write(const QString& name, const QByteArray& text)
    {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Kept out of SetUp so that a test can log, or choose another folder, before a viewer exists.
    void make_viewer() { viewer = std::make_unique<LogWidget>(folder, kApp, &parent, kStart); }

    QString shown() const { return viewer->textView()->toPlainText(); }

    QTemporaryDir dir;
    QString folder;
    QWidget parent;
    // Declared after `parent` so that it is destroyed first. A Qt child that goes first leaves its
    // parent's list; the other way round, the parent would delete it and this pointer would delete
    // it again.
    std::unique_ptr<LogWidget> viewer;
};

TEST_F(LogViewer, OffersTheFifteenNewestEarlierRunsNewestFirst)
{
    make_viewer();
    QComboBox* choice = viewer->logChoice();
    QStringList labels;
    for (int i = 0; i < choice->count(); ++i)
        labels << choice->itemText(i);
    // Of the 15 newest names, this run's own file and the four-part name are not offered.
    QStringList expected{"Current Session"};
    // The "x_" name and the 2099 name take two of the fifteen places, which leaves thirteen: the
    // 20th down to the 8th.
    for (int day = 20; day >= 8; --day)
        expected << QString("2020-01-%1_10-00-00").arg(day, 2, 10, QChar('0'));
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(choice->itemData(1).toString(),
              QDir(folder).absoluteFilePath("2020-01-20_10-00-00_TarnellRegister.log"));
    // The current session carries no path; the earlier runs carry the absolute path of their file.
    EXPECT_FALSE(choice->itemData(0).isValid());
    EXPECT_EQ(choice->currentIndex(), 0);
    EXPECT_TRUE(viewer->isHidden());
}

TEST_F(LogViewer, ShowsThisRunsLogAndAnEarlierOne)
{
    applyApplicationStyle(); // as in the program, for the grabs
    NOXA_LOG_F(INFO, "logged before the viewer existed");
    make_viewer();
    ASSERT_EQ(viewer->runLogFile(), QDir(folder).absoluteFilePath(kOwnName));

    NOXA_LOG_F(INFO, "hidden message %d", 1);
    // Verbosity 1 is more detailed than INFO, so this must reach neither the view nor the file.
    NOXA_VLOG_F(1, "detail below INFO");
    viewer->slotShow();
    EXPECT_TRUE(shown().startsWith("Current session\n\n")) << shown().toStdString();
    EXPECT_TRUE(shown().contains("hidden message 1"));
    EXPECT_FALSE(shown().contains("detail below INFO"));
    EXPECT_FALSE(shown().contains("logged before the viewer existed"));

    // The message before slotShow() was collected while the viewer was hidden; this one must be
    // added to a text already on show.
    NOXA_LOG_F(WARNING, "shown while visible");
    EXPECT_TRUE(shown().contains("warning: shown while visible"));

    // Fits the lower half of its parent.
    EXPECT_EQ(viewer->size(), QSize(800, 600));
    // Half of the parent's height of 600.
    EXPECT_EQ(viewer->findChild<QWidget*>("mp_widget")->maximumHeight(), 300);
    Noxa::Test::save_screenshot(parent.grab().toImage(), "log_viewer_current_session");

    viewer->logChoice()->setCurrentIndex(1);
    EXPECT_EQ(shown(), "Session 2020-01-20_10-00-00\n\nfirst line of day 20\nsecond line\n");
    Noxa::Test::save_screenshot(parent.grab().toImage(), "log_viewer_earlier_run");

    // Going back must bring the collected messages again, since the earlier run's text had
    // replaced them in the view.
    viewer->logChoice()->setCurrentIndex(0);
    EXPECT_TRUE(shown().contains("shown while visible"));

    // This run's file: truncated, with this run's messages only.
    QFile file(viewer->runLogFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("same second"));
    EXPECT_FALSE(text.contains("logged before the viewer existed"));
    EXPECT_TRUE(text.contains("hidden message 1"));
    EXPECT_TRUE(text.contains("shown while visible"));
    EXPECT_FALSE(text.contains("detail below INFO"));
}

TEST_F(LogViewer, AnEarlierLogThatCannotBeReadShowsNothing)
{
    make_viewer();
    viewer->slotShow();
    // Removed after the viewer has built its list, so the entry is still offered: index 0 is the
    // current session, 1 the 20th and 2 the 19th.
    ASSERT_TRUE(QFile::remove(QDir(folder).absoluteFilePath("2020-01-19_10-00-00_TarnellRegister.log")));
    viewer->logChoice()->setCurrentIndex(2);
    EXPECT_EQ(shown(), QString());
}

TEST_F(LogViewer, MessagesFromOtherThreadsArriveQueued)
{
    make_viewer();
    viewer->slotShow();
    std::thread worker([] { NOXA_LOG_F(INFO, "from a job thread"); });
    worker.join();
    // Joining the thread runs no events, and a queued message needs the event loop. This macro
    // processes events between its checks, where a single check could come too early.
    QTRY_VERIFY_WITH_TIMEOUT(shown().contains("from a job thread"), 30000);
}

TEST_F(LogViewer, DestroyingTheViewerStopsTheCallback)
{
    make_viewer();
    const QString path = viewer->runLogFile();
    viewer.reset();
    // False means that no callback of this name was left to remove: the destructor had already
    // done it.
    EXPECT_FALSE(Log::remove_callback("LogWidgetCallback"));
    NOXA_LOG_F(INFO, "after the viewer"); // must not reach a destroyed viewer
    // TearDown finds no viewer here and skips this step, so the test does it with the path saved
    // earlier.
    Log::remove_file(path.toStdString());
}

TEST_F(LogViewer, WithoutAFolderTheRunGoesOnWithoutAFile)
{
    // A plain file where a parent folder is needed, so "blocker/logs" cannot be created, whatever
    // rights the test runs with.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    viewer = std::make_unique<LogWidget>(dir.filePath("blocker/logs"), kApp, &parent, kStart);
    EXPECT_TRUE(viewer->runLogFile().isEmpty());
    viewer->slotShow();
    NOXA_LOG_F(INFO, "still collected");
    EXPECT_TRUE(shown().contains("still collected"));
}

} // namespace
