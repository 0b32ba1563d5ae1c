#include "ExportTestSupport.h"
#include "JobTestSupport.h"
#include "app/Processing/SplatCloudLoader.h"
#include "app/Widgets/ProgressBar.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/GridLookup.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatData.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/ImageFile.h"
#include "e57/Node.h"
#include "support/ForeignE57.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/TestData.h"
#include "support/WebE57.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace Noxa;
using namespace Noxa::Test;
using E = JobEvents::Event;

namespace {

// A project's data folder with its broker; the record may hold positions from before.
struct Project
{
    explicit Project(int positions_before = 0)
        : data_dir(tmp.path().toStdString() + "/site.tgx.data"), broker(data_dir)
    {
        for (int i = 0; i < positions_before; ++i) {
            auto pos = std::make_shared<ScanProjectData::ScanPos>();
            pos->header.setString("name", "Earlier" + std::to_string(i));
            broker.record.scan_positions.push_back(pos);
        }
    }
    ImportFilesJob job(const QStringList& files)
    {
        ImportFilesJob j;
        j.files = files;
        j.broker = &broker;
        j.data_directory = data_dir;
        j.stop = broker.stop;
        return j;
    }
    // The range data of position id as the import wrote it.
    RangeData saved_scan(uint64_t id) const
    {
        RangeData scan;
        EXPECT_TRUE(
            scan.read_binary_file(broker.record.scan_name(id, 0, ScanProjectData::PointCloudsInput), false));
        return scan;
    }
    // The files an import wrote: every file of the data folder but the project's record.
    QStringList files_on_disk() const
    {
        QStringList out;
        QDirIterator it(QString::fromStdString(data_dir), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file != QString::fromStdString(broker.project_file))
                out << file;
        }
        return out;
    }

    QTemporaryDir tmp;
    std::string data_dir;
    TestBroker broker;
};

JobEvents import(Project& project, const QStringList& files)
{
    ConsoleCapture quiet;
    ImportFilesJob job = project.job(files);
    return run_job([&](Worker& w) { w.slotImportE57(job); });
}

// An unstructured scan of n points on a line, with intensities and, on request, colours and a name.
RangeData line_scan(size_t n, float z, bool colours, const std::string& name = std::string())
{
    RangeData scan;
    scan.add_standard(RangeData::kCartesianCoords);
    scan.add_standard(RangeData::kIntensities);
    if (colours)
        scan.add_standard(RangeData::kRGB8);
    scan.resize(n);
    for (size_t i = 0; i < n; ++i) {
        scan.cartesian_coords()[i] = Vec3f(float(i) * 0.01f, 1.0f, z);
        scan.intensities()[i] = 0.5f;
        if (colours)
            scan.rgb8()[i] = Vec3uc(10, 20, 30);
    }
    if (!name.empty())
        scan.header.setString("name", name);
    return scan;
}

std::string write_e57(const QTemporaryDir& dir, const char* file, std::vector<RangeData> scans)
{
    const std::string path = dir.path().toStdString() + "/" + file;
    ConsoleCapture quiet;
    E57Writer writer;
    EXPECT_TRUE(writer.open(path));
    std::string guid;
    for (RangeData& s : scans)
        EXPECT_TRUE(writer.add_scan(s, guid));
    EXPECT_TRUE(writer.finish());
    return path;
}

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A file whose one scan is listed soundly but whose point data fail their page checksum: the scan
// is counted, and reading it fails.
std::string damaged_points_e57(const QTemporaryDir& dir)
{
    const std::string path = write_e57(dir, "damaged.e57", {line_scan(3000, 0, false, "Damaged")});
    QFile file(q(path));
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    // the binary sections come first; the XML that lists the scans is written last
    const qint64 offset = 3 * 1024 + 100;
    EXPECT_LT(offset, file.size() / 2);
    file.seek(offset);
    char byte = 0;
    file.getChar(&byte);
    file.seek(offset);
    file.putChar(char(byte ^ 0x5A));
    file.close();
    E57Reader reader;
    RangeData scan;
    ConsoleCapture quiet;
    EXPECT_EQ(reader.n_scans(path), 1u);
    EXPECT_FALSE(reader.get_scan(path, 0, scan));
    return path;
}

// Every E57 file of the shared test data; one placeholder when the folder is missing.
std::vector<std::string> shared_e57_files()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(testdata_path("e57"), ec))
        if (entry.path().extension() == ".e57")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        names.push_back("missing.e57");
    return names;
}

} // namespace

