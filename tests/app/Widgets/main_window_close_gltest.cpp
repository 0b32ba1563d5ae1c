// Closing the window while a multi-file import runs: at whatever moment the close comes (as the
// job starts, between any two of its positions), the job stops and the window closes at the first
// request, with the project saved whole. The close comes as the program makes it (QWidget::close),
// as a window manager does (a close event to the window's handle, which Qt turns into a
// spontaneous close of the widget), and as a user clicks File > Quit: into the window, where the
// job's overlay lies over most of it.

#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/MainWindow.h"
#include "app/WindowTestSuite.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/RangeData.h"
#include "support/StreamCapture.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

enum class Import { Text, E57 };
enum class CloseBy { Program, WindowManager, FileMenu };

struct CloseCase
{
    const char* name;
    Import import;
    CloseBy close;
};

const CloseCase kCloseCases[] = {
    {"TextClosedByTheProgram", Import::Text, CloseBy::Program},
    {"E57ClosedByTheWindowManager", Import::E57, CloseBy::WindowManager},
    {"TextClosedByFileQuit", Import::Text, CloseBy::FileMenu},
};

constexpr int kFiles = 4;
constexpr int kScansPerE57 = 2;
constexpr int kPoints = 20000;

// The import's files in `folder`: text files of one scan, or E57 files of kScansPerE57 scans.
QStringList write_inputs(const QString& folder, Import import)
{
    QStringList names;
    if (import == Import::Text) {
        QByteArray points;
        for (int i = 0; i < kPoints; ++i)
            points += QByteArray::number(i * 0.001) + " 1 2\n";
        for (int f = 0; f < 2 * kFiles; ++f) {
            names << QString("scan%1.xyz").arg(f);
            QFile file(folder + "/" + names.back());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(points);
        }
        return names;
    }
    for (int f = 0; f < kFiles; ++f) {
        names << QString("site%1.e57").arg(f);
        E57Writer writer;
        EXPECT_TRUE(writer.open(QFile::encodeName(folder + "/" + names.back()).toStdString()));
        for (int s = 0; s < kScansPerE57; ++s) {
            RangeData scan;
            scan.add_standard(RangeData::kCartesianCoords);
            scan.resize(kPoints);
            for (int i = 0; i < kPoints; ++i)
                scan.cartesian_coords()[size_t(i)] = Vec3f(float(i) * 0.001f, 1.0f + float(s), 2.0f);
            scan.header.setString("name", QString("f%1s%2").arg(f).arg(s).toStdString());
            std::string guid;
            EXPECT_TRUE(writer.add_scan(scan, guid));
        }
        EXPECT_TRUE(writer.finish());
    }
    return names;
}

// What comes before the close request itself: File > Quit needs its menu open. Clicked into the
// window, not sent to the menu bar, so that what lies on top takes the click.
void prepare_close(MainWindow& window, CloseBy way)
{
    if (way != CloseBy::FileMenu)
        return;
    QMenuBar* bar = window.menuBar();
    QMenu* file = window.form().mp_menuFile;
    const QPoint title = bar->mapTo(&window, bar->actionGeometry(file->menuAction()).center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 60000)) << "the File menu did not open";
}

// True when the window accepted the close.
bool close_window(MainWindow& window, CloseBy way)
{
    switch (way) {
    case CloseBy::Program:
        return window.close();
    case CloseBy::WindowManager: {
        QCloseEvent event;
        QCoreApplication::sendEvent(window.windowHandle(), &event);
        return event.isAccepted();
    }
    case CloseBy::FileMenu: {
        QMenu* file = window.form().mp_menuFile;
        QAction* quit = window.form().mp_actionFileQuit;
        if (!file->isVisible())
            return false;
        EXPECT_TRUE(quit->isEnabled());
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(quit).center());
        return !window.isVisible();
    }
    }
    return false;
}

class WindowClose : public WindowTestSuite, public ::testing::WithParamInterface<CloseCase>
{
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { AppData::instance().clear(); }
};

TEST_P(WindowClose, ACloseDuringAMultiFileImportClosesTheWindowAtTheFirstRequest)
{
    const CloseCase& c = GetParam();
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in");
    ASSERT_TRUE(QDir().mkpath(in));
    ConsoleCapture quiet;
    const QStringList names = write_inputs(in, c.import);
    const int positions = c.import == Import::Text ? 2 * kFiles : kFiles * kScansPerE57;
    int closed_while_running = 0;
    // moment -1: as soon as the job runs; k >= 0: once k positions are in the project
    for (int moment = -1; moment < positions - 1; ++moment) {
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
        if (c.import == Import::Text)
            window->slotImportASCIITriggered();
        else
            window->slotImportE57Triggered();
        ASSERT_TRUE(*answered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.count() >= moment; }, 60000));
        if (moment >= 0 && !runner->isRunning())
            break; // the import ended before this moment: later ones cannot come either
        prepare_close(*window, c.close);
        const QString record = AppData::instance().scanProjectFile();
        // The runner counts as running until the job's last reports are handled, so the job may
        // have added every position already: what it adds after the close is what shows the stop.
        const uint64_t in_project = AppData::instance().projectData.scanpos_count();

        ++closed_while_running;
        EXPECT_TRUE(close_window(*window, c.close)) << "the first close request closes the window";
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(runner->isRunning());
        // stopped on request, not left behind at the bound
        EXPECT_FALSE(runner->jobLeftBehind());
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

INSTANTIATE_TEST_SUITE_P(Imports, WindowClose, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
