/*
 * Runs the worker's ReCap export job against a simulated ReCap library and checks what it leaves
 * on disk, in the log and in the events sent to the window. A test fills an ExportProject with
 * scans, builds an ExportJob from their ids and passes it to run(), which returns the recorded
 * events, progress and log text. The written project is then read back with read_project and
 * compared with the source points, or the folder is searched for leftovers. Failures come from
 * faults set in the Simulator by step and scan name; they are static state, so the fixture clears
 * them around each test. The last test needs no job and checks just how a chosen file name becomes
 * the project path.
 */
#include "ExportTestSupport.h"
#include "JobTestSupport.h"
#include "app/Processing/RecapCallbacks.h"
#include "app/Processing/RecapHandover.h"
#include "platform/recap/RecapProjectFiles.h"
#include "platform/recap/RecapSimulator.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Noxa;
using namespace Noxa::Test;
using namespace Noxa::Recap;
using E = JobEvents::Event;

namespace {

// What is kept of one job after run() has returned: the recorder, progress bar and log capture it
// is taken from are locals of run().
struct RecapRun
{
    JobEvents events;
    ProgressBar::Status progress;
    std::string log;
};

// Every test ends with the library's threads and sessions gone and the callbacks' state cleared.
class ExportRecap : public ::testing::Test
{
protected:
    // Faults live in the Simulator and not in the fixture, so one set by an earlier test would
    // otherwise hit this one.
    void SetUp() override { Simulator::clear_faults(); }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT has cut a test short, so the faults go and the
        // leak checks below are made on that path too.
        Simulator::clear_faults();
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        EXPECT_EQ(Simulator::live_session_count(), 0);
        EXPECT_FALSE(recap_callbacks_in_use());
    }

    // The default project file, as a QString for the job; manifest() gives the same path as a
    // std::string for the reading functions. The two must stay in step.
    QString target() const { return project.out + "/site.rcp"; }
    std::string manifest() const { return (project.out + "/site.rcp").toStdString(); }

    // Runs one job to its end and checks the rule that holds for success, failure and stop alike:
    // exactly one Result or Error, and Finished as the last event. Tests with their own project or
    // file name call this overload directly.
    RecapRun run(const ExportJob& job)
    {
        Recorder recorder;
        ProgressBar bar;
        LogCapture log;
        {
            // The inner block limits the console capture to the job, so the expectations after it
            // are reported outside the capture.
            ConsoleCapture quiet;
            run_job(recorder, &bar, [&](Worker& w) { w.slotExportRCP(job); });
        }
        EXPECT_EQ(recorder.count(E::Result) + recorder.count(E::Error), 1);
        EXPECT_TRUE(!recorder.events.empty() && recorder.events.back().kind == E::Finished);
        return {recorder, bar.status(), log.text()};
    }
    // Exports scans of the fixture's own project to target(). Without edits the scans go out with
    // just their own removed points.
    RecapRun run(const std::vector<int>& ids, const std::vector<SelectionOpsList>& edits = {})
    {
        return run(project.job(target(), ids, edits));
    }
    RCProject read_back()
    {
        // A function that returns a value cannot use ASSERT, so a failed read is recorded and
        // whatever was read is still returned. Callers therefore check the number of scans before
        // they index into it.
        RCProject back;
        std::string error;
        EXPECT_TRUE(read_project(manifest(), back, error)) << error;
        return back;
    }

    // googletest builds a new fixture object for each test, so each one starts with its own
    // project and output folder.
    ExportProject project;
};

// Builds a flat cloud with 20 points to a row, 0.1 apart. Point 25, for example, lies at (0.5,
// 0.1, 0.5). With z fixed at 0.5 no point is at the origin, which is the mark of a removed point
// in an export.
SplatDataBase coloured_cloud(size_t n)
{
    SplatDataBase cloud;
    cloud.add_colors();
    cloud.resize(n);
    for (size_t i = 0; i < n; ++i) {
        cloud.points()[i] = Vec3f(float(i % 20) * 0.1f, float(i / 20) * 0.1f, 0.5f);
        // Red, in bits 16 to 23, carries the index so that swapped points show up; point 5 reads
        // back as (5, 7, 9, 255). From 256 points on red repeats, because the higher bits fall
        // into the alpha byte, which is already full.
        cloud.colors()[i] = 0xFF000000u | unsigned(i) << 16 | 7u << 8 | 9u;
    }
    return cloud;
}

