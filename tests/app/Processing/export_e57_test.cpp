/*
 * Exports small made-up projects to E57 through the background worker and checks what reaches the
 * disk, the log and the recorded job events. A typical test fills an ExportProject with positions,
 * runs the export, compares the outcome code and the folder listing, and then reads the files
 * back. The expected points are worked out from the input arrays, not from the exporter, and
 * expect_file_holds compares them with two readers where the second one is available. The later
 * tests make the job fail or stop part way and check which files are left. The last test covers
 * only the step that turns a project record into job input.
 */
#include "ExportTestSupport.h"
#include "JobTestSupport.h"
#include "app/Processing/ImportSteps.h"
#include "base/File/E57ScanEntry.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "support/FifoWatchdog.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/SelectionFixtures.h"
#include "support/StreamCapture.h"
#include "support/WebE57.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Noxa;
using namespace Noxa::Test;
using E = JobEvents::Event;

namespace {

// One expected point, already moved into the project frame, with its colour as 0 to 255 per
// channel.
struct WorldPoint
{
    // Double precision is needed here: at a northing of 5432100 neighbouring floats are 0.5 apart,
    // far more than the 1e-4 tolerance used for such a cloud.
    Eigen::Vector3d p;
    int rgb[3];
};

// Our reader and the independent one see exactly `want`, in order: positions in the project frame
// (to `tolerance`) and colours.
void expect_file_holds(const std::string& file, const std::vector<WorldPoint>& want, double tolerance,
                       bool structured)
{
    // Adds the file name to each failure below. The ASSERT macros leave only this helper, so the
    // calling test goes on to its next file.
    SCOPED_TRACE(file);
    E57Reader reader;
    RangeData back;
    {
        ConsoleCapture quiet;
        ASSERT_EQ(reader.n_scans(file), 1u);
        ASSERT_TRUE(reader.get_scan(file, 0, back));
    }
    int64_t rows = 0;
    // getInt returns whether the entry exists, so an unstructured cloud must carry no row count at
    // all, and a raster must carry one.
    EXPECT_EQ(back.header.getInt("numRows", rows), structured);
    EXPECT_EQ(back.has(RangeData::kRowColIndex), structured);
    Eigen::Matrix4d sop;
    ASSERT_TRUE(back.header.getMatrix("sop", sop));
    // Counts the valid points only. A raster keeps its cells without a return, so the index i in
    // the file runs ahead of the index k in the wanted list.
    size_t k = 0;
    for (size_t i = 0; i < back.num_points(); ++i) {
        if (back.status_bits()[i] & RangeData::kStatusInvalid)
            continue;
        // Guards want[k] when the file holds too many points; the check after the loop catches too
        // few.
        ASSERT_LT(k, want.size());
        // The file stores points in the scanner's frame and the pose beside them, so the pose is
        // applied before comparing.
        EXPECT_LT((apply(sop, back.cartesian_coords()[i]) - want[k].p).norm(), tolerance) << "point " << k;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(int(back.rgb8()[i][c]), want[k].rgb[c]) << "point " << k;
        ++k;
    }
    EXPECT_EQ(k, want.size()) << "our reader";

    std::string why;
    // The second reader may not be there. Returning instead of skipping keeps the results of the
    // first half and lets the calling test continue.
    if (!web_e57_available(why)) {
        std::cerr << "independent reader skipped: " << why << std::endl;
        return;
    }
    // Each row is x, y, z, red, green, blue. The positions are compared without applying a pose,
    // so this reader has to deliver them in the project frame.
    std::vector<std::vector<double>> rows_seen;
    ASSERT_TRUE(web_e57_points(file, rows_seen));
    ASSERT_EQ(rows_seen.size(), want.size()) << "the independent reader";
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(rows_seen[i].size(), 6u);
        EXPECT_LT((Eigen::Vector3d(rows_seen[i][0], rows_seen[i][1], rows_seen[i][2]) - want[i].p).norm(),
                  tolerance)
            << "point " << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(int(rows_seen[i][size_t(3 + c)]), want[i].rgb[c]) << "point " << i;
    }
}

} // namespace

