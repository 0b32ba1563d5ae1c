// The RTC360 import from the main window: the panel lists the jobs and setups of a simulated
// project over the window, the ticked setups import through the window's job runner into the open
// project and appear in the scan tree; the panel is disabled while the job runs.

#include "app/Widgets/MainWindow.h"

#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/Processing/JobRunner.h"
#include "app/ScreenshotDir.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/ImportDialogRTC.h"
#include "app/Widgets/StatusBar.h"
#include "app/WindowTestHome.h"
#include "base/SplatCloud/RangeData.h"
#include "support/LogCapture.h"
#include "support/Rtc360SimSession.h"
#include "support/StreamCapture.h"

#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

class RtcImportWindow : public SimulatorTest
{
protected:
    static void SetUpTestSuite() { s_home = Noxa::Test::make_window_test_home(); }
    static void TearDownTestSuite() { s_home.reset(); }
    void TearDown() override
    {
        AppData::instance().clear();
        SimulatorTest::TearDown();
    }

    // Creates a project in `project`, shows the window and opens the project in it.
    static void showWithProject(MainWindow& window, QTemporaryDir& project, const QSize& size)
    {
        const QString path = project.filePath("site.tgx");
        ASSERT_TRUE(AppData::instance().createProject(path));
        AppData::instance().clear();
        window.setWindowState(Qt::WindowNoState);
        window.resize(size);
        window.show();
        window.slotApplicationReady();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // opened as the user opens it, so the window leaves its start screen
        ASSERT_TRUE(window.slotLoadProject(path));
    }

    static std::unique_ptr<QTemporaryDir> s_home;
};

std::unique_ptr<QTemporaryDir> RtcImportWindow::s_home;

// "Site A" with "Setup 12" (medium, with images) and "Setup 13"; "Site B" with "Setup 1".
Manifest site_project()
{
    Manifest m;
    ManifestJob& a = add_job(m, "Site A", 1);
    add_setup(a, "Setup 12", 11, {30.0, 0.4, -0.2, {2.5, 3.0, 1.5}}).scanResolution = 1;
    add_setup(a, "Setup 13", 12, {-60.0, -0.3, 0.2, {6.0, 4.5, 1.4}});
    add_setup(add_job(m, "Site B", 2), "Setup 1", 13, {150.0, 0.2, 0.3, {9.5, 5.0, 1.6}});
    for (ManifestJob& job : m.jobs)
        for (ManifestSetup& s : job.setups)
            s.raster = {120, 50};
    m.jobs[0].setups[0].hasImages = true;
    return m;
}

QStringList tree_texts(const QTreeWidget* tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        out << (*it)->text(0);
    return out;
}

} // namespace

TEST_F(RtcImportWindow, ChosenSetupsImportIntoTheProjectAndAppearInTheTree)
{
    Noxa::Test::ConsoleCapture quiet;
    Noxa::Test::LogCapture log;
    ProjectFolder rtc(site_project());
    const QString rtcFile = QString::fromStdString(rtc.path()) + "/Project.rtc360";

    MainWindow window; // made without a project
    QTemporaryDir project;
    showWithProject(window, project, QSize(1100, 720));
    if (HasFatalFailure())
        return;

    ImportDialogRTC* panel = window.importDialogRTC();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), window.centralWidget());
    EXPECT_TRUE(panel->isHidden());

    // A file that is no project leaves the panel hidden.
    EXPECT_FALSE(window.showImportDialogRTC(project.filePath("nothing/Project.rtc360")));
    EXPECT_TRUE(panel->isHidden());

    // File > Import > RTC360 asks for the project file first.
    const std::shared_ptr<bool> answered = Noxa::Test::answer_file_dialog(rtcFile);
    window.slotShowImportDialogRTC();
    EXPECT_TRUE(*answered);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), window.centralWidget()->size());
    QTreeWidget* jobs = panel->mp_tw_jobs;
    ASSERT_EQ(jobs->topLevelItemCount(), 2);
    EXPECT_EQ(jobs->topLevelItem(0)->text(0), "Site A");
    EXPECT_EQ(jobs->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(jobs->topLevelItem(0)->child(1)->text(0).startsWith("Setup 13 ["));
    EXPECT_EQ(jobs->topLevelItem(1)->child(0)->text(1), "High");
    EXPECT_FALSE(panel->mp_gb_options->isHidden());

    // "Setup 13" stays out; "Setup 12" comes at half its resolution.
    jobs->topLevelItem(0)->child(1)->setCheckState(3, Qt::Unchecked);
    jobs->clearSelection();
    jobs->topLevelItem(0)->child(0)->setSelected(true);
    panel->slotSetReduction(2);
    QCoreApplication::processEvents(); // the layout and repaints it posted
    Noxa::Test::save_screenshot(window.grab().toImage(), "import_rtc_panel");

    // The window follows its size while the panel shows.
    window.resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return panel->size() == window.centralWidget()->size(); }, 30000));

    std::vector<bool> enabledAtStart;
    QObject::connect(window.jobRunner(), &JobRunner::signalRunningChanged, panel, [&](bool running) {
        if (running)
            enabledAtStart.push_back(panel->isEnabled());
    });
    QSignalSpy imported(window.jobRunner(), &JobRunner::signalScanPositionImported);
    QTest::mouseClick(panel->mp_b_import, Qt::LeftButton);
    EXPECT_TRUE(panel->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !window.jobRunner()->isRunning(); }, 120000));
    EXPECT_EQ(enabledAtStart, std::vector<bool>{false});
    EXPECT_TRUE(panel->isEnabled());

    // The two positions are in the project, with what the panel chose.
    ASSERT_EQ(imported.count(), 2);
    const ScanProjectData& record = AppData::instance().projectData;
    ASSERT_EQ(record.scanpos_count(), 2u);
    EXPECT_EQ(record.scanpos_name(0), "Site-A-Setup-12");
    EXPECT_EQ(record.scanpos_name(1), "Site-B-Setup-1");
    EXPECT_EQ(record.group_hierarchy(0), std::vector<std::string>{"Site A"});
    // "Setup 12" at half its 120 x 50 raster (25 rows kept, made even), "Setup 1" whole
    const uint64_t points[] = {60 * 24, 120 * 50};
    for (uint64_t id = 0; id < 2; ++id) {
        RangeData scan;
        ASSERT_TRUE(scan.read_binary_file(record.scan_name(id, 0, ScanProjectData::PointCloudsInput), false));
        EXPECT_EQ(scan.num_points(), points[id]) << id;
    }

    // ... and in the tree, under their jobs' groups.
    GroupTreeWidget* tree = window.form().mp_tw_scan_positions;
    ASSERT_TRUE(QTest::qWaitFor([&]() { return tree->findScanItem(1) != nullptr; }, 30000));
    EXPECT_EQ(tree->findScanItem(0)->text(0), "Site-A-Setup-12");
    EXPECT_EQ(tree->findScanItem(1)->text(0), "Site-B-Setup-1");
    EXPECT_TRUE(tree_texts(tree).contains("Site A"));
    EXPECT_TRUE(tree_texts(tree).contains("Site B"));

    // Loading the project again shows the imported setups unticked, the skipped one ticked.
    ASSERT_TRUE(window.showImportDialogRTC(rtcFile));
    EXPECT_EQ(jobs->topLevelItem(0)->child(0)->checkState(3), Qt::Unchecked);
    EXPECT_EQ(jobs->topLevelItem(0)->child(1)->checkState(3), Qt::Checked);
    EXPECT_EQ(jobs->topLevelItem(1)->child(0)->checkState(3), Qt::Unchecked);

    // With nothing ticked "Import" starts no job and the panel stays open.
    jobs->topLevelItem(0)->child(1)->setCheckState(3, Qt::Unchecked);
    QSignalSpy running(window.jobRunner(), &JobRunner::signalRunningChanged);
    QTest::mouseClick(panel->mp_b_import, Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(running.count(), 0);
    EXPECT_EQ(record.scanpos_count(), 2u);
    panel->slotHide();
    QCoreApplication::processEvents(); // the layout and repaints it posted
    Noxa::Test::save_screenshot(window.grab().toImage(), "import_rtc_tree");
    EXPECT_EQ(Simulator::live_thread_count(), 0);
}