// Compares the pose exactly, without a tolerance: it has to pass through the export and the
// reading as unchanged doubles.
void expect_pose(const RCScanMetadata& m, const Eigen::Matrix4d& pose)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.transform(r, c), pose(r, c)) << r << "," << c;
}

// The export writes a removed point of a scan as an exact (0, 0, 0) to keep its place in the
// order, so the comparison is exact too.
bool at_origin(const RCVector3T<double>& p)
{
    return p == RCVector3T<double>(0, 0, 0);
}

} // namespace

// Covers the three forms a scan can take in one export: a complete scanner grid with an edit, a
// coloured cloud far from the origin, and a scan without a name. A fourth scan stays unchosen and
// must not appear.
TEST_F(ExportRecap, EachScanReadsBackWithTheMetadataAndPointsThatWereExported)
{
    std::vector<Vec3f> raster_points;
    const RangeData raster = scanner_raster(12, 30, raster_points);
    const Eigen::Matrix4d raster_pose = pose_of(40, {10, -5, 1.5});
    const int a = project.add_range_data("Raster", raster_pose, raster);
    SplatDataBase cloud = coloured_cloud(200);
    // At a coordinate of 5432100 neighbouring floats are 0.5 apart, so points 0.1 apart would
    // merge if the pose were applied to them as floats. The exact comparison further down holds
    // because points and pose are stored separately.
    const Eigen::Matrix4d cloud_pose = pose_of(-75, {512340.0, 5432100.0, 120.0});
    const int b = project.add_point_cloud("Cloud", cloud_pose, cloud);
    project.add_point_cloud("NotChosen", Eigen::Matrix4d::Identity(), cloud);
    SplatDataBase small = coloured_cloud(5);
    const int unnamed = project.add_point_cloud("", Eigen::Matrix4d::Identity(), small);
    // Ids count up from 0, and the unchosen scan took 2. The name expected at the end,
    // ScanPos0003, depends on this id.
    ASSERT_EQ(unnamed, 3);

    // The centre is one of the raster's own points, in the scan's own frame. Index 100 is not a
    // multiple of 17, so this point is not among those removed without the edit.
    const Vec3f cut = raster_points[100];
    const RecapRun r = run({a, b, unnamed}, {sphere_edit(cut, 1.0f)});
    ASSERT_EQ(r.events.outcome(E::Result), WorkerCode::ExportDone) << r.log;
    // three scans finished by the library, then the job's own step
    EXPECT_EQ(r.progress.total, 4u);
    EXPECT_EQ(r.progress.current, 4u);
    // Four steps make 25 percent each, after a first event at 0. The values have to arrive in
    // rising order with no repeats.
    EXPECT_EQ(r.events.values(E::Progress), (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(r.events.of(E::Progress).front().caption, "Export Data");
    ASSERT_EQ(r.events.count(E::Report), 1);
    EXPECT_EQ(r.events.of(E::Report)[0].caption, "3 scans exported to " + target()) << "how many went where";

    const RCProject back = read_back();
    ASSERT_EQ(back.scans.size(), 3u);
    // The same import options are expected for structured and unstructured scans.
    for (const RCProjectScan& s : back.scans) {
        EXPECT_EQ(s.options.pointSpacing, 0.01);
        EXPECT_TRUE(s.options.keepStructure);
        EXPECT_FALSE(s.options.filterNoise);
    }

    // the raster: its whole grid, removed points at the origin, colours coded from intensities
    const RCProjectScan& grid = back.scans[0];
    EXPECT_EQ(grid.metadata.name.str(), "Raster");
    expect_pose(grid.metadata, raster_pose);
    EXPECT_TRUE(grid.metadata.isStructured);
    EXPECT_EQ(grid.metadata.numRows, 12u);
    EXPECT_EQ(grid.metadata.numColumns, 30u);
    ASSERT_EQ(grid.points.size(), 360u);
    // The loop below indexes all the attribute arrays, so a missing one must end the test here.
    ASSERT_EQ(grid.points.attributes(), kAllAttributes);
    size_t removed = 0;
    for (size_t i = 0; i < 360; ++i) {
        SCOPED_TRACE(i);
        const RCVector3T<double>& p = grid.points.positions()[i];
        // Points with an index that is a multiple of 17 read back as removed even outside the
        // sphere; the others are removed only by the edit, up to and including a distance of 1.
        if (i % 17 == 0 || (raster_points[i] - cut).norm() <= 1.0f) {
            EXPECT_TRUE(at_origin(p));
            ++removed;
        } else {
            const Vec3f& q = raster_points[i];
            // The raster's coordinates are compared within 2 thousandths, unlike those of the
            // cloud below, which must match exactly.
            EXPECT_LT((Eigen::Vector3d(p.x, p.y, p.z) - Eigen::Vector3d(q[0], q[1], q[2])).norm(), 2e-3);
        }
        // Colour, intensity and indices are checked for removed points as well: removal clears the
        // position and nothing else.
        EXPECT_TRUE(grid.points.colors()[i] == RCVector4T<unsigned char>(128, 128, 128, 255));
        EXPECT_EQ(grid.points.intensities()[i], 128);
        // The grid is stored column by column with 12 rows to a column. Point 100 is in row 100 %
        // 12 = 4 and column 100 / 12 = 8.
        EXPECT_EQ(grid.points.rowIndices()[i], i % 12);
        EXPECT_EQ(grid.points.columnIndices()[i], i / 12);
    }
    // From 0 to 357 there are 22 multiples of 17, so a count above 40 needs at least 19 points
    // that the sphere alone removed.
    EXPECT_GT(removed, 40u) << "the cut removed points";

    // the cloud: unstructured, exact coordinates in its own frame, its colours
    const RCProjectScan& unstructured = back.scans[1];
    EXPECT_EQ(unstructured.metadata.name.str(), "Cloud");
    expect_pose(unstructured.metadata, cloud_pose);
    EXPECT_FALSE(unstructured.metadata.isStructured);
    // Equality, not a test for single bits: a cloud must not gain intensities or grid indices it
    // never had.
    ASSERT_EQ(unstructured.points.attributes(), uint32_t(RCAttributePosition | RCAttributeColor));
    ASSERT_EQ(unstructured.points.size(), 200u);
    for (size_t i = 0; i < 200; ++i) {
        // Turning a float into a double loses nothing, so these coordinates can be compared with
        // ==.
        const Vec3f& want = cloud.points()[i];
        EXPECT_TRUE(unstructured.points.positions()[i] == RCVector3T<double>(want[0], want[1], want[2])) << i;
        EXPECT_TRUE(unstructured.points.colors()[i] == RCVector4T<unsigned char>((unsigned char)i, 7, 9, 255))
            << i;
    }
    // a position without a name is named by its id
    EXPECT_EQ(back.scans[2].metadata.name.str(), "ScanPos0003");
    EXPECT_EQ(back.scans[2].points.size(), 5u);
}

// Row and column indices alone do not make a scan structured. The header here never gets numRows
// and numColumns, so the export must go unstructured, yet still carry the indices and all six
// points.
TEST_F(ExportRecap, AGridWithoutItsSizeGoesUnstructuredAndKeepsRowsColumnsAndRemovedPointsAtTheOrigin)
{
    RangeData scan;
    scan.add_standard(RangeData::kCartesianCoords);
    scan.add_standard(RangeData::kRowColIndex);
    scan.resize(6);
    for (size_t i = 0; i < 6; ++i) {
        scan.cartesian_coords()[i] = Vec3f(1.0f + float(i), 2.0f, -3.5f);
        // Two rows and three columns, filled column by column: point 3 is in row 1, column 1.
        scan.row_col_index()[i] = Vec2ui(unsigned(i % 2), unsigned(i / 2));
    }
    scan.status_bits()[1] = RangeData::kStatusInvalid;
    scan.status_bits()[4] = RangeData::kStatusFiltered;
    scan.status_bits()[5] = RangeData::kStatusSaturated; // kept
    const int a = project.add_range_data("NoSize", Eigen::Matrix4d::Identity(), scan);

    const RecapRun r = run({a});
    ASSERT_EQ(r.events.outcome(E::Result), WorkerCode::ExportDone) << r.log;
    const RCProject back = read_back();
    ASSERT_EQ(back.scans.size(), 1u);
    const RCProjectScan& s = back.scans[0];
    EXPECT_FALSE(s.metadata.isStructured);
    ASSERT_TRUE(s.points.hasAttribute(RCAttributeRowIndex) && s.points.hasAttribute(RCAttributeColumnIndex));
    ASSERT_EQ(s.points.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Invalid and filtered points are removed; the saturated point 5 must keep its
        // coordinates, so a status other than zero is not enough to drop a point.
        const bool removed = i == 1 || i == 4;
        EXPECT_EQ(at_origin(s.points.positions()[i]), removed);
        if (!removed)
            EXPECT_TRUE(s.points.positions()[i] == RCVector3T<double>(1.0 + double(i), 2.0, -3.5));
        EXPECT_EQ(s.points.rowIndices()[i], i % 2);
        EXPECT_EQ(s.points.columnIndices()[i], i / 2);
    }
}

// A structured scan whose grid holds fewer points than cells (a scan that kept only its returns):
// exported structured with the empty cells as removed points, or unstructured when its points do
// not fit the grid.
TEST_F(ExportRecap, APartlyFilledGridIsExportedWhole)
{
    // 4 rows, 5 columns; point k at cell (row, column), point 2 invalid
    const std::vector<Vec2ui> cells{{0, 0}, {3, 0}, {1, 2}, {2, 2}, {0, 4}, {3, 4}};
    // Builds the six-point scan afresh for each case. The x coordinate is 1 + i and red is 10 + i,
    // so a point can be recognised after the export has moved it to its cell.
    const auto sparse = [&](const std::function<void(RangeData&)>& change) {
        RangeData scan;
        scan.add_standard(RangeData::kCartesianCoords);
        scan.add_standard(RangeData::kRowColIndex);
        scan.add_standard(RangeData::kRGB8);
        scan.resize(cells.size());
        scan.header.setInt("numRows", 4);
        scan.header.setInt("numColumns", 5);
        for (size_t i = 0; i < cells.size(); ++i) {
            scan.cartesian_coords()[i] = Vec3f(1.0f + float(i), 2.0f, -3.0f);
            scan.row_col_index()[i] = cells[i];
            scan.rgb8()[i] = Vec3uc(10 + i, 20, 30);
        }
        scan.status_bits()[2] = RangeData::kStatusInvalid;
        // The first case holds an empty function, and calling that would throw. The change comes
        // last so that it can replace the header and indices set above.
        if (change)
            change(scan);
        return scan;
    };
    // The plain scan has 20 cells for 6 points and stays structured. Moving point 4 to cell (1, 2)
    // collides with point 2, although that one is invalid. Row 4 is outside because rows run from
    // 0 to 3. With 100000 columns there are 400000 cells, about 66667 per point, well over 16.
    // With one column there are 4 cells for 6 points; some columns then lie outside too, but the
    // log must still name the count.
    const struct
    {
        const char* what;
        std::function<void(RangeData&)> change;
        const char* why; // for a scan that goes unstructured
    } cases[] = {
        {"sparse", {}, nullptr},
        {"two points in one cell", [](RangeData& s) { s.row_col_index()[4] = Vec2ui(1, 2); },
         "two points share a cell"},
        {"a point outside the grid", [](RangeData& s) { s.row_col_index()[5] = Vec2ui(4, 0); },
         "a point lies outside the grid"},
        {"no indices", [](RangeData& s) { s.remove_standard(RangeData::kRowColIndex); },
         "the points have no row and column indices"},
        {"a grid far too large", [](RangeData& s) { s.header.setInt("numColumns", 100000); },
         "more than 16 cells per point"},
        {"more points than cells", [](RangeData& s) { s.header.setInt("numColumns", 1); },
         "more points than cells"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A project of its own per case keeps scans and files of the case before out of this one.
        ExportProject fresh;
        const int a = fresh.add_range_data("Sparse", Eigen::Matrix4d::Identity(), sparse(c.change));
        const QString file = fresh.out + "/site.rcp";
        const RecapRun r = run(fresh.job(file, {a}));
        ASSERT_EQ(r.events.outcome(E::Result), WorkerCode::ExportDone) << r.log;
        RCProject back;
        std::string error;
        ASSERT_TRUE(read_project(file.toStdString(), back, error)) << error;
        ASSERT_EQ(back.scans.size(), 1u);
        const RCProjectScan& s = back.scans[0];
        const RCPointBuffer& p = s.points;
        // Without a usable grid the points keep their original order and number, with point 2 at
        // the origin, and the log says why. The text searched for stops before the column count,
        // which differs between cases.
        if (c.why) {
            EXPECT_FALSE(s.metadata.isStructured);
            ASSERT_EQ(p.size(), cells.size());
            EXPECT_NE(r.log.find("Export Sparse as unstructured: 6 points in a grid of 4 rows and "),
                      std::string::npos)
                << r.log;
            EXPECT_NE(r.log.find(c.why), std::string::npos) << r.log;
            for (size_t i = 0; i < cells.size(); ++i)
                EXPECT_TRUE(p.positions()[i] == (i == 2 ? RCVector3T<double>(0, 0, 0)
                                                        : RCVector3T<double>(1.0 + double(i), 2.0, -3.0)))
                    << i;
            continue;
        }
        EXPECT_TRUE(s.metadata.isStructured);
        EXPECT_EQ(s.metadata.numRows, 4u);
        EXPECT_EQ(s.metadata.numColumns, 5u);
        ASSERT_EQ(p.size(), 20u);
        ASSERT_TRUE(p.hasAttribute(RCAttributeColor) && p.hasAttribute(RCAttributeRowIndex) &&
                    p.hasAttribute(RCAttributeColumnIndex));
        for (size_t k = 0; k < 20; ++k) {
            SCOPED_TRACE(k);
            // Cells are laid out column by column. Cell 10 is row 2, column 2, which holds point 3
            // with x = 4 and red 13. Cell 9 holds the invalid point 2, and cell 7, at row 3 and
            // column 1, holds none; both must be at the origin.
            const unsigned row = unsigned(k % 4), column = unsigned(k / 4);
            EXPECT_EQ(p.rowIndices()[k], row);
            EXPECT_EQ(p.columnIndices()[k], column);
            const auto at = std::find(cells.begin(), cells.end(), Vec2ui(row, column));
            const size_t i = size_t(at - cells.begin());
            // For an empty cell i equals the size of the list, so it is not a point number; it is
            // used as one only in the other branch.
            if (at == cells.end() || i == 2) {
                EXPECT_TRUE(at_origin(p.positions()[k])) << "an empty cell or a removed point";
            } else {
                EXPECT_TRUE(p.positions()[k] == RCVector3T<double>(1.0 + double(i), 2.0, -3.0));
                EXPECT_TRUE(p.colors()[k] == RCVector4T<unsigned char>((unsigned char)(10 + i), 20, 30, 255));
            }
        }
    }
}

// Makes each step of the export fail in turn and checks the log line, the text shown in the window
// and the empty output folder. Errors of the library carry its code; the unreadable cloud fails
// before the library is to blame, so its message has a reason instead.
TEST_F(ExportRecap, EveryFailureEndsTheJobWithTheExportErrorAndSaysWhy)
{
    struct Case
    {
        const char* what;
        // The second argument is the id of the scan that is to fail, always the middle one of
        // three.
        std::function<void(ExportProject&, int lost)> setup;
        std::string message; // "$" stands for the project file
        std::string shown;   // what the window says; "$" stands for the project file
    };
    // Returns a setup that arms one fault. The steps of the session as a whole (init, endSession,
    // finish) use an empty scan name, the others name the scan. The ASSERT leaves just the lambda,
    // not the test.
    auto fault = [](const char* step, const char* scan, int code) {
        return [=](ExportProject&, int) { ASSERT_TRUE(Simulator::inject_fault(step, scan, code)); };
    };
    const Case cases[] = {
        {"session refused", fault("init", "", 9), "Could not save rcp: $ (9)", "could not create $"},
        {"addScan", fault("addScan", "Second", 11), "Could not save rcp (addScan): $ (11)",
         "Second: the ReCap library's addScan failed with code 11: the library failed"},
        {"addPointsToScan", fault("addPointsToScan", "Second", 5),
         "Could not save rcp (addPointsToScan): $ (5)",
         "Second: the ReCap library's addPointsToScan failed with code 5: the scan's description and its "
         "points do not fit together"},
        {"processScan", fault("processScan", "Second", 6), "Could not save rcp (processScan): $ (6)",
         "Second: the ReCap library's processScan failed with code 6: a file could not be written"},
        {"a scan's completion", fault("complete", "Second", 14), "Could not save rcp (scan Second): $ (14)",
         "Second: the ReCap library failed with code 14: the library failed"},
        {"endSession", fault("endSession", "", 15), "Could not save rcp (endSession): $ (15)",
         "the ReCap library could not finish $"},
        {"the session's completion", fault("finish", "", 16), "Could not save rcp (session): $ (16)",
         "the ReCap library could not finish $"},
        {"unreadable point cloud",
         [](ExportProject& p, int lost) {
             // Deletes the stored cloud file after the project has recorded the scan, so the scan
             // is still listed but its points cannot be read.
             ASSERT_TRUE(QFile::remove(QString::fromStdString(
                 p.record.scan_name(uint64_t(lost), 0, ScanProjectData::PointCloudsInput))));
         },
         "Could not save rcp: $ (the point cloud of Second could not be read)",
         "Second: its point cloud could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the fault of one case from staying armed in the next.
        Simulator::clear_faults();
        ExportProject fresh;
        SplatDataBase cloud = coloured_cloud(30);
        // With the failing scan in the middle, the export has one scan before it to clean up and
        // one after it in the list.
        const int first = fresh.add_point_cloud("First", Eigen::Matrix4d::Identity(), cloud);
        const int second = fresh.add_point_cloud("Second", Eigen::Matrix4d::Identity(), cloud);
        const int third = fresh.add_point_cloud("Third", Eigen::Matrix4d::Identity(), cloud);
        // Must follow the adding of the scans, since a setup may delete a file of the second one,
        // and must precede the job.
        c.setup(fresh, second);
        const QString file = fresh.out + "/site.rcp";
        const RecapRun r = run(fresh.job(file, {first, second, third}));
        EXPECT_EQ(r.events.outcome(E::Error), WorkerCode::ExportFailed);
        EXPECT_EQ(r.events.count(E::Result), 0);
        std::string message = c.message;
        // Each message needs its "$": without one, find returns npos and replace throws. The shown
        // text may lack it, which is why it is tested first further down.
        message.replace(message.find('$'), 1, file.toStdString());
        EXPECT_NE(r.log.find(message), std::string::npos) << "wanted: " << message << "\nlog:\n" << r.log;
        // the window is told which scan failed and why, or that the project could not be made or
        // finished
        ASSERT_EQ(r.events.count(E::Report), 1);
        std::string shown = c.shown;
        if (shown.find('$') != std::string::npos)
            shown.replace(shown.find('$'), 1, file.toStdString());
        EXPECT_EQ(r.events.of(E::Report)[0].caption.toStdString(), shown);
        EXPECT_FALSE(QFile::exists(file)) << "no project from a failed export";
        // Hidden entries count too, so a temporary file with a leading dot would also be found.
        EXPECT_TRUE(
            QDir(fresh.out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << "a failed export leaves no file and no folder behind";
        // Checked for each case, because the same checks in TearDown see only the state after the
        // last one.
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        EXPECT_FALSE(recap_callbacks_in_use());
    }
}

// Stops the job after the first of two scans has been handed over. The second must never be
// started, and since no project is written, the log lists both as not written.
TEST_F(ExportRecap, AStopBetweenPositionsDropsTheUnfinishedProject)
{
    SplatDataBase cloud = coloured_cloud(30);
    const int a = project.add_point_cloud("One", Eigen::Matrix4d::Identity(), cloud);
    const int b = project.add_point_cloud("Two", Eigen::Matrix4d::Identity(), cloud);
    ExportJob job = project.job(target(), {a, b});
    // the stop arrives while the first position is being handed over
    struct Stopper
    {
        // A copy of the job's stop. It must share its state with the original, or the request made
        // here would not reach the running job.
        JobStop stop;
        static void on_message(void* self, const Log::Message& m)
        {
            // This text is logged once a position is handed over, so its first appearance, for
            // One, comes before Two is begun.
            if (std::string(m.message).find("export completed after") != std::string::npos)
                static_cast<Stopper*>(self)->stop.request();
        }
    } stopper{job.stop};
    Log::add_callback("ExportRecapStopper", &Stopper::on_message, &stopper, Log::Verbosity_INFO);
    const RecapRun r = run(job);
    // The callback holds a pointer to a local, so it has to be removed before the test returns. No
    // ASSERT may stand between adding and removing it.
    Log::remove_callback("ExportRecapStopper");
    EXPECT_EQ(r.events.outcome(E::Error), WorkerCode::ExportFailed);
    EXPECT_NE(r.log.find("One export completed after"), std::string::npos);
    EXPECT_EQ(r.log.find("Two export completed after"), std::string::npos);
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_NE(
        r.log.find("ReCap export stopped: " + target().toStdString() + " not written; not written: One, Two"),
        std::string::npos)
        << r.log;
}

// A stop request while the library writes a large scan (here one whose device hangs after its
// first block) ends the export: the scan stops within a block, its unfinished file goes, no project
// is written, and the log names the scans not written.
TEST_F(ExportRecap, AStopWhileALargeScanIsWrittenDropsItsUnfinishedFile)
{
    // At 24 bytes a point this makes three blocks of points, so there is still data to write after
    // the first block, where the fault holds the library up.
    SplatDataBase big = coloured_cloud(3 * kScanFileBlockBytes / 24);
    SplatDataBase small = coloured_cloud(30);
    const int a = project.add_point_cloud("Small", Eigen::Matrix4d::Identity(), small);
    const int b = project.add_point_cloud("Big", Eigen::Matrix4d::Identity(), big);
    ASSERT_TRUE(Simulator::inject_fault("stall", "Big", RCCodeFailed));
    ExportJob job = project.job(target(), {a, b});
    // the stop comes once the large scan's temporary file is there: every position has been handed
    // over, and the job waits for the library
    const QString scans = QString::fromStdString(scan_folder_path(manifest()));
    bool seen = false;
    // A QTimer fires only while its thread handles events, so the stop depends on run() doing so
    // while the job waits. If the file is never seen, the check of "seen" after the run reports
    // it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // the second scan's point file is "<session>_0001.rcscan"
        if (!seen && !QDir(scans).entryList({"*_0001.rcscan.*.tmp"}, QDir::Files | QDir::Hidden).isEmpty()) {
            // The timer may fire again before the job ends; the flag keeps the stop to a single
            // request.
            seen = true;
            job.stop.request();
        }
    });
    watch.start(5);
    const RecapRun r = run(job);
    watch.stop();
    EXPECT_TRUE(seen);
    EXPECT_EQ(r.events.outcome(E::Error), WorkerCode::ExportFailed);
    EXPECT_FALSE(QFile::exists(target()));
    // The folder itself must be gone as well, not just emptied.
    EXPECT_FALSE(QFileInfo::exists(scans)) << "no scan file, temporary or finished, is left";
    EXPECT_EQ(project.exported(), QStringList());
    EXPECT_NE(r.log.find("ReCap export stopped: " + target().toStdString() +
                         " not written; not written: Small, Big"),
              std::string::npos)
        << r.log;
}

// A scan name may contain path parts and is kept as plain data, while the project file must land
// in the chosen folder. Neither a name, a path with ".." nor a link may cause a write elsewhere.
TEST_F(ExportRecap, NamesNeverChooseWhereFilesGo)
{
    SplatDataBase cloud = coloured_cloud(10);
    const int a = project.add_point_cloud("../../outside", Eigen::Matrix4d::Identity(), cloud);
    // Taken before the export so that anything new next to the output folder shows up in the
    // comparison after it.
    const QStringList around = QDir(project.tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The path leads back to the same output folder. The leading dot is dropped and the suffix
    // added, which gives hidden.rcp.
    const RecapRun r = run(project.job(project.out + "/../export/.hidden", {a}));
    ASSERT_EQ(r.events.outcome(E::Result), WorkerCode::ExportDone) << r.log;
    EXPECT_EQ(project.exported(), QStringList{"hidden.rcp"});
    EXPECT_EQ(QDir(project.tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), around);
    RCProject back;
    std::string error;
    ASSERT_TRUE(read_project((project.out + "/hidden.rcp").toStdString(), back, error)) << error;
    ASSERT_EQ(back.scans.size(), 1u);
    EXPECT_EQ(back.scans[0].metadata.name.str(), "../../outside") << "the name itself is kept";

    // a project file that is a link out of the folder is refused, and what it points at stays
    const QString outside = project.tmp.path() + "/victim.rcp";
    QFile victim(outside);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    // The link is named second. It stands inside the folder, so its path looks harmless and only
    // following it shows that it leads out.
    ASSERT_TRUE(QFile::link(outside, project.out + "/link.rcp"));
    const RecapRun linked = run(project.job(project.out + "/link.rcp", {a}));
    EXPECT_EQ(linked.events.outcome(E::Error), WorkerCode::ExportFailed);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep"));
}

// A failed export into a folder that holds an earlier one leaves that project and its scan folder
// as they were.
TEST_F(ExportRecap, AFailedReExportKeepsTheEarlierProject)
{
    SplatDataBase cloud = coloured_cloud(30);
    const int a = project.add_point_cloud("One", Eigen::Matrix4d::Identity(), cloud);
    const int b = project.add_point_cloud("Two", Eigen::Matrix4d::Identity(), cloud);
    ASSERT_EQ(run({a, b}).events.outcome(E::Result), WorkerCode::ExportDone);
    const QDir scans(project.out + "/site_scans");
    const QStringList before = scans.entryList(QDir::Files);
    ASSERT_EQ(before.size(), 2);

    // One has no fault, so the failed export may already have new files of its own to remove
    // without touching those of the first.
    ASSERT_TRUE(Simulator::inject_fault("complete", "Two", 14));
    EXPECT_EQ(run({a, b}).events.outcome(E::Error), WorkerCode::ExportFailed);
    // Comparing names shows both a lost file and one left over; reading the project back then
    // shows that its two scans can still be read.
    EXPECT_EQ(scans.entryList(QDir::Files), before);
    EXPECT_EQ(read_back().scans.size(), 2u);
}

// A project file that is a link to another project in the same folder: the export fails, and the
// link and the project it points at, with its point files, stay as they were.
TEST_F(ExportRecap, AProjectFileThatIsALinkIsLeftAlone)
{
    SplatDataBase cloud = coloured_cloud(30);
    const int a = project.add_point_cloud("One", Eigen::Matrix4d::Identity(), cloud);
    const QString other = project.out + "/other.rcp";
    ASSERT_EQ(run(project.job(other, {a})).events.outcome(E::Result), WorkerCode::ExportDone);
    const QStringList files = QDir(project.out + "/other_scans").entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // Contents are kept, not just names, because writing through the link would change the file
    // without changing the listing.
    const std::string manifest_before = read_file(other.toStdString());
    const std::string points_before = read_file((project.out + "/other_scans/" + files[0]).toStdString());
    ASSERT_TRUE(QFile::link(other, target()));

    const RecapRun r = run({a});
    EXPECT_EQ(r.events.outcome(E::Error), WorkerCode::ExportFailed);
    EXPECT_NE(
        r.log.find(manifest() + " (" + std::to_string(RCCodeWriteFailed) + "): a file could not be written"),
        std::string::npos)
        << r.log;
    // Replacing the link with a real file would leave the other project intact but would still be
    // wrong, so the link's target is checked too.
    EXPECT_EQ(QFileInfo(target()).symLinkTarget(), other);
    EXPECT_EQ(read_file(other.toStdString()), manifest_before);
    EXPECT_EQ(QDir(project.out + "/other_scans").entryList(QDir::Files), files);
    EXPECT_EQ(read_file((project.out + "/other_scans/" + files[0]).toStdString()), points_before);
    // A folder that does not exist gives an empty list as well, so this holds whether the folder
    // was removed or left empty.
    EXPECT_TRUE(QDir(project.out + "/site_scans").entryList(QDir::Files).isEmpty())
        << "the failed export's point files are gone";
}

// A "<name>_scans" link in the chosen folder that leads out of it is refused like a project file
// that does: nothing is written through it.
TEST_F(ExportRecap, AScanFolderLinkThatLeadsOutIsRefused)
{
    SplatDataBase cloud = coloured_cloud(10);
    const int a = project.add_point_cloud("One", Eigen::Matrix4d::Identity(), cloud);
    const QString outside = project.tmp.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, project.out + "/site_scans"));
    const RecapRun r = run({a});
    EXPECT_EQ(r.events.outcome(E::Error), WorkerCode::ExportFailed);
    EXPECT_NE(r.log.find("leads out of"), std::string::npos) << r.log;
    // Hidden entries are included, so that a temporary file written through the link would be
    // noticed.
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_TRUE(QFileInfo(project.out + "/site_scans").isSymLink()) << "the link itself is left alone";
}

// The suffix is added when it is missing and recognised in any case, keeping the spelling chosen:
// Site.RCP stays. Leading dots go, so "..rcp" becomes "rcp", which then has no suffix and ends as
// rcp.rcp. Steps like "x/.." are resolved, and spaces and umlauts stay. Without a file name the
// result is empty.
TEST(RecapTargetPath, TheChosenFileBecomesOneSafeNameInItsFolder)
{
    const struct
    {
        QString chosen;
        QString want; // relative to /data
    } cases[] = {
        {"/data/site", "site.rcp"},
        {"/data/site.rcp", "site.rcp"},
        {"/data/Site.RCP", "Site.RCP"},
        {"/data/..rcp", "rcp.rcp"},
        {"/data/.hidden.rcp", "hidden.rcp"},
        {"/data/x/../Halle Süd", "Halle Süd.rcp"},
        {"/data/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        // An empty entry means that no path at all is expected, not the bare folder /data/.
        const std::string want = c.want.isEmpty() ? std::string() : ("/data/" + c.want).toStdString();
        EXPECT_EQ(recap_target_path(c.chosen), want);
    }
}
