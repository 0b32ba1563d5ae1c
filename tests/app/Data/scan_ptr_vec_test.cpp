// The scan list bound to its tree, without GL: debounced signals, colours, ring LOD by the shown
// point count, toggles, registration values, the loads on the pool and their stale results.
#include "app/Data/ScanPtrVec.h"

#include "ScanListSupport.h"
#include "base/Color/ColorScheme.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "support/FifoWatchdog.h"
#include "support/LogCapture.h"
#include "support/ReadOnlyFolder.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Noxa;
using Noxa::Test::hollow_cloud;
using Noxa::Test::line_cloud;
using Noxa::Test::LogCapture;
using Noxa::Test::make_scan;
using Noxa::Test::sphere_step;
using Noxa::Test::wait_until;

namespace {

const int kLimitMs = 30000; // generous: the machine may be busy

// Status bit 0x1 is set on the points within `radius` of `centre` and on no other; some are.
void expect_removed_exactly_within(const SplatData& cloud, const Vec3f& centre, float radius)
{
    size_t inside = 0;
    for (size_t i = 0; i < cloud.num_points(); ++i) {
        const bool in = (cloud.point(i) - centre).norm() < radius;
        inside += in;
        EXPECT_EQ(cloud.test_status_bit(i, SplatDataBase::kStatusRemoved), in) << i;
    }
    EXPECT_GT(inside, 0u);
}

// Binds the list to the tree, adds scan 0 and ticks its "Show", which starts its load.
void show_first_scan(ScanPtrVec& list, Noxa::Test::ScanTree& tree)
{
    list.setTreeWidget(&tree);
    tree.resetTree();
    ASSERT_TRUE(list.addScan(make_scan(0), {}));
    tree.findScanItem(0)->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
}

// Watches the loads of a list through its load-start hook: when each starts, when its result is
// sent, when its loader is gone; and holds each at its start, like a read that does not return,
// until let_go() or, as a watchdog, until `hold_ms` have passed (then released() is true: something
// waited for the held load without bound).
class LoadWatch
{
public:
    static std::shared_ptr<LoadWatch> attach(ScanPtrVec& list, bool hold, int hold_ms = 20000)
    {
        auto watch = std::make_shared<LoadWatch>();
        watch->m_held = hold;
        list.setLoadStartHook([watch, hold_ms](SplatCloudLoader* loader) {
            // Direct connections: they run on the loader's thread, whatever became of the list.
            QObject::connect(loader, &SplatCloudLoader::signalCloudGLCreated,
                             [watch] { watch->m_result = true; });
            QObject::connect(loader, &SplatCloudLoader::signalCloudLoadFailed,
                             [watch] { watch->m_result = true; });
            QObject::connect(loader, &QObject::destroyed, [watch] { watch->m_ended = true; });
            std::unique_lock<std::mutex> lock(watch->m_mutex);
            watch->m_started = true;
            if (!watch->m_cv.wait_for(lock, std::chrono::milliseconds(hold_ms),
                                      [&] { return !watch->m_held; }))
                watch->m_released = true;
        });
        return watch;
    }
    void let_go()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_cv.notify_all();
    }
    bool started() const { return m_started; }
    bool resultSent() const { return m_result; }
    bool ended() const { return m_ended; }
    bool released() const { return m_released; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_result{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_released{false};
};

class ScanListTest : public ::testing::Test
{
protected:
    // n scans of a project in a fresh folder, bound to the tree.
    void make(int n)
    {
        data_dir = QDir(dir.path()).filePath("site.tgx.data");
        Noxa::Test::make_project(data, data_dir, n);
        list.setTreeWidget(&tree);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(list.addScan(make_scan(i), {}));
    }
    // Marks scan id as holding a cloud of n points with its GL manager, as after a load.
    void preload(int id, std::shared_ptr<SplatData> cloud)
    {
        list[size_t(id)]->setPointCloud(std::move(cloud), true);
        list[size_t(id)]->create_lod_manager(LODStops());
    }
    QTreeWidgetItem* item(int id) { return tree.findScanItem(id); }
    void tick(int id, int column, bool on = true)
    {
        item(id)->setCheckState(column, on ? Qt::Checked : Qt::Unchecked);
    }
    std::vector<bool> marks(int column)
    {
        std::vector<bool> out;
        for (int id = 0; id < int(list.size()); ++id)
            out.push_back(column == 1 ? list.isShown(id) : list.isMoveable(id));
        return out;
    }

    QTemporaryDir dir;
    QString data_dir;
    ScanProjectData data;
    Noxa::Test::ScanTree tree;
    ScanPtrVec list{&data};
};

} // namespace

TEST_F(ScanListTest, FiveTicksGiveOneSignalAfterTheDebounce)
{
    make(5);
    for (int id = 0; id < 5; ++id)
        preload(id, line_cloud(3)); // loaded: ticking Show starts no loader
    struct Case
    {
        int column;
        const char* signal;
        bool (ScanPtrVec::*pending)() const;
    };
    const Case cases[] = {{1, SIGNAL(signalShowChanged()), &ScanPtrVec::showChangePending},
                          {2, SIGNAL(signalMoveablesChanged()), &ScanPtrVec::moveablesChangePending}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        QSignalSpy spy(&list, c.signal);
        for (int id = 0; id < 5; ++id)
            tick(id, c.column);
        EXPECT_EQ(list.pendingLoads(), 0);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_TRUE((list.*c.pending)());
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kLimitMs);
        EXPECT_FALSE((list.*c.pending)()); // nothing else is waiting
    }
    EXPECT_TRUE(list[0]->shown);
    // Other columns change nothing.
    QSignalSpy show(&list, &ScanPtrVec::signalShowChanged);
    list.slotCheckboxChanged(0, 0, true);
    EXPECT_FALSE(list.showChangePending());
    EXPECT_FALSE(list.moveablesChangePending());
}

