// The fine registrations. They compute only: the optimised poses and the correspondences go into
// the job's output, which the GUI thread applies on result(4). A stop request is honoured between
// prepared scans and between solver passes.

#include "app/Processing/Worker.h"

namespace Noxa {

JobOutcome Worker::fineRegScans(const RegistrationJob& job, JobFrame& frame)
{
    if (job.scans.empty())
        return nothing_to_do("Registration: no scans to move",
                             JobOutcome::failed(WorkerCode::NoMoveableScans));
    return job_not_available("Fine registration of scans", WorkerCode::OptimisationFailed);
}

JobOutcome Worker::fineRegGroups(const RegistrationJob& job, JobFrame& frame)
{
    if (job.scans.empty())
        return nothing_to_do("Registration: no groups to move",
                             JobOutcome::failed(WorkerCode::NoMoveableGroups));
    return job_not_available("Fine registration of groups", WorkerCode::OptimisationFailed);
}

} // namespace Noxa
