// The RTC360 import job: one scan position per chosen setup, grouped under its RTC360 job's name,
// with the setup's pose, its scan at the chosen reduction and, when asked, its images and colours
// from them. Each position is prepared away from the project (its images written into its folder),
// then its point file is written and the broker appends it. A failure in one setup ends the job;
// the positions imported before it stay, and the failed setup leaves no files or folders behind.
// A skipped or failed setup is reported by name with its reason.

#include "app/Processing/ImportSteps.h"
#include "app/Processing/Worker.h"
#include "base/File/WrittenFiles.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanPositionFolders.h"
#include "scan/Scanner/RTC/ImportTasksRTC.h"
#include "scan/Scanner/RTC/Rtc360Import.h"
#include "scan/Scanner/ScanDataTools.h"

#include <QFileInfo>
#include <QString>

#include <stdexcept>

namespace Noxa {

namespace {

using Cameras = std::vector<ScanProjectData::CameraPtr>;

struct TaskSetup
{
    int job = 0, setup = 0;
    const Rtc360Import::Job* rtc_job = nullptr;
    const Rtc360Import::Setup* rtc_setup = nullptr;
};

// std::out_of_range for a task that names no setup of the project, std::invalid_argument for a
// reduction factor below 1.
TaskSetup task_setup(const ImportTasksRTC& tasks, const ImportTasksRTC::Task& task)
{
    const auto& jobs = tasks.project.jobs;
    if (task.job < 0 || uint64_t(task.job) >= jobs.size() || task.setup < 0 ||
        uint64_t(task.setup) >= jobs[size_t(task.job)].setups.size())
        throw std::out_of_range("RTC360 import task names no setup of the project");
    if (task.reduction < 1)
        throw std::invalid_argument("RTC360 import task with a reduction factor below 1");
    TaskSetup out;
    out.job = int(task.job);
    out.setup = int(task.setup);
    out.rtc_job = &jobs[size_t(task.job)];
    out.rtc_setup = &out.rtc_job->setups[size_t(task.setup)];
    return out;
}

// Reads the setup's images into the position, writes them (noting their files and folders), and
// colours the scan from them when asked. False, with the reason in the position, when an image
// cannot be written.
bool add_images(const ImportRtcJob& job, const TaskSetup& ts, ScannerPosition& out, WrittenFiles& files)
{
    const ImportTasksRTC& tasks = *job.tasks;
    ScanProjectData work = imported_position_record(job.data_directory, out.position, out.cameras);
    const uint64_t first = out.position->images.size();
    std::vector<std::shared_ptr<ColorImage>> images;
    if (!Rtc360Import().readImages(tasks.project, ts.job, ts.setup, work, out.position, images)) {
        NOXA_LOG_F(WARNING, "Could not get images of read task: %s", out.name.c_str());
        return true;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string path = work.image_name(0, first + i, ScanProjectData::UndistortedImages, "",
                                                 ScanProjectData::kNoWidth, "");
        std::string why;
        if (path.empty())
            why = "no file name for it inside the data folder";
        else if (!files.prepare(path))
            why = "its folder cannot be made";
        if (!why.empty() || !images[i]->save(QString::fromStdString(path), false, 0,
                                             QString::fromStdString(work.data_directory()), &why)) {
            NOXA_LOG_F(ERROR, "Could not save image %s of %s: %s",
                       path.empty() ? std::to_string(first + i).c_str() : path.c_str(), out.name.c_str(),
                       why.c_str());
            out.why = "could not save its image " +
                      (path.empty() ? std::to_string(first + i)
                                    : QFileInfo(QString::fromStdString(path)).fileName().toStdString()) +
                      ": " + why;
            return false;
        }
    }
    out.cameras = work.cameras;
    if (tasks.colorize) {
        ScanDataTools::colorize(work, images, 0, *out.scan);
        compact_imported_colors(*out.scan);
    }
    // after the colouring, which finds the images' cameras in `work`
    out.used = cameras_named_by_images(out.position, out.cameras);
    return true;
}

// Everything of one task before its point file is written, into `out`; library failures throw.
void read_position(const ImportRtcJob& job, const ImportTasksRTC::Task& task, const TaskSetup& ts,
                   uint64_t number, ScannerPosition& out, WrittenFiles& files)
{
    const ImportTasksRTC& tasks = *job.tasks;
    Rtc360Import rtc;
    out.position = std::make_shared<ScanProjectData::ScanPos>();
    VariantEntryMap& header = out.position->header;
    rtc.readSetupPose(tasks.project, ts.job, ts.setup, out.position, false);
    std::string name;
    header.getString("name", name);
    out.name = imported_position_name(name, number);
    header.setString("name", out.name);
    // the hash comes from the setup: a folder left by an earlier import of it stays as it is
    if (!take_free_position_folder(job.data_directory, out.position)) {
        out.state = ScannerPosition::Failed;
        out.why = kNoFreeFolder;
        return;
    }
    header.setInt("timestamp", int64_t(ts.rtc_setup->creationTime));
    header.setStringVec("groupHierarchy", {ts.rtc_job->name});

    out.scan = std::make_shared<RangeData>();
    const bool colourised = tasks.colorize && !tasks.import_images && ts.rtc_setup->hasImages;
    if (!rtc.readScanData(tasks.project, ts.job, ts.setup, out.scan, colourised, uint64_t(task.reduction))) {
        NOXA_LOG_F(WARNING, "Could not get point cloud of read task: %s", out.name.c_str());
        out.state = ScannerPosition::Skipped;
        out.why = "could not read its scan";
        return;
    }
    if (out.scan->has_spherical_coords()) {
        NOXA_LOG_F(INFO, "Convert spherical coordinates of read task: %s", out.name.c_str());
        out.scan->add_cartesian_coords();
    }
    out.few = filter_imported_scan(*out.scan, true, out.name);
    if (tasks.import_images && ts.rtc_setup->hasImages && !add_images(job, ts, out, files)) {
        out.state = ScannerPosition::Failed;
        return;
    }
    compact_imported_coordinates(*out.scan);
    if (out.scan->has(RangeData::kMixedPixelProbabilityBits)) {
        out.scan->remove_standard(RangeData::kMixedPixelProbabilityBits);
        out.scan->header.remove("mixedPixelProbabilitySizeInBits");
    }
    compact_imported_intensities(*out.scan);
    add_imported_scan(out.position, out.name, true);
}

// The task's position, or why there is none. A library failure fails the task with its message.
ScannerPosition prepare_position(const ImportRtcJob& job, const ImportTasksRTC::Task& task,
                                 const Cameras& cameras, uint64_t number, WrittenFiles& files)
{
    const TaskSetup ts = task_setup(*job.tasks, task);
    ScannerPosition out;
    out.cameras = cameras;
    // until the library names the position
    out.name = ts.rtc_job->name + " / " + ts.rtc_setup->name;
    try {
        read_position(job, task, ts, number, out, files);
    } catch (const std::exception& e) {
        NOXA_LOG_F(ERROR, "%s: %s", out.name.c_str(), e.what());
        out.state = ScannerPosition::Failed;
        out.why = e.what();
    }
    return out;
}

} // namespace

JobOutcome Worker::importRTC(const ImportRtcJob& job, JobFrame& frame)
{
    if (!job.tasks)
        return nothing_to_do("No RTC360 tasks to import", JobOutcome::done(WorkerCode::ImportDone));
    const ImportTasksRTC& tasks = *job.tasks;
    log_scanner_import_terms(tasks.tasks.size(), tasks.colorize, tasks.import_images);

    if (!tasks.tasks.empty() && (!job.broker || job.data_directory.empty())) {
        // the images would be written before the broker could refuse the position
        NOXA_LOG_F(ERROR, "No project to import the RTC360 setups into");
        frame.report("no project to import the RTC360 setups into");
        return JobOutcome::failed(WorkerCode::ImportFailed);
    }
    // A task that names no setup throws: the job ends with its failure and the reason. A library
    // failure fails the setup, which ends the job with the setup named.
    return importScannerPositions(
        job, frame, job.cameras, tasks.tasks.size(),
        [&](size_t k, const Cameras& cameras, uint64_t number, WrittenFiles& files) {
            return prepare_position(job, tasks.tasks[k], cameras, number, files);
        });
}

} // namespace Noxa