TEST_F(ScanListTest, LoadedScansTakeTheirPastelAndMoveablesGreyTheRest)
{
    make(9);
    for (int id = 0; id < 9; ++id) {
        list[size_t(id)]->setPointCloud(line_cloud(4));
        list.slotCloudThumbLoaded(id);
    }
    ASSERT_EQ(colorScheme().scanColors.size(), 8u);
    // Pastel 0 is #E0FEFE: hue 0.5 and lightness (224 + 254) / 510. Scan 8 starts the second
    // round of the list: the same pastel turned by 0.05.
    const float lightness = (224.f + 254.f) / 510.f;
    EXPECT_NEAR(list[0]->hsl[0], 0.5f, 1e-5f);
    EXPECT_NEAR(list[8]->hsl[0], 0.55f, 1e-5f);
    for (int id : {0, 8}) {
        EXPECT_EQ(list[size_t(id)]->hsl[1], 1.f);
        EXPECT_NEAR(list[size_t(id)]->hsl[2], lightness, 1e-5f);
        const Vec3f rgb = scan_render_color(list[size_t(id)]->hsl);
        EXPECT_EQ(list[size_t(id)]->color, Vec4f(rgb[0], rgb[1], rgb[2], 1.f));
    }
    EXPECT_NE(list[8]->color, list[0]->color);
    EXPECT_NEAR(list[1]->hsl[0], scan_color_hsl(1)[0], 1e-6f);

    // Nobody moveable: full saturation. One moveable: every other scan is greyed.
    list.slotEmitMoveablesChanged();
    for (const ScanPtr& s : list)
        EXPECT_EQ(s->hsl[1], 1.f);
    tick(2, 2);
    list.slotEmitMoveablesChanged();
    for (const ScanPtr& s : list)
        EXPECT_FLOAT_EQ(s->hsl[1], s->id == 2 ? 1.f : 0.1f) << s->id;
    const Vec3f grey = scan_render_color(list[3]->hsl);
    EXPECT_EQ(list[3]->color, Vec4f(grey[0], grey[1], grey[2], 1.f));
    // A scan loaded while others are moveable comes greyed too.
    list[4]->setPointCloud(line_cloud(2));
    list.slotCloudThumbLoaded(4);
    EXPECT_FLOAT_EQ(list[4]->hsl[1], 0.1f);
}

