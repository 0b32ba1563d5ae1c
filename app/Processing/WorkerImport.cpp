// The import jobs. Each imported scan position follows the same order: its files are written
// first, then the broker appends it to the project and saves, then scanPositionAdded(id) is
// emitted; a stop request is honoured between positions, never inside one.

#include "app/Processing/Worker.h"

namespace Noxa {

JobOutcome Worker::importASCII(const ImportFilesJob& job, JobFrame& frame)
{
    if (job.files.isEmpty())
        return nothing_to_do("No text files to import", JobOutcome::done(WorkerCode::ImportDone));
    return job_not_available("Text file import", WorkerCode::ImportFailed);
}

JobOutcome Worker::importE57(const ImportFilesJob& job, JobFrame& frame)
{
    if (job.files.isEmpty())
        return nothing_to_do("No e57 scans to import", JobOutcome::done(WorkerCode::ImportDone));
    return job_not_available("E57 import", WorkerCode::ImportFailed);
}

JobOutcome Worker::importBLK(const ImportBlkJob& job, JobFrame& frame)
{
    if (!job.tasks)
        return nothing_to_do("No BLK360 tasks to import", JobOutcome::done(WorkerCode::ImportDone));
    return job_not_available("BLK360 import", WorkerCode::ImportFailed);
}

JobOutcome Worker::importRTC(const ImportRtcJob& job, JobFrame& frame)
{
    if (!job.tasks)
        return nothing_to_do("No RTC360 tasks to import", JobOutcome::done(WorkerCode::ImportDone));
    return job_not_available("RTC360 import", WorkerCode::ImportFailed);
}

} // namespace Noxa
