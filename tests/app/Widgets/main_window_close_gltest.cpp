// Closing the window while a multi-file import runs: at whatever moment the close comes (as the
// job starts, between any two of its positions), the job stops and the window closes at the first
// request, with the project saved whole.

#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/MainWindow.h"
#include "app/WindowTestSuite.h"
#include "support/StreamCapture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

class WindowClose : public WindowTestSuite
{
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { AppData::instance().clear(); }
};

TEST_F(WindowClose, ACloseDuringAMultiFileImportClosesTheWindowAtTheFirstRequest)
{
    constexpr int kFiles = 8;
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in");
    ASSERT_TRUE(QDir().mkpath(in));
    QStringList names;
    QByteArray points;
    for (int i = 0; i < 20000; ++i)
        points += QByteArray::number(i * 0.001) + " 1 2\n";
    for (int i = 0; i < kFiles; ++i) {
        names << QString("scan%1.xyz").arg(i);
        QFile file(in + "/" + names.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(points);
    }
    ConsoleCapture quiet;
    int closed_while_running = 0;
    // moment -1: as soon as the job runs; k >= 0: once k positions are in the project
    for (int moment = -1; moment < kFiles - 1; ++moment) {
        SCOPED_TRACE(moment);
        const QString project = tmp.filePath(QString("site%1.tgx").arg(moment + 1));
        ASSERT_TRUE(AppData::instance().createProject(project));
        AppData::instance().clear();
        auto window = std::make_unique<MainWindow>();
        window->resize(800, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(window->slotLoadProject(project));
        JobRunner* runner = window->jobRunner();
        QSignalSpy added(runner, &JobRunner::signalScanPositionImported);

        auto answered = answer_files_dialog(in, names);
        window->slotImportASCIITriggered();
        ASSERT_TRUE(*answered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.count() >= moment; }, 60000));
        if (moment >= 0 && !runner->isRunning())
            break; // the import ended before this moment: later ones cannot come either
        const QString record = AppData::instance().scanProjectFile();
        // The runner counts as running until the job's last reports are handled, so the job may
        // have added every position already: what it adds after the close is what shows the stop.
        const uint64_t in_project = AppData::instance().projectData.scanpos_count();

        ++closed_while_running;
        EXPECT_TRUE(window->close()) << "the first close request closes the window";
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(runner->isRunning());
        ScanProjectData saved;
        ASSERT_TRUE(saved.load(record.toStdString()));
        // the position being read or handed over as the close came may still join, no later one
        EXPECT_LE(saved.scanpos_count(), in_project + 1) << "the job stopped at the close";
        EXPECT_GE(saved.scanpos_count(), in_project) << "the project was saved whole";
        window.reset();
    }
    // the first moments come while the job runs, whatever the machine's speed
    EXPECT_GE(closed_while_running, 2);
}

} // namespace
