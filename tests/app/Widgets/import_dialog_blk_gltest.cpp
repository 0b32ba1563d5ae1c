// The BLK360 import in the shown main window: the panel finds the simulated scanner, lists its
// measurements over the viewer, and the chosen ones are imported into the open project by the
// window's job, with the panel disabled while the job runs.

#include "app/Widgets/MainWindow.h"

#include "app/Data/AppData.h"
#include "app/Processing/JobRunner.h"
#include "app/ScreenshotDir.h"
#include "app/Startup/AppIdentity.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/ImportDialogBLK.h"
#include "platform/blk360/Blk360Sim.h"
#include "resources/Resources.h"
#include "support/StreamCapture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Noxa;
using namespace Noxa::Blk360;

namespace {

// Runs the test in a temporary home, with application data and user settings redirected there, and
// with the simulator in place of a scanner. `home` is destroyed after TearDown, so the project is
// cleared while its folder still exists.
class ImportBLKWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Both redirections come before the application names are set and the window is built, so
        // that settings and data are looked up in the temporary folder.
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("config"));
        setApplicationNames();
        init_resources();
        applyApplicationStyle();
        Simulator::reset();
        Simulator::install_config(quick_config());
    }
    void TearDown() override
    {
        AppData::instance().clear();
        // The count is taken before the reset, so a thread still running after the window has gone
        // shows up as a failure.
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        Simulator::reset();
    }

    QTemporaryDir home;
};

} // namespace

TEST_F(ImportBLKWindow, ThePanelFindsTheScannerAndImportsTheChosenMeasurements)
{
    Noxa::Test::ConsoleCapture quiet;
    {
        // The inner block destroys the window before the last processEvents and before TearDown
        // counts the simulator's threads.
        MainWindow window;
        window.setWindowState(Qt::WindowNoState);
        window.resize(1000, 700);
        window.show();
        window.slotApplicationReady();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        AppData& data = AppData::instance();
        ASSERT_TRUE(data.createProject(home.filePath("site/site.tgx")));

        ImportDialogBLK* panel = window.importDialogBLK();
        window.slotShowImportDialogBLK();
        // The button becoming enabled marks the end of the connection attempt. qWaitFor keeps the
        // event loop running meanwhile; 30 seconds is only the upper limit.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return panel->mp_b_reconnect->isEnabled(); }, 30000));
        QTreeWidget* tree = panel->mp_tw_measurements;
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_TRUE(panel->isVisible());
        // geometry() is relative to the parent, so equality with rect() means the panel starts at
        // (0, 0) and covers the central widget.
        EXPECT_EQ(panel->geometry(), window.centralWidget()->rect());
        JobRunner* jobs = window.jobRunner();
        // nothing ticked: no job, the panel stays open
        for (int r = 0; r < 3; ++r)
            tree->topLevelItem(r)->setCheckState(ImportDialogBLK::ImportColumn, Qt::Unchecked);
        QTest::mouseClick(panel->mp_b_import, Qt::LeftButton);
        EXPECT_FALSE(jobs->isRunning());
        EXPECT_TRUE(panel->isVisible());
        // Rows 0 and 2 are ticked with a gap between them, so the names found later, "Scan 1" and
        // "Scan 3", prove that the ticks were followed and not just the first two rows taken.
        tree->topLevelItem(0)->setCheckState(ImportDialogBLK::ImportColumn, Qt::Checked);
        tree->topLevelItem(2)->setCheckState(ImportDialogBLK::ImportColumn, Qt::Checked);
        panel->mp_cb_colorize_points->setChecked(true);
        QCoreApplication::processEvents();
        Noxa::Test::save_screenshot(window.grab().toImage(), QStringLiteral("import_dialog_blk"));

        // The spies must exist before the click, because the job is already running when the click
        // returns.
        QSignalSpy running(jobs, &JobRunner::signalRunningChanged);
        QSignalSpy imported(jobs, &JobRunner::signalScanPositionImported);
        QTest::mouseClick(panel->mp_b_import, Qt::LeftButton);
        EXPECT_TRUE(panel->isHidden());
        ASSERT_TRUE(jobs->isRunning());
        EXPECT_FALSE(panel->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&]() { return !jobs->isRunning(); }, 60000));
        EXPECT_TRUE(panel->isEnabled());
        EXPECT_EQ(imported.count(), 2);
        EXPECT_EQ(running.count(), 2) << "one job, started and ended";

        ASSERT_EQ(data.projectData.scanpos_count(), 2u);
        EXPECT_EQ(data.projectData.scanpos_name(0), "Scan 1");
        EXPECT_EQ(data.projectData.scanpos_name(1), "Scan 3");
        // Position 1 is "Scan 3"; its file on disk shows that points were written and not only a
        // project entry made.
        EXPECT_TRUE(QFileInfo::exists(
            QString::fromStdString(data.projectData.scan_name(1, 0, ScanProjectData::PointCloudsInput))));

        // shown again, the measurements now in the project start unticked
        window.slotShowImportDialogBLK();
        // This wait works only if the button is disabled while the new attempt runs; otherwise it
        // would end at once on the old state.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return panel->mp_b_reconnect->isEnabled(); }, 30000));
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_EQ(tree->topLevelItem(0)->checkState(ImportDialogBLK::ImportColumn), Qt::Unchecked);
        EXPECT_EQ(tree->topLevelItem(1)->checkState(ImportDialogBLK::ImportColumn), Qt::Checked);
        EXPECT_EQ(tree->topLevelItem(2)->checkState(ImportDialogBLK::ImportColumn), Qt::Unchecked);
        Noxa::Test::save_screenshot(window.grab().toImage(), QStringLiteral("import_dialog_blk_after"));
        window.close();
    }
    QCoreApplication::processEvents();
}
