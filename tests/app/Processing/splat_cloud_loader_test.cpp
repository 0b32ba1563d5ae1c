/*
 * Loads a scan's point file into a reduced cloud and checks the outcome, the log and the two cache
 * files that the load writes next to the point file. The fixture makes a one-scan project in a
 * temporary folder and derives a load request from its headers; a test writes a point file at the
 * path the request names, then runs the loader on a pool thread or calls its static load directly.
 * Because the request is derived from the headers, a test that changes a header must build the
 * request again before it writes or loads. A cache file left by one load changes what the next
 * load does, so tests with several cases clear it in between.
 */
#include "app/Processing/SplatCloudLoader.h"

#include "base/Color/ColorGradingSettings.h"
#include "base/Selection/SphereSelection.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SplatData.h"
#include "platform/system/ReplacingFile.h"
#include "scan/Project/ScanProjectData.h"
#include "support/DisplayChain.h"
#include "support/FileContents.h"
#include "support/FreeSideScenes.h"
#include "support/LogCapture.h"
#include "support/OneScanProject.h"
#include "support/ReadOnlyFolder.h"
#include "support/SelectionFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

using namespace Noxa;
using Noxa::Test::edits_removing_sphere;
using Noxa::Test::LogCapture;

namespace {

// Runs the GUI thread's event loop until `done` holds or a generous limit passes.
bool wait_until(const std::function<bool()>& done, int limit_ms = 120000)
{
    // The condition is tried before any event is processed, so one that already holds returns at
    // once. It is tried again after the loop, so a condition that became true in the last round
    // still counts when the limit has passed.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A project with one scan position "ScanPos001" whose range-data file the libraries wrote.
class LoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data_dir = QDir(dir.path()).filePath("site.tgx.data");
        data = Noxa::Test::make_one_scan_project(data_dir);
        // The request takes its paths and flags from the project, so this has to follow the making
        // of the project. The fields set below are the caller's own marks, which the loader hands
        // back in its result.
        ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
        // A value other than zero, so that finding 7 in a result shows that it came from this
        // request.
        request.generation = 7;
        request.scan = scan_object;
    }

    // Needs a request that is already built, since the target path comes from it. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    void write_scan(RangeData& scan)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(request.point_file).absolutePath()));
        ASSERT_TRUE(scan.write_binary_file(request.point_file.toStdString(), false));
    }

    // One loader on a one-thread pool, its result delivered queued on this thread.
    CloudLoadResult run_on_pool(bool expect_cloud)
    {
        // The handlers below hold references to locals of this function, so it must not return
        // before the result has been delivered and the pool is idle.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QObject receiver;
        bool arrived = false, ok = false;
        CloudLoadResult result;
        // There is no delete here: the pool owns a started runnable and deletes it after its run,
        // which is also when the destructor's log line appears.
        auto* loader = new SplatCloudLoader(request);
        // Makes one handler for each signal. The flag is captured by value because the parameter
        // is gone once this outer lambda returns, while the other names refer to locals that live
        // until the load is over.
        auto take = [&](bool success) {
            return [&, success](CloudLoadResult r) {
                result = r;
                arrived = true;
                ok = success;
                EXPECT_EQ(QThread::currentThread(), receiver.thread());
            };
        };
        // Both connections are made before the start, as a quick load could otherwise emit with
        // nobody listening. With the receiver as context and a queued connection, the handler runs
        // in the receiver's thread, when that thread processes events.
        QObject::connect(loader, &SplatCloudLoader::signalCloudGLCreated, &receiver, take(true),
                         Qt::QueuedConnection);
        QObject::connect(loader, &SplatCloudLoader::signalCloudLoadFailed, &receiver, take(false),
                         Qt::QueuedConnection);
        pool.start(loader);
        // The handler runs inside this call, on this thread, so the flag and the result need no
        // lock. Merely sleeping here would never let the queued signal through.
        EXPECT_TRUE(wait_until([&] { return arrived; }));
        pool.waitForDone();
        EXPECT_EQ(ok, expect_cloud) << result.error.toStdString();
        // A cloud comes with success and only with success. A failed load still delivers a result,
        // with the reason and the marks of the request.
        EXPECT_EQ(result.cloud != nullptr, expect_cloud);
        return result;
    }

    QTemporaryDir dir;
    QString data_dir;
    ScanProjectData data;
    CloudLoadRequest request;
    std::shared_ptr<int> scan_object = std::make_shared<int>(0); // stands for the scan
};

} // namespace