// Exports a structured and an unstructured scan in one job, both with a pose and a cleanup step,
// and compares every remaining point and colour.
TEST(ExportE57, EachFileHoldsWhatWasShownWithPosesAppliedAndRemovedPointsLeftOut)
{
    ExportProject project;
    // a scanner raster without colours: exported as range data, coloured from its intensities
    std::vector<Vec3f> raster_points;
    // 12 x 30 gives 360 points, of which the 22 with an index divisible by 17 had no return.
    const RangeData raster = scanner_raster(12, 30, raster_points);
    const Eigen::Matrix4d raster_pose = pose_of(40, {10, -5, 1.5});
    const int a = project.add_range_data("Raster", raster_pose, raster);
    // a text import: exported as an unstructured cloud with its colours
    SplatDataBase cloud;
    cloud.add_colors();
    cloud.resize(200);
    for (size_t i = 0; i < 200; ++i) {
        cloud.points()[i] = Vec3f(float(i % 20) * 0.1f, float(i / 20) * 0.1f, 0.5f);
        // Packed as alpha, red, green, blue. Red holds the index, so a swapped or shifted point
        // shows up as a wrong colour: point 5 is 0xFF050709 and must come back as 5, 7, 9. With
        // 200 points the index fits in one byte.
        cloud.colors()[i] = 0xFF000000u | unsigned(i) << 16 | 7u << 8 | 9u;
    }
    const Eigen::Matrix4d cloud_pose = pose_of(-75, {512340.0, 5432100.0, 120.0});
    const int b = project.add_point_cloud("Text", cloud_pose, cloud);

    // the user removed what lies within 1 m of a point of each
    const Vec3f cut_raster = raster_points[100], cut_cloud(1.0f, 0.5f, 0.5f);
    // The edits go by place in the list, one per exported position. Their spheres are given in
    // each scan's own frame, before the pose is applied; the second one has a radius of 0.3 m.
    const JobEvents r = project.run(
        {a, b}, {edits_removing_sphere(cut_raster, 1.0f), edits_removing_sphere(cut_cloud, 0.3f)});
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ExportDone);
    // A file name is the position's name and its zero-based id in four digits.
    EXPECT_EQ(project.exported(), (QStringList{"Raster_0000.e57", "Text_0001.e57"}));
    ASSERT_EQ(r.count(E::Report), 1);
    EXPECT_EQ(r.of(E::Report)[0].caption, "2 scans exported to " + project.out) << "how many went where";
    const auto progress = r.of(E::Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().caption, "Export Data");
    EXPECT_EQ(progress.back().value, 100);

    std::vector<WorldPoint> want_raster, want_cloud;
    // Rebuilds the expected list in the original order, leaving out cells without a return and
    // points in the sphere. The raster's intensity is 0.5 throughout, which becomes the grey 128.
    for (size_t i = 0; i < raster_points.size(); ++i)
        if (i % 17 != 0 && (raster_points[i] - cut_raster).norm() > 1.0f)
            want_raster.push_back({apply(raster_pose, raster_points[i]), {128, 128, 128}});
    for (size_t i = 0; i < 200; ++i)
        if ((cloud.points()[i] - cut_cloud).norm() > 0.3f)
            want_cloud.push_back({apply(cloud_pose, cloud.points()[i]), {int(i), 7, 9}});
    // Makes sure the edits really removed something. Of 360 points 22 had no return, so fewer than
    // 320 left means that the sphere took at least 19; in the cloud it took at least 11.
    ASSERT_LT(want_raster.size(), raster_points.size() - 40);
    ASSERT_LT(want_cloud.size(), 190u);
    // the packed angles of the stored raster keep about 0.006 degrees
    expect_file_holds(project.file("Raster_0000.e57"), want_raster, 2e-3, true);
    // a national grid: the pose carries the offset, the points stay exact to a tenth of a millimetre
    expect_file_holds(project.file("Text_0001.e57"), want_cloud, 1e-4, false);
}

