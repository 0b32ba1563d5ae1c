// The ReCap export job: the chosen scan positions into one point-cloud project through the
// project library. Each position is prepared as for the E57 export, handed over as one scan and
// processed by the library's threads while the job goes on; the job then waits for the library.
// Any failure the library or the preparation reports ends the job with the export failure code,
// after the library's threads have ended, so that no callback outlives the job. A stop request is
// honoured between positions and while the job waits for the library: the session is then dropped,
// which stops the scan being written within a block of points and removes the scan files.

#include "app/Processing/ExportPreparation.h"
#include "app/Processing/RangeDataPreparation.h"
#include "app/Processing/RecapCallbacks.h"
#include "app/Processing/RecapHandover.h"
#include "app/Processing/Worker.h"
#include "base/File/PathNames.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"
#include "platform/recap/RecapImportSession.h"
#include "platform/recap/RecapProjectFiles.h"
#include "platform/system/HighResTimer.h"

#include <QDir>
#include <QFileInfo>

namespace Noxa {

using namespace Recap;

namespace {

// The prepared scan of one position and how it is to be exported.
struct PreparedScan
{
    ExportPreparation state = ExportPreparation::Missing;
    RangeData scan;
    RecapGrid grid;
};

// The structured scan when the position has a readable one, else its point cloud.
void prepare_scan(const ExportPosition& position, PreparedScan& out)
{
    out.state = prepare_range_data_for_export(position, out.scan);
    if (out.state != ExportPreparation::Missing)
        print_header(out.scan);
    if (out.state == ExportPreparation::Ready) {
        out.grid = recap_grid(out.scan);
        if (out.grid.structured) {
            NOXA_LOG_F(INFO, "Export as structured: %u x %u", out.grid.columns, out.grid.rows);
            if (!out.grid.cells.empty())
                NOXA_LOG_F(INFO,
                           "%s: %llu of %llu cells hold a point; the others are exported as removed points",
                           position.name.c_str(), (unsigned long long)out.scan.num_points(),
                           (unsigned long long)out.grid.cells.size());
        } else if (!out.grid.why.empty()) {
            NOXA_LOG_F(WARNING, "Export %s as unstructured: %s", position.name.c_str(), out.grid.why.c_str());
        }
        return;
    }
    if (out.state == ExportPreparation::Skip)
        return;
    out.scan = RangeData();
    out.state = prepare_point_cloud_for_export(position, out.scan);
    if (out.state == ExportPreparation::Ready)
        NOXA_LOG_F(INFO, "Export as unstructured");
}

const char* code_text(int32_t code)
{
    switch (code) {
    case RCCodeInvalidPath:
        return "the project file cannot be written there";
    case RCCodeFileExists:
        return "the project file exists";
    case RCCodeInvalidState:
        return "a call out of order";
    case RCCodeInvalidArgument:
        return "the scan's description and its points do not fit together";
    case RCCodeWriteFailed:
        return "a file could not be written";
    case RCCodeCancelled:
        return "cancelled";
    default:
        return "the library failed";
    }
}

// "<who> failed with code <code>: <what the code means>", the reason the window shows.
std::string failure_text(const std::string& who, int32_t code)
{
    return who + " failed with code " + std::to_string(code) + ": " + code_text(code);
}

// `scan` names the scan the call was about; empty for the session's own calls. A failure is
// logged, and its reason goes to `why` when given.
bool library_call_ok(RCCode code, const char* call, const std::string& path, const std::string& scan = {},
                     std::string* why = nullptr)
{
    if (code == RCCodeOk)
        return true;
    NOXA_LOG_F(ERROR, "Could not save rcp (%s): %s (%d)%s%s: %s", call, path.c_str(), int(code),
               scan.empty() ? "" : " for scan ", scan.c_str(), code_text(code));
    if (why)
        *why = failure_text(std::string("the ReCap library's ") + call, code);
    return false;
}

// One position into the session. False, with the failure logged and its reason in `why`, ends
// the job.
bool hand_over_position(ExportPosition position, RCProjectImportSession& session, const std::string& path,
                        std::string& why)
{
    Platform::Stopwatch watch;
    if (position.name.empty())
        position.name = ScanProjectData::default_scanpos_name(uint64_t(position.id));
    PreparedScan prepared;
    prepare_scan(position, prepared);
    if (prepared.state == ExportPreparation::Skip)
        return true;
    if (prepared.state == ExportPreparation::Missing) {
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (the point cloud of %s could not be read)", path.c_str(),
                   position.name.c_str());
        why = "its point cloud could not be read";
        return false;
    }
    RCPointBuffer buffer;
    if (!fill_point_buffer(prepared.scan, prepared.grid, buffer)) {
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (%s has no coordinates)", path.c_str(),
                   position.name.c_str());
        why = "it has no coordinates";
        return false;
    }
    const RCScanMetadata metadata = recap_scan_metadata(position.name, position.sop, prepared.grid.structured,
                                                        prepared.grid.rows, prepared.grid.columns);
    const std::string& name = position.name;
    if (!library_call_ok(session.addScan(metadata, recap_import_options()), "addScan", path, name, &why) ||
        !library_call_ok(session.addPointsToScan(buffer), "addPointsToScan", path, name, &why) ||
        !library_call_ok(session.processScan(recap_scan_progress, recap_scan_completion), "processScan", path,
                         name, &why))
        return false;
    NOXA_LOG_F(INFO, "%s export completed after %.0fms", position.name.c_str(), watch.elapsed_ms());
    return true;
}