// The second load differs from the first in its edits alone. It shows that edits are applied anew
// at each load and are not stored in the cache: the balls removed the first time are back the
// second time.
TEST_F(LoaderTest, FirstLoadBuildsTheCacheAndTheSecondReadsIt)
{
    RangeData scan = Noxa::Test::make_synthetic_range_scan(250, 500, 3);
    write_scan(scan);
    // The user removed a ball around a point of the far wall (x = 6); a derived step one near the floor.
    request.user_edits = edits_removing_sphere(Vec3f(6, 0, 0), 0.5f);
    request.derived_edits = edits_removing_sphere(Vec3f(0, 0, -1.5f), 0.3f);

    LogCapture log;
    const CloudLoadResult first = run_on_pool(true);
    EXPECT_FALSE(first.from_thumb);
    EXPECT_EQ(first.scan_id, 0);
    EXPECT_EQ(first.generation, 7u);
    // The result refers to the scan weakly. The lock succeeds here because the fixture still owns
    // the object.
    EXPECT_EQ(first.scan.lock(), scan_object);
    // A reference into the first result, which stays alive to the end of the test for the
    // comparison with the second load.
    const SplatData& cloud = *first.cloud;
    ASSERT_GT(cloud.num_points(), 10000u);
    EXPECT_NE(log.infos().find("New reduced cloud (" + std::to_string(cloud.num_points()) +
                               " points) computed for ScanPos001 from structured ("),
              std::string::npos);
    EXPECT_NE(log.infos().find("Apply editings. 1 user editings. 1 derived editings."), std::string::npos);

    // The reduced cloud: normals toward the scanner, tone-mapped colours, a 5-level partition.
    size_t facing = 0, white = 0;
    for (size_t i = 0; i < cloud.num_points(); ++i) {
        // The scanner is at the origin, so a normal facing it has a dot product with the point's
        // position of zero or less: the point (6, 0, 0) with normal (-1, 0, 0) gives -6. The
        // comparison adds 1 or 0 to the count.
        facing += (cloud.normal(i) | cloud.point(i)) <= 0.0f;
        // All bits set is opaque white, the colour every point gets when a scan offers neither
        // colours nor intensities.
        white += cloud.color(i) == 0xFFFFFFFFu;
    }
    // Integer arithmetic, so 10001 points give a bound of 9800 and at least 9801 must face the
    // scanner.
    EXPECT_GT(facing, cloud.num_points() * 98 / 100);
    EXPECT_LT(white, cloud.num_points() / 100);
    ASSERT_TRUE(cloud.space_partition());
    EXPECT_EQ(cloud.space_partition()->num_points(0), cloud.num_points());
    EXPECT_TRUE(QFile::exists(request.thumb_file));
    EXPECT_TRUE(QFile::exists(
        QString::fromStdString(SplatData::space_partition_path(request.thumb_file.toStdString()))));
    EXPECT_EQ(QFileInfo(request.thumb_file).fileName(), QString("ScanPos001_thumb.bin"));
    EXPECT_EQ(QFileInfo(request.thumb_file).absolutePath(), QFileInfo(request.point_file).absolutePath());

    // Exactly the points inside the two balls are marked removed; none selected.
    size_t removed = 0;
    for (size_t i = 0; i < cloud.num_points(); ++i) {
        const Vec3f& p = cloud.point(i);
        // The expected mark is worked out from the coordinates alone. The centres are about 6.2 m
        // apart and the radii add up to 0.8 m, so the balls do not overlap. Removed points stay in
        // the cloud and only carry a status bit, which is why they can be looked up by index.
        const bool inside = (p - Vec3f(6, 0, 0)).norm() < 0.5f || (p - Vec3f(0, 0, -1.5f)).norm() < 0.3f;
        EXPECT_EQ(cloud.test_status_bit(i, SplatDataBase::kStatusRemoved), inside) << i;
        EXPECT_FALSE(cloud.test_status_bit(i, SplatDataBase::kStatusSelected));
        removed += inside;
    }
    // Without this the loop would also pass if both balls were empty.
    EXPECT_GT(removed, 50u);

    // Second load: from the cache, with nothing of the full chain in the log, and other edits.
    request.user_edits = SelectionOpsList();
    request.derived_edits = SelectionOpsList();
    log.reset();
    const CloudLoadResult second = run_on_pool(true);
    EXPECT_TRUE(second.from_thumb);
    // The whole log is compared, so a single line from the reduction would fail the test. The
    // destructor line is certain to be there because the helper waits for the pool before it
    // returns.
    EXPECT_EQ(log.text(),
              "Apply editings. 0 user editings. 0 derived editings.\nSplatCloudLoader destructor\n");
    // Exact equality: writing the cache and reading it back must lose nothing of points, normals
    // or colours.
    EXPECT_EQ(second.cloud->points(), cloud.points());
    EXPECT_EQ(second.cloud->normals(), cloud.normals());
    EXPECT_EQ(second.cloud->colors(), cloud.colors());
    ASSERT_TRUE(second.cloud->space_partition());
    EXPECT_TRUE(second.cloud->space_partition()->equals(*cloud.space_partition()));
    for (size_t i = 0; i < second.cloud->num_points(); ++i)
        ASSERT_FALSE(second.cloud->test_status_bit(i, SplatDataBase::kStatusRemoved)) << i;
}

