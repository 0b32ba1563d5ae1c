// The BLK360 import job on the simulated scanner: measurements imported with tilt, timestamp,
// images and colours; which downloads each choice of options makes; skipped measurements that use
// no id; and faults of the device that skip a measurement or end the job, never leaving a file of
// the failed position behind or a library handle open.

#include "JobTestSupport.h"
#include "app/Processing/JobOutcomeText.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/system/ReplacingFile.h"
#include "scan/Scanner/BLK/Blk360ClientFixture.h"
#include "scan/Scanner/BLK/ImportTasksBLK.h"
#include "support/FolderTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <utility>

using namespace Noxa;
using namespace Noxa::Blk360;
using namespace Noxa::Test;
using E = Noxa::Test::JobEvents::Event;

namespace {

// Holds one temporary folder and one project for a test. A test calls make() with a scanner
// configuration, picks measurements with tasks(), and passes them to run(), which sends them
// through the worker's import slot and returns its events. Tests that go through a table of cases
// replace data_dir and broker, so that each case starts with an empty project.
class ImportBLK : public Blk360ClientTest
{
protected:
    // The base class goes first. A fatal failure here keeps the test body from running, so no test
    // meets a null broker.
    void SetUp() override
    {
        Blk360ClientTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        data_dir = tmp.path().toStdString() + "/site.tgx.data";
        broker = std::make_unique<TestBroker>(data_dir);
    }

    // Tasks for measurement indices `chosen` of the connected client's list.
    ImportTasksBLKPtr tasks(const std::vector<int64_t>& chosen, bool colorize, bool images)
    {
        // The chosen values index the measurement list without a range check, so a test must name
        // measurements that its configuration has. The list has to be fetched before the loop that
        // reads scan ids from it.
        auto t = std::make_shared<ImportTasksBLK>();
        t->client = client;
        ConsoleCapture quiet;
        EXPECT_TRUE(client->getMeasurements(t->measurements));
        for (int64_t i : chosen)
            t->tasks.push_back({i, client->getMeasurementName(t->measurements[size_t(i)].scanId)});
        t->colorize = colorize;
        t->import_images = images;
        return t;
    }

    // The job is built from the fixture's state at the time of the call, so a data_dir or broker
    // replaced earlier is the one used. The job holds a plain pointer to the broker, which must
    // therefore stay alive until run_job returns.
    JobEvents run(const ImportTasksBLKPtr& t)
    {
        ImportBlkJob job;
        job.tasks = t;
        job.cameras = camera_copies(broker->record); // as the window makes the job
        job.broker = broker.get();
        job.data_directory = data_dir;
        ConsoleCapture quiet;
        return run_job([job](Worker& w) { w.slotImportBLK(job); });
    }

    // Reads scan 0 of the position back from the path that the record gives, so the checks see
    // what reached the disk and not what the job had in memory.
    RangeData stored_scan(uint64_t id)
    {
        RangeData scan;
        EXPECT_TRUE(
            scan.read_binary_file(broker->record.scan_name(id, 0, ScanProjectData::PointCloudsInput), false));
        return scan;
    }

