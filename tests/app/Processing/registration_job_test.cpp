/*
 * Runs fine registration of single scans and of scan groups through the Worker and compares the
 * poses it leaves in the job's output with known true poses. Scans come from a synthetic site,
 * displaced by a known error, or from E57 files written, imported and loaded on the spot. The
 * helpers build a job, run it with console output captured and turn the output into maps that are
 * easy to compare; the events returned by a run carry its result or error code. The group tests
 * also need a tree of check states, from which the moving groups are collected, and that
 * collection is tested by itself as well.
 */
#include "JobTestSupport.h"
#include "app/Processing/RegistrationTree.h"
#include "app/Processing/SplatCloudLoader.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "registration/PointCloudReg.h"
#include "support/ForeignE57.h"
#include "support/RegistrationPreset.h"
#include "support/StreamCapture.h"
#include "support/SyntheticClouds.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/LU>

#include <map>

using namespace Noxa;
using namespace Noxa::Test;
using E = JobEvents::Event;
using Check = RegistrationTreeItem::Check;

namespace {

// Scan i of the synthetic site at the given pose, with a registration cloud of its own.
RegistrationScan site_scan(int i, const Eigen::Matrix4d& pose, bool shown, bool moveable, bool loaded = true)
{
    // With loaded set to false the scan keeps an empty reg_cloud, which is how the tests stand for
    // a scan that is listed but has no points in memory.
    RegistrationScan s;
    s.id = i;
    s.name = "Scan" + std::to_string(i);
    s.pose = pose;
    s.shown = shown;
    s.moveable = moveable;
    if (loaded) {
        s.reg_cloud = std::make_shared<RegCloud>(i);
        // Dereferencing copies the points, so each scan owns its data and a run cannot alter the
        // site clouds that the other tests share.
        s.reg_cloud->data = std::make_shared<SplatData>(*coarse_test_site().clouds[size_t(i)]);
    }
    return s;
}

Eigen::Matrix4d truth(int i)
{
    return coarse_test_site().truth[size_t(i)];
}

// The true pose moved by a known error in the scanner's own frame.
Eigen::Matrix4d off(int i, uint64_t seed = 5)
{
    // Must give the same matrix for the same scan and seed on each call: the group test compares
    // an unmoved pose with a second call of off(7) by exact equality.
    return perturbed_pose(truth(i), 2.0, 0.1, seed);
}

RegistrationJob registration(std::vector<RegistrationScan> scans, int passes = 3)
{
    // Parameters and output are held by pointer, so a test can keep its job const and still read
    // the poses the run wrote to job.output.
    RegistrationJob job;
    // three passes from 40 cm down to 5 cm on the 5 cm test clouds
    *job.parameters = app_registration_parameters(0.05, 0.4, 0.3);
    job.parameters->num_iterations = passes;
    job.parameters->last_max_overlap_distance_proj = 0.05;
    job.scans = std::move(scans);
    return job;
}

JobEvents run_scans(const RegistrationJob& job)
{
    // Stays alive until the run has finished, so the worker's console output is captured for its
    // whole length. The returned events tell how the run ended; poses and correspondences have to
    // be read from job.output.
    ConsoleCapture quiet;
    return run_job([&](Worker& w) { w.slotScanFineRegScans(job); });
}

JobEvents run_groups(const RegistrationJob& job)
{
    ConsoleCapture quiet;
    return run_job([&](Worker& w) { w.slotScanFineRegGroups(job); });
}

std::map<int, Eigen::Matrix4d> poses_of(const RegistrationResult& r)
{
    // Keyed by scan id so that tests need not rely on the order of the result. Looking up a
    // missing id with at() throws, hence the size checks before it.
    return std::map<int, Eigen::Matrix4d>(r.poses.begin(), r.poses.end());
}

void expect_near_truth(const Eigen::Matrix4d& got, const Eigen::Matrix4d& want, double mm, double deg)
{
    // Translations are in metres and the bound in millimetres, so 0.0008 m counts as 0.8 and
    // passes a bound of 1.0. Both checks are non-fatal, so a bad pose reports its distance and its
    // angle together.
    double angle = 0, translation = 0;
    pose_difference(want, got, angle, translation);
    EXPECT_LT(translation * 1000.0, mm);
    EXPECT_LT(angle, deg);
}

// For every scan of the job whether it keeps correspondences after the run: the moved scans keep
// theirs; fixed scans and scans that took no part keep none.
std::map<int, bool> has_correspondence_list(const RegistrationResult& r)
{
    // The flag tells whether a list exists, not whether it holds anything: an allocated but empty
    // list still counts as true. Tests that need real matches check correspondences_of too.
    std::map<int, bool> out;
    for (const auto& [id, list] : r.correspondences)
        out[id] = bool(list);
    return out;
}

// Returns 0 for an unknown id, for a scan without a list and for an empty list alike, so it suits
// lower bounds but cannot tell these cases apart.
size_t correspondences_of(const RegistrationResult& r, int id)
{
    for (const auto& [scan, list] : r.correspondences)
        if (scan == id)
            return list ? list->size() : 0;
    return 0;
}

RegistrationTreeItem scan_item(int id, Check move)
{
    RegistrationTreeItem item;
    item.text = "Scan" + std::to_string(id);
    item.scan_id = id;
    item.move = move;
    return item;
}

// The check state is stored as given and not worked out from the children, so a test tree has to
// spell out states that fit together. The order of the children matters too, because groups are
// collected from the last child to the first.
RegistrationTreeItem group_item(const std::string& text, Check move,
                                std::vector<RegistrationTreeItem> children)
{
    RegistrationTreeItem item;
    item.is_group = true;
    item.text = text;
    item.move = move;
    item.children = std::move(children);
    return item;
}

} // namespace

