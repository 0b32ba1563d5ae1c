/*
 * Runs text imports of PTX and XYZ files through the worker's import slot and checks what reaches
 * the project record, the point files, the log and the job's events. A test writes its inputs into
 * a temporary folder, passes their paths to the import helper and gets the recorded events back.
 * The helper owns a data directory and a broker; the positions the job makes land in the broker's
 * record, and clouds are read back from the files which that record names. The helper must outlive
 * these checks, because its temporary directory is deleted with it.
 */
#include "JobTestSupport.h"
#include "app/Widgets/ProgressBar.h"
#include "base/SplatCloud/SplatData.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/PtxText.h"
#include "support/StreamCapture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Noxa;
using namespace Noxa::Test;
using E = JobEvents::Event;

namespace {

// A scanner at (1, 2, 3) turned by 90 degrees about z, with two points.
const char* const kPtx = "1\n2\n1 2 3\n0 1 0\n-1 0 0\n0 0 1\n0 1 0 0\n-1 0 0 0\n0 0 1 0\n1 2 3 1\n"
                         "0.5 0 0 0.5 10 20 30\n0 0.5 0 0.5\n";
// Three points, the first with a colour and the others without. The last line has no line feed, so
// a reader that needs one to finish a line would find 2 points instead of 3.
const char* const kXyz = "1 2 3 255 0 0\n4 5 6\n7 8 9";

// One PTX scan: a 1 x n grid seen by a scanner at `pose`, its point lines as given.
std::string ptx_scan(const Eigen::Matrix4d& pose, const std::vector<std::string>& points)
{
    // The grid size comes from the list: one column and as many rows as there are points. PTX has
    // no mark between scans, so this count is what tells a reader where the next header starts
    // when several of these strings are joined into one file.
    std::string s = ptx_header(1, int(points.size()), pose);
    for (const std::string& p : points)
        s += p + "\n";
    return s;
}

// The directory and what was written into it are deleted with this object, so it has to live as
// long as the returned paths are read.
struct Folder
{
    QTemporaryDir dir;
    QString write(const QString& name, const std::string& text)
    {
        const QString path = dir.path() + "/" + name;
        // A name may carry folders of its own, such as "north/scan.xyz", and an output stream does
        // not create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to an import. Binary mode keeps the line feeds
        // exactly as the test wrote them.
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    }
};

// One import into a project of its own. The broker keeps the record between calls, so the checks
// after run() read the positions from broker.record and the points through cloud().
struct TextImport
{
    TextImport() : data_dir(tmp.path().toStdString() + "/p.tgx.data"), broker(data_dir) {}
    JobEvents run(const QStringList& files)
    {
        ImportFilesJob job;
        job.files = files;
        job.broker = &broker;
        job.data_directory = data_dir;
        // The job shares the broker's stop member, which is how a test that sets stop_after on the
        // broker gets the running import to stop.
        job.stop = broker.stop;
        ConsoleCapture quiet;
        return run_job([&](Worker& w) { w.slotImportASCII(job); });
    }
    SplatData cloud(uint64_t id) const
    {
        // Opens the file the record names for scan 0 of the position, so a wrong name in the
        // record fails here as well as a bad file. A function that returns a value cannot use
        // ASSERT, so after a failure the caller still gets a cloud; check its point count before
        // indexing into it.
        SplatData c;
        const std::string file = broker.record.scan_name(id, 0, ScanProjectData::PointCloudsInput);
        EXPECT_TRUE(c.open_binary_file(file.c_str())) << file;
        return c;
    }
    // The order of these three members matters: the constructor takes data_dir from tmp and broker
    // from data_dir, and members are initialised in the order of their declaration.
    QTemporaryDir tmp;
    std::string data_dir;
    TestBroker broker;
};

} // namespace

