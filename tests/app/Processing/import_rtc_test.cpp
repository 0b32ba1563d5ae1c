// The RTC360 import job on simulated projects: setups imported with names, poses, groups, images
// and colours that match the site; which scan and colours each choice of options gives; and faults
// of the library or the project that end the job or only cost a part of a setup, never leaving a
// library thread running.

#include "JobTestSupport.h"
#include "app/Processing/ImportSteps.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/rtc360/Rtc360Uuid.h"
#include "platform/scene/PinholeCamera.h"
#include "platform/scene/SurfaceColor.h"
#include "scan/Scanner/RTC/ImportTasksRTC.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/FolderTree.h"
#include "support/LogCapture.h"
#include "support/Rtc360SimSession.h"
#include "support/StreamCapture.h"

#include <Eigen/LU>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>


using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;
using E = Noxa::Test::JobEvents::Event;

namespace {

class ImportRTC : public SimulatorTest
{
};

const Station kStations[3] = {{30.0, 0.4, -0.2, {2.5, 3.0, 1.5}},
                              {-60.0, -0.3, 0.2, {6.0, 4.5, 1.4}},
                              {150.0, 0.2, 0.3, {9.5, 5.0, 1.6}}};

ManifestImage full_image(double heading_deg, int32_t format = Rtc360_PixelFormat_Rgb8)
{
    ManifestImage im;
    im.pixelFormat = format;
    im.sampleStep = 32;
    im.pose = Scene::look_pose(heading_deg, -5.0, Eigen::Vector3d(0.0, 0.0, 0.1));
    return im;
}

// "Site A" with "Setup 12" and "Setup 13", "Site B" with "Setup 1"; the first with two images,
// the others with one.
Manifest three_setups(const std::function<void(ManifestSetup&, int)>& shape = {})
{
    Manifest m;
    ManifestJob& a = add_job(m, "Site A", 1);
    add_setup(a, "Setup 12", 11, kStations[0]);
    add_setup(a, "Setup 13", 12, kStations[1]);
    add_setup(add_job(m, "Site B", 2), "Setup 1", 13, kStations[2]);
    int i = 0;
    for (ManifestJob& job : m.jobs)
        for (ManifestSetup& s : job.setups) {
            s.raster = {180, 75};
            s.images = {full_image(0.0), full_image(180.0)};
            if (i > 0)
                s.images.resize(1);
            if (shape)
                shape(s, i);
            ++i;
        }
    return m;
}

// An RTC360 project beside the open project's data folder and its broker.
struct Importing
{
    explicit Importing(const Manifest& m)
        : folder(m), data_dir(tmp.path().toStdString() + "/site.tgx.data"), broker(data_dir)
    {
        Noxa::Test::ConsoleCapture quiet;
        EXPECT_TRUE(Rtc360Import().readProject(folder.path(), rtc));
    }

    Noxa::Test::JobEvents run(const std::vector<ImportTasksRTC::Task>& tasks, bool colorize, bool images)
    {
        auto record = std::make_shared<ImportTasksRTC>();
        record->project = rtc;
        record->tasks = tasks;
        record->colorize = colorize;
        record->import_images = images;
        ImportRtcJob job;
        job.tasks = record;
        job.cameras = camera_copies(broker.record); // as the window makes the job
        job.broker = &broker;
        job.data_directory = data_dir;
        job.stop = broker.stop;
        Noxa::Test::ConsoleCapture quiet;
        Noxa::Test::LogCapture captured;
        const Noxa::Test::JobEvents events = Noxa::Test::run_job([&](Worker& w) { w.slotImportRTC(job); });
        log = captured.text();
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        return events;
    }

    ScanProjectData saved() const
    {
        ScanProjectData s;
        EXPECT_TRUE(s.load(broker.project_file));
        return s;
    }

    RangeData saved_scan(const ScanProjectData& s, uint64_t id) const
    {
        RangeData scan;
        EXPECT_TRUE(scan.read_binary_file(s.scan_name(id, 0, ScanProjectData::PointCloudsInput), false));
        return scan;
    }