TEST_F(ScanListTest, RingLevelOfDetailOnlyAboveFifteenMillionShownPoints)
{
    make(3);
    struct Case
    {
        size_t first, second;
        bool ring;
        const char* line;
    };
    const Case cases[] = {
        {7500000, 7500000, false, "Number of points: 15000000 lod: 0"},
        {7500000, 7500001, true, "Number of points: 15000001 lod: 1"},
    };
    for (const Case& c : cases) {
        preload(0, hollow_cloud(c.first));
        preload(1, hollow_cloud(c.second));
        preload(2, hollow_cloud(20000000)); // not shown: not counted
        tick(0, 1);
        tick(1, 1);
        LogCapture log;
        list.slotUpdateLODEnable();
        EXPECT_NE(log.infos().find(c.line), std::string::npos) << log.infos();
        for (const ScanPtr& s : list)
            EXPECT_EQ(s->lod_manager->stops().ring_switch, c.ring) << c.line;
    }
    // Unticking Show takes a scan's points out of the count.
    tick(1, 1, false);
    list.slotUpdateLODEnable();
    EXPECT_FALSE(list[0]->lod_manager->stops().ring_switch);
}

TEST_F(ScanListTest, ToggleSelectionRoundTrip)
{
    make(4);
    for (int column : {1, 2}) {
        SCOPED_TRACE(column);
        for (const ScanPtr& s : list)
            preload(s->id, line_cloud(1));
        auto toggle = [&] { return column == 1 ? list.toggleShowSelection() : list.toggleMoveSelection(); };
        tree.clearSelection();
        tick(0, column, true);
        tick(1, column, false);
        tick(2, column, true);
        tick(3, column, false);
        const std::vector<bool> before = {true, false, true, false};
        ASSERT_EQ(marks(column), before);

        // Nothing selected: nothing changes and nothing is kept.
        EXPECT_FALSE(toggle());
        EXPECT_EQ(marks(column), before);

        item(1)->setSelected(true);
        item(2)->setSelected(true);
        EXPECT_TRUE(toggle());
        EXPECT_EQ(marks(column), (std::vector<bool>{false, true, true, false}));
        EXPECT_FALSE(toggle());
        EXPECT_EQ(marks(column), before);
        // The backup is gone: a third call starts a new round.
        EXPECT_TRUE(toggle());
        EXPECT_FALSE(toggle());
    }
}

TEST_F(ScanListTest, RegistrationParameterTable)
{
    make(2);
    const float values[3] = {0.03f, 0.2f, 1.5f}; // cloud resolution c, cloud distances d, area size p
    list.setRegistrationParameters(values);
    PointCloudReg::Parameters p;
    list.getRegistrationParameters(p);
    const double c = double(0.03f), d = double(0.2f), a = double(1.5f);
    const PointCloudReg::Parameters defaults(0.01);
    struct Field
    {
        const char* name;
        double got, want;
    };
    const Field fields[] = {
        {"num_iterations", double(p.num_iterations), 1.0},
        {"first_max_overlap_distance_proj", p.first_max_overlap_distance_proj, d},
        {"last_max_overlap_distance_proj", p.last_max_overlap_distance_proj, d},
        {"first_max_overlap_distance_cp", p.first_max_overlap_distance_cp, 2 * d},
        {"last_max_overlap_distance_cp", p.last_max_overlap_distance_cp, 2 * d},
        {"min_points_in_overlap", double(p.min_points_in_overlap), 10.0},
        {"radius_border_criterion", p.radius_border_criterion, 2 * c},
        {"enable_border_criterion", double(p.enable_border_criterion), 1.0},
        {"max_allowed_plane_distance_border", p.max_allowed_plane_distance_border, c * 0.5},
        {"probing_cell_size", p.probing_cell_size, a},
        // untouched: as the record makes them from 0.01
        {"num_neighbors_dist_proj", double(p.num_neighbors_dist_proj),
         double(defaults.num_neighbors_dist_proj)},
        {"max_angle_normals", p.max_angle_normals, defaults.max_angle_normals},
    };
    for (const Field& f : fields)
        EXPECT_DOUBLE_EQ(f.got, f.want) << f.name;

    // Equal values leave the registration data as it is; a changed one marks every scan outdated.
    for (const ScanPtr& s : list)
        s->registrationOutdated = false;
    list.setRegistrationParameters(values);
    EXPECT_FALSE(list[0]->registrationOutdated);
    const float changed[3] = {0.03f, 0.2f, 1.6f};
    list.setRegistrationParameters(changed);
    EXPECT_TRUE(list[0]->registrationOutdated);
    EXPECT_TRUE(list[1]->registrationOutdated);
}