TEST(ImportText, NamesPosesReadersAndProgress)
{
    Folder in;
    // The names cover a base name with a dot in it, of which just the last suffix is dropped
    // ("scan.final"), and a suffix in capitals. The broken file stands in the middle to show that
    // the import goes on after it.
    const QStringList files = {in.write("scan.final.ptx", kPtx), in.write("broken.ptx", "2\n0\n"),
                               in.write("Loose.XYZ", kXyz)};
    TextImport import;
    const JobEvents r = import.run(files);

    // the unreadable file is skipped, and reported: the job does not end as done
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    // The skipped file uses up no id: the third file gets id 1.
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1}));
    // The broken second file sends no progress of its own, so the values go from 1/3, cut to 33,
    // straight to 100 without a 66.
    std::vector<int> percents;
    for (const auto& e : r.of(E::Progress))
        percents.push_back(e.value);
    EXPECT_EQ(percents, (std::vector<int>{0, 33, 100})) << "1 of 3, then 3 of 3";
    EXPECT_EQ(r.of(E::Progress).front().caption, "Reading Data");

    const ScanProjectData& record = import.broker.record;
    ASSERT_EQ(record.scanpos_count(), 2u);
    EXPECT_EQ(record.scanpos_name(0), "scan.final");
    EXPECT_EQ(record.scanpos_name(1), "Loose");
    EXPECT_EQ(import.broker.file_was_written, (std::vector<bool>{true, true}));
    for (uint64_t id = 0; id < 2; ++id) {
        EXPECT_EQ(record.main_scan(id), 0);
        EXPECT_EQ(record.scan_type(id, 0), "") << "a point cloud, not range data";
        const QString file =
            QString::fromStdString(record.scan_name(id, 0, ScanProjectData::PointCloudsInput));
        EXPECT_TRUE(file.endsWith("/Scan0.bin")) << file.toStdString();
    }
    // the PTX pose comes from its header, the XYZ file keeps the identity
    Eigen::Matrix4d ptx_pose = Eigen::Matrix4d::Identity();
    // The three axis lines of the PTX header are the columns of the rotation: the first axis, 0 1
    // 0, is the first column here, and the scanner position 1 2 3 is the last one.
    ptx_pose.block<3, 4>(0, 0) << 0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3;
    EXPECT_TRUE(record.scanpos_sop(0).isApprox(ptx_pose, 1e-12)) << record.scanpos_sop(0);
    // A tolerance of 0 asks for the exact identity, which holds because no pose was computed for
    // an XYZ file.
    EXPECT_TRUE(record.scanpos_sop(1).isIdentity(0.0));

    const SplatData ptx = import.cloud(0);
    ASSERT_EQ(ptx.num_points(), 2u);
    EXPECT_EQ(ptx.point(0), Vec3f(0.5f, 0, 0));
    // Colours are packed as alpha, red, green, blue: 10 20 30 is 0A 14 1E behind an alpha of FF. A
    // point line without a colour gives opaque white, as the next check shows.
    EXPECT_EQ(ptx.color(0), 0xFF0A141Eu);
    EXPECT_EQ(ptx.color(1), 0xFFFFFFFFu);
    const SplatData xyz = import.cloud(1);
    ASSERT_EQ(xyz.num_points(), 3u) << "the last line has no line feed";
    EXPECT_EQ(xyz.point(2), Vec3f(7, 8, 9));
    EXPECT_EQ(xyz.color(0), 0xFFFF0000u);
}