TEST(FineRegScans, RecoversAKnownOffsetAndLeavesOthersAlone)
{
    // One scan for each role: 0 is the fixed reference, 1 is shown and moveable, 2 is moveable but
    // hidden, and 3 is shown but has no cloud. Only 1 may receive a pose.
    const RegistrationJob job =
        registration({site_scan(0, truth(0), true, false), site_scan(1, off(1), true, true),
                      site_scan(2, off(2), false, true), site_scan(3, truth(3), true, false, false)});
    const JobEvents r = run_scans(job);
    ASSERT_EQ(r.outcome(E::Result), WorkerCode::RegistrationDone);
    const auto poses = poses_of(*job.output);
    ASSERT_EQ(poses.size(), 1u) << "only the moveable shown scan gets a pose";
    expect_near_truth(poses.at(1), truth(1), 1.0, 0.01);
    EXPECT_EQ(has_correspondence_list(*job.output),
              (std::map<int, bool>{{0, false}, {1, true}, {2, false}, {3, false}}));
    EXPECT_GT(correspondences_of(*job.output, 1), 100u);
    // Preparation covers just the scans that take part, so the hidden scan 2 and the unloaded scan
    // 3 must not be listed.
    EXPECT_EQ(job.output->prepared, (std::vector<int>{0, 1}));
    const auto progress = r.of(E::Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().caption, "Preparing Data");
}

TEST(FineRegScans, WhenEveryShownScanIsMoveableTheFirstStaysFixed)
{
    // Scan 0 stands at its true pose and scan 1 does not, so the outcome shows which one was held.
    // Had scan 1 been kept instead, there would be no pose under id 1 to look up.
    const RegistrationJob job =
        registration({site_scan(0, truth(0), true, true), site_scan(1, off(1), true, true)});
    const JobEvents r = run_scans(job);
    ASSERT_EQ(r.outcome(E::Result), WorkerCode::RegistrationDone);
    const auto poses = poses_of(*job.output);
    ASSERT_EQ(poses.size(), 1u);
    expect_near_truth(poses.at(1), truth(1), 1.0, 0.01);
}

