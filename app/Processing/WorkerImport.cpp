// The import jobs. Each imported scan position follows the same order: its files are written
// first, then the broker appends it to the project and saves, then scanPositionAdded(id) is
// emitted; a stop request is honoured between positions, never inside one.

#include "app/Processing/ImportSteps.h"
#include "app/Processing/RangeDataPreparation.h"
#include "app/Processing/Worker.h"
#include "base/File/E57ScanFile.h"
#include "base/File/E57Support.h"
#include "base/File/FileReplace.h"
#include "base/File/PathNames.h"
#include "base/File/TextPointFile.h"
#include "base/File/WrittenFiles.h"
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanPositionFolders.h"

#include <QFile>
#include <QFileInfo>

namespace Noxa {

namespace {

std::string local_path(const QString& file)
{
    return QFile::encodeName(file).toStdString();
}

} // namespace

bool Worker::addPosition(const JobCommon& job, const PreparedPosition& prepared, std::string* why)
{
    const ScanProjectData::ScanPosPtr& position = prepared.position;
    std::string name;
    position->header.getString("name", name);
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!job.broker) {
        NOXA_LOG_F(ERROR, "No project to import %s into", name.c_str());
        return fail("no project to import it into");
    }
    // A position of which nothing is written yet takes a folder that no other files have, such as
    // those an interrupted import left: they stay as they are.
    if (!prepared.files && !take_free_position_folder(job.data_directory, position))
        return fail(kNoFreeFolder);
    // a failure below removes the point file and the folders made for it with the position's
    // other files
    WrittenFiles own;
    WrittenFiles& files = prepared.files ? *prepared.files : own;
    const std::string path = imported_point_file(job.data_directory, position);
    if (path.empty() || !files.prepare(path)) {
        NOXA_LOG_F(ERROR, "Could not save point cloud: %s", path.empty() ? name.c_str() : path.c_str());
        return fail("could not save its point file");
    }
    if (!prepared.write_points(path, job.data_directory)) {
        // the system's reason (a full disk, ...) goes to the window with the position's name
        const std::string& reason = last_write_failure();
        NOXA_LOG_F(ERROR, "Could not save point cloud: %s%s%s", path.c_str(), reason.empty() ? "" : ": ",
                   reason.c_str());
        return fail(reason.empty() ? std::string("could not save its point file")
                                   : "could not save its point file: " + reason);
    }
    const ProjectBroker::Reply reply = job.broker->appendScanPosition(position, prepared.cameras);
    if (reply.id < 0) {
        // not in the project: its file would be an orphan
        NOXA_LOG_F(ERROR, "Could not add scan position %s to the project", name.c_str());
        return fail("the project did not take it");
    }
    // in the project's record either way, so the GUI thread makes its scan
    files.keep();
    emit scanPositionAdded(reply.id);
    if (!reply.saved) {
        NOXA_LOG_F(ERROR, "Could not save the project after adding scan position %s", name.c_str());
        return fail("the project could not be saved after it was added");
    }
    return true;
}

// A PTX file of several scans (setups) gives one scan position per scan, each with its own pose and
// its points in its own frame: the first named after the file, as a file of one scan or any other
// text file is, the others "<base name> (k)" after their place k in the file. Positions of the other
// text files are marked as having no scanner at their origin. A cloud without a point makes no
// position: it could never be shown.
JobOutcome Worker::importASCII(const ImportFilesJob& job, JobFrame& frame)
{
    if (job.files.isEmpty())
        return nothing_to_do("No text files to import", JobOutcome::done(WorkerCode::ImportDone));
    bool skipped = false;
    uint64_t saved = 0;
    // false when the job must end: the position could not be written or added
    const auto add = [&](const std::string& name, const Eigen::Matrix4d& pose, SplatDataBase& cloud,
                         bool scanner_at_origin) {
        const auto position =
            make_imported_position(imported_position_name(name, saved + 1), pose, "Scan0", false);
        if (!scanner_at_origin)
            mark_origin_not_scanner(position);
        const auto write = [&](const std::string& file, const std::string& folder) {
            return cloud.write_binary_file(file.c_str(), kPointCloudFileAuto, folder);
        };
        std::string why;
        if (!addPosition(job, {position, write, {}}, &why)) {
            frame.skipped(name, why);
            return false;
        }
        ++saved;
        return true;
    };
    for (int i = 0; i < job.files.size(); ++i) {
        if (frame.stopRequested())
            return frame.stopped();
        const QFileInfo info(job.files[i]);
        const std::string base = info.completeBaseName().toStdString();
        const std::string file_name = info.fileName().toStdString();
        std::string why;
        const std::string path = local_path(job.files[i]);
        uint64_t dropped = 0;
        const auto log_dropped = [&](const std::string& what) {
            if (dropped > 0)
                NOXA_LOG_F(WARNING,
                           "%s: %llu points whose coordinates are not finite or out of range left out",
                           what.c_str(), (unsigned long long)dropped);
        };
        if (info.suffix() != "ptx" && info.suffix() != "PTX") {
            SplatDataBase cloud(true);
            cloud.add_colors();
            Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
            const bool read = load_xyz(path, cloud, pose, nullptr, &why, &dropped);
            log_dropped(path);
            if (!read) {
                NOXA_LOG_F(ERROR, "Could not open file: %s", path.c_str());
                NOXA_LOG_F(ERROR, "%s", why.c_str());
                frame.skipped(file_name, why);
                skipped = true;
                continue;
            }
            const std::string few =
                few_points_notice(file_name, cloud.num_points() + dropped, cloud.num_points(),
                                  "reading (coordinates out of range)");
            if (!few.empty())
                frame.report(few);
            if (cloud.num_points() == 0)
                NOXA_LOG_F(WARNING, "%s holds no point: no scan position made", path.c_str());
            // a text file names no scanner: its points are in whatever frame it was exported in
            else if (!add(base, pose, cloud, false))
                return JobOutcome::failed(WorkerCode::ImportFailed);
            frame.advance(uint64_t(i) + 1);
            continue;
        }
        PtxFile file;
        if (!file.open(path, &why)) {
            NOXA_LOG_F(ERROR, "Could not open file: %s", path.c_str());
            NOXA_LOG_F(ERROR, "%s", why.c_str());
            frame.skipped(file_name, why);
            skipped = true;
            continue;
        }
        for (uint64_t k = 0; k < file.scan_count(); ++k) {
            if (k > 0 && frame.stopRequested())
                return frame.stopped();
            SplatDataBase cloud(true); // one scan's cloud at a time
            cloud.add_colors();
            Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
            const bool read = file.read_scan(k, cloud, pose, nullptr, &why, &dropped);
            log_dropped(path + " scan " + std::to_string(k + 1));
            if (!read) {
                NOXA_LOG_F(ERROR, "Could not read scan %llu of %s", (unsigned long long)(k + 1),
                           path.c_str());
                NOXA_LOG_F(ERROR, "%s", why.c_str());
                frame.skipped(file_name, why);
                skipped = true;
                continue;
            }
            if (cloud.num_points() == 0) {
                NOXA_LOG_F(
                    WARNING,
                    "Scan %llu of %s holds no point (no grid position has a return): no scan position made",
                    (unsigned long long)(k + 1), path.c_str());
                frame.skipped(file_name, "scan " + std::to_string(k + 1) +
                                             ": no point (no grid position has a "
                                             "return or is in range)");
                continue;
            }
            const std::string name = k > 0 && !sanitize_path_component(base).empty()
                                         ? base + " (" + std::to_string(k + 1) + ")"
                                         : base;
            if (!add(name, pose, cloud, true)) // each PTX scan is in its scanner's frame
                return JobOutcome::failed(WorkerCode::ImportFailed);
        }
        if (!file.rest_error().empty()) {
            NOXA_LOG_F(ERROR, "Could not read the rest of %s after scan %llu", path.c_str(),
                       (unsigned long long)file.scan_count());
            NOXA_LOG_F(ERROR, "%s", file.rest_error().c_str());
            frame.skipped(file_name, file.rest_error());
            skipped = true;
        }
        frame.advance(uint64_t(i) + 1);
    }
    // what could be read is in the project; the files that could not are not reported as done
    return skipped ? JobOutcome::failed(WorkerCode::ImportFailed) : JobOutcome::done(WorkerCode::ImportDone);
}