TEST_F(ScanListTest, ReadOnlyDataFolderNeverMarksTheScanLoadedAndTellsTheUser)
{
    make(1);
    Noxa::Test::write_range_scan(data, 0, 60, 120, 5);
    CloudLoadRequest request;
    ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
    Noxa::Test::ReadOnlyFolder readOnly(QFileInfo(request.thumb_file).absolutePath().toStdString());
    if (!readOnly.active())
        GTEST_SKIP() << "the folder cannot be made read-only here";

    QSignalSpy failed(&list, &ScanPtrVec::signalCloudLoadFailed);
    QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);
    tick(0, 1);
    EXPECT_EQ(list.pendingLoads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kLimitMs);
    EXPECT_EQ(failed.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(
        failed.at(0).at(1).toString().contains("Could not save thumbnail point cloud: " + request.thumb_file))
        << failed.at(0).at(1).toString().toStdString();
    EXPECT_FALSE(list[0]->isCloudLoaded());
    EXPECT_FALSE(list[0]->splatData());
    EXPECT_EQ(list.pendingLoads(), 0);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_TRUE(list.isShown(0)); // the box stays ticked
    EXPECT_EQ(item(0)->background(0).color(), QColor(45, 45, 45));
    float lo[3], hi[3];
    EXPECT_FALSE(list.getBoundingBox(lo, hi));
}

TEST_F(ScanListTest, MissingPointFileIsReportedToTheUser)
{
    make(2);
    QSignalSpy failed(&list, &ScanPtrVec::signalCloudLoadFailed);
    tick(1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kLimitMs);
    EXPECT_EQ(failed.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(failed.at(0).at(1).toString().contains("Could not read point cloud"));
    EXPECT_FALSE(list[1]->isCloudLoaded());
}

// A position imported without points: the load ends, the user is told, the box stays ticked and
// ticking it again tries again.
TEST_F(ScanListTest, AScanWithoutPointsIsReportedAndCanBeAskedForAgain)
{
    make(2);
    CloudLoadRequest request;
    ASSERT_TRUE(make_cloud_load_request(data, 1, 0.05f, request));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(request.point_file).absolutePath()));
    RangeData empty;
    ASSERT_TRUE(empty.write_binary_file(request.point_file.toStdString(), false));

    QSignalSpy failed(&list, &ScanPtrVec::signalCloudLoadFailed);
    QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        tick(1, 1, false);
        tick(1, 1);
        EXPECT_EQ(list.pendingLoads(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), attempt, kLimitMs);
        EXPECT_EQ(failed.last().at(0).toInt(), 1);
        EXPECT_EQ(failed.last().at(1).toString(), "Could not load scan Scan 1: it has no points to show");
        EXPECT_EQ(list.pendingLoads(), 0);
        EXPECT_FALSE(list[1]->isCloudLoaded());
        EXPECT_TRUE(list.isShown(1));
    }
    EXPECT_EQ(updated.count(), 0);
    EXPECT_FALSE(QFile::exists(request.thumb_file));
    float lo[3], hi[3];
    EXPECT_FALSE(list.getBoundingBox(lo, hi));
}