// Covers a raster that is rearranged on export. The point order changes, so the points are matched
// by position and not by index.
TEST(ExportE57, ScannerRasterIsRegroupedAndItsColoursToneMapped)
{
    ExportProject project;
    std::vector<Vec3f> points;
    RangeData raster = scanner_raster(12, 30, points);
    // The raster of the previous test has the same size but no scanner name, and its points come
    // back in their original order.
    raster.header.setString("scanner", "RTC360");
    // grey high-dynamic-range colours, stored packed as the imports store them
    raster.add_standard(RangeData::kRGB32);
    for (Vec3f& c : raster.rgb32())
        c = Vec3f(0.3f, 0.3f, 0.3f);
    // The packed colours have to be made while the kRGB32 values still exist; removing those
    // afterwards leaves the packed form as the scan's only colours.
    raster.add_y16uv8();
    raster.remove_standard(RangeData::kRGB32);
    const int a = project.add_range_data("Rtc", Eigen::Matrix4d::Identity(), raster);

    const JobEvents r = project.run({a});
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ExportDone);
    RangeData back;
    {
        E57Reader reader;
        ConsoleCapture quiet;
        ASSERT_TRUE(reader.get_scan(project.file("Rtc_0000.e57"), 0, back));
    }
    // two half turns side by side: half the rows, twice the columns
    int64_t rows = 0, cols = 0;
    EXPECT_TRUE(back.header.getInt("numRows", rows) && back.header.getInt("numColumns", cols));
    // 12 x 30 becomes 6 x 60. The cell count stays 360, so cells without a return are kept too.
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(cols, 60);
    ASSERT_EQ(back.num_points(), points.size());
    ASSERT_TRUE(back.has(RangeData::kRGB8));
    std::vector<std::array<float, 3>> want, got;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i % 17 != 0)
            want.push_back({points[i][0], points[i][1], points[i][2]});
        if (!(back.status_bits()[i] & RangeData::kStatusInvalid)) {
            const Vec3f& p = back.cartesian_coords()[i];
            got.push_back({p[0], p[1], p[2]});
            const Vec3uc c = back.rgb8()[i];
            // The exact brightness depends on the tone mapping, so only equal channels and a value
            // above black are required.
            EXPECT_TRUE(c[0] == c[1] && c[1] == c[2] && c[0] > 0) << "grey stays grey";
        }
    }
    // the same points in another order: each one found once
    ASSERT_EQ(got.size(), want.size());
    // Marks wanted points that are already matched. Without it two exported copies of one point
    // could both match it and hide a missing neighbour.
    std::vector<bool> used(want.size(), false);
    for (const auto& g : got) {
        size_t best = 0;
        // Stays at this huge value when no unused point is left, so the distance check below then
        // fails instead of passing on index 0.
        float best_d = 1e9f;
        for (size_t j = 0; j < want.size(); ++j) {
            const float d = std::hypot(g[0] - want[j][0], g[1] - want[j][1], g[2] - want[j][2]);
            if (!used[j] && d < best_d) {
                best_d = d;
                best = j;
            }
        }
        EXPECT_LT(best_d, 2e-3f);
        used[best] = true;
    }
}

// The scan has Cartesian points only, so there is nothing to take a colour from. The export still
// succeeds, but must say so in the log and must not claim that it derived colours.
TEST(ExportE57, WithoutColoursAndIntensitiesGoesOutWithoutColoursAndAWarning)
{
    ExportProject project;
    RangeData bare;
    bare.add_standard(RangeData::kCartesianCoords);
    bare.resize(6);
    for (size_t i = 0; i < 6; ++i)
        bare.cartesian_coords()[i] = Vec3f(float(i), 1.0f, 2.0f);
    const int a = project.add_range_data("Bare", Eigen::Matrix4d::Identity(), bare);
    LogCapture log;
    const JobEvents r = project.run({a});
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ExportDone);
    EXPECT_NE(log.errors().find("Exporting point cloud without colors"), std::string::npos);
    EXPECT_EQ(log.text().find("Point colors derived from intensities"), std::string::npos);
    E57Reader reader;
    RangeData back;
    ConsoleCapture quiet;
    ASSERT_TRUE(reader.get_scan(project.file("Bare_0000.e57"), 0, back));
    EXPECT_EQ(back.num_points(), 6u);
    EXPECT_FALSE(back.has_colors());
}