// The reduced cloud and its partition are caches made again from the point file: replaced whole,
// but without waiting for the disk, which the point file itself does.
TEST_F(LoaderTest, TheReducedCloudDoesNotWaitForTheDisk)
{
    RangeData scan = Noxa::Test::make_synthetic_range_scan(100, 200, 3);
    // The counters are compared as differences, so their value at the start of the test does not
    // matter.
    const Platform::SyncCounts before_point_file = Platform::sync_counts();
    write_scan(scan);
    const Platform::SyncCounts before = Platform::sync_counts();
    // Writing the point file must raise each counter by one. This also proves that the counters
    // work, without which the unchanged numbers after the load would mean nothing.
    EXPECT_EQ(before.files, before_point_file.files + 1);
    EXPECT_EQ(before.folders, before_point_file.folders + 1);

    run_on_pool(true);
    // Both cache files must really have been written, or the unchanged counters below would prove
    // nothing.
    ASSERT_TRUE(QFile::exists(request.thumb_file));
    ASSERT_TRUE(QFile::exists(
        QString::fromStdString(SplatData::space_partition_path(request.thumb_file.toStdString()))));
    const Platform::SyncCounts after = Platform::sync_counts();
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.folders, before.folders);
}

// The first case drops the colours, so they have to be derived from the intensities; the second
// drops both, which gives a white cloud and an error in the log.
TEST_F(LoaderTest, ColoursFromIntensitiesOrNone)
{
    struct Case
    {
        const char* name;
        bool intensities;
        bool expect_warning;
    };
    const Case cases[] = {{"intensities only", true, false},
                          {"neither colours nor intensities", false, true}};
    for (const Case& c : cases) {
        RangeData scan = Noxa::Test::make_synthetic_range_scan(100, 200, 5);
        PropertyHandle h = scan.handle(RangeData::kRGB32);
        scan.remove_property(h);
        if (!c.intensities) {
            h = scan.handle(RangeData::kIntensities);
            scan.remove_property(h);
        }
        write_scan(scan);
        // The cache of the previous case would otherwise be loaded in place of the point file just
        // written. In the first round there is nothing to remove and the failure is ignored.
        QFile::remove(request.thumb_file);
        LogCapture log;
        const CloudLoadResult r = SplatCloudLoader::load(request);
        ASSERT_TRUE(r.cloud) << c.name;
        EXPECT_EQ(log.errors().find("Loading point-cloud without colors") != std::string::npos,
                  c.expect_warning)
            << c.name;
        size_t grey = 0, white = 0;
        for (size_t i = 0; i < r.cloud->num_points(); ++i) {
            unsigned char red, green, blue, alpha;
            r.cloud->get_color(i, red, green, blue, alpha);
            white += r.cloud->color(i) == 0xFFFFFFFFu;
            // Counts every point that is not pure white, whatever its hue.
            grey += red != 255 || green != 255 || blue != 255;
        }
        // With intensities up to a tenth of the points may come out white; with neither source not
        // one point may have another colour.
        if (c.intensities)
            EXPECT_GT(grey, r.cloud->num_points() * 9 / 10) << c.name; // the heat-map scale
        else
            EXPECT_EQ(white, r.cloud->num_points()) << c.name;
    }
}

