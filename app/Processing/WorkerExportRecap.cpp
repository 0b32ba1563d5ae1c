// The ReCap export job: the chosen scan positions into one point-cloud project through the
// project library. Each position is prepared as for the E57 export, handed over as one scan and
// processed by the library's threads while the job goes on; the job then waits for the library.
// Any failure the library or the preparation reports ends the job with the export failure code,
// after the library's threads have ended, so that no callback outlives the job.

#include "app/Processing/ExportPreparation.h"
#include "app/Processing/RecapCallbacks.h"
#include "app/Processing/RecapHandover.h"
#include "app/Processing/Worker.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"
#include "platform/recap/RecapImportSession.h"
#include "platform/system/HighResTimer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace Noxa {

using namespace Recap;

namespace {

void print_header(const RangeData& scan)
{
    QJsonObject header;
    scan.header.toJson(header);
    const QByteArray text = QJsonDocument(header).toJson(QJsonDocument::Indented);
    std::printf("%s\n", text.constData());
    std::fflush(stdout);
}

// The prepared scan of one position and how it is to be exported.
struct PreparedScan
{
    ExportPreparation state = ExportPreparation::Missing;
    RangeData scan;
    bool structured = false;
    uint32_t rows = 0;
    uint32_t columns = 0;
};

// The structured scan when the position has a readable one, else its point cloud.
void prepare_scan(const ExportPosition& position, PreparedScan& out)
{
    out.state = prepare_range_data_for_export(position, out.scan);
    if (out.state != ExportPreparation::Missing)
        print_header(out.scan);
    if (out.state == ExportPreparation::Ready) {
        int64_t rows = 0, columns = 0;
        out.scan.header.getInt("numRows", rows);
        out.scan.header.getInt("numColumns", columns);
        if (rows > 0 && columns > 0 && rows <= int64_t(UINT32_MAX) && columns <= int64_t(UINT32_MAX)) {
            out.structured = true;
            out.rows = uint32_t(rows);
            out.columns = uint32_t(columns);
            NOXA_LOG_F(INFO, "Export as structured: %lld x %lld", (long long)columns, (long long)rows);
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

bool library_call_ok(RCCode code, const char* call, const std::string& path)
{
    if (code == RCCodeOk)
        return true;
    NOXA_LOG_F(ERROR, "Could not save rcp (%s): %s (%d)", call, path.c_str(), int(code));
    return false;
}

// One position into the session. False, with the failure logged, ends the job.
bool hand_over_position(ExportPosition position, RCProjectImportSession& session, const std::string& path)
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
        return false;
    }
    RCPointBuffer buffer;
    if (!fill_point_buffer(prepared.scan, buffer)) {
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (%s has no coordinates)", path.c_str(),
                   position.name.c_str());
        return false;
    }
    const RCScanMetadata metadata = recap_scan_metadata(position.name, position.sop, prepared.structured,
                                                        prepared.rows, prepared.columns);
    if (!library_call_ok(session.addScan(metadata, recap_import_options()), "addScan", path) ||
        !library_call_ok(session.addPointsToScan(buffer), "addPointsToScan", path) ||
        !library_call_ok(session.processScan(recap_scan_progress, recap_scan_completion), "processScan",
                         path))
        return false;
    NOXA_LOG_F(INFO, "%s export completed after %.0fms", position.name.c_str(), watch.elapsed_ms());
    return true;
}

// After the library has finished: every scan and the session must have succeeded.
bool library_succeeded(const RecapCallbackResults& results, RCCode session_code, const std::string& path)
{
    for (const auto& failed : results.failed_scans)
        NOXA_LOG_F(ERROR, "Could not save rcp (scan %s): %s (%d)", failed.first.c_str(), path.c_str(),
                   failed.second);
    const bool session_ok = library_call_ok(session_code, "session", path);
    return results.failed_scans.empty() && session_ok;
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
        NOXA_LOG_F(ERROR, "Could not save rcp: %s (%d)", path.c_str(), int(code));
        frame.report("could not create " + path);
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    for (const ExportPosition& position : job.positions) {
        if (frame.stopRequested()) {
            NOXA_LOG_F(WARNING, "ReCap export stopped; %s not written", path.c_str());
            return frame.stopped();
        }
        if (!hand_over_position(position, *session, path)) {
            frame.skipped(position.name, "could not be exported (see the log)");
            return JobOutcome::failed(WorkerCode::ExportFailed);
        }
    }
    if (!library_call_ok(session->endSession(), "endSession", path)) {
        frame.report("the ReCap library could not finish " + path);
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    const RCCode session_code = session->waitTillFinished();
    if (!library_succeeded(callbacks.results(), session_code, path)) {
        for (const auto& failed : callbacks.results().failed_scans)
            frame.skipped(failed.first,
                          "the ReCap library failed with code " + std::to_string(failed.second));
        if (callbacks.results().failed_scans.empty())
            frame.report("the ReCap library could not finish " + path);
        return JobOutcome::failed(WorkerCode::ExportFailed);
    }
    callbacks.advance();
    frame.report(std::to_string(job.positions.size()) + (job.positions.size() == 1 ? " scan" : " scans") +
                 " exported to " + path);
    NOXA_LOG_F(INFO, "ReCap project exported to %s (time: %.0fms)", path.c_str(), total.elapsed_ms());
    return JobOutcome::done(WorkerCode::ExportDone);
}

} // namespace Noxa