// Position names come from the user, so they may repeat or contain path parts. The id in the file
// name keeps equal names apart.
TEST(ExportE57, SameNamesGoToDifferentFilesAndNoNameLeavesTheFolder)
{
    ExportProject project;
    const int a = project.add_points("Hall", 3);
    const int b = project.add_points("Hall", 3);
    const int c = project.add_points("../../outside", 3);
    const int d = project.add_points("..", 3);
    // Taken after the positions are added, because adding them creates folders under the same
    // temporary directory.
    const QStringList around = QDir(project.tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const JobEvents r = project.run({a, b, c, d});
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ExportDone);
    // The name \"..\" leaves nothing usable and is replaced by a one-based position number, while
    // the suffix stays zero-based: id 3 gives ScanPos0004_0003. The list is in the order of
    // QDir::Name, where an underscore sorts after capital letters.
    EXPECT_EQ(project.exported(),
              (QStringList{"Hall_0000.e57", "Hall_0001.e57", "ScanPos0004_0003.e57", "__outside_0002.e57"}));
    EXPECT_EQ(QDir(project.tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), around)
        << "nothing written beside the export folder";
}

// All ten points lie at the origin, inside the sphere, so nothing remains to write. The job counts
// this as success and still produces a file.
TEST(ExportE57, AllPointsRemovedGivesAValidFileWithoutScans)
{
    ExportProject project;
    const int a = project.add_points("Gone", 10);
    const JobEvents r = project.run({a}, {edits_removing_sphere(Vec3f(0, 0, 0), 1.0f)});
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ExportDone);
    ASSERT_EQ(project.exported(), QStringList{"Gone_0000.e57"});
    E57Reader reader;
    // Starts at a value the file cannot give, so a reader that leaves it untouched fails the check
    // for 0.
    uint64_t scans = 99;
    {
        ConsoleCapture quiet;
        // Success is returned apart from the number, which tells a valid file with no scans from
        // one that could not be read.
        EXPECT_TRUE(reader.count_scans(project.file("Gone_0000.e57"), scans));
    }
    EXPECT_EQ(scans, 0u);
    std::string why;
    // Comes after the checks with our own reader, so those count even where the independent one is
    // missing.
    if (!web_e57_available(why))
        GTEST_SKIP() << why;
    std::vector<std::vector<double>> rows;
    EXPECT_TRUE(web_e57_points(project.file("Gone_0000.e57"), rows));
    EXPECT_TRUE(rows.empty());
}

// A point file that is gone, or a FIFO that nothing writes to (which must not block the export).
TEST(ExportE57, AFailureEndsTheJobAndKeepsTheFilesBefore)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "missing");
        ExportProject project;
        const int a = project.add_points("First", 5);
        const int b = project.add_points("Lost", 5);
        const int c = project.add_points("Never", 5);
        const std::string lost = project.record.scan_name(uint64_t(b), 0, ScanProjectData::PointCloudsInput);
        // Removed in both cases: the FIFO is then created under the same path, which must be free
        // for mkfifo.
        ASSERT_TRUE(QFile::remove(QString::fromStdString(lost)));
        if (fifo)
            ASSERT_EQ(::mkfifo(lost.c_str(), 0600), 0);
        // Opening a FIFO for reading normally waits for a writer. The watchdog has to be armed
        // before the job starts, so that a blocked export ends as a failed check and not as a
        // hanging test.
        FifoWatchdog watchdog(lost, 20000 * kSanitizerSlowdown);
        const JobEvents r = project.run({a, b, c});
        watchdog.disarm();
        EXPECT_FALSE(watchdog.released()) << "the export blocked on the point file";
        EXPECT_EQ(r.outcome(E::Error), WorkerCode::ExportFailed);
        // The third position is intact but comes after the failure, so its absence shows that the
        // job ended there and did not skip ahead.
        EXPECT_EQ(project.exported(), QStringList{"First_0000.e57"}) << "no file for the failed position";
        ASSERT_EQ(r.count(E::Report), 1);
        EXPECT_EQ(r.of(E::Report)[0].caption, "Lost: its point file could not be read") << "the scan and why";
        E57Reader reader;
        ConsoleCapture quiet;
        EXPECT_EQ(reader.n_scans(project.file("First_0000.e57")), 1u);
    }
}