TEST(FineRegScans, FailuresLeaveThePosesAsTheyWere)
{
    struct Case
    {
        const char* what;
        std::vector<RegistrationScan> scans;
        int code;
    };
    // Moves the scan 200 m along x, 500 times the 40 cm at which the first pass starts, so no
    // point finds a partner.
    Eigen::Matrix4d far = truth(1);
    far(0, 3) += 200.0;
    const Case cases[] = {
        {"nothing moveable", {site_scan(0, truth(0), true, false), site_scan(1, off(1), true, false)}, 5},
        {"moveable but hidden", {site_scan(0, truth(0), true, false), site_scan(1, off(1), false, true)}, 5},
        {"no scans", {}, 5},
        {"no overlap", {site_scan(0, truth(0), true, false), site_scan(1, far, true, true)}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RegistrationJob job = registration(c.scans);
        const JobEvents r = run_scans(job);
        // The codes are written as plain numbers, which ties the test to their values: 5 when
        // there is nothing to register, 8 when the scans do not overlap.
        EXPECT_EQ(r.outcome(E::Error), c.code);
        EXPECT_TRUE(job.output->poses.empty());
        EXPECT_TRUE(job.output->correspondences.empty());
        // one or no participant: a progress total of 0 divides nothing
        for (const auto& p : r.of(E::Progress))
            EXPECT_TRUE(p.value >= 0 && p.value <= 100) << p.value;
    }
}

TEST(FineRegScans, SamePosesOnOneAndOnAllThreads)
{
    auto run = [](int threads) {
        // Remembered and restored below because the thread count outlives this lambda. Without
        // that, the later runs and the query for the largest count would see the value set here.
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        const RegistrationJob job =
            registration({site_scan(0, truth(0), true, false), site_scan(1, off(1), true, true),
                          site_scan(2, off(2, 9), true, true)});
        const JobEvents r = run_scans(job);
        omp_set_num_threads(before);
        EXPECT_EQ(r.outcome(E::Result), WorkerCode::RegistrationDone);
        return job.output->poses;
    };
    // Asks for at least 4 threads, so a machine with one or two cores still compares a serial run
    // with a parallel one. Each run builds its own scans, so the second does not start from clouds
    // the first has prepared.
    const auto one = run(1), all = run(std::max(4, omp_get_max_threads()));
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(all.size(), 2u);
    for (size_t k = 0; k < one.size(); ++k) {
        EXPECT_EQ(one[k].first, all[k].first);
        // Exact equality without a tolerance: the sums behind a pose must not depend on how the
        // work is split among threads, since even another order of additions could change the last
        // bits.
        EXPECT_EQ(one[k].second, all[k].second) << "scan " << one[k].first;
    }
}

TEST(FineRegScans, PreparedCloudsAreReusedAndAStopEndsItBetweenPasses)
{
    RegistrationJob job =
        registration({site_scan(0, truth(0), true, false), site_scan(1, off(1), true, true)});
    ConsoleCapture quiet;
    {
        // stop as soon as the first pass aligns: the second never starts
        Recorder recorder;
        ProgressBar bar;
        // The direct connection runs the handler inside the emit call, so the stop is set before
        // the worker goes on. A queued one would wait for an event loop and could arrive after
        // later passes had run.
        QObject::connect(
            &bar, &ProgressBar::signalSetStatus, &bar,
            [&](const QString& caption, int) {
                if (caption.startsWith("Aligning point-clouds (Pass 1"))
                    job.stop.request();
            },
            Qt::DirectConnection);
        run_job(recorder, &bar, [&](Worker& w) { w.slotScanFineRegScans(job); });
        // A requested stop ends the run through the error path, with the same code as a failed
        // optimisation, and not as a result with fewer passes.
        EXPECT_EQ(recorder.outcome(E::Error), WorkerCode::OptimisationFailed);
        EXPECT_TRUE(job.output->poses.empty()) << "a stopped run moves nothing";
        // Prepared clouds are reported even though the run was stopped, which lets a caller skip
        // that work next time.
        EXPECT_EQ(job.output->prepared, (std::vector<int>{0, 1}));
    }
    // the next run finds the clouds prepared
    RegistrationJob again = registration({});
    // Copying the scans copies their cloud pointers, so this run gets the very clouds prepared
    // above. The job itself is a new one because the stop of the first has already been requested.
    // The scans still carry their displaced poses.
    again.scans = job.scans;
    for (RegistrationScan& s : again.scans)
        s.needs_preparation = false;
    const JobEvents r = run_scans(again);
    ASSERT_EQ(r.outcome(E::Result), WorkerCode::RegistrationDone);
    EXPECT_TRUE(again.output->prepared.empty());
    expect_near_truth(poses_of(*again.output).at(1), truth(1), 1.0, 0.01);
}

TEST(RegistrationTree, NestedGroupsAreCollectedOnceAndPartlyCheckedOnesOnlyWalkedInto)
{
    // Walked from the end: 7 lies in no checked group, Empty has no scans, and C is partly
    // checked, so it yields D but not its own scan 6. A is fully checked and is taken whole, which
    // makes B part of it and not a third group.
    const RegistrationTreeItem root =
        group_item("root", Check::PartlyChecked,
                   {group_item("A", Check::Checked,
                               {scan_item(1, Check::Checked),
                                group_item("B", Check::Checked,
                                           {scan_item(2, Check::Checked), scan_item(3, Check::Checked)})}),
                    group_item("C", Check::PartlyChecked,
                               {group_item("D", Check::Checked, {scan_item(4, Check::Checked)}),
                                scan_item(5, Check::Unchecked), scan_item(6, Check::Checked)}),
                    group_item("Empty", Check::Checked, {}), scan_item(7, Check::Checked)});
    ConsoleCapture quiet;
    const std::vector<MovingGroup> groups = collect_moving_groups(root);
    ASSERT_EQ(groups.size(), 2u);
    // the last child is visited first, depth first
    EXPECT_EQ(groups[0].item->text, "D");
    EXPECT_EQ(groups[0].scan_ids, (std::vector<int>{4}));
    EXPECT_EQ(groups[1].item->text, "A");
    // The scans of the nested group B come first, as B is the last child of A: 3 and 2, then 1.
    EXPECT_EQ(groups[1].scan_ids, (std::vector<int>{3, 2, 1}));
    // Lists each scan of the tree whatever its check state, in the same backward order, so the
    // unchecked 5 and the ungrouped 6 and 7 appear as well.
    EXPECT_EQ(tree_scan_ids(root), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
}

TEST(RegistrationTree, CopiedFromTheTreeWidgetWithTheDerivedGroupStates)
{
    GroupTreeWidget tree;
    tree.setHeaderText("Data");
    tree.addColumn("Show");
    tree.addColumn("Move");
    // The first list is the path of groups above the scan, followed by its name and id. The groups
    // are created from these paths, and their check states are never set here.
    QTreeWidgetItem* s1 = tree.addScanItem({{"Wände"}, "Nord", 1});
    QTreeWidgetItem* s2 = tree.addScanItem({{"Wände"}, "Süd", 2});
    QTreeWidgetItem* s3 = tree.addScanItem({{"Mixed"}, "S3", 3});
    tree.addScanItem({{"Mixed"}, "S4", 4});
    QTreeWidgetItem* s5 = tree.addScanItem({{"Mixed", "Inner"}, "S5", 5});
    // Column 2 is "Move". S4 is left out, which makes "Mixed" partly checked, while "Inner" below
    // it has only the checked S5 and so becomes fully checked.
    for (QTreeWidgetItem* item : {s1, s2, s3, s5})
        item->setCheckState(2, Qt::Checked);
    s1->setCheckState(1, Qt::Checked); // "Show" is not what moves a group

    const RegistrationTreeItem root = registration_tree(tree.snapshot());
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].text, "Wände");
    EXPECT_EQ(root.children[0].move, Check::Checked);
    EXPECT_EQ(root.children[1].move, Check::PartlyChecked);
    EXPECT_EQ(root.children[0].children[1].text, "Süd");
    EXPECT_EQ(root.children[0].children[1].scan_id, 2);
    EXPECT_FALSE(root.children[0].children[1].is_group);

    ConsoleCapture quiet;
    const std::vector<MovingGroup> groups = collect_moving_groups(root);
    // S3 is checked but sits directly in the partly checked "Mixed", so it forms no group. Only
    // "Inner" and "Wände" remain, the later branch first.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].item->text, "Inner");
    EXPECT_EQ(groups[0].scan_ids, (std::vector<int>{5}));
    EXPECT_EQ(groups[1].item->text, "Wände");
    EXPECT_EQ(groups[1].scan_ids, (std::vector<int>{2, 1}));
}