TEST_F(LoaderTest, FarPointsAreRemoved)
{
    // A 1 m patch in front of the scanner and one point each at 399.5 and 400.5 m.
    RangeData scan;
    // The patch has 20 by 20 points with y and z from -0.5 to 0.45, which makes 402 points with
    // the two far ones.
    std::vector<Vec3f> points;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            points.emplace_back(2.0f, -0.5f + 0.05f * i, -0.5f + 0.05f * j);
    // The two points stand half a metre on either side of the 400 m limit and on different axes,
    // so one coordinate is enough to recognise each. Both values are exact in a float, and the
    // reduction keeps original points, so the == below is reliable.
    points.emplace_back(399.5f, 0.0f, 0.0f);
    points.emplace_back(0.0f, 400.5f, 0.0f);
    scan.resize(points.size());
    scan.add_standard(RangeData::kCartesianCoords);
    // The vector assigned has the length just given to resize, and the two must agree. Coordinates
    // are the only property set here, so the load also has to manage without colours.
    scan.cartesian_coords() = points;
    write_scan(scan);
    LogCapture log;
    const CloudLoadResult r = SplatCloudLoader::load(request);
    ASSERT_TRUE(r.cloud) << r.error.toStdString();
    bool near_kept = false, far_kept = false;
    for (const Vec3f& p : r.cloud->points()) {
        near_kept = near_kept || p[0] == 399.5f;
        far_kept = far_kept || p[1] == 400.5f;
    }
    EXPECT_TRUE(near_kept);
    EXPECT_FALSE(far_kept);
}

// A 1 km street survey exported as a text file: its frame's origin is no scanner. Its position says
// so, and the load keeps the points beyond 400 m of that origin and orients the normals without a
// viewpoint: every one faces the free side, the facades that face away from the origin included.
// Without the mark the far points go and the normals face the origin, as for a scanner's own frame.
TEST_F(LoaderTest, WithoutAScannerAtTheOriginFarPointsStayAndNormalsFaceTheFreeSide)
{
    Noxa::Test::FreeSideScene street(0.5f, 0.01f);
    street.add_ground(Vec3f(-500, -10, 0), Vec3f(500, 10, 0));
    street.add_box(Vec3f(-40, 3, 0), Vec3f(-10, 9, 10));
    // This box begins at x = 420 and so lies wholly past the 400 m limit, as does the ground from
    // there to x = 500. Whether they survive tells the two cases apart.
    street.add_box(Vec3f(420, -9, 0), Vec3f(450, -3, 8));
    // Gives the true free side for exact coordinates. That works because the reduction picks
    // points and does not average them. Where points coincide, emplace keeps the side of the
    // first.
    std::map<std::array<float, 3>, Vec3f> free_side;
    for (size_t i = 0; i < street.points().size(); ++i) {
        const Vec3f& p = street.points()[i];
        free_side.emplace(std::array<float, 3>{p[0], p[1], p[2]}, street.free_sides()[i]);
    }

    struct Case
    {
        const char* name;
        bool mark;
    };
    for (const Case& c : {Case{"marked as without a scanner", true}, Case{"no mark", false}}) {
        SCOPED_TRACE(c.name);
        // Everything from the previous case goes, above all its cache, which would otherwise be
        // loaded for this one.
        QDir(data_dir).removeRecursively();
        data = Noxa::Test::make_one_scan_project(data_dir);
        // Both header entries have to be set before the request is made, as it is filled from
        // them.
        data.scan_positions[0]->scans[0]->header.setString("type", "PointCloud");
        if (c.mark)
            data.scan_positions[0]->header.setInt(ScanProjectData::kScannerAtOrigin, 0);
        ASSERT_TRUE(make_cloud_load_request(data, 0, 0.5f, request));
        EXPECT_EQ(request.scanner_at_origin, !c.mark);
        SplatData source;
        street.load(source);
        source.add_colors();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(request.point_file).absolutePath()));
        ASSERT_TRUE(source.write_binary_file(request.point_file.toStdString().c_str(), 0xFFFFFFFFu));

        const CloudLoadResult r = SplatCloudLoader::load(request);
        ASSERT_TRUE(r.cloud) << r.error.toStdString();
        const SplatData& cloud = *r.cloud;
        float farthest = 0;
        size_t wrong = 0;
        for (size_t i = 0; i < cloud.num_points(); ++i) {
            const Vec3f& p = cloud.point(i);
            farthest = std::max(farthest, p.norm());
            const auto truth = free_side.find({p[0], p[1], p[2]});
            ASSERT_NE(truth, free_side.end()) << "the grid keeps original points";
            // A negative dot product means that the normal points into the solid side; zero is not
            // counted as wrong.
            wrong += (cloud.normal(i) | truth->second) < 0.f;
        }
        if (c.mark) {
            EXPECT_GT(farthest, 450.f);
            EXPECT_GT(cloud.num_points(), source.num_points() * 9 / 10);
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_LE(farthest, 400.f);
            // For example, the first box has a face at x = -40 whose free side is toward -x. A
            // normal turned toward the origin points to +x there, so the dot product is negative.
            EXPECT_GT(wrong, 1000u) << "facades facing away from the origin";
        }
    }

    // The mark as the project stores it: 0 means no scanner; any other value, or none, a scanner.
    for (const auto& [value, at_origin] :
         std::vector<std::pair<int64_t, bool>>{{0, false}, {1, true}, {2, true}}) {
        // Changing the header does not touch a request already made, so a new one is built for
        // each value.
        data.scan_positions[0]->header.setInt(ScanProjectData::kScannerAtOrigin, value);
        ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
        EXPECT_EQ(request.scanner_at_origin, at_origin) << value;
    }
    // Read as a number this text would mean no scanner, so the expected true shows that the type
    // of the value counts as well.
    data.scan_positions[0]->header.setString(ScanProjectData::kScannerAtOrigin, "0");
    ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
    EXPECT_TRUE(request.scanner_at_origin) << "a value of another type says nothing";
}