    QStringList files(const char* below = "") const
    {
        QStringList out;
        QDirIterator it(QString::fromStdString(data_dir + below), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }

    ProjectFolder folder;
    Rtc360Import::Project rtc;
    QTemporaryDir tmp;
    std::string data_dir;
    Noxa::Test::TestBroker broker;
    std::string log;
};

const std::vector<ImportTasksRTC::Task> kAllThree{{0, 0, 1}, {0, 1, 2}, {1, 0, 1}};

std::string text(const VariantEntryMap& h, const char* key)
{
    std::string v;
    EXPECT_TRUE(h.getString(key, v)) << key;
    return v;
}

// Differences between the coloured points' colours and the site's colour at their positions,
// sorted; the number of points no image saw in `unseen`. Points without a measurement are left out.
std::vector<double> color_errors(RangeData& scan, const Eigen::Matrix4d& sop, size_t& unseen)
{
    EXPECT_TRUE(scan.add_cartesian_coords());
    std::vector<double> errors;
    unseen = 0;
    for (size_t i = 0; i < scan.num_points(); ++i) {
        const uint8_t s = scan.status_bits()[i];
        if (s & RangeData::kStatusExcluded)
            ++unseen;
        // filtered points keep their position and colour
        if (s & (RangeData::kStatusInvalid | RangeData::kStatusExcluded))
            continue;
        const Vec3f& p = scan.cartesian_coords()[i];
        const Eigen::Vector3d site = (sop * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
        const Eigen::Vector3d expected = Scene::surface_color(site);
        const Vec3uc& c = scan.rgb8()[i];
        errors.push_back((Eigen::Vector3d(c[0], c[1], c[2]) / 255.0 - expected).cwiseAbs().maxCoeff());
    }
    std::sort(errors.begin(), errors.end());
    return errors;
}

} // namespace

TEST_F(ImportRTC, ThreeSetupsImportWithNamesPosesGroupsImagesAndColours)
{
    const Manifest m = three_setups();
    Importing imp(m);
    const Noxa::Test::JobEvents r = imp.run(kAllThree, true, true);
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone) << imp.log;
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1, 2}));
    ASSERT_FALSE(r.of(E::Progress).empty());
    EXPECT_EQ(r.of(E::Progress).back().caption, "Importing Data");
    EXPECT_EQ(r.of(E::Progress).back().value, 100);
    EXPECT_NE(imp.log.find("Number of scans to import: 3\nColorize point clouds: 1\nImport images: 1\n"),
              std::string::npos);

    ScanProjectData s = imp.saved();
    ASSERT_EQ(s.scanpos_count(), 3u);
    const char* names[] = {"Site-A-Setup-12", "Site-A-Setup-13", "Site-B-Setup-1"};
    const char* groups[] = {"Site A", "Site A", "Site B"};
    const uint64_t columns[] = {180, 90, 180}, rows[] = {75, 38, 75};
    ASSERT_EQ(s.cameras.size(), 1u); // every image has the same camera
    for (uint64_t id = 0; id < 3; ++id) {
        const ManifestSetup& ms = id < 2 ? m.jobs[0].setups[id] : m.jobs[1].setups[0];
        const VariantEntryMap& h = s.get_scanpos(id)->header;
        EXPECT_EQ(text(h, "name"), names[id]);
        EXPECT_EQ(s.group_hierarchy(id), std::vector<std::string>{groups[id]});
        int64_t timestamp = 0;
        EXPECT_TRUE(h.getInt("timestamp", timestamp));
        EXPECT_EQ(uint64_t(timestamp), ms.creationTime);
        EXPECT_EQ(text(h, "hash"), uuid_to_text(ms.uuid).substr(0, 8));
        EXPECT_TRUE(s.scanpos_sop(id).isApprox(station_pose(kStations[id]), 1e-12));
        Eigen::Matrix4d tilt;
        EXPECT_TRUE(h.getMatrix("tilt", tilt));
        EXPECT_TRUE(tilt.isApprox(station_tilt(kStations[id]), 1e-12));
        EXPECT_EQ(s.main_scan(id), 0);
        EXPECT_EQ(s.scan_type(id, 0), "RangeData");

        ASSERT_EQ(s.get_scanpos(id)->images.size(), ms.images.size());
        for (uint64_t i = 0; i < ms.images.size(); ++i) {
            const std::string file =
                s.image_name(id, i, ScanProjectData::UndistortedImages, "", ScanProjectData::kNoWidth, "");
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file))) << file;
            EXPECT_TRUE(s.image_pose(id, i).isApprox(ms.images[i].pose.inverse(), 1e-12));
        }

        RangeData scan = imp.saved_scan(s, id);
        EXPECT_EQ(scan.num_points(), columns[id] * rows[id]);
        EXPECT_TRUE(scan.has(RangeData::kSphericalCompressedAngles));
        EXPECT_TRUE(scan.has(RangeData::kIntensities8));
        for (RangeData::Standard gone :
             {RangeData::kCartesianCoords, RangeData::kSphericalCoords, RangeData::kIntensities,
              RangeData::kMixedPixelProbabilityBits, RangeData::kRGB32, RangeData::kY16UV8})
            EXPECT_FALSE(scan.has(gone)) << RangeData::kNames[gone];
        EXPECT_FALSE(scan.header.contains("mixedPixelProbabilitySizeInBits"));
        ASSERT_TRUE(scan.has(RangeData::kRGB8));

        size_t unseen = 0;
        const std::vector<double> errors = color_errors(scan, s.scanpos_sop(id), unseen);
        ASSERT_GT(errors.size(), scan.num_points() / 10) << id;
        EXPECT_GT(unseen, 0u) << "the two images do not cover the whole panorama";
        EXPECT_LT(errors[errors.size() / 2], 0.01) << id;
        EXPECT_LT(errors[errors.size() * 9 / 10], 0.04) << id;
    }
}