// A failed export into a folder that holds an earlier export leaves the earlier files as they were,
// the failed position's file included, and no temporary file.
TEST(ExportE57, AFailedReExportKeepsTheEarlierFiles)
{
    ExportProject project;
    // The point counts differ (5, 6 and 7), so files swapped between positions would not compare
    // equal.
    const int a = project.add_points("First", 5);
    const int b = project.add_points("Lost", 6);
    const int c = project.add_points("Never", 7);
    ASSERT_EQ(project.run({a, b, c}).outcome(E::Result), WorkerCode::ExportDone);
    const QStringList names{"First_0000.e57", "Lost_0001.e57", "Never_0002.e57"};
    ASSERT_EQ(project.exported(), names);
    std::vector<QByteArray> before;
    for (const QString& name : names) {
        QFile f(project.out + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        before.push_back(f.readAll());
    }

    // the point file of the second position is damaged, and the first one changed
    QFile damaged(
        QString::fromStdString(project.record.scan_name(uint64_t(b), 0, ScanProjectData::PointCloudsInput)));
    // The file still exists but its content is no point file, so the failure comes from reading it
    // and not from looking for it.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a point file");
    damaged.close();
    SplatDataBase more;
    more.resize(9);
    ASSERT_TRUE(more.write_binary_file(
        project.record.scan_name(uint64_t(a), 0, ScanProjectData::PointCloudsInput).c_str(),
        kPointCloudFileAuto));

    const JobEvents r = project.run({a, b, c});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ExportFailed);
    EXPECT_EQ(project.exported(), names) << "nothing removed, nothing left behind";
    // Starts at 1 because the first position was exported again before the failure and its file is
    // expected to change.
    for (size_t i = 1; i < 3; ++i) {
        QFile f(project.out + "/" + names[int(i)]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before[i]) << names[int(i)].toStdString();
    }
    E57Reader reader;
    RangeData first;
    ConsoleCapture quiet;
    ASSERT_TRUE(reader.get_scan(project.file("First_0000.e57"), 0, first));
    EXPECT_EQ(first.num_points(), 9u) << "the position exported before the failure is the new one";
}

namespace {

// A selection volume that runs out of memory when tested, as reading a scan too large for the
// memory left does; it comes into the job as one of the user's cleanup steps.
class MemoryExhaustingSelection : public SelectionBase
{
public:
    // Presents itself as a sphere to code that looks at the type; only the overridden test of a
    // point behaves differently.
    MemoryExhaustingSelection() : SelectionBase(Sphere, true, Union) {}
    bool contains(const Vec3f&) const override { throw std::bad_alloc(); }
    // A copy has to throw as well, since the steps may be cloned on their way to the code that
    // applies them.
    std::shared_ptr<SelectionBase> clone() const override
    {
        return std::make_shared<MemoryExhaustingSelection>(*this);
    }
};

} // namespace