TEST(ImportE57, UnnamedScansBecomeConsecutivePositionsNamedFromOne)
{
    Project project(2);
    QTemporaryDir in;
    const std::string file =
        write_e57(in, "three.e57", {line_scan(50, 0, true), line_scan(40, 1, false), line_scan(30, 2, true)});

    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(project.broker.on_gui_thread);
    EXPECT_EQ(project.broker.file_was_written, (std::vector<bool>{true, true, true}))
        << "every point file is written before its position is appended";
    const ScanProjectData& record = project.broker.record;
    ASSERT_EQ(record.scanpos_count(), 5u);
    const char* names[] = {"ScanPos0001", "ScanPos0002", "ScanPos0003"};
    const size_t counts[] = {50, 40, 30};
    for (uint64_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(record.scanpos_name(k + 2), names[k]);
        EXPECT_EQ(record.main_scan(k + 2), 0);
        EXPECT_EQ(record.scan_type(k + 2, 0), "RangeData");
        const RangeData scan = project.saved_scan(k + 2);
        ASSERT_EQ(scan.num_points(), counts[k]);
        EXPECT_EQ(scan.cartesian_coords()[7], Vec3f(0.07f, 1.0f, float(k)));
        EXPECT_TRUE(scan.has(RangeData::kIntensities8));
        EXPECT_FALSE(scan.has(RangeData::kIntensities));
        EXPECT_EQ(scan.has_colors(), k != 1) << "the scan without colours gets none from the one before";
        std::string name;
        EXPECT_TRUE(scan.header.getString("name", name));
        EXPECT_EQ(name, names[k]);
    }
    // the saved project holds what was announced
    ScanProjectData saved;
    ASSERT_TRUE(saved.load(project.broker.project_file));
    EXPECT_EQ(saved.scanpos_count(), 5u);
    const auto progress = r.of(E::Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().caption, "Reading Data");
    EXPECT_EQ(progress.back().value, 100);
}

TEST(ImportE57, AScanThatCannotBeReadUsesNoNumberAndTheJobReportsIt)
{
    Project project;
    QTemporaryDir in;
    const std::string first = write_e57(in, "a.e57", {line_scan(20, 0, false)});
    const std::string damaged = damaged_points_e57(in);
    const std::string last =
        write_e57(in, "c.e57", {line_scan(20, 1, false), line_scan(20, 2, false, "Named")});

    const JobEvents r = import(project, {q(first), q(damaged), q(last)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed) << "a skipped scan is not reported as done";
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1, 2}));
    const ScanProjectData& record = project.broker.record;
    ASSERT_EQ(record.scanpos_count(), 3u);
    EXPECT_EQ(record.scanpos_name(0), "ScanPos0001");
    EXPECT_EQ(record.scanpos_name(1), "ScanPos0002");
    EXPECT_EQ(record.scanpos_name(2), "Named");
}

class SharedE57File : public ::testing::TestWithParam<std::string>
{
};