TEST_F(LoaderTest, AReadOnlyDataFolderGivesNoCloudAndSaysWhy)
{
    RangeData scan = Noxa::Test::make_synthetic_range_scan(100, 200, 5);
    write_scan(scan);
    const QString folder = QFileInfo(request.thumb_file).absolutePath();
    LogCapture log;
    {
        // The inner scope ends the read-only state before the load that has to succeed. It also
        // ends it when the test is skipped.
        Noxa::Test::ReadOnlyFolder read_only(folder.toStdString());
        // Permissions do not bind every user, an administrator for instance; the load would then
        // succeed and the expectations below would not apply.
        if (!read_only.active())
            GTEST_SKIP() << "folder cannot be made read-only here";
        // The point file itself can be read. The load fails because the cache cannot be saved, and
        // the cloud is then withheld as well.
        const CloudLoadResult r = run_on_pool(false);
        EXPECT_EQ(r.error, "Could not save thumbnail point cloud: " + request.thumb_file);
        EXPECT_EQ(r.scan_id, 0);
        // A failure carries the same marks as a success, so the receiver can tell which request it
        // answers.
        EXPECT_EQ(r.generation, 7u);
    }
    EXPECT_NE(log.errors().find("Could not save thumbnail point cloud: " + request.thumb_file.toStdString()),
              std::string::npos);
    EXPECT_FALSE(QFile::exists(request.thumb_file));
    // writable again: the next load succeeds and caches
    run_on_pool(true);
    EXPECT_TRUE(QFile::exists(request.thumb_file));
}