TEST(FineRegGroups, AGroupMovesAsOneAndItsHiddenMemberFollows)
{
    // scans 1 and 3 form a rigid group that is off by one error; 4 is checked in a partly checked
    // group and 6 is checked outside any group: neither moves
    const Eigen::Matrix4d G = perturbation(1.5, 0.08, 21);
    // G is multiplied from the left for both members, so it cancels in their relative pose:
    // inverse(G * T1) * (G * T3) equals inverse(T1) * T3. Using off() would displace each scan in
    // its own frame and break the rigid group.
    const Eigen::Matrix4d hidden_before = G * truth(3);
    // Built in a lambda that is called at once, so the tree can be filled in while the finished
    // job stays const.
    const RegistrationJob job = [&] {
        RegistrationJob j =
            registration({site_scan(0, truth(0), true, false), site_scan(1, G * truth(1), true, true),
                          site_scan(2, truth(2), true, false), site_scan(3, hidden_before, false, true),
                          site_scan(4, off(4), true, true), site_scan(5, truth(5), true, false),
                          site_scan(6, off(6), true, true), site_scan(7, off(7), false, true)});
        j.tree = group_item("root", Check::PartlyChecked,
                            {group_item("Fixed", Check::Unchecked,
                                        {scan_item(0, Check::Unchecked), scan_item(2, Check::Unchecked)}),
                             group_item("Moving", Check::Checked,
                                        {scan_item(1, Check::Checked), scan_item(3, Check::Checked)}),
                             group_item("Partly", Check::PartlyChecked,
                                        {scan_item(4, Check::Checked), scan_item(5, Check::Unchecked)}),
                             group_item("AllHidden", Check::Checked, {scan_item(7, Check::Checked)}),
                             scan_item(6, Check::Checked)});
        return j;
    }();
    const JobEvents r = run_groups(job);
    ASSERT_EQ(r.outcome(E::Result), WorkerCode::RegistrationDone);
    const auto poses = poses_of(*job.output);
    // These are 1 and 3 of "Moving" and 7 of "AllHidden". Scans 4 and 6 are moveable and off their
    // true poses, yet get no entry, because the tree and not the flag decides what moves here.
    ASSERT_EQ(poses.size(), 3u) << "the scans of the fully checked groups";
    expect_near_truth(poses.at(1), truth(1), 1.0, 0.01);
    // the hidden member follows by the group's transform
    const Eigen::Matrix4d T = poses.at(1) * (G * truth(1)).inverse();
    // T is the step that took scan 1 from its old pose to the new one. Applied to the old pose of
    // scan 3 it must give the new one, with 1e-12 left for rounding.
    EXPECT_TRUE(poses.at(3).isApprox(T * hidden_before, 1e-12));
    // The distance bound is wider than for scan 1 because a small rotation left in the group's
    // transform grows with distance: 0.01 degrees over 10 m is already about 1.7 mm.
    expect_near_truth(poses.at(3), truth(3), 2.0, 0.01);
    // a group without a shown scan moves by the identity
    EXPECT_EQ(poses.at(7), off(7));
    // Receiving a pose and having correspondences are separate matters: 3 and 7 get poses but took
    // no part in the matching, so just scan 1 has a list.
    EXPECT_EQ(
        has_correspondence_list(*job.output),
        (std::map<int, bool>{
            {0, false}, {1, true}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}, {7, false}}));
    EXPECT_GT(correspondences_of(*job.output, 1), 100u);
}

