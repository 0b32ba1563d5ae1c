// The GUI thread's side of the window's jobs without a window: the inputs built from the
// application data, the thread check of the tree and the scan list, and how a registration's
// result is applied.

#include "app/Data/AppData.h"
#include "app/Data/ScanListSupport.h"
#include "app/Processing/GuiThreadCheck.h"
#include "app/Processing/JobInputFromAppData.h"
#include "app/Processing/RegistrationResultApply.h"
#include "registration/PointCloudReg.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/SyntheticClouds.h"

#include <QSignalBlocker>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

Eigen::Matrix4d shifted(double x)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 3) = x;
    return m;
}

// An application data object with n scans "ScanPos001".. in the tree with its "Show" and "Move"
// columns; scan i stands at x = i metres.
class AppScans : public ::testing::Test
{
protected:
    void make(int n)
    {
        data.scans.setTreeWidget(&tree);
        make_project(data.projectData, tmp.path(), n);
        for (int i = 0; i < n; ++i) {
            std::vector<std::string> groups;
            // The last scan goes into a group and the others directly below the root, so make(3)
            // gives two plain scans and one group with a single scan.
            if (i == n - 1)
                groups = {"North"};
            data.scans.addScan(std::make_shared<Scan>(i, QString("ScanPos%1").arg(i + 1, 3, 10, QChar('0')),
                                                      shifted(double(i))),
                               groups);
        }
    }
    Scan& scan(int id) { return *data.scans.scanAt(id); }
    // Gives scan `id` a registration cloud of the test site.
    void load(int id)
    {
        ConsoleCapture quiet;
        // Each call makes a new cloud object. This keeps the shared test site unchanged, and a
        // second load of the same scan counts as a reload, because the cloud is no longer the one
        // a job was given.
        scan(id).setPointCloud(std::make_shared<SplatData>(*coarse_test_site().clouds[size_t(id)]));
    }

    QTemporaryDir tmp;
    // Declared before data, which keeps a pointer to it: members are destroyed in reverse order,
    // so the tree is still there while data goes.
    ScanTree tree;
    AppData data;
};

TEST_F(AppScans, RegistrationInputCopiesEveryScanWithItsMarksCloudAndTree)
{
    make(3);
    load(1);
    {
        const QSignalBlocker no_loads(&tree); // the marks only, no background loads
        data.scans.setShown(0, true);
        data.scans.setShown(1, true);
    }
    data.scans.setMoveable(1, true);
    data.scans.setMoveable(2, true); // "North" becomes fully checked with it
    const float values[3] = {0.1f, 0.3f, 0.8f};
    data.scans.setRegistrationParameters(values);
    // Clears the mark of scan 0 alone. The job's needs_preparation follows this flag, so it is
    // expected for scans 1 and 2 but not for 0.
    scan(0).registrationOutdated = false;

    // The count is kept outside the fixture and may hold reads from before, so it starts again
    // right before the call under test.
    reset_off_gui_thread_reads();
    const RegistrationJob job = registration_job(data.scans, RegistrationKind::Groups);
    EXPECT_EQ(off_gui_thread_reads(), 0);

    ASSERT_EQ(job.scans.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const RegistrationScan& s = job.scans[size_t(i)];
        EXPECT_EQ(s.id, i);
        EXPECT_EQ(s.name, scan(i).name.toStdString());
        EXPECT_TRUE(s.pose.isApprox(shifted(double(i))));
        EXPECT_EQ(s.shown, i < 2) << i;
        EXPECT_EQ(s.moveable, i > 0) << i;
        EXPECT_EQ(s.needs_preparation, i > 0) << i;
    }
    EXPECT_FALSE(job.scans[0].reg_cloud) << "not loaded";
    EXPECT_EQ(job.scans[1].reg_cloud, scan(1).regCloud()) << "the job works on the scan's own cloud";

    // The expected values are derived a second time from the same scan list, so the test does not
    // depend on how the three numbers are turned into parameters.
    RegistrationParameters want;
    data.scans.getRegistrationParameters(want);
    EXPECT_EQ(job.parameters->probing_cell_size, want.probing_cell_size);
    EXPECT_EQ(job.parameters->first_max_overlap_distance_proj, want.first_max_overlap_distance_proj);
    EXPECT_EQ(job.parameters->radius_border_criterion, want.radius_border_criterion);

    // the tree: Scene > ScanPos001, ScanPos002, North > ScanPos003 with its "Move" states
    ASSERT_EQ(job.tree.children.size(), 3u);
    const RegistrationTreeItem& north = job.tree.children[2];
    EXPECT_TRUE(north.is_group);
    EXPECT_EQ(north.text, "North");
    EXPECT_EQ(north.move, RegistrationTreeItem::Check::Checked);
    ASSERT_EQ(north.children.size(), 1u);
    EXPECT_EQ(north.children[0].scan_id, 2);
    EXPECT_EQ(job.tree.children[1].move, RegistrationTreeItem::Check::Checked);
    EXPECT_EQ(job.tree.children[0].move, RegistrationTreeItem::Check::Unchecked);

    // a registration of scans needs no tree
    EXPECT_TRUE(registration_job(data.scans, RegistrationKind::Scans).tree.children.empty());

    // later changes on the GUI thread do not reach the job's copy
    data.scans.setMoveable(1, false);
    scan(1).setPose(shifted(9));
    EXPECT_TRUE(job.scans[1].moveable);
    EXPECT_TRUE(job.scans[1].pose.isApprox(shifted(1)));
}

