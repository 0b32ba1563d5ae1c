// The BLK360 import job: one scan position per chosen measurement of the connected scanner, with
// the measurement's tilt as pose and, when asked, colours from its panorama and its panorama images
// in the project. Each position is prepared away from the project (its images written into its
// folder), then its point file is written and the broker appends it. A measurement that cannot be
// downloaded is skipped; images that cannot be stored end the job, leaving no files or folders of
// that position behind and the project as it was. Each is reported with its reason.

#include "app/Processing/ImportSteps.h"
#include "app/Processing/Worker.h"
#include "base/File/WrittenFiles.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanPositionFolders.h"
#include "scan/Scanner/BLK/ImportTasksBLK.h"

namespace Noxa {

namespace {

using Cameras = std::vector<ScanProjectData::CameraPtr>;

// Stores the panorama images with the position (alone in a record of its own with the cameras so
// far), noting their files and folders. False, with the reason in the position, when they cannot
// be stored.
bool store_images(const ImportBlkJob& job, Blk360Import& client, const Blk360Import::PanoramaImages& images,
                  ScannerPosition& out, WrittenFiles& files)
{
    ScanProjectData work = imported_position_record(job.data_directory, out.position, out.cameras);
    if (!client.addImagesToProject(0, images, work, true, &files)) {
        out.why = with_reason("could not store its images", client.lastError());
        return false;
    }
    out.cameras = work.cameras;
    out.used = cameras_named_by_images(out.position, out.cameras);
    return true;
}

// Everything of task k before its point file is written; `number` names a position without a name.
ScannerPosition prepare_position(const ImportBlkJob& job, size_t k, const Cameras& cameras, uint64_t number,
                                 WrittenFiles& files)
{
    const ImportTasksBLK& tasks = *job.tasks;
    const ImportTasksBLK::Task& task = tasks.tasks[k];
    Blk360Import& client = *tasks.client;
    const Blk360Import::MeasurementInfo& m = tasks.measurements[size_t(task.measurement)];
    ScannerPosition out;
    out.cameras = cameras;
    out.scan = std::make_shared<RangeData>();
    // a measurement skipped before it has a name is reported by its id
    out.name = task.name.empty() ? "scan id " + std::to_string(m.scanId) : task.name;
    const auto skip = [&](const char* what) {
        out.state = ScannerPosition::Skipped;
        out.why = with_reason(what, client.lastError());
        return out;
    };

    Blk360Import::PanoramaImagesPtr images;
    if ((tasks.colorize || tasks.import_images) && m.hasPanorama) {
        images = std::make_shared<Blk360Import::PanoramaImages>();
        if (!client.downloadPanorama(m, *images)) {
            NOXA_LOG_F(WARNING, "Could not get images of read task: %s", task.name.c_str());
            return skip("could not download its panorama");
        }
        NOXA_LOG_F(INFO, "got PanoramaHandes of task %zu", k);
    }
    if (!client.getPointCloud(m, *out.scan, tasks.colorize ? images.get() : nullptr)) {
        NOXA_LOG_F(WARNING, "Could not get point cloud of read task: %s", task.name.c_str());
        return skip("could not download its point cloud");
    }
    out.name = imported_position_name(task.name, number);
    out.few = filter_imported_scan(*out.scan, true, out.name);

    Eigen::Matrix4d sop;
    if (!client.getTilt(m.scanId, sop)) {
        NOXA_LOG_F(WARNING, "Could not get tilt matrix of read task: %s", task.name.c_str());
        sop = Eigen::Matrix4d::Identity();
    }
    out.position = make_imported_position(out.name, sop, out.name, true);
    if (!take_free_position_folder(job.data_directory, out.position)) {
        out.state = ScannerPosition::Failed;
        out.why = kNoFreeFolder;
        return out;
    }
    out.position->header.setInt("timestamp", int64_t(m.timestamp));
    compact_imported_scan(*out.scan);

    if (tasks.import_images && images && !store_images(job, client, *images, out, files)) {
        NOXA_LOG_F(ERROR, "Could not save the images of %s: %s", out.name.c_str(), out.why.c_str());
        out.state = ScannerPosition::Failed;
    }
    return out;
}

} // namespace

JobOutcome Worker::importBLK(const ImportBlkJob& job, JobFrame& frame)
{
    if (!job.tasks)
        return nothing_to_do("No BLK360 tasks to import", JobOutcome::done(WorkerCode::ImportDone));
    const ImportTasksBLK& tasks = *job.tasks;
    log_scanner_import_terms(tasks.tasks.size(), tasks.colorize, tasks.import_images);
    if (tasks.tasks.empty())
        return JobOutcome::done(WorkerCode::ImportDone);
    if (!tasks.client || !job.broker || job.data_directory.empty()) {
        // the images would be written before the broker could refuse the position
        NOXA_LOG_F(ERROR, "No scanner or no project to import the BLK360 measurements into");
        frame.report("no scanner or no project to import the BLK360 measurements into");
        return JobOutcome::failed(WorkerCode::ImportFailed);
    }
    for (const ImportTasksBLK::Task& task : tasks.tasks)
        if (task.measurement < 0 || uint64_t(task.measurement) >= tasks.measurements.size()) {
            NOXA_LOG_F(ERROR, "BLK360 import task %s names no measurement of the scanner", task.name.c_str());
            frame.skipped(task.name, "names no measurement of the scanner");
            return JobOutcome::failed(WorkerCode::ImportFailed);
        }

    return importScannerPositions(
        job, frame, job.cameras, tasks.tasks.size(),
        [&](size_t k, const Cameras& cameras, uint64_t number, WrittenFiles& files) {
            return prepare_position(job, k, cameras, number, files);
        });
}

} // namespace Noxa