JobOutcome Worker::importE57(const ImportFilesJob& job, JobFrame& frame)
{
    if (job.files.isEmpty())
        return nothing_to_do("No e57 scans to import", JobOutcome::done(WorkerCode::ImportDone));
    E57Reader reader;
    bool skipped = false;
    std::vector<uint64_t> counts;
    uint64_t total = 0;
    for (const QString& file : job.files) {
        uint64_t n = 0;
        std::string why;
        if (!reader.count_scans(local_path(file), n, &why)) {
            NOXA_LOG_F(ERROR, "Could not read e57 file: %s", local_path(file).c_str());
            frame.skipped(QFileInfo(file).fileName().toStdString(), why);
            skipped = true;
        }
        counts.push_back(n);
        total += n;
    }
    frame.restart(total);
    if (total == 0)
        NOXA_LOG_F(WARNING, "No e57 scans to import");

    uint64_t saved = 0;
    for (int f = 0; f < job.files.size(); ++f) {
        if (counts[size_t(f)] == 0)
            continue;
        const std::string path = local_path(job.files[f]);
        const std::string file_name = QFileInfo(job.files[f]).fileName().toStdString();
        // every scan of the file from one opening: its pages and its XML are read once
        E57ScanFile file;
        std::string why;
        if (!file.open(path, &why)) {
            NOXA_LOG_F(ERROR, "Could not read e57 file: %s", path.c_str());
            frame.skipped(file_name, why);
            skipped = true;
            continue;
        }
        for (uint64_t i = 0; i < file.scan_count(); ++i) {
            if (frame.stopRequested())
                return frame.stopped();
            RangeData scan; // a new one per scan: nothing of the last one carries over
            if (!file.read_scan(int32_t(i), scan, &why)) {
                NOXA_LOG_F(ERROR, "Could not read e57 data: %s (scanId = %d)", path.c_str(), int(i));
                frame.skipped(file_name + " scan " + std::to_string(i + 1), why);
                skipped = true;
                continue;
            }
            std::string name;
            scan.header.getString("name", name);
            name = imported_position_name(name, saved + 1);
            scan.header.setString("name", name);
            Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
            scan.header.getMatrix("sop", sop);

            const std::string few = filter_imported_scan(scan, false);
            if (!few.empty())
                frame.report(few);
            const auto position = make_imported_position(name, sop, name, true);
            // site or survey coordinates without a pose: the reader kept them relative to an offset
            if (scan.header.contains("cartesianOffset"))
                mark_origin_not_scanner(position);
            compact_imported_scan(scan);
            print_header(scan);
            std::string why_not_added;
            if (!addPosition(job, {position, range_data_writer(scan), {}}, &why_not_added)) {
                frame.skipped(name, why_not_added);
                return JobOutcome::failed(WorkerCode::ImportFailed);
            }
            frame.advance(++saved);
        }
    }
    return skipped ? JobOutcome::failed(WorkerCode::ImportFailed) : JobOutcome::done(WorkerCode::ImportDone);
}

} // namespace Noxa