    // Lists full paths under the whole temporary folder, not just data_dir, so a stray file beside
    // the project is found too. In a test with several cases the files of earlier cases are
    // included.
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(tmp.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    // Declared before the broker and so destroyed after it: the folder is still there while the
    // broker goes away.
    QTemporaryDir tmp;
    std::string data_dir;
    std::unique_ptr<TestBroker> broker;
};

} // namespace

TEST_F(ImportBLK, ThreeMeasurementsArriveWithTiltTimestampImagesAndColours)
{
    // Kept after make() because the expected names, timestamps and tilts are read from it below.
    const Config c = quick_config();
    make(c);
    LogCapture log;
    const JobEvents ev = run(tasks({0, 1, 2}, true, true));
    EXPECT_EQ(ev.outcome(E::Result), WorkerCode::ImportDone) << log.errors();
    EXPECT_EQ(ev.values(E::Added), (std::vector<int>{0, 1, 2}));
    // A reference, not a copy: after the second job further down it shows the fourth position as
    // well.
    const ScanProjectData& record = broker->record;
    ASSERT_EQ(record.scanpos_count(), 3u);
    const size_t image_counts[3] = {6, 9, 6};
    for (uint64_t id = 0; id < 3; ++id) {
        SCOPED_TRACE(id);
        const MeasurementConfig& m = c.devices[0].measurements[id];
        EXPECT_EQ(record.scanpos_name(id), m.name);
        int64_t timestamp = 0;
        EXPECT_TRUE(record.scan_positions[id]->header.getInt("timestamp", timestamp));
        EXPECT_EQ(uint64_t(timestamp), m.timestamp);
        // The configuration gives the tilt in degrees and tiltMatrix takes radians, Y before X.
        // The angles pass through float, which holds about seven digits, hence the tolerance of
        // 1e-6.
        const double k = M_PI / 180.0;
        const Eigen::Matrix4d tilt =
            Blk360Import::tiltMatrix(float(m.station.tiltY * k), float(m.station.tiltX * k));
        EXPECT_TRUE(record.scanpos_sop(id).isApprox(tilt, 1e-6));
        EXPECT_EQ(record.main_scan(id), 0);
        EXPECT_EQ(record.scan_type(id, 0), "RangeData");
        EXPECT_EQ(record.scan_positions[id]->images.size(), image_counts[id]);
        const RangeData scan = stored_scan(id);
        EXPECT_EQ(scan.num_points(), 60u * 30u);
        EXPECT_TRUE(scan.has_colors());
    }
    EXPECT_EQ(record.cameras.size(), 2u) << "the two panoramas of 6 images share one calibration";
    // An image may be stored in either format, so both are counted together: 6 + 9 + 6 = 21 files.
    EXPECT_EQ(files().filter(".y16uv8").size() + files().filter(".jpg").size(), 6 + 9 + 6);
    EXPECT_NE(log.infos().find("Number of scans to import: 3"), std::string::npos);
    EXPECT_NE(log.infos().find("saved images of task 2"), std::string::npos);

    // a second job brings no camera the project has already
    EXPECT_EQ(run(tasks({2}, false, true)).outcome(E::Result), WorkerCode::ImportDone) << log.errors();
    ASSERT_EQ(record.scanpos_count(), 4u);
    EXPECT_EQ(record.cameras.size(), 2u);
    // Id 0 is measurement 0 of the first job, id 3 is measurement 2 imported by the second job.
    // Both have 6 images and so must name the same calibration, although they came with different
    // jobs.
    for (uint64_t id : {0, 3}) {
        std::set<int64_t> named;
        for (const ScanProjectData::ImagePtr& image : record.scan_positions[id]->images) {
            // Starts at a value that is no camera id, so an image without the entry also spoils
            // the set compared below.
            int64_t camera = -1;
            EXPECT_TRUE(image->header.getInt("cameraId", camera));
            named.insert(camera);
        }
        EXPECT_EQ(named, (std::set<int64_t>{0})) << id << ": the same panorama names the same camera";
    }
}

// The images of a position share a folder: each image waits for the disk, their folder once.
TEST_F(ImportBLK, TheFolderOfAPositionsImagesIsSyncedOnce)
{
    make(quick_config());
    // Returns the file and folder syncs of one import as differences, because the counters keep
    // running from whatever was synced before.
    const auto syncs_of_import = [&](bool images) {
        const Platform::SyncCounts before = Platform::sync_counts();
        EXPECT_EQ(run(tasks({0}, false, images)).outcome(E::Result), WorkerCode::ImportDone);
        const Platform::SyncCounts after = Platform::sync_counts();
        return std::make_pair(after.files - before.files, after.folders - before.folders);
    };
    const auto image_files = [&] {
        return uint64_t(files().filter(".y16uv8").size() + files().filter(".jpg").size());
    };
    // The run without images comes first, while the project has no image files to count. Its syncs
    // are the baseline: subtracting them leaves what the images add, which is 6 files and 1
    // folder. Syncing the folder after each image would give 6 folders.
    const auto without = syncs_of_import(false);
    ASSERT_EQ(image_files(), 0u);
    const auto with = syncs_of_import(true);
    ASSERT_EQ(image_files(), 6u);
    EXPECT_EQ(with.first - without.first, 6u);
    EXPECT_EQ(with.second - without.second, 1u);
}

TEST_F(ImportBLK, TheOptionsChooseWhatIsDownloadedAndStored)
{
    // One choice of options with its expected result. Colouring and storing images both need the
    // panorama, yet with both on it is downloaded once. Without a panorama neither option has
    // anything to work on, and the import still succeeds.
    struct Case
    {
        bool colorize, images, panorama;
        uint64_t downloads; // panorama downloads
        bool coloured, stored;
    };
    const Case cases[] = {
        {false, false, true, 0, false, false}, {true, false, true, 1, true, false},
        {false, true, true, 1, false, true},   {true, true, true, 1, true, true},
        {true, true, false, 0, false, false},
    };
    int n = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "colorize " << t.colorize << " images " << t.images << " panorama " << t.panorama);
        // A fresh configuration for each case, so a panorama removed in one does not stay removed
        // in the next.
        Config c = quick_config();
        if (!t.panorama)
            c.devices[0].measurements[0].panorama.reset();
        make(c);
        // A new folder and broker per case make the imported position id 0 again, which the checks
        // below rely on. The path must be set before the broker is built from it.
        data_dir = tmp.path().toStdString() + "/site" + std::to_string(++n) + ".tgx.data";
        broker = std::make_unique<TestBroker>(data_dir);
        // The call counts carry over from case to case, so they are cleared before the import that
        // is to be counted.
        Simulator::clear_calls();
        const JobEvents ev = run(tasks({0}, t.colorize, t.images));
        EXPECT_EQ(ev.outcome(E::Result), WorkerCode::ImportDone);
        EXPECT_EQ(Simulator::call_count("Blk360_DataManipulationWorkflow_DownloadPanorama"), t.downloads);
        ASSERT_EQ(broker->record.scanpos_count(), 1u);
        EXPECT_EQ(stored_scan(0).has_colors(), t.coloured);
        EXPECT_EQ(broker->record.scan_positions[0]->images.empty(), !t.stored);
        // The task list that shared this client went away with the run, so this releases the
        // case's client before the next make().
        client.reset();
    }
}