TEST(ImportText, TheReaderFollowsTheSuffix)
{
    Folder in;
    // "ptx" and "PTX" are PTX files; anything else is read as XYZ, header lines and all
    const QStringList files = {in.write("a.xyz", kXyz), in.write("b.PTX", kPtx), in.write("c.Ptx", kPtx)};
    TextImport import;
    const JobEvents r = import.run(files);
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
    ASSERT_EQ(import.broker.record.scanpos_count(), 3u);
    EXPECT_EQ(import.cloud(0).num_points(), 3u);
    EXPECT_EQ(import.cloud(1).num_points(), 2u);
    EXPECT_FALSE(import.broker.record.scanpos_sop(1).isIdentity(1e-9));
    // as XYZ: every header line from the third on and the two point lines
    EXPECT_EQ(import.cloud(2).num_points(), 10u);
    EXPECT_TRUE(import.broker.record.scanpos_sop(2).isIdentity(0.0));
    // only a PTX scan is in its scanner's frame; the positions of the others say that theirs is not
    const ScanProjectData& record = import.broker.record;
    for (uint64_t id : {0, 2}) {
        // Starts at 1 so that the check for 0 cannot pass on a value that getInt left untouched.
        int64_t at_origin = 1;
        EXPECT_TRUE(record.scan_positions[id]->header.getInt(ScanProjectData::kScannerAtOrigin, at_origin));
        EXPECT_EQ(at_origin, 0);
        EXPECT_FALSE(record.scanner_at_origin(id));
    }
    // A missing key counts as "at the origin", so a PTX position stores nothing and the others
    // have to store the 0 explicitly.
    EXPECT_FALSE(record.scan_positions[1]->header.contains(ScanProjectData::kScannerAtOrigin));
    EXPECT_TRUE(record.scanner_at_origin(1));
}

TEST(ImportText, SameFileNamesFromTwoFoldersGetTwoPositionsAndFiles)
{
    Folder in;
    const QStringList files = {in.write("north/scan.xyz", "1 1 1\n"), in.write("south/scan.xyz", "2 2 2\n"),
                               in.write(".xyz", "3 3 3\n")};
    TextImport import;
    const JobEvents r = import.run(files);
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
    const ScanProjectData& record = import.broker.record;
    ASSERT_EQ(record.scanpos_count(), 3u);
    EXPECT_EQ(record.scanpos_name(0), "scan");
    EXPECT_EQ(record.scanpos_name(1), "scan");
    // With no base name to use, the name is made from the position's number, which is its id plus
    // one: id 2 gives 0003.
    EXPECT_EQ(record.scanpos_name(2), "ScanPos0003") << "a file without a base name";
    // Equal position names must not lead to equal file names, or the second cloud would overwrite
    // the first. The point checks below would show that as well.
    EXPECT_NE(record.scan_name(0, 0, ScanProjectData::PointCloudsInput),
              record.scan_name(1, 0, ScanProjectData::PointCloudsInput));
    EXPECT_EQ(import.cloud(0).point(0), Vec3f(1, 1, 1));
    EXPECT_EQ(import.cloud(1).point(0), Vec3f(2, 2, 2));
}