TEST_F(AppScans, TreeAndMarkReadersAreCountedOffTheGuiThreadOnly)
{
    // With two scans, scan 1 lies in the group "North", so the readers of group paths and group
    // items have something to find.
    make(2);
    const std::pair<const char*, std::function<void()>> readers[] = {
        {"isShown", [&] { data.scans.isShown(0); }},
        {"isMoveable", [&] { data.scans.isMoveable(1); }},
        {"getCheckedIds",
         [&] {
             std::vector<int> ids;
             data.scans.getCheckedIds(1, ids);
         }},
        {"groupPath",
         [&] {
             std::vector<std::string> p;
             data.scans.groupPath(1, p);
         }},
        {"snapshot", [&] { tree.snapshot(); }},
        {"findScanItem", [&] { tree.findScanItem(0); }},
        {"getGroupPath",
         [&] {
             std::vector<std::string> p;
             tree.getGroupPath(1, p);
         }},
        {"getGroupItems",
         [&] {
             QList<QTreeWidgetItem*> g;
             tree.getGroupItems(g);
         }},
    };
    LogCapture log;
    for (const auto& [name, read] : readers) {
        reset_off_gui_thread_reads();
        read();
        EXPECT_EQ(off_gui_thread_reads(), 0) << name << " on the GUI thread";
        // Joined before the next reader starts, so the tree is not read from two threads at once.
        // The check asks for at least one count, since one reader may call another that is counted
        // too.
        std::thread job_thread(read);
        job_thread.join();
        EXPECT_GE(off_gui_thread_reads(), 1) << name << " off the GUI thread";
    }
    EXPECT_NE(log.errors().find("called off the GUI thread"), std::string::npos);
    // The reads made on purpose must not show up in a later test.
    reset_off_gui_thread_reads();
}

TEST_F(AppScans, ExportInputTakesTheRecordAndACopyOfTheUserEdits)
{
    make(3);
    SelectionOps step;
    step.timestamp = 7;
    scan(2).userEdits.push_back(step);
    const QString target = tmp.filePath("out");
    // The record has ids 0 to 2, so 5 lies past its end and -1 before its start. The edits are
    // cleared right after this call, so the one found below must be the job's own copy.
    const ExportJob job = export_job(data, target, {0, 2, 5, -1});
    scan(2).userEdits.clear();

    EXPECT_EQ(job.target, target);
    EXPECT_EQ(job.data_directory, data.dataDirectory().toStdString());
    ASSERT_EQ(job.positions.size(), 2u) << "ids outside the record are skipped";
    EXPECT_EQ(job.positions[0].id, 0);
    EXPECT_EQ(job.positions[1].id, 2);
    // The four digits show where the name comes from: the project record has "ScanPos0003", while
    // the same scan in the tree is "ScanPos003".
    EXPECT_EQ(job.positions[1].name, "ScanPos0003");
    EXPECT_EQ(job.positions[1].hash, "hash0003");
    EXPECT_TRUE(job.positions[0].user_edits.empty());
    ASSERT_EQ(job.positions[1].user_edits.size(), 1u);
    EXPECT_EQ(job.positions[1].user_edits.begin()->timestamp, 7);
}

// A finished job over scans 0 (fixed) and 1 (moved), both loaded and prepared by the job.
PendingRegistration finished_job(AppData& data)
{
    PendingRegistration pending;
    pending.job = registration_job(data.scans, RegistrationKind::Scans);
    // Remembered with the job so that a result can later be recognised as belonging to another
    // project, even if the scan ids are the same.
    pending.generation = data.scans.generation();
    auto list = std::make_shared<std::vector<RegCorrespondence>>(3);
    pending.job.output->poses = {{1, shifted(1.25)}};
    // Scans without a list are entered with null, which removes what they held before. The list
    // for scan 1 has 3 entries so that the tests can tell it by its size.
    pending.job.output->correspondences = {{0, nullptr}, {1, list}, {2, nullptr}};
    pending.job.output->prepared = {0, 1};
    return pending;
}