TEST_F(ImportBLK, ASkippedMeasurementUsesNoId)
{
    Config c = quick_config();
    // The import refuses a point cloud in this state. Measurements 0 and 2 then get ids 0 and 1,
    // which is why position 1 is called "Scan 3".
    c.devices[0].measurements[1].pointCloud->state = 2;
    make(c);
    LogCapture log;
    const JobEvents ev = run(tasks({0, 1, 2}, false, false));
    EXPECT_EQ(ev.outcome(E::Result), WorkerCode::ImportDone);
    EXPECT_EQ(ev.values(E::Added), (std::vector<int>{0, 1}));
    ASSERT_EQ(broker->record.scanpos_count(), 2u);
    EXPECT_EQ(broker->record.scanpos_name(1), "Scan 3");
    EXPECT_NE(log.errors().find("Could not get point cloud of read task: Scan 2"), std::string::npos);
    // A skipped measurement still counts towards the progress, which has to end at 100.
    EXPECT_EQ(ev.values(E::Progress).back(), 100);
}

// A measurement whose points come back almost all without a return is imported, and the window is
// told which scan kept how many points and which step removed the rest.
TEST_F(ImportBLK, AScanLeftWithAlmostNoPointIsReported)
{
    Config c = quick_config();
    MeasurementConfig& m = c.devices[0].measurements[1];
    // Widened before multiplying, so the product is formed in 64 bits. The loop blanks points 5 to
    // total - 1 and leaves points 0 to 4, the 5 that the notice must state.
    const uint64_t total = uint64_t(m.pointCloud->scanlineCount) * m.pointCloud->scanlineSize;
    for (uint64_t k = 5; k < total; ++k)
        m.faults.zeroPoints.push_back(k);
    make(c);
    const JobEvents ev = run(tasks({0, 1, 2}, false, false));
    EXPECT_EQ(ev.outcome(E::Result), WorkerCode::ImportDone);
    EXPECT_EQ(ev.values(E::Added), (std::vector<int>{0, 1, 2}));
    const std::vector<JobEvents::Event> reports = ev.of(E::Report);
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = reports[0].caption.toStdString();
    const std::string expected = "Scan 2: 5 of " + std::to_string(total) +
                                 " points left after reading (points without a valid measurement)";
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a prefix test; more text may follow.
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    EXPECT_EQ(text.find("Scan 1"), std::string::npos) << text;
}