// After the library has finished: every scan and the session must have succeeded.
bool library_succeeded(const RecapCallbackResults& results, RCCode session_code, const std::string& path)
{
    for (const auto& failed : results.failed_scans)
        NOXA_LOG_F(ERROR, "Could not save rcp (scan %s): %s (%d): %s", failed.first.c_str(), path.c_str(),
                   failed.second, code_text(failed.second));
    const bool session_ok = library_call_ok(session_code, "session", path);
    return results.failed_scans.empty() && session_ok;
}

// The end of an export stopped before it was finished: the session's end (when the caller drops
// it) removes the scan files it wrote, so the project is not written at all.
JobOutcome stopped_session(const ExportJob& job, JobFrame& frame, const std::string& path)
{
    const std::string names = export_position_names(job, 0);
    NOXA_LOG_F(WARNING, "ReCap export stopped: %s not written; not written: %s", path.c_str(), names.c_str());
    frame.report("export stopped, not written: " + names);
    return frame.stopped();
}

// How often the job looks at the stop request while the library writes.
constexpr int kStopPollMs = 100;

// The session from its start to its end; the library's threads have ended when it returns.
JobOutcome run_session(const ExportJob& job, JobFrame& frame, const std::string& path)
{
    // declared before the session, so that the session has ended before the state is cleared
    RecapCallbackScope callbacks(frame.progress());
    if (!callbacks.active()) {
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (another ReCap export is running)", path.c_str());
        frame.report(path + ": another ReCap export is running");
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    RCCode code = RCCodeFailed;
    std::shared_ptr<RCProjectImportSession> session = RCProjectImportSession::init(
        RCString(path), RCFileModeOverwrite, code, recap_session_progress, recap_session_completion);
    if (!session || code != RCCodeOk) {
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (%d): %s", path.c_str(), int(code), code_text(code));
        frame.report("could not create " + path);
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    for (const ExportPosition& position : job.positions) {
        if (frame.stopRequested())
            return stopped_session(job, frame, path);
        std::string why;
        if (!hand_over_position(position, *session, path, why)) {
            frame.skipped(position.name, why);
            return JobOutcome::failed(WorkerCode::ExportFailed);
        }
    }
    if (!library_call_ok(session->endSession(), "endSession", path)) {
        frame.report("the ReCap library could not finish " + path);
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    while (!callbacks.waitForSession(kStopPollMs))
        if (frame.stopRequested())
            return stopped_session(job, frame, path);
    const RCCode session_code = session->waitTillFinished();
    if (!library_succeeded(callbacks.results(), session_code, path)) {
        for (const auto& failed : callbacks.results().failed_scans)
            frame.skipped(failed.first, failure_text("the ReCap library", failed.second));
        if (callbacks.results().failed_scans.empty())
            frame.report("the ReCap library could not finish " + path);
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    callbacks.advance();
    frame.report(std::to_string(job.positions.size()) + (job.positions.size() == 1 ? " scan" : " scans") +
                 " exported to " + path);
    return JobOutcome::done(WorkerCode::ExportDone);
}

} // namespace

JobOutcome Worker::exportRCP(const ExportJob& job, JobFrame& frame)
{
    Platform::Stopwatch total;
    const std::string path = recap_target_path(job.target);
    if (path.empty()) {
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (not a file name inside its folder)",
                   job.target.toStdString().c_str());
        frame.report(job.target.toStdString() + ": not a file name inside its folder");
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    // The scan files go into a folder beside the project file, which must lie inside the chosen
    // folder like the project file itself (a link there that leads out is refused).
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    const QString scans = QString::fromStdString(scan_folder_path(path));
    if (!path_is_inside(folder, scans)) {
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (its scan folder %s leads out of %s)", path.c_str(),
                   scans.toStdString().c_str(), folder.toStdString().c_str());
        frame.report(scans.toStdString() + ": leads out of the chosen folder");
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    const bool scans_existed = QFileInfo(scans).exists() || QFileInfo(scans).isSymLink();
    const JobOutcome outcome = run_session(job, frame, path);
    if (!outcome.ok()) {
        // the library removed the scan files it wrote; the folder goes too when this export made it
        if (!scans_existed && QFileInfo(scans).isDir() && !QFileInfo(scans).isSymLink() &&
            QDir(scans).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            QDir().rmdir(scans);
        return outcome;
    }
    NOXA_LOG_F(INFO, "ReCap project exported to %s (time: %.0fms)", path.c_str(), total.elapsed_ms());
    return outcome;
}

} // namespace Noxa