TEST_F(ScanListTest, StaleResultsAreDropped)
{
    make(2);
    QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);

    // From before the project was switched (generation), and for a scan that is gone.
    auto fabricated = [&](uint64_t generation, const ScanPtr& scan) {
        CloudLoadResult r;
        r.scan_id = 0;
        r.scan = std::static_pointer_cast<void>(scan);
        r.generation = generation;
        r.cloud = line_cloud(5);
        return r;
    };
    const uint64_t old = list.generation();
    ScanPtr kept = list[0];
    list.clear();
    EXPECT_NE(list.generation(), old);
    ASSERT_TRUE(list.addScan(make_scan(0), {}));
    list.slotCloudLoaded(fabricated(old, kept));
    list.slotCloudLoaded(fabricated(list.generation(), kept)); // the old scan object
    {
        ScanPtr gone = make_scan(0);
        CloudLoadResult r = fabricated(list.generation(), gone);
        gone.reset();
        list.slotCloudLoaded(r);
    }
    EXPECT_FALSE(list[0]->splatData());
    EXPECT_FALSE(kept->splatData());
    EXPECT_EQ(updated.count(), 0);
}

TEST_F(ScanListTest, ResultsOfASwitchedProjectOrAnUnloadedScanAreDropped)
{
    make(2);
    Noxa::Test::write_range_scan(data, 0, 60, 120, 5);
    Noxa::Test::write_range_scan(data, 1, 60, 120, 6);
    QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);

    // The user unloads scan 1 while its load runs.
    tick(1, 1);
    list.slotUnloadSelected({1});
    EXPECT_FALSE(list.isShown(1));
    // The project is switched while scan 0 loads; the new project's scan 0 is another scan.
    tick(0, 1);
    list.clear();
    ASSERT_TRUE(list.addScan(make_scan(0), {}));
    list.waitForLoads();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(list[0]->splatData());
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(list.pendingLoads(), 0);
}

// Small clouds load side by side: each scan of a burst of ticks gets the cloud of its own file,
// whatever the order the loads end in.
TEST_F(ScanListTest, ScansShownTogetherEachGetTheirOwnCloud)
{
    const int n = 6;
    make(n);
    for (int id = 0; id < n; ++id)
        Noxa::Test::write_range_scan(data, id, 20 + 8 * id, 60, unsigned(id + 3));
    for (int id = 0; id < n; ++id)
        tick(id, 1);
    ASSERT_TRUE(wait_until([&] { return list.pendingLoads() == 0; }, kLimitMs));
    for (int id = 0; id < n; ++id) {
        const std::shared_ptr<SplatData> cloud = list[size_t(id)]->splatData();
        ASSERT_TRUE(cloud) << id;
        CloudLoadRequest request;
        ASSERT_TRUE(make_cloud_load_request(data, id, 0.05f, request));
        const CloudLoadResult alone = SplatCloudLoader::load(request); // from the cache it wrote
        ASSERT_TRUE(alone.cloud) << id;
        EXPECT_EQ(cloud->num_points(), alone.cloud->num_points()) << id;
        EXPECT_EQ(cloud->points(), alone.cloud->points()) << id;
        EXPECT_EQ(item(id)->background(0).color(), QColor(151, 209, 81)) << id;
    }
    // Clouds of different files differ, so no scan took another's.
    EXPECT_NE(list[0]->splatData()->num_points(), list[n - 1]->splatData()->num_points());
}

TEST_F(ScanListTest, EditsMadeWhileTheLoadRunsAreReplayedOnItsCloud)
{
    make(1);
    Noxa::Test::write_range_scan(data, 0, 60, 120, 5);
    QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);
    QSignalSpy setView(&list, &ScanPtrVec::signalSetViewRequired);
    tick(0, 1);
    // The loader took a copy without this step.
    const Vec3f centre(6, 0, 0);
    list[0]->userEdits.push_back(sphere_step(centre, 1.0f));
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, kLimitMs);
    const std::shared_ptr<SplatData> cloud = list[0]->splatData();
    ASSERT_TRUE(cloud);
    expect_removed_exactly_within(*cloud, centre, 1.0f);
    // The first cloud frames the scene; the box holds the room (12 x 8 x 3.2 m around the scanner).
    EXPECT_EQ(setView.count(), 1);
    float lo[3], hi[3];
    ASSERT_TRUE(list.getBoundingBox(lo, hi));
    EXPECT_GT(hi[0] - lo[0], 8.f);
    EXPECT_LT(hi[0] - lo[0], 13.f);
    EXPECT_EQ(item(0)->background(0).color(), QColor(151, 209, 81));
}