TEST_F(ImportBLK, DeviceFaultsSkipTheMeasurementWithTheirMessage)
{
    Config c = quick_config();
    // Each measurement gets a fault of its own: the first two break the panorama download, the
    // third the point cloud. Colouring is on in the run below, as otherwise the panoramas would
    // not be fetched and their faults would not show.
    c.devices[0].measurements[0].panorama->rawPerHdr = 0;
    c.devices[0].measurements[0].panorama->hdr = true;
    c.devices[0].measurements[1].faults.silenceAfterImages = 4;
    c.devices[0].measurements[2].faults.silenceAfterChunks = 1;
    make(c);
    LogCapture log;
    // Taken after the project is set up and before the import, so the project's own files do not
    // count as leftovers.
    const QStringList project_files = files();
    const JobEvents ev = run(tasks({0, 1, 2}, true, false));
    EXPECT_EQ(ev.outcome(E::Result), WorkerCode::ImportDone);
    EXPECT_TRUE(ev.values(E::Added).empty());
    EXPECT_EQ(broker->record.scanpos_count(), 0u);
    EXPECT_EQ(files(), project_files) << "no file of a skipped measurement";
    const std::string errors = log.errors();
    EXPECT_NE(errors.find("reports 0 raw images per HDR image"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Could not get images of read task: Scan 1"), std::string::npos);
    EXPECT_NE(errors.find("Panorama of scan id 1002 went silent"), std::string::npos);
    EXPECT_NE(errors.find("Point cloud of scan id 1003 went silent"), std::string::npos);
}

// Each measurement that is skipped, or that ends the job, is reported by name with its first
// reason line; the others are imported.
TEST_F(ImportBLK, ASkippedOrFailedMeasurementIsReportedByNameWithItsReason)
{
    const struct
    {
        // Takes the whole configuration as well as the measurement, because a fault in a library
        // call is set on the configuration.
        std::function<void(Config&, MeasurementConfig&)> fault; // on "Scan 2"
        bool images;
        bool fails; // the job ends with it
        const char* reported;
    } cases[] = {
        {[](Config&, MeasurementConfig& m) { m.panorama->rawPerHdr = 0; }, false, false,
         "Scan 2: could not download its panorama: HDR panorama of scan id 1002 reports 0 raw images per "
         "HDR image"},
        {[](Config&, MeasurementConfig& m) { m.faults.silenceAfterImages = 4; }, false, false,
         "Scan 2: could not download its panorama: Panorama of scan id 1002 went silent after 1 of 9 images"},
        {[](Config& c, MeasurementConfig&) {
             // This fault belongs to a library function and not to a measurement, yet Scan 1 and
             // Scan 3 are still expected to arrive, so it must strike the second panorama download
             // alone.
             c.calls["Blk360_DataManipulationWorkflow_DownloadPanorama"] = {9, 1, 1};
         },
         false, false,
         "Scan 2: could not download its panorama: Blk360_DataManipulationWorkflow_DownloadPanorama: "
         "injected fault"},
        {[](Config&, MeasurementConfig& m) { m.pointCloud->state = 2; }, false, false,
         "Scan 2: could not download its point cloud: Point cloud data not usable. ScanId: 1002"},
        {[](Config&, MeasurementConfig& m) { m.faults.silenceAfterChunks = 1; }, false, false,
         "Scan 2: could not download its point cloud: Point cloud of scan id 1002 went silent after 300 of "
         "1800 points"},
        {[](Config&, MeasurementConfig& m) { m.faults.errorEvent = ErrorEventFault(); }, false, false,
         "Scan 2: could not download its point cloud: Blk360 ErrorEvent: Simulated device error (21)"},
        {[](Config&, MeasurementConfig& m) { m.panorama->height = 0; }, true, true,
         "Scan 2: could not store its images: BLK360 image 0 has no pixels (96 x 0)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        Config config = quick_config();
        c.fault(config, config.devices[0].measurements[1]);
        make(config);
        data_dir = tmp.path().toStdString() + "/site" + std::to_string(++n) + ".tgx.data";
        broker = std::make_unique<TestBroker>(data_dir);
        // Colouring is on in each case so that the panorama is downloaded. Images are stored just
        // in the last case, whose fault shows up when they are written.
        const JobEvents ev = run(tasks({0, 1, 2}, true, c.images));
        const std::vector<JobEvents::Event> reports = ev.of(E::Report);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].caption.toStdString(), c.reported);
        const QStringList lines = reports[0].caption.split('\n');
        // A failure while storing ends the job at Scan 2, so Scan 3 is not tried and id 0 is the
        // sole addition. A failed download skips Scan 2 and goes on, so Scan 3 becomes id 1.
        if (c.fails) {
            EXPECT_EQ(ev.outcome(E::Error), WorkerCode::ImportFailed);
            EXPECT_EQ(ev.values(E::Added), std::vector<int>{0});
            EXPECT_EQ(import_outcome_text(false, 1, lines).toStdString(),
                      std::string("import failed in part: 1 scan position added, not imported:\n") +
                          c.reported);
        } else {
            EXPECT_EQ(ev.outcome(E::Result), WorkerCode::ImportDone);
            EXPECT_EQ(ev.values(E::Added), (std::vector<int>{0, 1}));
            EXPECT_EQ(broker->record.scanpos_name(1), "Scan 3");
            EXPECT_EQ(import_outcome_text(true, 2, lines).toStdString(),
                      std::string("2 scan positions added\n") + c.reported);
        }
        client.reset();
    }
}

// Images written before the point file cannot be written, or before the project refuses the
// position, go again with the folders made for them; a folder that was there before stays, even an
// empty one.
TEST_F(ImportBLK, AFailedWriteLeavesTheDataFolderAsItWas)
{
    const struct
    {
        bool block_points, refuse;
        const char* reported;
    } cases[] = {
        {true, false, "Scan 1: could not save its point file"},
        {false, true, "Scan 1: the project did not take it"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        make(quick_config());
        data_dir = tmp.path().toStdString() + "/site" + std::to_string(++n) + ".tgx.data";
        broker = std::make_unique<TestBroker>(data_dir);
        // Set on the new broker of this case; set any earlier, it would be lost with the broker
        // replaced above.
        broker->refuse = c.refuse;
        const QString data = QString::fromStdString(data_dir);
        // An empty folder that exists before the import: the clean-up must remove the images from
        // it but not the folder itself.
        ASSERT_TRUE(QDir().mkpath(data + "/Images"));
        if (c.block_points) {
            // A plain file where the point folder belongs, so no point file can be created below
            // it. The images go to another folder and are still written.
            QFile blocking(data + "/PointClouds");
            ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
        }
        // Taken after the empty folder and the blocking file are in place, since both belong to
        // the state that must come back.
        const std::string before = folder_tree(data);
        LogCapture log;
        const JobEvents ev = run(tasks({0}, false, true));
        EXPECT_EQ(ev.outcome(E::Error), WorkerCode::ImportFailed);
        EXPECT_TRUE(ev.values(E::Added).empty());
        // Images are numbered from 0, so number 5 is the last of the six. Without this check the
        // comparison of the folder trees would also pass if nothing had been written at all.
        EXPECT_NE(log.infos().find("Added BLKImage5 to scanpos Scan 1"), std::string::npos)
            << "the images were written first";
        EXPECT_EQ(folder_tree(data), before);
        const std::vector<JobEvents::Event> reports = ev.of(E::Report);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].caption.toStdString(), c.reported);
        client.reset();
    }
}

TEST_F(ImportBLK, ImagesWithoutPixelsEndTheJobAndLeaveTheProjectAsItWas)
{
    Config c = quick_config();
    // An image height of 0 gives images without pixels. Scan 1 is imported before the job reaches
    // them and stays; Scan 3 comes after and is not reached.
    c.devices[0].measurements[1].panorama->height = 0;
    make(c);
    LogCapture log;
    const JobEvents ev = run(tasks({0, 1, 2}, false, true));
    EXPECT_EQ(ev.outcome(E::Error), WorkerCode::ImportFailed);
    EXPECT_EQ(ev.values(E::Added), (std::vector<int>{0}));
    ASSERT_EQ(broker->record.scanpos_count(), 1u);
    EXPECT_NE(log.errors().find("has no pixels"), std::string::npos);
    EXPECT_NE(
        log.errors().find("Could not save the images of Scan 2: could not store its images: BLK360 image 0 "
                          "has no pixels"),
        std::string::npos)
        << log.errors();
    // Looks for the name with a space and with an underscore, so a leftover is found whichever way
    // the name was turned into a path.
    for (const QString& f : files())
        EXPECT_FALSE(f.contains("Scan 2") || f.contains("Scan_2")) << f.toStdString();
}