// Import jobs one after the other, through the program's broker: the images of every setup share
// one camera, which the project holds once, and each image names it.
TEST_F(ImportRTC, JobsOneAfterTheOtherShareTheProjectsCamera)
{
    Manifest m;
    for (int j = 0; j < 3; ++j) {
        ManifestJob& job = add_job(m, "Site " + std::to_string(j), uint64_t(100 + j));
        for (int k = 0; k < 3; ++k) {
            ManifestSetup& s =
                add_setup(job, "Setup " + std::to_string(k), uint64_t(10 * j + k + 1), kStations[k]);
            s.raster = {180, 75};
            s.images = {full_image(0.0), full_image(180.0)};
        }
    }
    Importing imp(m);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const std::vector<ImportTasksRTC::Task> tasks{{j, 0, 2}, {j, 1, 2}, {j, 2, 2}};
        EXPECT_EQ(imp.run(tasks, false, true).outcome(E::Result), WorkerCode::ImportDone) << imp.log;
        EXPECT_EQ(imp.broker.record.cameras.size(), 1u);
    }
    const ScanProjectData s = imp.saved();
    ASSERT_EQ(s.scanpos_count(), 9u);
    EXPECT_EQ(s.cameras.size(), 1u);
    for (uint64_t id = 0; id < 9; ++id) {
        ASSERT_EQ(s.get_scanpos(id)->images.size(), 2u) << id;
        for (uint64_t i = 0; i < 2; ++i) {
            int64_t camera = -1;
            EXPECT_TRUE(s.get_scanpos(id)->images[i]->header.getInt("cameraId", camera));
            EXPECT_EQ(camera, 0) << id << " " << i;
        }
    }
}

// Which scan the library delivers and which colours the position keeps, by colouring, importing
// images, and whether the setup has images.
TEST_F(ImportRTC, OptionsDecideTheScanTheImagesAndTheColours)
{
    const struct
    {
        bool colorize, images, has_images;
        const char* colours; // the saved scan's colour property, or ""
    } cases[] = {
        {false, false, true, ""},   {false, true, true, ""},   {true, false, true, "RGB32"},
        {true, true, true, "RGB8"}, {false, false, false, ""}, {false, true, false, ""},
        {true, false, false, ""},   {true, true, false, ""},
    };
    for (const auto& c : cases) {
        Simulator::reset();
        Importing imp(three_setups([&](ManifestSetup& s, int) {
            s.raster = {60, 30};
            if (c.has_images)
                s.images = {full_image(0.0)};
            else
                s.images.clear();
        }));
        const std::string label =
            std::to_string(c.colorize) + std::to_string(c.images) + std::to_string(c.has_images);
        const Noxa::Test::JobEvents r = imp.run({{0, 0, 1}}, c.colorize, c.images);
        EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone) << label << imp.log;
        EXPECT_EQ(Simulator::call_count("Rtc360_ImportWorkflow_GetColorizedScan"),
                  uint64_t(c.colorize && !c.images && c.has_images))
            << label;
        const bool with_images = c.images && c.has_images;
        EXPECT_EQ(imp.files("/Images").size(), with_images ? 1 : 0) << label;
        const ScanProjectData s = imp.saved();
        EXPECT_EQ(s.get_scanpos(0)->images.size(), with_images ? 1u : 0u) << label;
        const RangeData scan = imp.saved_scan(s, 0);
        for (RangeData::Standard colour :
             {RangeData::kRGB8, RangeData::kRGB16, RangeData::kRGB32, RangeData::kY16UV8})
            EXPECT_EQ(scan.has(colour), RangeData::kNames[colour] == std::string(c.colours))
                << label << " " << RangeData::kNames[colour];
    }
}