// An exception that ends the job while a file is open leaves the earlier export of that position
// byte for byte, and no temporary file.
TEST(ExportE57, AnExceptionWhileExportingKeepsTheEarlierFile)
{
    ExportProject project;
    const int a = project.add_points("Pos", 25);
    ASSERT_EQ(project.run({a}).outcome(E::Result), WorkerCode::ExportDone);
    const std::string earlier = read_file(project.file("Pos_0000.e57"));
    // Without this, two failed reads that both return nothing would pass the comparison at the
    // end.
    ASSERT_FALSE(earlier.empty());

    SelectionOps step;
    step.ops.push_back(std::make_shared<MemoryExhaustingSelection>());
    step.timestamp = 1000;
    SelectionOpsList edits;
    edits.push_back(step);
    LogCapture log;
    const JobEvents r = project.run({a}, {edits});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ExportFailed);
    EXPECT_NE(log.errors().find("bad_alloc"), std::string::npos) << log.errors();
    EXPECT_EQ(project.exported(), QStringList{"Pos_0000.e57"}) << "no temporary file left";
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(read_file(project.file("Pos_0000.e57")) == earlier);
}

// What a user or an earlier version left in the export folder beside an export file: a link is
// never written through and stays as it is, and a stale "<file>.tmp" of older versions goes.
TEST(ExportE57, NothingIsWrittenThroughALinkInTheExportFolder)
{
    const struct
    {
        const char* name;
        const char* planted; // in the export folder
        bool link;           // else a regular file
        const char* victim;  // what the link points at, in the export folder; else beside it
        bool exported;
    } cases[] = {
        {"link at the old temporary name", "Pos_0000.e57.tmp", true, nullptr, true},
        {"link at a temporary-looking name", "Pos_0000.e57.x1Y2z3.tmp", true, nullptr, true},
        {"link at the export file", "Pos_0000.e57", true, "mine.e57", false},
        {"stale temporary file of an older version", "Pos_0000.e57.tmp", false, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportProject project;
        const int a = project.add_points("Pos", 25);
        const QString planted = project.out + "/" + c.planted;
        // A victim beside the export folder does not appear in exported(); one inside it does, and
        // is added to the expected list below.
        const QString victim = c.victim ? project.out + "/" + c.victim : project.tmp.path() + "/mine.e57";
        write_file(victim.toStdString(), "the user's own file");
        if (c.link)
            ASSERT_TRUE(QFile::link(victim, planted));
        else
            write_file(planted.toStdString(), "left by a killed export");

        LogCapture log;
        const JobEvents r = project.run({a});
        // Only a link at the export file's own name fails the job. A link at another name is left
        // alone and the export finishes next to it.
        EXPECT_EQ(r.outcome(c.exported ? E::Result : E::Error),
                  c.exported ? WorkerCode::ExportDone : WorkerCode::ExportFailed);
        EXPECT_EQ(read_file(victim.toStdString()), "the user's own file");
        if (c.link) {
            EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim) << "the link stays as it was";
        } else {
            EXPECT_FALSE(QFileInfo::exists(planted)) << "the stale file goes";
        }
        const QFileInfo file(project.out + "/Pos_0000.e57");
        if (c.exported) {
            // isFile() follows links and is true for a link to a file, so the second condition is
            // needed to prove that a real file was written.
            EXPECT_TRUE(file.isFile() && !file.isSymLink());
            E57Reader reader;
            ConsoleCapture quiet;
            EXPECT_EQ(reader.n_scans(project.file("Pos_0000.e57")), 1u);
        } else {
            EXPECT_NE(log.errors().find(planted.toStdString()), std::string::npos) << log.errors();
        }
        // Builds the folder's full listing. For the link at the export file the planted name is
        // already in the list and is not added twice, which gives Pos_0000.e57 and mine.e57.
        QStringList expected{"Pos_0000.e57"};
        if (c.link && QString(c.planted) != "Pos_0000.e57")
            expected << c.planted;
        if (c.victim)
            expected << c.victim;
        // Puts the names in the order in which exported() lists them.
        expected.sort();
        EXPECT_EQ(project.exported(), expected) << "no temporary file left";
    }
}