TEST_F(AppScans, AResultMovesTheScansKeepsTheCorrespondencesAndCanBeUndone)
{
    make(3);
    load(0);
    load(1);
    data.pushUndoState(); // the project as loaded
    // Lists of 5 and 2 entries from an earlier run: neither may survive the result, which holds
    // null for both scans.
    scan(0).correspondences = std::make_shared<std::vector<RegCorrespondence>>(5);
    scan(2).correspondences = std::make_shared<std::vector<RegCorrespondence>>(2);
    const PendingRegistration pending = finished_job(data);

    ASSERT_TRUE(apply_registration_result(data, pending));
    EXPECT_EQ(data.undoStateCount(), 1u) << "the current state holds the poses before already";
    EXPECT_TRUE(scan(1).pose().isApprox(shifted(1.25)));
    EXPECT_TRUE(scan(0).pose().isApprox(shifted(0)));
    EXPECT_FALSE(scan(0).correspondences) << "a fixed scan keeps none";
    ASSERT_TRUE(scan(1).correspondences);
    EXPECT_EQ(scan(1).correspondences->size(), 3u);
    EXPECT_FALSE(scan(2).correspondences);
    EXPECT_FALSE(scan(0).registrationOutdated);
    EXPECT_FALSE(scan(1).registrationOutdated);

    // the window stores the result; one undo step returns to the poses before
    data.pushUndoState();
    ASSERT_TRUE(data.undo());
    EXPECT_TRUE(scan(1).pose().isApprox(shifted(1)));
    EXPECT_FALSE(data.undo());
}

// If the last undo state does not match the project, applying the result must first store the
// current one, or undo would skip what the user did since. In the "moved" case scan 1 goes from 1
// to 1.5 and then to 1.25, and undo has to stop at 1.5.
TEST_F(AppScans, APoseChangedOrAScanAddedSinceTheLastStateIsKeptAsTheStateBeforeTheResult)
{
    struct Case
    {
        const char* what;
        bool state_first; // the project as loaded is a state
        std::function<void(AppData&)> since_last_state;
    };
    const Case cases[] = {
        {"moved", true, [](AppData& d) { d.scans[1]->setPose(shifted(1.5)); }},
        {"added", true,
         [](AppData& d) { d.scans.addScan(std::make_shared<Scan>(3, "Added", shifted(3)), {}); }},
        {"no state at all", false, [](AppData&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.clear();
        make(3);
        load(0);
        load(1);
        if (c.state_first)
            data.pushUndoState();
        c.since_last_state(data);
        const Eigen::Matrix4d before = scan(1).pose();
        // Compared as a difference, so the check holds for the cases that start with a stored
        // state and for the one that starts without.
        const size_t states = data.undoStateCount();

        ASSERT_TRUE(apply_registration_result(data, finished_job(data)));
        EXPECT_EQ(data.undoStateCount(), states + 1);
        data.pushUndoState();
        ASSERT_TRUE(data.undo());
        EXPECT_TRUE(scan(1).pose().isApprox(before));
        ASSERT_TRUE(data.redo());
        EXPECT_TRUE(scan(1).pose().isApprox(shifted(1.25)));
    }
}

TEST_F(AppScans, PreparedMarksStayWhenTheCloudOrTheValuesChangedMeanwhile)
{
    make(3);
    load(0);
    load(1);
    {
        const PendingRegistration pending = finished_job(data);
        load(1); // reloaded while the job ran: a new cloud, not prepared
        clear_prepared_marks(data.scans, pending);
        EXPECT_FALSE(scan(0).registrationOutdated);
        EXPECT_TRUE(scan(1).registrationOutdated);
    }
    {
        // The block above left scan 0 marked as prepared, so it gets a new cloud before the second
        // job is built. This time the cloud stays the same and the parameters change.
        load(0);
        const PendingRegistration pending = finished_job(data);
        const float values[3] = {0.2f, 0.5f, 0.4f};
        data.scans.setRegistrationParameters(values);
        clear_prepared_marks(data.scans, pending);
        EXPECT_TRUE(scan(0).registrationOutdated) << "prepared with values no longer set";
    }
}

TEST_F(AppScans, AResultForAProjectNoLongerOpenChangesNothing)
{
    make(2);
    load(0);
    load(1);
    const PendingRegistration pending = finished_job(data);
    data.scans.clear();
    // The new project has the same ids, names and poses as the old one, so the generation has to
    // tell them apart. The result must be refused before anything is touched: no pose, no mark and
    // no undo state.
    make(2);
    LogCapture log;
    EXPECT_FALSE(apply_registration_result(data, pending));
    EXPECT_TRUE(scan(1).pose().isApprox(shifted(1)));
    EXPECT_EQ(data.undoStateCount(), 0u);
    EXPECT_TRUE(scan(0).registrationOutdated);
    EXPECT_NE(log.text().find("no longer open"), std::string::npos);
}

} // namespace