// Colours from float images are balanced and packed; the image is stored in its own format.
TEST_F(ImportRTC, ColoursFromFloatImagesArePacked)
{
    Importing imp(three_setups([](ManifestSetup& s, int) {
        s.raster = {60, 30};
        s.images = {full_image(0.0, Rtc360_PixelFormat_Rgb32f)};
    }));
    const Noxa::Test::JobEvents r = imp.run({{1, 0, 1}}, true, true);
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone) << imp.log;
    const ScanProjectData s = imp.saved();
    const RangeData scan = imp.saved_scan(s, 0);
    EXPECT_TRUE(scan.has(RangeData::kY16UV8));
    EXPECT_FALSE(scan.has(RangeData::kRGB32));
    const QStringList images = imp.files("/Images");
    ASSERT_EQ(images.size(), 1);
    EXPECT_TRUE(images[0].endsWith("/Site-B-Setup-1_" +
                                   QString::fromStdString(text(s.get_scanpos(0)->header, "hash")) +
                                   "/RTCImage0000.y16uv8"))
        << images[0].toStdString();
}

// A library failure in the third setup ends the job with its code; the first two positions stay
// saved with their files, the third leaves nothing behind and is reported by name with the
// library's message.
TEST_F(ImportRTC, AFailureInOneSetupKeepsThePositionsBeforeIt)
{
    const struct
    {
        const char* call;
        uint64_t after;
        bool images;
        const char* logged;
    } cases[] = {
        {"Rtc360_ImportWorkflow_GetScanRaster", 0, false, "ErrorCode: 17\n"},
        {"Rtc360_ScanCircleEnumerator_Current", 40, false, "ErrorCode: 17\n"},
        {"Rtc360_Image_PoseInM", 1, true, "ErrorCode: 17\n"},
    };
    for (const auto& c : cases) {
        Simulator::reset();
        Importing imp(three_setups([&](ManifestSetup& s, int i) {
            s.raster = {60, 30};
            if (i == 2) {
                s.images = {full_image(0.0), full_image(180.0)};
                s.faults.calls[c.call] = {17, c.after};
            }
        }));
        const Noxa::Test::JobEvents r = imp.run({{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}, true, c.images);
        EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed) << c.call;
        EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1})) << c.call;
        EXPECT_NE(imp.log.find(c.logged), std::string::npos) << c.call << imp.log;
        const std::vector<Noxa::Test::JobEvents::Event> reports = r.of(E::Report);
        ASSERT_EQ(reports.size(), 1u) << c.call;
        EXPECT_EQ(reports[0].caption.toStdString(), "Site-B-Setup-1: ErrorCode: 17") << c.call;

        const ScanProjectData s = imp.saved();
        ASSERT_EQ(s.scanpos_count(), 2u) << c.call;
        QStringList expected{QString::fromStdString(imp.broker.project_file)};
        for (uint64_t id = 0; id < 2; ++id) {
            EXPECT_EQ(imp.saved_scan(s, id).num_points(), 60u * 30u);
            expected << QString::fromStdString(s.scan_name(id, 0, ScanProjectData::PointCloudsInput));
            EXPECT_EQ(s.get_scanpos(id)->images.size(), c.images ? 2u - id : 0u);
            for (uint64_t i = 0; i < s.get_scanpos(id)->images.size(); ++i)
                expected << QString::fromStdString(s.image_name(id, i, ScanProjectData::UndistortedImages, "",
                                                                ScanProjectData::kNoWidth, ""));
        }
        expected.sort();
        EXPECT_EQ(imp.files(), expected) << c.call << "\n" << imp.files().join("\n").toStdString();
    }
}