TEST(FineRegGroups, Failures)
{
    auto tree_moving = [](std::vector<RegistrationTreeItem> scans) {
        return group_item(
            "root", Check::PartlyChecked,
            {group_item("Moving", Check::Checked, std::move(scans)), scan_item(0, Check::Unchecked)});
    };
    struct Case
    {
        const char* what;
        std::vector<RegistrationScan> scans;
        RegistrationTreeItem tree;
        int code;
    };
    // Code 7 is raised even though the unloaded scan is hidden, since a group has to be complete
    // to move. Code 6 covers both a lack of shown moving scans and a lack of shown fixed ones; in
    // the last case scan 0 is fixed but hidden.
    const Case cases[] = {
        {"a scan of a moving group is not loaded",
         {site_scan(0, truth(0), true, false), site_scan(1, off(1), true, true),
          site_scan(2, off(2), false, true, false)},
         tree_moving({scan_item(1, Check::Checked), scan_item(2, Check::Checked)}),
         7},
        {"no moving group with a shown scan",
         {site_scan(0, truth(0), true, false), site_scan(1, off(1), false, true)},
         tree_moving({scan_item(1, Check::Checked)}),
         6},
        {"nothing fixed",
         {site_scan(0, truth(0), false, false), site_scan(1, off(1), true, true)},
         tree_moving({scan_item(1, Check::Checked)}),
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrationJob job = registration(c.scans);
        job.tree = c.tree;
        const JobEvents r = run_groups(job);
        EXPECT_EQ(r.outcome(E::Error), c.code);
        EXPECT_TRUE(job.output->poses.empty());
    }
}

namespace {

// Station 0 of the site as other software writes it in national-grid coordinates, with its pose
// or, without one, as site coordinates (the import keeps those relative to an offset and marks the
// position as having no scanner at its origin); station 1 with its pose and a known error. Both
// are imported and loaded as the viewer loads them (on a grid of `cell`), and station 1 is
// registered to station 0 in three passes down to `cell`. Returns station 1's pose error.
void register_imported_stations(bool first_without_pose, double step_deg, double cell, double& angle_deg,
                                double& translation)
{
    // Declared first and so destroyed last, after the broker whose data directory lies inside it.
    // The function returns its results by reference because ASSERT macros need a void function; if
    // one fails, the caller's values stay as they were and the caller carries on.
    QTemporaryDir tmp;
    const std::string data_dir = tmp.path().toStdString() + "/site.tgx.data";
    TestBroker broker(data_dir);
    ForeignE57 first, second;
    first.world = first_without_pose;
    // Near 5412345 a 32-bit float can only step by half a metre, so points at such coordinates
    // keep their detail only relative to an offset. Both stations get the same shift, which leaves
    // their relative position unchanged.
    first.shift = second.shift = Eigen::Vector3d(512345.0, 5412345.0, 312.0);
    first.step_deg = second.step_deg = step_deg;
    second.station = 1;
    // Only station 1 is written with a wrong pose, so the registration has an error to remove
    // while station 0 serves as the reference.
    second.pose_error = perturbation(1.0, 0.05, 3);
    const std::string a = tmp.path().toStdString() + "/a.e57", b = tmp.path().toStdString() + "/b.e57";
    write_foreign_e57(a, first);
    const ForeignScan truth = write_foreign_e57(b, second);
    ImportFilesJob import;
    import.files = QStringList{QString::fromStdString(a), QString::fromStdString(b)};
    import.broker = &broker;
    import.data_directory = data_dir;
    import.stop = broker.stop;
    {
        ConsoleCapture quiet;
        run_job([&](Worker& w) { w.slotImportE57(import); });
    }
    ASSERT_EQ(broker.record.scanpos_count(), 2u);
    // Makes sure the import really produced the case under test. If the station without a pose
    // were marked as having its scanner at the origin, the comparison would say nothing about
    // normals oriented without one.
    ASSERT_EQ(broker.record.scanner_at_origin(0), !first_without_pose);
    RegistrationJob job = registration({});
    *job.parameters = app_registration_parameters(cell, 0.4, 0.3);
    job.parameters->num_iterations = 3;
    job.parameters->last_max_overlap_distance_proj = cell;
    // The ids follow the order of the imported files, so 0 is the reference and 1 the displaced
    // station. Each cloud is loaded with the same cell size that ends the last pass.
    for (int id = 0; id < 2; ++id) {
        CloudLoadRequest request;
        ASSERT_TRUE(make_cloud_load_request(broker.record, id, float(cell), request));
        ConsoleCapture quiet;
        const CloudLoadResult loaded = SplatCloudLoader::load(request);
        ASSERT_TRUE(loaded.cloud) << loaded.error.toStdString();
        RegistrationScan s;
        s.id = id;
        s.name = "Station" + std::to_string(id);
        // The pose comes from the imported record and not from the test data, so for station 1 it
        // still contains the error written to the file.
        s.pose = broker.record.scanpos_sop(uint64_t(id));
        s.shown = true;
        s.moveable = id == 1;
        s.reg_cloud = std::make_shared<RegCloud>(id);
        s.reg_cloud->data = loaded.cloud;
        job.scans.push_back(s);
    }
    ASSERT_EQ(run_scans(job).outcome(E::Result), WorkerCode::RegistrationDone);
    // Measured against the pose returned when the file was written, so what is left over includes
    // any loss in import and loading as well as in the registration.
    pose_difference(truth.pose, poses_of(*job.output).at(1), angle_deg, translation);
}

} // namespace

// A station written in national-grid coordinates without a pose registers as well as the same
// station written with its pose: its normals, oriented without a scanner, face the side the scanner
// saw. With rays every 0.6 degrees both end within a millimetre or two; with rays every degree (too
// sparse for the 3 cm grid, so neither ends close) the station without a pose ends no worse. Turned
// toward the origin of its stored frame instead, it ended 163 mm off there.
TEST(FineRegScans, AStationWithoutPoseRegistersAsWellAsWithItsPose)
{
    struct Case
    {
        double step_deg, mm, deg; // bounds for dense scans; 0: no worse than with the pose
    };
    // A zero mm selects the relative check below, so the second row's deg is not used as a bound.
    const Case cases[] = {{0.6, 2.0, 0.02}, {1.0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rays every " + std::to_string(c.step_deg) + " degrees");
        double posed_angle = 0, posed_translation = 0, angle = 0, translation = 0;
        // The run with a pose comes first and supplies the yardstick; the second differs only in
        // how station 0 is written. Each works in its own temporary directory.
        register_imported_stations(false, c.step_deg, 0.03, posed_angle, posed_translation);
        register_imported_stations(true, c.step_deg, 0.03, angle, translation);
        if (c.mm > 0) {
            EXPECT_LT(posed_translation * 1000.0, c.mm);
            EXPECT_LT(posed_angle, c.deg);
            EXPECT_LT(translation * 1000.0, c.mm);
            EXPECT_LT(angle, c.deg);
        } else {
            // Allows 5 mm and 0.05 degrees beyond the run with a pose: if that one ends 20 mm off,
            // the other must stay below 25 mm.
            EXPECT_LT(translation, posed_translation + 0.005);
            EXPECT_LT(angle, posed_angle + 0.05);
        }
    }
}