TEST_F(ScanListTest, AScanShownAgainWhileItsDroppedLoadRunsTakesTheLastLoad)
{
    make(1);
    Noxa::Test::write_range_scan(data, 0, 60, 120, 5);
    QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);
    tick(0, 1);
    list.slotUnloadSelected({0});
    // A step made before the scan is shown again: only the second load was given it.
    const Vec3f centre(6, 0, 0);
    list[0]->userEdits.push_back(sphere_step(centre, 1.0f));
    tick(0, 1);
    EXPECT_EQ(list.pendingLoads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, kLimitMs);
    list.waitForLoads();
    QCoreApplication::processEvents();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(list.pendingLoads(), 0);
    ASSERT_TRUE(list[0]->splatData());
    expect_removed_exactly_within(*list[0]->splatData(), centre, 1.0f);
}

TEST_F(ScanListTest, TheBoxGrowsAndAsksForANewViewOnlyWhenItMoreThanDoubles)
{
    make(3);
    QSignalSpy setView(&list, &ScanPtrVec::signalSetViewRequired);
    list[0]->setPointCloud(line_cloud(11)); // x 0..10
    list.slotCloudThumbLoaded(0);
    EXPECT_EQ(setView.count(), 1);
    // Moved by 5 along x: the box grows to 0..15, less than double.
    list[1]->transform[12] = 5.0;
    list[1]->setPointCloud(line_cloud(11));
    list.slotCloudThumbLoaded(1);
    EXPECT_EQ(setView.count(), 1);
    // Moved by 30: 0..40, more than double the diagonal of 15.
    list[2]->transform[12] = 30.0;
    list[2]->setPointCloud(line_cloud(11));
    list.slotCloudThumbLoaded(2);
    EXPECT_EQ(setView.count(), 2);
    float lo[3], hi[3];
    ASSERT_TRUE(list.getBoundingBox(lo, hi));
    EXPECT_EQ(lo[0], 0.f);
    EXPECT_EQ(hi[0], 40.f);
    // Unloading does not shrink it.
    list.slotUnloadSelected({2});
    ASSERT_TRUE(list.getBoundingBox(lo, hi));
    EXPECT_EQ(hi[0], 40.f);
}

TEST_F(ScanListTest, UnloadSelectedUnticksBothBoxesAndDropsTheCloud)
{
    make(3);
    for (int id = 0; id < 3; ++id) {
        preload(id, line_cloud(2));
        tick(id, 1);
        tick(id, 2);
        list.slotScanLoadStatusChanged(id);
    }
    EXPECT_EQ(item(0)->background(0).color(), QColor(151, 209, 81));
    LogCapture log;
    list.slotUnloadSelected({0, 2});
    EXPECT_NE(log.infos().find("Scan 0 Scan 2  unloaded by user"), std::string::npos) << log.infos();
    for (int id : {0, 2}) {
        EXPECT_FALSE(list.isShown(id));
        EXPECT_FALSE(list.isMoveable(id));
        EXPECT_FALSE(list[size_t(id)]->isCloudLoaded());
        EXPECT_EQ(item(id)->background(0).color(), QColor(45, 45, 45));
    }
    EXPECT_TRUE(list.isShown(1));
    EXPECT_TRUE(list[1]->isCloudLoaded());
    // The tree's own request reaches the list.
    emit tree.signalUnloadSelected(ScanIdList{1});
    EXPECT_FALSE(list[1]->isCloudLoaded());
}