// A setup whose image or point file cannot be written, or that the project does not take, ends the
// job and is reported with the reason; the data folder is left as it was: the files written for
// the setup go with the folders made for them, and a folder that was there before stays, even an
// empty one.
TEST_F(ImportRTC, AFailedWriteLeavesTheDataFolderAsItWas)
{
    const struct
    {
        const char* what;
        const char* blocked; // a file made before the job below the data folder
        bool disk_full;      // no file may grow beyond 64 KiB: the small first image fits, the second not
        bool refuse;
        const char* reported;
    } cases[] = {
        {"point file", "PointClouds", false, false, "Site-A-Setup-12: could not save its point file"},
        {"second image", "", true, false,
         "Site-A-Setup-12: could not save its image RTCImage0001.jpg: File too large"},
        {"refused", "", false, true, "Site-A-Setup-12: the project did not take it"},
    };
    for (const auto& c : cases) {
        Simulator::reset();
        Importing imp(three_setups([](ManifestSetup& s, int) {
            s.raster = {60, 30};
            s.images[0].width = 64;
            s.images[0].height = 48;
        }));
        imp.broker.refuse = c.refuse;
        const QString data = QString::fromStdString(imp.data_dir);
        ASSERT_TRUE(QDir().mkpath(data + "/Images")) << "an empty folder that must stay";
        if (*c.blocked) {
            QFile file(data + "/" + c.blocked);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const std::string before = Noxa::Test::folder_tree(data);

        Noxa::Test::JobEvents r;
        {
            std::unique_ptr<Noxa::Test::FileSizeLimit> full(c.disk_full ? new Noxa::Test::FileSizeLimit(64 << 10) : nullptr);
            r = imp.run({{0, 0, 1}}, false, true);
        }
        EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed) << c.what;
        EXPECT_TRUE(r.values(E::Added).empty()) << c.what;
        EXPECT_EQ(Noxa::Test::folder_tree(data), before) << c.what;
        const std::vector<Noxa::Test::JobEvents::Event> reports = r.of(E::Report);
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].caption.toStdString(), c.reported);
    }
}

// A setup's folder is named by its uuid, so an import of it that was interrupted (the program
// killed before the project was saved) leaves files in the very folder the setup would get. They
// belong to no scan position and may be all that is left of them: a later import of the setup
// goes into a folder of its own, and leaves them as they are.
TEST_F(ImportRTC, FilesLeftByAnInterruptedImportOfTheSetupStayAsTheyAre)
{
    Importing imp(three_setups([](ManifestSetup& s, int) { s.raster = {60, 30}; }));
    auto position = std::make_shared<ScanProjectData::ScanPos>();
    {
        Noxa::Test::ConsoleCapture quiet;
        ASSERT_TRUE(Rtc360Import().readSetupPose(imp.rtc, 0, 0, position, false));
    }
    const std::string left = imported_position_record(imp.data_dir, position, {}).scanpos_folder(0);
    const std::string points = imp.data_dir + "/PointClouds/Input/" + left + "/Site-A-Setup-12.rbin";
    const std::string image = imp.data_dir + "/Images/3_Undistorted/" + left + "/RTCImage0000.jpg";
    for (const std::string& file : {points, image}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath()));
        Noxa::Test::write_file(file, "left by an interrupted import");
    }

    const Noxa::Test::JobEvents r = imp.run({{0, 0, 1}}, false, true);
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone) << imp.log;
    EXPECT_EQ(r.values(E::Added), std::vector<int>{0});
    for (const std::string& file : {points, image})
        EXPECT_EQ(Noxa::Test::read_file(file), "left by an interrupted import") << file;
    const ScanProjectData s = imp.saved();
    ASSERT_EQ(s.scanpos_count(), 1u);
    EXPECT_EQ(s.scanpos_name(0), "Site-A-Setup-12");
    EXPECT_NE(s.scanpos_folder(0), left);
    EXPECT_EQ(imp.saved_scan(s, 0).num_points(), 60u * 30u);
    ASSERT_EQ(s.get_scanpos(0)->images.size(), 2u);
    for (uint64_t i = 0; i < 2; ++i) {
        const std::string file =
            s.image_name(0, i, ScanProjectData::UndistortedImages, "", ScanProjectData::kNoWidth, "");
        EXPECT_NE(file.find("/" + s.scanpos_folder(0) + "/"), std::string::npos) << file;
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file))) << file;
    }
    EXPECT_NE(imp.log.find(left + " exists already"), std::string::npos) << imp.log;
}