// Our reader decides: a file whose every scan it reads imports them all; any other file ends the
// job with an error and leaves the project as it was.
TEST_P(SharedE57File, ImportsWhatOurReaderReadsAndRefusesTheRest)
{
    const std::string rel = "e57/" + GetParam();
    if (!testdata_exists(rel))
        GTEST_SKIP() << "shared test data missing";
    const std::string path = testdata_path(rel);
    E57Reader reader;
    std::vector<uint64_t> counts;
    bool readable = true;
    {
        ConsoleCapture quiet;
        uint64_t n = 0;
        readable = reader.count_scans(path, n);
        for (uint64_t i = 0; readable && i < n; ++i) {
            RangeData scan;
            readable = reader.get_scan(path, int32_t(i), scan);
            counts.push_back(scan.num_points());
        }
    }
    Project project(1);
    const JobEvents r = import(project, {q(path)});
    if (!readable) {
        EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
        EXPECT_EQ(project.broker.record.scanpos_count(), 1u);
        EXPECT_TRUE(project.files_on_disk().isEmpty()) << project.files_on_disk().join(", ").toStdString();
        return;
    }
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
    ASSERT_EQ(project.broker.record.scanpos_count(), counts.size() + 1);
    for (uint64_t i = 0; i < counts.size(); ++i) {
        const RangeData scan = project.saved_scan(i + 1);
        EXPECT_EQ(scan.num_points(), counts[i]);
        if (scan.has_spherical_coords()) {
            // stored compactly: packed angles and distances only
            EXPECT_FALSE(scan.has(RangeData::kCartesianCoords));
            EXPECT_FALSE(scan.has(RangeData::kSphericalCoords));
            EXPECT_TRUE(scan.has(RangeData::kSphericalCompressedAngles));
        } else if (scan.num_points() > 0) {
            EXPECT_TRUE(scan.has(RangeData::kCartesianCoords) || scan.has(RangeData::kCartesiandCoords));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SharedE57File, ::testing::ValuesIn(shared_e57_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(ImportE57, SphericalScanIsStoredWithoutCartesianCoordinates)
{
    if (!testdata_exists("e57/tiny_spherical.e57"))
        GTEST_SKIP() << "shared test data missing";
    Project project;
    const JobEvents r = import(project, {q(testdata_path("e57/tiny_spherical.e57"))});
    ASSERT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
    ASSERT_EQ(project.broker.record.scanpos_count(), 1u);
    const RangeData scan = project.saved_scan(0);
    EXPECT_EQ(scan.num_points(), 360u);
    EXPECT_TRUE(scan.has(RangeData::kSphericalCompressedAngles));
    EXPECT_TRUE(scan.has(RangeData::kSphericalDistances));
    EXPECT_FALSE(scan.has(RangeData::kCartesianCoords));
    EXPECT_FALSE(scan.has(RangeData::kSphericalCoords));
}

// What the viewer's loader makes of imported positions: one without points is a load that fails
// with the reason for the user; a Cartesian scan without angular steps loads without an error.
TEST(ImportE57, ImportedPositionsLoadForTheViewerOrSayWhyNot)
{
    struct Case
    {
        const char* file;
        bool cloud;
    };
    const Case cases[] = {
        {"ZeroPoints.e57", false}, {"empty_pc.e57", false}, {"tinyCartesianFloatRgb.e57", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string rel = std::string("e57/") + c.file;
        if (!testdata_exists(rel))
            GTEST_SKIP() << "shared test data missing";
        Project project;
        const JobEvents r = import(project, {q(testdata_path(rel))});
        ASSERT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
        ASSERT_EQ(project.broker.record.scanpos_count(), 1u);
        CloudLoadRequest request;
        ASSERT_TRUE(make_cloud_load_request(project.broker.record, 0, 0.05f, request));
        LogCapture log;
        ConsoleCapture quiet;
        const CloudLoadResult loaded = SplatCloudLoader::load(request);
        EXPECT_EQ(loaded.cloud != nullptr, c.cloud) << loaded.error.toStdString();
        EXPECT_EQ(QFile::exists(request.thumb_file), c.cloud);
        if (c.cloud) {
            EXPECT_GT(loaded.cloud->num_points(), 0u);
            EXPECT_EQ(log.errors(), "");
        } else {
            EXPECT_EQ(loaded.error, "it has no points to show");
        }
    }
}

TEST(ImportE57, ADamagedFileEndsWithAnErrorAndLeavesTheProjectAsItWas)
{
    QTemporaryDir in;
    const std::string damaged_points = damaged_points_e57(in);
    for (const std::string& path :
         {testdata_path("e57/bad-crc.e57"), testdata_path("e57/corrupt_crc.e57"), damaged_points}) {
        SCOPED_TRACE(path);
        if (!QFile::exists(q(path)))
            GTEST_SKIP() << "shared test data missing";
        Project project(1);
        const JobEvents r = import(project, {q(path)});
        EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
        EXPECT_EQ(r.count(E::Added), 0);
        EXPECT_EQ(project.broker.record.scanpos_count(), 1u);
        EXPECT_TRUE(project.files_on_disk().isEmpty()) << project.files_on_disk().join(", ").toStdString();
    }
}

TEST(ImportE57, APointFileThatCannotBeWrittenAddsNoPosition)
{
    Project project(1);
    QTemporaryDir in;
    const std::string file = write_e57(in, "one.e57", {line_scan(20, 0, false)});
    // a file where the point-cloud folder should be: nothing can be written below it
    QDir().mkpath(q(project.data_dir));
    QFile blocker(q(project.data_dir + "/PointClouds"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(r.count(E::Added), 0);
    EXPECT_EQ(project.broker.record.scanpos_count(), 1u) << "no position without its point file";
    EXPECT_TRUE(project.broker.file_was_written.empty());
}

TEST(ImportE57, AFailedSaveIsAnErrorAfterThePositionIsAnnounced)
{
    Project project;
    project.broker.fail_save = true;
    QTemporaryDir in;
    const std::string file = write_e57(in, "two.e57", {line_scan(20, 0, false), line_scan(20, 1, false)});
    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(r.count(E::Result), 0);
    // the position is in the record, so the GUI thread makes its scan; the job goes no further
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0}));
    EXPECT_EQ(project.broker.record.scanpos_count(), 1u);
}

// Positions whose save the broker put off are saved when the job ends; when that save fails the
// import fails and says why, and what was added stays in the project.
TEST(ImportE57, AFailedSaveAtTheEndIsAnError)
{
    Project project;
    project.broker.fail_flush = true;
    QTemporaryDir in;
    const std::string file = write_e57(in, "two.e57", {line_scan(20, 0, false), line_scan(20, 1, false)});
    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1}));
    EXPECT_EQ(project.broker.record.scanpos_count(), 2u);
    const std::vector<JobEvents::Event> reports = r.of(E::Report);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].caption.contains("could not be saved")) << reports[0].caption.toStdString();
}

TEST(ImportE57, APositionTheProjectRefusesLeavesNoFile)
{
    Project project;
    project.broker.refuse = true;
    QTemporaryDir in;
    const std::string file = write_e57(in, "one.e57", {line_scan(20, 0, false)});
    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(r.count(E::Added), 0);
    EXPECT_TRUE(project.files_on_disk().isEmpty()) << project.files_on_disk().join(", ").toStdString();
}