TEST_F(ScanListTest, TreeBindingGroupsAndCheckedIds)
{
    data_dir = QDir(dir.path()).filePath("site.tgx.data");
    Noxa::Test::make_project(data, data_dir, 3);
    list.setTreeWidget(&tree);
    const std::string cave = "H\xC3\xB6hle"; // UTF-8
    ASSERT_TRUE(list.addScan(make_scan(0), {cave, "Ebene 1"}));
    ASSERT_TRUE(list.addScan(make_scan(1), {cave}));
    EXPECT_FALSE(list.addScan(make_scan(5), {})); // not its index
    ASSERT_TRUE(list.addScan(make_scan(2), {}));
    EXPECT_EQ(list.size(), 3u);

    std::vector<std::string> path;
    list.groupPath(0, path);
    EXPECT_EQ(path, (std::vector<std::string>{cave, "Ebene 1"}));
    list.groupPath(2, path);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(tree.findScanItem(1)->parent()->text(0), QString::fromUtf8("Höhle"));

    list.setShown(2, true);
    list.setShown(0, true);
    list.setMoveable(1, true);
    std::vector<int> ids;
    list.getCheckedIds(1, ids);
    EXPECT_EQ(ids, (std::vector<int>{0, 2}));
    list.getCheckedIds(2, ids);
    EXPECT_EQ(ids, (std::vector<int>{1}));
    EXPECT_FALSE(list.isShown(7));
    EXPECT_FALSE(list.isMoveable(-1));

    // Collapsing a group unticks Move below it.
    QTreeWidgetItem* group = tree.findScanItem(1)->parent();
    list.setMoveable(0, true);
    emit tree.signalGroupCollapsed(group);
    EXPECT_FALSE(list.isMoveable(0));
    EXPECT_FALSE(list.isMoveable(1));

    // Group expansions go through the tree.
    group->setExpanded(false);
    QJsonObject expansions;
    list.saveGroupExpansions(expansions);
    EXPECT_EQ(expansions.value(QString::fromUtf8("Höhle")).toBool(true), false);

    // clear() leaves only the root and drops both backups.
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(tree.rootItem()->childCount(), 0);
}

TEST_F(ScanListTest, CleanupFilesRoundTripThroughTheLoadedClouds)
{
    make(2);
    const QString path = QDir(data_dir).filePath("Cleanups/abcdefghi.3dedit");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    preload(0, line_cloud(10));
    preload(1, line_cloud(10));
    list[0]->userEdits.push_back(sphere_step(Vec3f(3, 0, 0), 0.5f));
    list[0]->reapplyEdits();
    list[1]->derivedEdits.push_back(sphere_step(Vec3f(9, 0, 0), 0.5f));
    list[1]->reapplyEdits();

    ASSERT_TRUE(list.saveCleanup(path, true));
    EXPECT_FALSE(list[0]->userEdits.changed());
    // Nothing changed since: nothing is written.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(list.saveCleanup(path, true));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(list.saveCleanup(path, false));

    list.resetEditings();
    EXPECT_TRUE(list[0]->userEdits.empty());
    EXPECT_TRUE(list[0]->userEdits.changed());
    EXPECT_FALSE(list[0]->splatData()->test_status_bit(3, SplatDataBase::kStatusRemoved));
    // Derived steps are not the user's: they stay applied.
    EXPECT_TRUE(list[1]->splatData()->test_status_bit(9, SplatDataBase::kStatusRemoved));

    LogCapture log;
    ASSERT_TRUE(list.loadCleanup(path));
    EXPECT_NE(log.infos().find("Cleanup with 1 steps loaded"), std::string::npos);
    EXPECT_EQ(list[0]->userEdits.size(), 1u);
    EXPECT_TRUE(list[0]->splatData()->test_status_bit(3, SplatDataBase::kStatusRemoved));
    EXPECT_FALSE(list[0]->splatData()->test_status_bit(4, SplatDataBase::kStatusRemoved));
    EXPECT_TRUE(list[1]->splatData()->test_status_bit(9, SplatDataBase::kStatusRemoved));
    EXPECT_FALSE(list.loadCleanup(QDir(data_dir).filePath("Cleanups/missing00.3dedit")));
}

