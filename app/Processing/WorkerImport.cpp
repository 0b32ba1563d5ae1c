// The import jobs. Each imported scan position follows the same order: its files are written
// first, then the broker appends it to the project and saves, then scanPositionAdded(id) is
// emitted; a stop request is honoured between positions, never inside one.

#include "app/Processing/Worker.h"

#include "platform/log/Log.h"

namespace Noxa {

JobOutcome Worker::importASCII(const ImportFilesJob& job, JobFrame& frame)
{
    if (job.files.isEmpty()) {
        NOXA_LOG_F(INFO, "No text files to import");
        return JobOutcome::done(WorkerCode::ImportDone);
    }
    NOXA_LOG_F(ERROR, "Text file import is not available in this build");
    return JobOutcome::failed(WorkerCode::ImportFailed);
}

JobOutcome Worker::importE57(const ImportFilesJob& job, JobFrame& frame)
{
    if (job.files.isEmpty()) {
        NOXA_LOG_F(INFO, "No e57 scans to import");
        return JobOutcome::done(WorkerCode::ImportDone);
    }
    NOXA_LOG_F(ERROR, "E57 import is not available in this build");
    return JobOutcome::failed(WorkerCode::ImportFailed);
}

JobOutcome Worker::importBLK(const ImportBlkJob& job, JobFrame& frame)
{
    if (!job.tasks) {
        NOXA_LOG_F(INFO, "No BLK360 tasks to import");
        return JobOutcome::done(WorkerCode::ImportDone);
    }
    NOXA_LOG_F(ERROR, "BLK360 import is not available in this build");
    return JobOutcome::failed(WorkerCode::ImportFailed);
}

JobOutcome Worker::importRTC(const ImportRtcJob& job, JobFrame& frame)
{
    if (!job.tasks) {
        NOXA_LOG_F(INFO, "No RTC360 tasks to import");
        return JobOutcome::done(WorkerCode::ImportDone);
    }
    NOXA_LOG_F(ERROR, "RTC360 import is not available in this build");
    return JobOutcome::failed(WorkerCode::ImportFailed);
}

} // namespace Noxa