// A cache file of the scan that is a link to a file elsewhere: showing the scan leaves the link and
// what it points at as they are, names it in the log, and writes no half of the cache.
TEST_F(LoaderTest, ACacheFileThatIsALinkIsLeftAlone)
{
    RangeData scan = Noxa::Test::make_synthetic_range_scan(100, 200, 5);
    write_scan(scan);
    const QString spt =
        QString::fromStdString(SplatData::space_partition_path(request.thumb_file.toStdString()));
    // Each of the two cache files is the link in turn, since a check on just one of them would let
    // the other be written through.
    for (const QString& linked : {request.thumb_file, spt}) {
        SCOPED_TRACE(linked.toStdString());
        const QString victim = dir.filePath("outside.bin");
        Noxa::Test::write_file(victim.toStdString(), "not the program's");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
        ASSERT_TRUE(QFile::link(victim, linked));
        LogCapture log;
        const CloudLoadResult r = run_on_pool(false);
        // The error for the user names the reduced cloud in both rounds, even when the partition
        // file is the link. The log names the link itself.
        EXPECT_EQ(r.error, "Could not save thumbnail point cloud: " + request.thumb_file);
        EXPECT_EQ(Noxa::Test::read_file(victim.toStdString()), "not the program's");
        EXPECT_EQ(QFileInfo(linked).symLinkTarget(), victim) << "the link stays";
        EXPECT_NE(log.errors().find(linked.toStdString() + ": it is a symbolic link"), std::string::npos)
            << log.errors();
        // Existence follows links and is false for one whose target is missing, so a link is asked
        // for separately.
        for (const QString& other : {request.thumb_file, spt})
            if (other != linked)
                EXPECT_FALSE(QFileInfo::exists(other) || QFileInfo(other).isSymLink()) << other.toStdString();
        // This removes the link and not its target. The next round expects this name to be free,
        // as it is then the other half of the cache.
        ASSERT_TRUE(QFile::remove(linked));
    }
}

TEST_F(LoaderTest, UnreadableFiles)
{
    // No point file: no cloud, the reason, and the timing line with 0 points.
    LogCapture log;
    CloudLoadResult r = SplatCloudLoader::load(request);
    EXPECT_FALSE(r.cloud);
    EXPECT_EQ(r.error, "Could not read point cloud: " + request.point_file);
    EXPECT_NE(log.infos().find("New reduced cloud (0 points) computed for ScanPos001 from structured"),
              std::string::npos);

    // A damaged cache is read past: the point file is loaded again and the cache rewritten.
    RangeData scan = Noxa::Test::make_synthetic_range_scan(100, 200, 5);
    write_scan(scan);
    ASSERT_TRUE(SplatCloudLoader::load(request).cloud);
    const std::string good = Noxa::Test::read_file(request.thumb_file.toStdString());
    // The first third stays intact and the rest is cut off, so the damage lies in the missing end
    // and not in the beginning.
    Noxa::Test::write_file(request.thumb_file.toStdString(), good.substr(0, good.size() / 3));
    log.reset();
    r = SplatCloudLoader::load(request);
    ASSERT_TRUE(r.cloud);
    EXPECT_FALSE(r.from_thumb);
    // Equal bytes also show that the reduction gives the same result each time for the same point
    // file.
    EXPECT_EQ(Noxa::Test::read_file(request.thumb_file.toStdString()), good);
}

TEST_F(LoaderTest, PointCloudScans)
{
    data.scan_positions[0]->scans[0]->header.setString("type", "PointCloud");
    ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
    EXPECT_FALSE(request.range_data);
    EXPECT_TRUE(request.point_file.endsWith("/ScanPos001.bin"));
    RangeData scan = Noxa::Test::make_synthetic_range_scan(100, 200, 5);
    // The unstructured file is made from a synthetic range scan, converted once its colours are
    // toned and its coordinates computed.
    scan.tonemap_colors(ColorGradingSettings());
    ASSERT_TRUE(scan.add_cartesian_coords());
    SplatData source;
    ASSERT_TRUE(scan.convert_to_splat_data(source, false, false));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(request.point_file).absolutePath()));
    ASSERT_TRUE(source.write_binary_file(request.point_file.toStdString().c_str(), 0xFFFFFFFFu));
    LogCapture log;
    const CloudLoadResult r = SplatCloudLoader::load(request);
    ASSERT_TRUE(r.cloud);
    // An unstructured cloud is reduced too: the result must have fewer points than the file.
    EXPECT_LT(r.cloud->num_points(), source.num_points());
    EXPECT_NE(log.infos().find("from unstructured ("), std::string::npos);

    // Positions that name no loadable scan give no request.
    CloudLoadRequest none;
    // The project has a single position with index 0, so index 1 is out of range and is refused.
    EXPECT_FALSE(make_cloud_load_request(data, 1, 0.05f, none));
    // Without this entry the position does not say which of its scans to show, even though it
    // still has one.
    data.scan_positions[0]->header.remove("mainScan");
    EXPECT_FALSE(make_cloud_load_request(data, 0, 0.05f, none));
}