// A stop request ends the export at the next position or before the position being written is
// finished: the files finished before stay whole, the unfinished one is removed, and the log names
// the positions that were not written.
TEST(ExportE57, AStopKeepsTheFinishedFilesRemovesTheUnfinishedOneAndNamesTheRest)
{
    struct Case
    {
        const char* name;
        const char* stop_at; // the log line the stop arrives with
        QStringList kept;
        const char* not_written;
    };
    // Each stop arrives with the log line of a position that must not be kept: the line comes
    // before its file is finished. Even a stop during the last position ends the job as failed.
    const Case cases[] = {
        {"while the first is written", "Exported One as", {}, "One, Two, Three"},
        {"while the second is written", "Exported Two as", {"One_0000.e57"}, "Two, Three"},
        {"while the last is written", "Exported Three as", {"One_0000.e57", "Two_0001.e57"}, "Three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportProject project;
        const std::vector<int> ids = {project.add_points("One", 5), project.add_points("Two", 5),
                                      project.add_points("Three", 5)};
        // Turns a log message into a stop request. The log passes back the plain pointer given at
        // registration, hence the static function and the cast.
        struct Stopper
        {
            JobStop stop;
            const char* at;
            static void on_message(void* self, const Log::Message& m)
            {
                auto* s = static_cast<Stopper*>(self);
                if (std::string(m.message).find(s->at) != std::string::npos)
                    s->stop.request();
            }
        } stopper{JobStop(), c.stop_at};
        LogCapture log;
        Log::add_callback("ExportE57Stopper", &Stopper::on_message, &stopper, Log::Verbosity_INFO);
        // The job gets a copy of the stop object, so the test relies on copies sharing one
        // request: the callback sets it on the stopper's own copy.
        const JobEvents r = project.run(ids, {}, stopper.stop);
        // Has to happen before the stopper goes out of scope at the end of this round, because the
        // log holds its address.
        Log::remove_callback("ExportE57Stopper");
        EXPECT_EQ(r.outcome(E::Error), WorkerCode::ExportFailed);
        EXPECT_EQ(project.exported(), c.kept) << "no unfinished file is left";
        // For the second case this reads \"1 of 3 scans written to\" the folder, followed by \"not
        // written: Two, Three\".
        EXPECT_NE(log.text().find(std::string("E57 export stopped: ") + std::to_string(c.kept.size()) +
                                  " of 3 scans written to " + project.out.toStdString() +
                                  "; not written: " + c.not_written),
                  std::string::npos)
            << log.text();
        for (const QString& name : c.kept) {
            E57Reader reader;
            RangeData scan;
            ConsoleCapture quiet;
            EXPECT_TRUE(reader.get_scan(project.file(name), 0, scan)) << name.toStdString();
        }
    }
}

// A stop request reaches the writer between blocks of points: a scan of many blocks stops within
// one block, its unfinished file goes, and the log names the scans not written.
TEST(ExportE57, AStopDuringOneLargeScanEndsItWithinABlock)
{
    ExportProject project;
    // Eight blocks leave plenty of scan after the first progress report, so a stop that was
    // noticed only at the end of the scan would show.
    const size_t big = 8 * E57ScanEntry::kBlockPoints;
    const std::vector<int> ids = {project.add_points("Big", big), project.add_points("Small", 5)};
    ExportJob job = project.job(project.out, ids);
    // the stop comes with the first progress inside the large scan, on the job's thread
    ProgressBar bar;
    int highest = 0;
    // The direct connection runs the lambda on the emitting thread, while the writer is between
    // blocks. A queued one would wait for the GUI thread's event loop, and the writer could be
    // several blocks further by then.
    QObject::connect(
        &bar, &ProgressBar::signalSetStatus, &bar,
        [&](QString, int percent) {
            highest = std::max(highest, percent);
            if (percent > 0)
                job.stop.request();
        },
        Qt::DirectConnection);
    Recorder recorder;
    LogCapture log;
    {
        ConsoleCapture quiet;
        // This overload takes the test's own progress bar. It returns after waiting for worker and
        // thread to end, so the values written by the lambda are read afterwards.
        run_job(recorder, &bar, [&](Worker& w) { w.slotExportE57(job); });
    }
    EXPECT_EQ(recorder.outcome(E::Error), WorkerCode::ExportFailed);
    EXPECT_GT(highest, 0) << "the progress moved inside the large scan";
    EXPECT_LT(highest, 25) << "the large scan stopped within its first blocks";
    EXPECT_EQ(project.exported(), QStringList()) << "no unfinished file is left";
    EXPECT_NE(log.text().find("E57 export stopped: 0 of 2 scans written to " + project.out.toStdString() +
                              "; not written: Big, Small"),
              std::string::npos)
        << log.text();
}

// A disk that takes no more bytes ends the export: the log names the file and the system's
// reason, the window's line carries the reason, and no file is left.
TEST(ExportE57, AFullDiskEndsTheExportWithTheSystemsReason)
{
    ExportProject project;
    // The project's own point file is written here, before the limit applies. 100000 points exceed
    // the 65536 bytes allowed below even at one byte each.
    const std::vector<int> ids = {project.add_points("Big", 100000)};
    LogCapture log;
    JobEvents r;
    {
        // Stands in for the full disk: a write past the limit fails with the system's \"File too
        // large\". The scope ends the limit before the checks run.
        FileSizeLimit full(64 * 1024);
        r = project.run(ids);
    }
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ExportFailed);
    ASSERT_EQ(r.count(E::Report), 1);
    const std::string line = r.of(E::Report)[0].caption.toStdString();
    // rfind with position 0 looks only at the start, so this means that the line begins with the
    // text.
    EXPECT_EQ(line.rfind("Big: the E57 writer failed: ", 0), 0u) << line;
    EXPECT_NE(line.find("File too large"), std::string::npos) << line;
    EXPECT_NE(log.errors().find("Could not save e57: " + project.file("Big_0000.e57") + ": "),
              std::string::npos)
        << log.errors();
    EXPECT_NE(log.errors().find("File too large"), std::string::npos) << log.errors();
    EXPECT_EQ(project.exported(), QStringList());
}