TEST_F(ScanListTest, SnapshotsOfEveryScan)
{
    make(2);
    preload(1, line_cloud(3));
    list[0]->transform[12] = 2.0;
    std::vector<Scan::DataSnapshot> snapshots;
    list.captureSnapshots(snapshots);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].pose[12], 2.0);
    EXPECT_TRUE(snapshots[0].removed.empty());
    EXPECT_EQ(snapshots[1].removed.size(), 3u);
}
// A scan whose point file is a FIFO nothing writes to: its load fails at once with a reason, and a
// list closed while such a load runs ends within its bound (the load, if it is stuck, is left
// behind and its late result goes nowhere).
TEST(ScanListLoads, APointFileThatIsAFifoHangsNeitherTheLoadNorTheListsEnd)
{
    QTemporaryDir dir;
    ScanProjectData data;
    Noxa::Test::make_project(data, QDir(dir.path()).filePath("site.tgx.data"), 1);
    CloudLoadRequest request;
    ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(request.point_file).absolutePath()));
    const std::string fifo = QFile::encodeName(request.point_file).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int limit_ms = ScanPtrVec::kStopTimeoutMs + 12000; // the bound, and room for a busy machine

    Noxa::Test::ScanTree tree;
    auto show = [&](ScanPtrVec& list) { show_first_scan(list, tree); };
    {
        SCOPED_TRACE("closed while the load runs");
        auto list = std::make_unique<ScanPtrVec>(&data);
        const auto watch = LoadWatch::attach(*list, false);
        show(*list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch->started(); }, kLimitMs)) << "the load never started";
        Noxa::Test::FifoWatchdog watchdog(fifo, limit_ms);
        list.reset();
        watchdog.disarm();
        EXPECT_FALSE(watchdog.released()) << "the list's end waited for the load without bound";
        Noxa::Test::FifoWatchdog::wake(fifo); // a load left behind ends now, with nothing to report to
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch->ended(); }, limit_ms));
    }
    {
        SCOPED_TRACE("the load itself");
        ScanPtrVec list(&data);
        QSignalSpy failed(&list, &ScanPtrVec::signalCloudLoadFailed);
        Noxa::Test::FifoWatchdog watchdog(fifo, limit_ms);
        show(list);
        EXPECT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, limit_ms + 2000));
        watchdog.disarm();
        EXPECT_FALSE(watchdog.released()) << "the load blocked on the FIFO";
        ASSERT_EQ(failed.count(), 1);
        EXPECT_NE(failed[0][1].toString().indexOf("Could not read point cloud"), -1)
            << failed[0][1].toString().toStdString();
        EXPECT_FALSE(list[0]->splatData());
        EXPECT_EQ(list.pendingLoads(), 0);
    }
}

// A load stuck in a read that does not return (held at its start here) holds up neither the
// program's last stop of the loads nor the list's end beyond their bound: it is left behind, and
// its late result is dropped.
TEST(ScanListLoads, AStuckLoadIsLeftBehindWithinTheBoundAndItsLateResultDropped)
{
    QTemporaryDir dir;
    ScanProjectData data;
    Noxa::Test::make_project(data, QDir(dir.path()).filePath("site.tgx.data"), 1);
    Noxa::Test::ScanTree tree;
    auto show = [&](ScanPtrVec& list) { show_first_scan(list, tree); };
    {
        SCOPED_TRACE("the last stop, then the project closed");
        ScanPtrVec list(&data);
        QSignalSpy failed(&list, &ScanPtrVec::signalCloudLoadFailed);
        QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);
        const auto watch = LoadWatch::attach(list, true);
        show(list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch->started(); }, kLimitMs)) << "the load never started";
        EXPECT_FALSE(list.stopLoads());
        EXPECT_FALSE(watch->released()) << "the stop waited for the load without bound";
        EXPECT_TRUE(ScanPtrVec::loadLeftBehind());
        list.clear();
        LogCapture log;
        watch->let_go();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return log.infos().find("loaded for a closed project") != std::string::npos; }, kLimitMs))
            << log.infos();
        EXPECT_TRUE(watch->resultSent());
        EXPECT_EQ(failed.count(), 0);
        EXPECT_EQ(updated.count(), 0);
        EXPECT_EQ(list.pendingLoads(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch->ended(); }, kLimitMs));
    }
    {
        SCOPED_TRACE("the list's end");
        auto list = std::make_unique<ScanPtrVec>(&data);
        const auto watch = LoadWatch::attach(*list, true);
        show(*list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch->started(); }, kLimitMs)) << "the load never started";
        list.reset();
        EXPECT_FALSE(watch->released()) << "the list's end waited for the load without bound";
        watch->let_go();
        // The late result is sent to a list that is gone: nothing takes it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch->ended(); }, kLimitMs));
        EXPECT_TRUE(watch->resultSent());
        QCoreApplication::processEvents();
    }
}