// A setup the library fails on is named in the window's notice with the library's message, after
// the positions that were imported.
TEST_F(RtcImportWindow, AFailedSetupIsNamedWithItsReasonInTheNotice)
{
    Noxa::Test::ConsoleCapture quiet;
    Noxa::Test::LogCapture log;
    Manifest m = site_project();
    m.jobs[1].setups[0].faults.calls["Rtc360_ImportWorkflow_GetScanRaster"] = {17, 0};
    ProjectFolder rtc(m);

    MainWindow window;
    QTemporaryDir project;
    showWithProject(window, project, QSize(1000, 700));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(window.showImportDialogRTC(QString::fromStdString(rtc.path()) + "/Project.rtc360"));
    window.status()->clearInfos(true);

    QTest::mouseClick(window.importDialogRTC()->mp_b_import, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !window.jobRunner()->isRunning(); }, 120000));
    EXPECT_EQ(AppData::instance().projectData.scanpos_count(), 2u);

    QStringList notices;
    for (const StatusBarInfo& info : window.status()->infos())
        if (info.key == QLatin1String("Error") || info.key == QLatin1String("Import"))
            notices << info.key + ": " + info.text;
    EXPECT_EQ(notices.join("|").toStdString(),
              "Error: import failed in part: 2 scan positions added, not imported:\n"
              "Site-B-Setup-1: ErrorCode: 17");
    QCoreApplication::processEvents(); // the layout and repaints it posted
    Noxa::Test::save_screenshot(window.grab().toImage(), "import_rtc_failed_setup");
    EXPECT_EQ(Simulator::live_thread_count(), 0);
}

// A file chosen in the RTC360 dialog that is not an RTC360 project (an E57 file in a plain folder)
// shows no panel, and the window says why, as a failed import does.
TEST_F(RtcImportWindow, AFileThatIsNotAnRtc360ProjectIsNamedWithItsReason)
{
    Noxa::Test::ConsoleCapture quiet;
    Noxa::Test::LogCapture log;
    MainWindow window;
    QTemporaryDir project;
    showWithProject(window, project, QSize(1000, 700));
    if (HasFatalFailure())
        return;
    QTemporaryDir other;
    const QString e57 = other.filePath("site.e57");
    {
        QFile file(e57);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ASTM-E57 not really");
    }
    window.status()->clearInfos(true);

    auto answered = Noxa::Test::answer_file_dialog(e57);
    window.slotShowImportDialogRTC();
    ASSERT_TRUE(*answered);
    EXPECT_TRUE(window.importDialogRTC()->isHidden());
    QStringList notices;
    for (const StatusBarInfo& info : window.status()->infos())
        if (info.key == QLatin1String("Error"))
            notices << info.text;
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("import failed\nsite.e57: not an RTC360 project"))
        << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("Attach Mount failed.")) << notices[0].toStdString();
    EXPECT_EQ(Simulator::live_thread_count(), 0);
}
