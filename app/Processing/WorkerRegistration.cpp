// The fine registrations. They compute only: the optimised poses and the correspondences go into
// the job's output, which the GUI thread applies on result(4). A stop request is honoured between
// prepared scans and between solver passes.

#include "app/Processing/Worker.h"

#include "platform/log/Log.h"

namespace Noxa {

JobOutcome Worker::fineRegScans(const RegistrationJob& job, JobFrame& frame)
{
    if (job.scans.empty()) {
        NOXA_LOG_F(WARNING, "Registration: no scans to move");
        return JobOutcome::failed(WorkerCode::NoMoveableScans);
    }
    NOXA_LOG_F(ERROR, "Fine registration of scans is not available in this build");
    return JobOutcome::failed(WorkerCode::OptimisationFailed);
}

JobOutcome Worker::fineRegGroups(const RegistrationJob& job, JobFrame& frame)
{
    if (job.scans.empty()) {
        NOXA_LOG_F(WARNING, "Registration: no groups to move");
        return JobOutcome::failed(WorkerCode::NoMoveableGroups);
    }
    NOXA_LOG_F(ERROR, "Fine registration of groups is not available in this build");
    return JobOutcome::failed(WorkerCode::OptimisationFailed);
}

} // namespace Noxa