TEST(ImportText, EveryScanOfAPtxFileIsAPositionOfItsOwn)
{
    const std::vector<Eigen::Matrix4d> poses = {scanner_pose(90, {10, 0, 0}), scanner_pose(-30, {0, 5, 1}),
                                                scanner_pose(0, {-4, 2, 0.5})};
    Folder in;
    // Four files that give 3, 2, 2 and 0 positions. A point line at 0 0 0 means "no return", so
    // the last scan of site.ptx keeps one of its two points and the middle scan of pair.ptx keeps
    // none.
    const QStringList files = {
        in.write("site.ptx", ptx_scan(poses[0], {"1 0 0 0.5 1 0 0", "0 1 0 0.5"}) +
                                 ptx_scan(poses[1], {"2 0 0 0.5 0 2 0"}) +
                                 ptx_scan(poses[2], {"0 -1 2 0.5 0 0 3", "0 0 0 0.5 0 0 0"})),
        // the second scan has no return anywhere: no position, a warning
        in.write("pair.ptx", ptx_scan(poses[2], {"3 3 3 0.5"}) +
                                 ptx_scan(poses[0], {"0 0 0 0.5 0 0 0", "0 0 0 0.2 0 0 0"}) +
                                 ptx_scan(poses[1], {"4 4 4 0.5"})),
        in.write(".ptx", ptx_scan(poses[0], {"5 5 5"}) + ptx_scan(poses[1], {"6 6 6"})),
        // a file without a point is refused, and the import says so
        in.write("blank.xyz", "\n  \n")};
    TextImport import;
    LogCapture log;
    const JobEvents r = import.run(files);

    // The refused blank.xyz makes this an error. A scan without a point is reported too but does
    // not fail an import by itself, as the huge.ptx case of the hostile files shows.
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed) << log.errors();
    ASSERT_EQ(r.count(E::Report), 1);
    EXPECT_EQ(r.of(E::Report)[0].caption.toStdString(),
              "pair.ptx: scan 2: no point (no grid position has a return or is in range)\n"
              "blank.xyz: the file holds no point");
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    std::vector<int> percents;
    for (const auto& e : r.of(E::Progress))
        percents.push_back(e.value);
    // Four files make steps of 25, and the refused last one adds no step, so 100 is not reached.
    EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75})) << "per file read; the refused one is not";
    const std::string warnings = log.errors();
    EXPECT_NE(warnings.find("Scan 2 of " + QFile::encodeName(files[1]).toStdString() + " holds no point"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("the file holds no point"), std::string::npos) << warnings;

    struct Want
    {
        const char* name;
        size_t pose;
        std::vector<Vec3f> points; // in the scanner's own frame
    };
    // In the order of the position ids. The first scan of a file has the plain base name, later
    // ones their place in the file, so "pair (3)" follows "pair". Scans of a file without a base
    // name are numbered by position instead.
    const std::vector<Want> want = {
        {"site", 0, {{1, 0, 0}, {0, 1, 0}}}, {"site (2)", 1, {{2, 0, 0}}},
        {"site (3)", 2, {{0, -1, 2}}},       {"pair", 2, {{3, 3, 3}}},
        {"pair (3)", 1, {{4, 4, 4}}}, // named after its place in the file
        {"ScanPos0006", 0, {{5, 5, 5}}},     {"ScanPos0007", 1, {{6, 6, 6}}},
    };
    const ScanProjectData& record = import.broker.record;
    ASSERT_EQ(record.scanpos_count(), want.size());
    for (size_t id = 0; id < want.size(); ++id) {
        SCOPED_TRACE(want[id].name);
        EXPECT_EQ(record.scanpos_name(id), want[id].name);
        EXPECT_TRUE(record.scanpos_sop(id).isApprox(poses[want[id].pose], 1e-12)) << record.scanpos_sop(id);
        EXPECT_EQ(record.scan_type(id, 0), "");
        EXPECT_FALSE(record.scan_positions[id]->header.contains(ScanProjectData::kScannerAtOrigin));
        // The points are compared with the numbers in the file, although two of the poses are
        // turned: the pose goes into the record and is not applied to the points.
        const SplatData cloud = import.cloud(id);
        ASSERT_EQ(cloud.num_points(), want[id].points.size());
        for (size_t i = 0; i < want[id].points.size(); ++i)
            EXPECT_EQ(cloud.point(i), want[id].points[i]) << "point " << i;
    }
    EXPECT_EQ(import.cloud(0).color(0), 0xFF010000u);
    EXPECT_EQ(import.cloud(2).color(0), 0xFF000003u);
}

TEST(ImportText, UnreadableScansOfAPtxFileAreSkippedAndReported)
{
    const Eigen::Matrix4d pose = scanner_pose(45, {1, 1, 0});
    Folder in;
    // the second scan has a bad line; after the third, a header that cannot be read
    const QString file = in.write("run.ptx", ptx_scan(pose, {"1 1 1"}) + ptx_scan(pose, {"2 2 2", "2 x 2"}) +
                                                 ptx_scan(pose, {"3 3 3"}) + "7\n");
    TextImport import;
    LogCapture log;
    const JobEvents r = import.run({file});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed) << "not everything was imported";
    // Ids stay consecutive while names keep the place in the file: the third scan becomes position
    // 1 and is called "run (3)".
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1}));
    ASSERT_EQ(import.broker.record.scanpos_count(), 2u);
    EXPECT_EQ(import.broker.record.scanpos_name(0), "run");
    EXPECT_EQ(import.broker.record.scanpos_name(1), "run (3)");
    EXPECT_EQ(import.cloud(1).point(0), Vec3f(3, 3, 3));
    const std::string errors = log.errors();
    EXPECT_NE(errors.find("Could not read scan 2 of"), std::string::npos) << errors;
    EXPECT_NE(errors.find("a coordinate is not a number"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Could not read the rest of"), std::string::npos) << errors;
}

TEST(ImportText, AStopBetweenTheScansOfAPtxFileKeepsTheWholePositions)
{
    const Eigen::Matrix4d pose = scanner_pose(0, {0, 0, 0});
    Folder in;
    const QString file = in.write("three.ptx", ptx_scan(pose, {"1 1 1"}) + ptx_scan(pose, {"2 2 2"}) +
                                                   ptx_scan(pose, {"3 3 3"}));
    TextImport import;
    import.broker.stop_after = 1;
    // The stop comes after the first position. That position stays whole in the record, yet the
    // job ends as failed, because two scans were not imported.
    const JobEvents r = import.run({file});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0}));
    ASSERT_EQ(import.broker.record.scanpos_count(), 1u);
    EXPECT_EQ(import.broker.record.scanpos_name(0), "three");
}