TEST(ImportE57, AStopBetweenScansKeepsTheWholePositions)
{
    Project project;
    project.broker.stop_after = 1;
    QTemporaryDir in;
    const std::string file = write_e57(
        in, "three.e57", {line_scan(20, 0, false), line_scan(20, 1, false), line_scan(20, 2, false)});
    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0}));
    EXPECT_EQ(project.broker.record.scanpos_count(), 1u);
}

TEST(ImportE57, NamesThatGiveNoFileNameAreNumberedAndPathsStayInside)
{
    Project project;
    QTemporaryDir in;
    const std::string file =
        write_e57(in, "odd.e57",
                  {line_scan(10, 0, false, ".."), line_scan(10, 1, false, "../../escape"),
                   line_scan(10, 2, false, "..")});
    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
    const ScanProjectData& record = project.broker.record;
    ASSERT_EQ(record.scanpos_count(), 3u);
    EXPECT_EQ(record.scanpos_name(0), "ScanPos0001");
    EXPECT_EQ(record.scanpos_name(1), "../../escape") << "the display name stays";
    EXPECT_EQ(record.scanpos_name(2), "ScanPos0003");
    for (const QString& f : project.files_on_disk())
        EXPECT_TRUE(f.startsWith(q(project.data_dir) + "/")) << f.toStdString();
    EXPECT_EQ(project.files_on_disk().size(), 3) << "three point files";
}

// Intensities stored in any of the usual ranges pass the signal filter as those stored in 0..1 do:
// the same points are kept.
TEST(ImportE57, IntensitiesOfEveryEncodingKeepTheSamePoints)
{
    using I = ForeignE57::Intensity;
    QTemporaryDir in;
    std::vector<unsigned char> reference;
    for (const I encoding : {I::Unit, I::Signed12Bit, I::Integer11Bit, I::Scaled, I::Limits12In16}) {
        SCOPED_TRACE(int(encoding));
        ForeignE57 style;
        style.intensity = encoding;
        const std::string file = in.path().toStdString() + "/scan.e57";
        const ForeignScan truth = write_foreign_e57(file, style);
        Project project;
        ASSERT_EQ(import(project, {q(file)}).outcome(E::Result), WorkerCode::ImportDone);
        const RangeData scan = project.saved_scan(0);
        ASSERT_EQ(scan.num_points(), truth.valid.size());
        std::vector<unsigned char> kept(scan.num_points());
        for (size_t k = 0; k < kept.size(); ++k)
            kept[k] = scan.is_valid(k);
        if (reference.empty()) {
            reference = kept;
            const size_t valid = size_t(std::count(truth.valid.begin(), truth.valid.end(), true));
            EXPECT_GT(size_t(std::count(kept.begin(), kept.end(), 1)), valid * 9 / 10);
        }
        EXPECT_EQ(kept, reference);
    }
}

// A scan in national-grid coordinates (doubles, no pose) keeps its place to a fifth of a
// millimetre: the position's pose carries the offset, the stored points lie near its origin, and
// no valid point is taken for a depth discontinuity. Its E57 export is read by the independent
// reader at the original coordinates.
TEST(ImportE57, ScanInANationalGridStaysInPlaceThroughImportAndExport)
{
    QTemporaryDir in;
    ForeignE57 style;
    style.world = true;
    style.shift = Eigen::Vector3d(512345.8, 5412348.4, 312.0);
    const std::string file = in.path().toStdString() + "/grid.e57";
    const ForeignScan truth = write_foreign_e57(file, style);
    Project project;
    LogCapture log;
    ASSERT_EQ(import(project, {q(file)}).outcome(E::Result), WorkerCode::ImportDone);
    EXPECT_NE(log.infos().find("stored relative to an offset, not to the scanner"), std::string::npos);
    Eigen::Matrix4d sop;
    ASSERT_TRUE(project.broker.record.scan_positions.at(0)->header.getMatrix("sop", sop));
    EXPECT_LT((sop.topRightCorner<3, 1>() - style.shift).norm(), 20.0);
    const RangeData scan = project.saved_scan(0);
    ASSERT_EQ(scan.num_points(), truth.valid.size());
    EXPECT_TRUE(scan.header.contains("cartesianOffset"));
    std::vector<Eigen::Vector3d> want;
    for (size_t k = 0; k < truth.valid.size(); ++k) {
        if (!truth.valid[k])
            continue;
        ASSERT_TRUE(scan.is_valid(k)) << "point " << k << " was filtered";
        EXPECT_LT((apply(sop, scan.cartesian_coords()[k]) - truth.world[k]).norm(), 2e-4) << "point " << k;
        want.push_back(truth.world[k]);
    }

    ExportProject exported;
    const int id = exported.add_range_data("Grid", sop, scan);
    ASSERT_EQ(exported.run({id}).outcome(E::Result), WorkerCode::ExportDone);
    std::string why;
    if (!web_e57_available(why))
        GTEST_SKIP() << why;
    std::vector<std::vector<double>> rows;
    ASSERT_TRUE(web_e57_points(exported.file("Grid_0000.e57"), rows));
    ASSERT_EQ(rows.size(), want.size());
    double worst = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_GE(rows[i].size(), 3u);
        worst = std::max(worst, (Eigen::Vector3d(rows[i][0], rows[i][1], rows[i][2]) - want[i]).norm());
    }
    EXPECT_LT(worst, 1e-3);
}

