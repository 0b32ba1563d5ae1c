#include "app/Processing/RegistrationResultApply.h"

#include "app/Data/AppData.h"
#include "platform/log/Log.h"
#include "registration/PointCloudReg.h"

namespace Noxa {

namespace {

// The values a registration cloud's preparation depends on.
bool same_preparation(const RegistrationParameters& a, const RegistrationParameters& b)
{
    return a.first_max_overlap_distance_cp == b.first_max_overlap_distance_cp &&
           a.probing_cell_size == b.probing_cell_size &&
           a.enable_border_criterion == b.enable_border_criterion &&
           a.radius_border_criterion == b.radius_border_criterion &&
           a.max_allowed_plane_distance_border == b.max_allowed_plane_distance_border;
}

const RegistrationScan* job_scan(const RegistrationJob& job, int id)
{
    for (const RegistrationScan& s : job.scans)
        if (s.id == id)
            return &s;
    return nullptr;
}

} // namespace

void clear_prepared_marks(ScanPtrVec& scans, const PendingRegistration& pending)
{
    const RegistrationJob& job = pending.job;
    if (pending.generation != scans.generation() || !job.output || !job.parameters)
        return;
    RegistrationParameters now;
    scans.getRegistrationParameters(now);
    if (!same_preparation(now, *job.parameters))
        return;
    for (int id : job.output->prepared) {
        Scan* scan = scans.scanAt(id);
        const RegistrationScan* s = job_scan(job, id);
        if (scan && s && s->reg_cloud && scan->regCloud() == s->reg_cloud)
            scan->registrationOutdated = false;
    }
}

bool apply_registration_result(AppData& data, const PendingRegistration& pending)
{
    ScanPtrVec& scans = data.scans;
    const RegistrationResult* result = pending.job.output.get();
    if (!result || pending.generation != scans.generation()) {
        NOXA_LOG_S(WARNING) << "The registration's result was dropped: its project is no longer open";
        return false;
    }
    // The result becomes an undo state when it is saved (MainWindow::slotSaveRegistration). The
    // poses before it need a state of their own only when the list does not hold them yet (scans
    // imported or changed since the last state); one registration is then one undo step.
    if (!data.currentUndoStateHoldsScans())
        data.pushUndoState();
    for (const auto& pose : result->poses)
        if (Scan* scan = scans.scanAt(pose.first))
            scan->setPose(pose.second);
    for (const auto& list : result->correspondences)
        if (Scan* scan = scans.scanAt(list.first))
            scan->correspondences = list.second;
    clear_prepared_marks(scans, pending);
    return true;
}

} // namespace Noxa