// Checks the job input field by field for a position imported as a point cloud and for one with
// range data. No export runs here.
TEST(ExportPosition, MadeFromTheRecord)
{
    ExportProject project;
    SplatDataBase cloud;
    cloud.resize(1);
    const int a = project.add_point_cloud("Cloud", pose_of(10, {1, 2, 3}), cloud);
    auto two = make_imported_position("Two", Eigen::Matrix4d::Identity(), "Two", true);
    // The extra scan has no type and moves the range data from index 0 to index 1, so code that
    // simply takes the first scan would pick the wrong file.
    two->scans.insert(two->scans.begin(), std::make_shared<ScanProjectData::Scan>());
    two->scans.front()->header.setString("name", "Preview");
    // Adding creates the folder but no point file, so the input below is made from the record
    // alone.
    const int b = project.add(two);

    const ExportPosition pa =
        make_export_position(project.record, a, edits_removing_sphere(Vec3f(0, 0, 0), 1));
    EXPECT_EQ(pa.id, a);
    EXPECT_EQ(pa.name, "Cloud");
    EXPECT_EQ(pa.hash, project.record.scanpos_hash(uint64_t(a)));
    EXPECT_TRUE(pa.sop.isApprox(pose_of(10, {1, 2, 3}), 1e-12));
    // The first position was imported without range data, so only its point cloud path is filled
    // in.
    EXPECT_TRUE(pa.range_data_file.empty());
    EXPECT_EQ(pa.point_cloud_file,
              project.record.scan_name(uint64_t(a), 0, ScanProjectData::PointCloudsInput));
    EXPECT_EQ(pa.user_edits.size(), 1u);

    // the first scan of type "RangeData", whichever place it has
    const ExportPosition pb = make_export_position(project.record, b, SelectionOpsList());
    EXPECT_EQ(pb.range_data_file,
              project.record.scan_name(uint64_t(b), 1, ScanProjectData::PointCloudsInput));
    EXPECT_TRUE(QString::fromStdString(pb.range_data_file).endsWith("/Two.rbin"));
}