// Only a scan stored relative to an offset (survey coordinates without a pose) has a position whose
// frame origin is not the scanner, and the viewer's load request says so. A scan with a pose keeps
// its points in the scanner's frame, also when the pose lies in a national grid; nothing tells site
// coordinates near the origin from a scanner's own frame.
TEST(ImportE57, OnlyScansStoredRelativeToAnOffsetHaveNoScannerAtTheirOrigin)
{
    struct Case
    {
        const char* name;
        bool world;
        Eigen::Vector3d shift;
        bool scanner_at_origin;
    };
    const Eigen::Vector3d grid(512345.8, 5412348.4, 312.0);
    const Case cases[] = {{"national grid without a pose", true, grid, false},
                          {"national grid with a pose", false, grid, true},
                          {"site coordinates without a pose", true, Eigen::Vector3d::Zero(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir in;
        ForeignE57 style;
        style.world = c.world;
        style.shift = c.shift;
        const std::string file = in.path().toStdString() + "/scan.e57";
        write_foreign_e57(file, style);
        Project project;
        ASSERT_EQ(import(project, {q(file)}).outcome(E::Result), WorkerCode::ImportDone);
        const ScanProjectData& record = project.broker.record;
        ASSERT_EQ(record.scanpos_count(), 1u);
        EXPECT_EQ(record.scan_positions[0]->header.contains(ScanProjectData::kScannerAtOrigin),
                  !c.scanner_at_origin);
        EXPECT_EQ(record.scanner_at_origin(0), c.scanner_at_origin);
        CloudLoadRequest request;
        ASSERT_TRUE(make_cloud_load_request(record, 0, 0.05f, request));
        EXPECT_EQ(request.scanner_at_origin, c.scanner_at_origin);
    }
}

namespace {

// Per point, whether the import kept it (neither invalid nor filtered).
std::vector<unsigned char> kept_points(const RangeData& scan)
{
    std::vector<unsigned char> kept(scan.num_points());
    for (size_t k = 0; k < kept.size(); ++k)
        kept[k] = scan.is_valid(k);
    return kept;
}

// The exported E57 file of the imported position 0 of `project`, as `name`_0000.e57 in `exported`.
std::string export_position(const Project& project, ExportProject& exported, const std::string& name)
{
    Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
    project.broker.record.scan_positions.at(0)->header.getMatrix("sop", sop);
    const int id = exported.add_range_data(name, sop, project.saved_scan(0));
    EXPECT_EQ(exported.run({id}).outcome(E::Result), WorkerCode::ExportDone);
    return exported.file(q(name + "_0000.e57"));
}

} // namespace

// Grid indices declared far wider than a scan uses (up to 2^31 - 1, or over the whole 32- or 64-bit
// range) leave the import the grid the scan has: its depth filter runs and marks the same points at
// depth edges as for indices declared as written, and its export states that grid.
TEST(ImportE57, WideIndexDeclarationsKeepTheGridAndItsDepthFilter)
{
    using X = ForeignE57::Indices;
    QTemporaryDir in;
    std::vector<unsigned char> reference;
    for (const X indices : {X::Exact, X::Wide, X::Full32, X::Full64}) {
        SCOPED_TRACE(int(indices));
        ForeignE57 style;
        style.indices = indices;
        const std::string file = in.path().toStdString() + "/scan.e57";
        const ForeignScan truth = write_foreign_e57(file, style);
        Project project;
        LogCapture log;
        ASSERT_EQ(import(project, {q(file)}).outcome(E::Result), WorkerCode::ImportDone);
        EXPECT_EQ(log.errors(), "");
        const RangeData scan = project.saved_scan(0);
        ASSERT_EQ(scan.num_points(), truth.valid.size());
        int64_t rows = 0, columns = 0;
        EXPECT_TRUE(scan.header.getInt("numRows", rows));
        EXPECT_TRUE(scan.header.getInt("numColumns", columns));
        EXPECT_EQ(rows, truth.rows);
        EXPECT_EQ(columns, truth.columns);
        const std::vector<unsigned char> kept = kept_points(scan);
        size_t at_edges = 0; // the intensities all pass the signal filter
        for (size_t k = 0; k < kept.size(); ++k)
            at_edges += truth.valid[k] && !kept[k];
        EXPECT_GT(at_edges, 0u) << "points at depth edges are marked";
        if (reference.empty())
            reference = kept;
        EXPECT_EQ(kept, reference);

        ExportProject exported;
        const std::string out = export_position(project, exported, "Wide");
        E57::ImageFile f(out, E57::ImageFile::Mode::Read);
        const E57::Node node = f.root().get("/data3D/0");
        EXPECT_EQ(node.get_integer("indexBounds/rowMaximum"), truth.rows - 1);
        EXPECT_EQ(node.get_integer("indexBounds/columnMaximum"), truth.columns - 1);
        EXPECT_EQ(node.get("points").prototype().get("rowIndex").integer_maximum(), truth.rows - 1);
    }
}

// Points whose intensity or colour was not measured ("isIntensityInvalid", "isColorInvalid") keep
// their place: the signal filter keeps the same points as when every value was measured. An
// unmeasured colour is stored, shown and exported as a neutral grey, not black.
TEST(ImportE57, UnmeasuredIntensitiesAndColoursKeepTheirPoints)
{
    QTemporaryDir in;
    const Vec3uc grey(128, 128, 128);
    std::vector<unsigned char> reference;
    for (const bool flags : {false, true}) {
        SCOPED_TRACE(flags);
        ForeignE57 style;
        style.intensity_flags = flags;
        style.colour_flags = flags;
        const std::string file = in.path().toStdString() + "/scan.e57";
        const ForeignScan truth = write_foreign_e57(file, style);
        Project project;
        ASSERT_EQ(import(project, {q(file)}).outcome(E::Result), WorkerCode::ImportDone);
        const RangeData scan = project.saved_scan(0);
        ASSERT_EQ(scan.num_points(), truth.valid.size());
        const std::vector<unsigned char> kept = kept_points(scan);
        if (!flags) {
            reference = kept;
            continue;
        }
        EXPECT_EQ(kept, reference);
        size_t unmeasured_kept = 0, grey_points = 0;
        for (size_t k = 0; k < kept.size(); ++k) {
            unmeasured_kept += truth.valid[k] && std::isnan(truth.intensity[k]) && kept[k];
            if (!truth.colour_measured[k]) {
                ++grey_points;
                ASSERT_EQ(scan.rgb8()[k], grey) << "point " << k;
            }
        }
        EXPECT_GT(unmeasured_kept, 0u);
        EXPECT_GT(grey_points, 0u);

        ExportProject exported;
        RangeData back;
        {
            ConsoleCapture quiet;
            ASSERT_TRUE(E57Reader().get_scan(export_position(project, exported, "Flags"), 0, back));
        }
        ASSERT_EQ(back.num_points(), scan.num_points());
        for (size_t k = 0; k < kept.size(); ++k)
            if (!truth.colour_measured[k])
                ASSERT_EQ(back.rgb8()[k], grey) << "point " << k;
    }
}

// Intensities as other writers store them never cost a point: a scaled integer 0..32767 with its
// "intensityLimits" is brought into 0..1 before the signal filter, and a scan whose intensity is the
// same everywhere, or that has none, is not filtered by it. The scans lie on a national grid, so
// that no depth test runs: every valid point must be kept.
TEST(ImportE57, IntensitiesOfOtherWritersKeepEveryValidPoint)
{
    using I = ForeignE57::Intensity;
    QTemporaryDir in;
    for (const I encoding : {I::Scaled15Bit, I::Constant, I::None}) {
        SCOPED_TRACE(int(encoding));
        ForeignE57 style;
        style.intensity = encoding;
        style.limits = encoding == I::Scaled15Bit;
        style.world = true;
        style.shift = Eigen::Vector3d(637000.0, 849000.0, 100.0);
        const std::string file = in.path().toStdString() + "/scan.e57";
        const ForeignScan truth = write_foreign_e57(file, style);
        Project project;
        const JobEvents events = import(project, {q(file)});
        ASSERT_EQ(events.outcome(E::Result), WorkerCode::ImportDone);
        EXPECT_TRUE(events.of(E::Report).empty()) << "nothing worth a notice";
        const RangeData scan = project.saved_scan(0);
        ASSERT_TRUE(scan.header.contains("cartesianOffset"));
        ASSERT_EQ(scan.num_points(), truth.valid.size());
        const std::vector<unsigned char> kept = kept_points(scan);
        size_t valid = 0;
        for (size_t k = 0; k < kept.size(); ++k) {
            ASSERT_EQ(bool(kept[k]), bool(truth.valid[k])) << "point " << k;
            valid += truth.valid[k];
        }
        EXPECT_GT(valid, kept.size() / 2);
    }
}

// A scan that an import step leaves with fewer than 1 % of its points is named in a notice for
// the window, with what is left and the step; the import itself succeeds.
TEST(ImportE57, AScanLeftWithAlmostNoPointIsReported)
{
    QTemporaryDir in;
    RangeData faint = line_scan(1000, 0, false, "Faint");
    // five returns of middle strength; the rest too weak (and one saturated, so that the stored
    // range is 0..1 whatever the writer declares)
    for (size_t i = 0; i < 1000; ++i)
        faint.intensities()[i] = i < 5 ? 0.5f : i == 999 ? 1.0f : 0.0f;
    RangeData fine = line_scan(1000, 1, false, "Fine");
    const std::string file = write_e57(in, "two.e57", {faint, fine});
    Project project;
    const JobEvents events = import(project, {q(file)});
    ASSERT_EQ(events.outcome(E::Result), WorkerCode::ImportDone);
    ASSERT_EQ(events.count(E::Added), 2);
    const std::vector<JobEvents::Event> reports = events.of(E::Report);
    ASSERT_EQ(reports.size(), 1u);
    const QString text = reports[0].caption;
    EXPECT_TRUE(text.startsWith("Faint: 5 of 1000 points left after the intensity filter"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Fine")) << text.toStdString();
}

// A 12-bit scanner writing a 16-bit field: intensities declared 0..65535 with "intensityLimits"
// 0..4095 come in 0..1 by the limits, so that returns of middle strength pass the signal filter.
TEST(ImportE57, IntensitiesComeInZeroToOneByTheScansLimits)
{
    QTemporaryDir in;
    const std::string file = in.path().toStdString() + "/twelve_bit.e57";
    const std::vector<int32_t> raw = {100, 477, 855, 1233, 1611, 1989, 2367, 2745, 3122, 3500};
    const size_t n = raw.size();
    {
        std::vector<double> x(n), y(n, 2.0), z(n, 0.5);
        for (size_t k = 0; k < n; ++k)
            x[k] = 0.1 * double(k);
        E57::ImageFile f(file, E57::ImageFile::Mode::Write);
        f.root().set("data3D", E57::Node::vector(true));
        E57::Node proto = E57::Node::structure();
        for (const char* axis : {"cartesianX", "cartesianY", "cartesianZ"})
            proto.set(axis, E57::Node::floating(0.0));
        proto.set("intensity", E57::Node::integer(0, 0, 65535));
        E57::Node scan = E57::Node::structure();
        E57::Node limits = E57::Node::structure();
        limits.set("intensityMinimum", E57::Node::integer(0, 0, 4095));
        limits.set("intensityMaximum", E57::Node::integer(4095, 0, 4095));
        scan.set("intensityLimits", limits);
        f.root().get("/data3D").append(scan);
        E57::Node points = E57::Node::compressed_vector(proto, E57::Node::vector(true));
        scan.set("points", points);
        E57::CompressedVectorWriter w(
            f, points,
            {E57::Buffer::of("cartesianX", x.data(), n), E57::Buffer::of("cartesianY", y.data(), n),
             E57::Buffer::of("cartesianZ", z.data(), n), E57::Buffer::of("intensity", raw.data(), n)});
        w.write(n);
        w.close();
        f.close();
    }
    RangeData read;
    {
        ConsoleCapture quiet;
        ASSERT_TRUE(E57Reader().get_scan(file, 0, read));
    }
    ASSERT_EQ(read.num_points(), n);
    for (size_t k = 0; k < n; ++k)
        EXPECT_NEAR(read.intensities()[k], raw[k] / 4095.0, 1e-6) << "point " << k;

    Project project;
    ASSERT_EQ(import(project, {q(file)}).outcome(E::Result), WorkerCode::ImportDone);
    const RangeData scan = project.saved_scan(0);
    ASSERT_EQ(scan.num_points(), n);
    EXPECT_EQ(kept_points(scan), std::vector<unsigned char>(n, 1)) << "no point is a weak return";
    for (size_t k = 0; k < n; ++k)
        EXPECT_NEAR(int(scan.intensities8()[k]), raw[k] * 255.0 / 4095.0, 1.0) << "point " << k;
}

// Two points at the far corners of a 10,000 x 10,000 grid import as a scan of two points whose
// grid stays as read: the depth filter looks the points up by their own cells, and the import's
// peak memory does not grow by a table of the grid's 10^8 cells.
TEST(ImportE57, TwoPointsOfAHugeGridImportWithLittleMemory)
{
    QTemporaryDir in;
    RangeData corners;
    corners.add_standard(RangeData::kCartesianCoords);
    corners.add_standard(RangeData::kRowColIndex);
    corners.add_standard(RangeData::kIntensities);
    corners.resize(2);
    corners.header.setInt("numRows", 10000);
    corners.header.setInt("numColumns", 10000);
    corners.cartesian_coords() = {Vec3f(1.0f, 2.0f, 0.5f), Vec3f(3.0f, 1.0f, 0.5f)};
    corners.row_col_index() = {Vec2ui(0, 0), Vec2ui(9999, 9999)};
    corners.intensities() = {0.5f, 0.5f};
    const std::string file = write_e57(in, "corners.e57", {corners});

    RangeData read;
    {
        ConsoleCapture quiet;
        ASSERT_TRUE(E57Reader().get_scan(file, 0, read));
    }
    int64_t rows = 0, columns = 0;
    ASSERT_TRUE(read.header.getInt("numRows", rows));
    ASSERT_TRUE(read.header.getInt("numColumns", columns));
    EXPECT_EQ(rows, 10000);
    EXPECT_EQ(columns, 10000);
    GridLookup grid;
    ASSERT_TRUE(grid.build(read, rows, columns));
    EXPECT_EQ(grid.kind(), GridLookup::Kind::Sparse);
    EXPECT_LT(grid.memory_bytes(), 1024u);

    const auto peak_kb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return long(usage.ru_maxrss);
    };
    const long before = peak_kb();
    Project project;
    ASSERT_EQ(import(project, {q(file)}).outcome(E::Result), WorkerCode::ImportDone);
    const RangeData scan = project.saved_scan(0);
    ASSERT_EQ(scan.num_points(), 2u);
    EXPECT_EQ(kept_points(scan), std::vector<unsigned char>(2, 1));
    EXPECT_TRUE(scan.header.getInt("numRows", rows));
    EXPECT_EQ(rows, 10000);
    EXPECT_LT(peak_kb() - before, 200L * 1024) << "the import's peak grew by a table of the grid";
}

// Every scan of a file of many scans becomes a position of its own, in the file's order, with its
// own name and pose. The scans are read from the file as it was opened: moving the file away after
// its first position was added changes nothing.
TEST(ImportE57, EveryScanOfAFileIsReadFromOneOpening)
{
    QTemporaryDir in;
    const size_t count = 12;
    std::vector<RangeData> scans;
    std::vector<Eigen::Matrix4d> poses;
    for (size_t k = 0; k < count; ++k) {
        RangeData scan =
            line_scan(10 + k, float(k), k % 2 == 0, k == 3 ? "" : "Station " + std::to_string(k));
        Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
        pose.topLeftCorner<3, 3>() =
            Eigen::AngleAxisd(0.1 * double(k), Eigen::Vector3d(0.0, 0.0, 1.0)).toRotationMatrix();
        pose.topRightCorner<3, 1>() = Eigen::Vector3d(double(k), -2.0 * double(k), 0.5);
        scan.header.setMatrix("sop", pose);
        scans.push_back(scan);
        poses.push_back(pose);
    }
    const std::string file = write_e57(in, "stations.e57", scans);
    Project project;
    project.broker.after_append = [&file] { QFile::remove(q(file)); };

    const JobEvents r = import(project, {q(file)});
    EXPECT_FALSE(QFileInfo::exists(q(file)));
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone);
    const ScanProjectData& record = project.broker.record;
    ASSERT_EQ(record.scanpos_count(), count);
    for (size_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(record.scanpos_name(k), k == 3 ? "ScanPos0004" : "Station " + std::to_string(k));
        Eigen::Matrix4d sop = Eigen::Matrix4d::Zero();
        EXPECT_TRUE(record.scan_positions[k]->header.getMatrix("sop", sop));
        EXPECT_TRUE(sop.isApprox(poses[k], 1e-12)) << sop;
        const RangeData scan = project.saved_scan(k);
        ASSERT_EQ(scan.num_points(), 10 + k);
        EXPECT_EQ(scan.cartesian_coords()[1], Vec3f(0.01f, 1.0f, float(k)));
        EXPECT_EQ(scan.has_colors(), k % 2 == 0);
    }
}

// A scan of a file of many scans that cannot be read is skipped and reported; the scans after it
// are still read from the same file.
TEST(ImportE57, AScanThatCannotBeReadLeavesTheOthersOfItsFile)
{
    QTemporaryDir in;
    const std::string file =
        write_e57(in, "three.e57",
                  {line_scan(3000, 0, false, "First"), line_scan(3000, 1, false, "Damaged"),
                   line_scan(3000, 2, false, "Last")});
    uint64_t section = 0;
    {
        E57::ImageFile f(file, E57::ImageFile::Mode::Read);
        section = f.root().get("/data3D/1/points").file_offset();
    }
    {
        QFile damaged(q(file));
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        const qint64 at = qint64(section) + 4000; // inside the middle scan's points
        ASSERT_TRUE(damaged.seek(at));
        char byte = 0;
        ASSERT_TRUE(damaged.getChar(&byte));
        ASSERT_TRUE(damaged.seek(at));
        ASSERT_TRUE(damaged.putChar(char(byte ^ 0x5A)));
    }
    Project project;
    LogCapture log;
    const JobEvents r = import(project, {q(file)});
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed) << "a skipped scan is not reported as done";
    const ScanProjectData& record = project.broker.record;
    ASSERT_EQ(record.scanpos_count(), 2u);
    EXPECT_EQ(record.scanpos_name(0), "First");
    EXPECT_EQ(record.scanpos_name(1), "Last");
    EXPECT_EQ(project.saved_scan(1).num_points(), 3000u);
    EXPECT_NE(log.errors().find("Could not read e57 data: " + file + " (scanId = 1)"), std::string::npos)
        << log.errors();
    const std::vector<JobEvents::Event> reports = r.of(E::Report);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].caption.startsWith("three.e57 scan 2: ")) << reports[0].caption.toStdString();
}