// Faults that cost a part of a setup: circles of another length, a colour layout that cannot be
// read, images smaller than the cut. The job goes on and ends with its result.
TEST_F(ImportRTC, FaultsWithinASetupDoNotEndTheJob)
{
    const struct
    {
        std::function<void(ManifestSetup&)> shape;
        bool images;
        const char* logged;
    } cases[] = {
        {[](ManifestSetup& s) {
             s.faults.circlePoints = {{3, 10}, {4, 50}};
         },
         false, "2 circles with a point count other than 30"},
        {[](ManifestSetup& s) { s.faults.colorStride = 8; }, false,
         "RTC360 std exception during point receive: Unexpected color value layout."},
        {[](ManifestSetup& s) { s.faults.imageWidth = 2000, s.faults.imageHeight = 1500; }, true,
         "smaller than 4256 x 3104"},
    };
    for (const auto& c : cases) {
        Simulator::reset();
        Importing imp(three_setups([&](ManifestSetup& s, int) {
            s.raster = {60, 30};
            s.images.resize(1);
            c.shape(s);
        }));
        const Noxa::Test::JobEvents r = imp.run({{0, 0, 1}}, true, c.images);
        EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone) << c.logged << imp.log;
        EXPECT_NE(imp.log.find(c.logged), std::string::npos) << imp.log;
        const ScanProjectData s = imp.saved();
        ASSERT_EQ(s.scanpos_count(), 1u);
        EXPECT_TRUE(s.get_scanpos(0)->images.empty());
        EXPECT_EQ(imp.saved_scan(s, 0).num_points(), 60u * 30u);
    }
}

// A setup whose returns are all closer than the scanner measures is imported, and the window is
// told which scan kept how many points and which step removed the rest.
TEST_F(ImportRTC, AScanLeftWithAlmostNoPointIsReported)
{
    Importing imp(three_setups([](ManifestSetup& s, int i) {
        s.raster = {60, 30};
        s.images.clear();
        if (i == 1)
            s.minRange = 1000.0; // beyond every wall of the site
    }));
    const Noxa::Test::JobEvents r = imp.run({{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}, false, false);
    EXPECT_EQ(r.outcome(E::Result), WorkerCode::ImportDone) << imp.log;
    EXPECT_EQ(r.values(E::Added), (std::vector<int>{0, 1, 2}));
    const std::vector<Noxa::Test::JobEvents::Event> reports = r.of(E::Report);
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = reports[0].caption.toStdString();
    const std::string expected = "Site-A-Setup-13: 0 of " + std::to_string(60 * 30) +
                                 " points left after reading (points without a valid measurement)";
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    EXPECT_EQ(text.find("Site-A-Setup-12"), std::string::npos) << text;
    EXPECT_NE(imp.log.find(expected), std::string::npos) << "the log line stays";
}

// Tasks the panel cannot make, and a job without a project, end the job with its failure.
TEST_F(ImportRTC, BadTasksEndTheJob)
{
    Importing imp(three_setups([](ManifestSetup& s, int) {
        s.raster = {20, 10};
        s.images.clear();
    }));
    const Noxa::Test::JobEvents r = imp.run({{0, 0, 1}, {1, 1, 1}}, false, false);
    EXPECT_EQ(r.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(r.values(E::Added), std::vector<int>{0});
    EXPECT_NE(imp.log.find("RTC360 import task names no setup of the project"), std::string::npos);

    const Noxa::Test::JobEvents zero = imp.run({{0, 1, 0}}, false, false);
    EXPECT_EQ(zero.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_NE(imp.log.find("RTC360 import task with a reduction factor below 1"), std::string::npos);

    imp.data_dir.clear();
    const Noxa::Test::JobEvents nowhere = imp.run({{0, 1, 1}}, false, false);
    EXPECT_EQ(nowhere.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_TRUE(nowhere.values(E::Added).empty());
    EXPECT_EQ(imp.saved().scanpos_count(), 1u);
}
