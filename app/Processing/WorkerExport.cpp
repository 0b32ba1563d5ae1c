// The export jobs. Every output path is built from sanitised names and must stay inside the
// chosen folder; a stop request is honoured between scan positions.

#include "app/Processing/Worker.h"

namespace Noxa {

JobOutcome Worker::exportE57(const ExportJob& job, JobFrame& frame)
{
    if (job.positions.empty())
        return nothing_to_do("No scan positions to export", JobOutcome::done(WorkerCode::ExportDone));
    return job_not_available("E57 export", WorkerCode::ExportFailed);
}

JobOutcome Worker::exportRCP(const ExportJob& job, JobFrame& frame)
{
    if (job.positions.empty())
        return nothing_to_do("No scan positions to export", JobOutcome::done(WorkerCode::ExportDone));
    return job_not_available("ReCap export", WorkerCode::ExportFailed);
}

} // namespace Noxa
