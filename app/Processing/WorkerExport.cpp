// The export jobs. Every output path is built from sanitised names and must stay inside the
// chosen folder; a stop request is honoured between scan positions.

#include "app/Processing/Worker.h"

#include "platform/log/Log.h"

namespace Noxa {

JobOutcome Worker::exportE57(const ExportJob& job, JobFrame& frame)
{
    if (job.positions.empty()) {
        NOXA_LOG_F(INFO, "No scan positions to export");
        return JobOutcome::done(WorkerCode::ExportDone);
    }
    NOXA_LOG_F(ERROR, "E57 export is not available in this build");
    return JobOutcome::failed(WorkerCode::ExportFailed);
}

JobOutcome Worker::exportRCP(const ExportJob& job, JobFrame& frame)
{
    if (job.positions.empty()) {
        NOXA_LOG_F(INFO, "No scan positions to export");
        return JobOutcome::done(WorkerCode::ExportDone);
    }
    NOXA_LOG_F(ERROR, "ReCap export is not available in this build");
    return JobOutcome::failed(WorkerCode::ExportFailed);
}

} // namespace Noxa