// Hostile text files: a file without a point is refused with its reason, points whose coordinates
// a float cannot hold are left out and counted, and nothing infinite reaches the project.
TEST(ImportText, HostileFilesTable)
{
    const Eigen::Matrix4d plain = scanner_pose(0, {1, 2, 3});
    Eigen::Matrix4d huge_axis = plain, longest_axis = plain, flat = plain;
    // Lengthens the scanner's x axis. An axis length scales the points, so x = 1 becomes 1e100,
    // beyond the largest float of about 3.4e38, and both points of huge.ptx drop out.
    huge_axis(0, 0) = 1e100;
    // The square of 1e200 is beyond a double as well, so a length taken from plain squares would
    // be infinite. The file must still be read: its point with x = 0 stays, the one with x = 2 is
    // left out.
    longest_axis(0, 0) = 1e200;
    flat(0, 0) = 0.0;
    struct Case
    {
        const char* name;
        std::string text;
        // The job's outcome, not whether a position was made: huge.ptx ends as done with no
        // position at all.
        bool ok;
        size_t points;      // of the one position made, when one is made
        const char* report; // the report's text, or empty when none
        const char* log;    // a warning logged, or empty
    };
    const Case cases[] = {
        {"empty.xyz", "", false, 0, "empty.xyz: the file holds no point", ""},
        {"blank.xyz", " \n\t\n\n", false, 0, "blank.xyz: the file holds no point", ""},
        {"overflow.xyz", "1e39 0 0\n1 2 3\n-1e308 5 5\n4 5 6\n", true, 2, "",
         "2 points whose coordinates are not finite or out of range left out"},
        {"all-out.xyz", "1e39 1 1\n-1e300 0 0\n", false, 0,
         "all-out.xyz: no point has coordinates in range (2 out of range)",
         "2 points whose coordinates are not finite or out of range left out"},
        {"huge.ptx", ptx_scan(huge_axis, {"1 1 1", "2 2 2"}), true, 0,
         "huge.ptx: scan 1: no point (no grid position has a return or is in range)",
         "2 points whose coordinates are not finite or out of range left out"},
        {"nan.ptx", "1\n1\nnan 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n1 1 1\n", false,
         0, "nan.ptx: line 3: scan 1: a header field is not a number", ""},
        {"nan-points.ptx", ptx_scan(plain, {"nan 0 0 0.5", "1 1 1", "inf inf inf nan"}), true, 1, "",
         "2 points whose coordinates are not finite or out of range left out"},
        {"longest.ptx", ptx_scan(longest_axis, {"0 1 1", "2 2 2"}), true, 1, "",
         "1 points whose coordinates are not finite or out of range left out"},
        {"flat.ptx", ptx_scan(flat, {"1 1 1"}), false, 0,
         "flat.ptx: scan 1: line 4: the scanner axes do not form a pose (an axis of length 0 or out of "
         "range, or the axes in one plane)",
         "Could not read scan 1 of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder in;
        TextImport import;
        LogCapture log;
        const JobEvents r = import.run({in.write(c.name, c.text)});
        EXPECT_EQ(r.outcome(c.ok ? E::Result : E::Error),
                  c.ok ? WorkerCode::ImportDone : WorkerCode::ImportFailed);
        const ScanProjectData& record = import.broker.record;
        if (c.points > 0) {
            ASSERT_EQ(record.scanpos_count(), 1u);
            const SplatData cloud = import.cloud(0);
            ASSERT_EQ(cloud.num_points(), c.points);
            // The norm stops being finite as soon as one coordinate is infinite or not a number,
            // so one check covers all three.
            for (size_t i = 0; i < cloud.num_points(); ++i)
                EXPECT_TRUE(std::isfinite(cloud.point(i).norm())) << "point " << i;
            EXPECT_TRUE(record.scanpos_sop(0).allFinite());
            // stored as a rotation, not repaired on reading
            Eigen::Matrix4d stored = Eigen::Matrix4d::Zero();
            ASSERT_TRUE(record.scan_positions[0]->header.getMatrix("sop", stored));
            const Eigen::Matrix3d r = stored.block<3, 3>(0, 0);
            // The columns must be perpendicular and of length 1, so the 1e200 axis of longest.ptx
            // has to be normalised before it is stored. The determinant then rules out a mirrored
            // frame, which would pass this line.
            EXPECT_LT((r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-12) << r;
            EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
        } else {
            EXPECT_EQ(record.scanpos_count(), 0u);
            EXPECT_FALSE(QDir(QString::fromStdString(import.data_dir + "/PointClouds")).exists())
                << "nothing left behind";
        }
        const std::string report =
            r.count(E::Report) ? r.of(E::Report)[0].caption.toStdString() : std::string();
        EXPECT_EQ(report, c.report);
        // An empty text is found at position 0, so cases without an expected warning ask nothing
        // of the log here.
        EXPECT_NE(log.errors().find(c.log), std::string::npos) << log.errors();
    }
}

// An import that fails leaves no folder it made, and takes nothing that was there before.
TEST(ImportText, AFailedImportLeavesNothingBehind)
{
    Folder in;
    TextImport import;
    const QString input = QString::fromStdString(import.data_dir) + "/PointClouds/Input";
    // A folder from an earlier import, which the cleanup has to leave alone together with its
    // parents.
    ASSERT_TRUE(QDir().mkpath(input + "/Earlier_0001"));
    import.broker.refuse = true;
    const JobEvents r = import.run({in.write("site.xyz", kXyz)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would also
    // fail the comparison.
    EXPECT_EQ(QDir(input).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Earlier_0001"});
    ASSERT_EQ(r.count(E::Report), 1);
    EXPECT_EQ(r.of(E::Report)[0].caption, "site: the project did not take it");

    // in a project without point files yet, the folders above go too
    TextImport fresh;
    fresh.broker.refuse = true;
    EXPECT_EQ(fresh.run({in.write("site.xyz", kXyz)}).outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_FALSE(QDir(QString::fromStdString(fresh.data_dir) + "/PointClouds").exists());
}

// A point file that cannot be written (here a full disk) ends the import, and the window's line
// names the position with the system's reason.
TEST(ImportText, AFullDiskNamesThePositionWithTheSystemsReason)
{
    Folder in;
    std::string points;
    for (int i = 0; i < 20000; ++i)
        points += std::to_string(i * 0.37) + " " + std::to_string(i * 1.3) + " " + std::to_string(i % 97) + "\n";
    // Written before the limit is set, since the input itself is larger than 16 KiB. The
    // coordinates of 20000 points take 240000 bytes as floats, so saving the cloud runs into the
    // limit.
    const QString file = in.write("big.xyz", points);
    TextImport import;
    LogCapture log;
    JobEvents r;
    {
        // The limit ends with this block, so the checks and their output are not subject to it;
        // that is why the events are declared outside.
        FileSizeLimit full(16 << 10);
        r = import.run({file});
    }
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    ASSERT_EQ(r.count(E::Report), 1);
    EXPECT_EQ(r.of(E::Report)[0].caption, "big: could not save its point file: File too large");
    EXPECT_NE(log.errors().find("File too large"), std::string::npos) << log.errors();
}