// A position imported without points (E57 files hold such), or whose points the import filtered out
// or that lie beyond the far-point limit, has nothing to show: the load fails with the reason for
// the user and leaves no reduced cloud behind.
TEST_F(LoaderTest, AScanWithNothingToShowIsAFailedLoadWithoutCache)
{
    struct Case
    {
        const char* name;
        // Writes the point file of the case. It is called after the project and the request have
        // been rebuilt and works on the fixture's members, so it may change both.
        std::function<void()> write;
        QString error;
    };
    const QString none = "it has no points to show";
    const std::vector<Case> cases = {
        {"range data without points or properties",
         [this] {
             RangeData scan;
             write_scan(scan);
         },
         none},
        {"range data with coordinates but no points",
         [this] {
             RangeData scan;
             scan.add_standard(RangeData::kCartesianCoords);
             write_scan(scan);
         },
         none},
        {"every point filtered at import",
         [this] {
             // These points have valid coordinates; the status bit alone keeps them from being
             // shown. It is added with an or, so other bits stay set.
             RangeData scan = Noxa::Test::make_synthetic_range_scan(40, 80, 5);
             for (unsigned char& s : scan.status_bits())
                 s |= RangeData::kStatusFiltered;
             write_scan(scan);
         },
         none},
        {"a point cloud without points",
         [this] {
             data.scan_positions[0]->scans[0]->header.setString("type", "PointCloud");
             // The changed type leads to another point file, so the request is made again before
             // its path is used.
             ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
             ASSERT_TRUE(QDir().mkpath(QFileInfo(request.point_file).absolutePath()));
             SplatDataBase empty;
             empty.add_colors();
             ASSERT_TRUE(empty.write_binary_file(request.point_file.toStdString().c_str(), 0xFFFFFFFFu));
         },
         none},
        {"every point beyond 400 m",
         [this] {
             RangeData scan;
             scan.add_standard(RangeData::kCartesianCoords);
             scan.resize(3);
             // The distances are 401, 450 and about 424 m. The last point has both coordinates
             // under 400, so it is dropped only if the limit applies to the distance and not to
             // each axis.
             scan.cartesian_coords() = {Vec3f(401, 0, 0), Vec3f(0, -450, 0), Vec3f(300, 300, 0)};
             write_scan(scan);
         },
         "it has no points within 400 m of the scanner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One case turns the scan into a point cloud, so folder, project and request are all made
        // anew for the next.
        QDir(data_dir).removeRecursively();
        data = Noxa::Test::make_one_scan_project(data_dir);
        ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));
        c.write();
        LogCapture log;
        const CloudLoadResult r = run_on_pool(false);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.scan_id, 0);
        EXPECT_NE(log.errors().find("ScanPos001: " + c.error.toStdString()), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find("kd-tree"), std::string::npos) << "no reduction of an empty cloud";
        EXPECT_FALSE(QFile::exists(request.thumb_file));
        EXPECT_FALSE(QFile::exists(
            QString::fromStdString(SplatData::space_partition_path(request.thumb_file.toStdString()))));
    }
}

// An empty reduced cloud holds nothing to show: the point file is read again and the cache rewritten.
TEST_F(LoaderTest, AnEmptyCacheIsReadPast)
{
    RangeData scan = Noxa::Test::make_synthetic_range_scan(100, 200, 5);
    write_scan(scan);
    // A well-formed file with normals and colours but no points. Unlike a cut-off file it can be
    // opened, so the loader has to notice the missing points.
    SplatData empty;
    empty.add_normals();
    empty.add_colors();
    ASSERT_TRUE(empty.write_binary_file(request.thumb_file.toStdString().c_str(), 0xFFFFFFFFu));
    LogCapture log;
    const CloudLoadResult r = SplatCloudLoader::load(request);
    ASSERT_TRUE(r.cloud) << r.error.toStdString();
    EXPECT_FALSE(r.from_thumb);
    EXPECT_GT(r.cloud->num_points(), 1000u);
    // Opened directly from disk, as the result of the load alone would not show that the file was
    // replaced.
    SplatData cache;
    ASSERT_TRUE(cache.open_binary_file(request.thumb_file.toStdString().c_str()));
    EXPECT_EQ(cache.num_points(), r.cloud->num_points());
}
