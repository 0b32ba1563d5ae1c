/*
 * Gathers what a job needs from the open project, the scan list and the group tree into one value
 * that can be handed to another thread. The import and export builders fill the part common to
 * their jobs through one helper and then add their own inputs; the two scanner imports share a
 * template and differ only in job and task type. The registration builder works from the scan list
 * alone and reaches the tree through it.
 */
#include "app/Processing/JobInputFromAppData.h"

#include "app/Data/AppData.h"
#include "app/Processing/RegistrationTree.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "registration/PointCloudReg.h"

namespace Noxa {

namespace {

void fill_common(JobCommon& common, const AppData& data)
{
    common.data_directory = data.dataDirectory().toStdString();
}

// A scanner import: its tasks and copies of the project's cameras, which the job's positions share.
template <typename Job, typename Tasks>
Job scanner_job(const AppData& data, Tasks tasks, ProjectBroker* broker)
{
    Job job;
    fill_common(job, data);
    job.broker = broker;
    job.tasks = std::move(tasks);
    job.cameras = camera_copies(data.projectData);
    return job;
}

} // namespace

ImportFilesJob import_files_job(const AppData& data, const QStringList& files, ProjectBroker* broker)
{
    ImportFilesJob job;
    fill_common(job, data);
    job.broker = broker;
    job.files = files;
    return job;
}

ImportBlkJob import_blk_job(const AppData& data, ImportTasksBLKPtr tasks, ProjectBroker* broker)
{
    return scanner_job<ImportBlkJob>(data, std::move(tasks), broker);
}

ImportRtcJob import_rtc_job(const AppData& data, ImportTasksRTCPtr tasks, ProjectBroker* broker)
{
    return scanner_job<ImportRtcJob>(data, std::move(tasks), broker);
}

std::vector<int> shown_scan_ids(const ScanPtrVec& scans)
{
    std::vector<int> ids;
    scans.getCheckedIds(ScanPtrVec::ShowColumn, ids);
    return ids;
}

ExportJob export_job(const AppData& data, const QString& target, const std::vector<int>& ids)
{
    ExportJob job;
    fill_common(job, data);
    job.target = target;
    for (int id : ids) {
        // With five positions in the record, ids 0 to 4 pass while -1 and 5 are skipped. The
        // remaining ids keep the order, and the repeats, of `ids`.
        if (id < 0 || uint64_t(id) >= data.projectData.scanpos_count())
            continue;
        // A position whose scan is null is still exported, just with an empty list of edits.
        const Scan* scan = data.scans.scanAt(id);
        job.positions.push_back(
            make_export_position(data.projectData, id, scan ? scan->userEdits : SelectionOpsList()));
    }
    return job;
}

RegistrationJob registration_job(const ScanPtrVec& scans, RegistrationKind kind)
{
    RegistrationJob job;
    scans.getRegistrationParameters(*job.parameters);
    job.scans.reserve(scans.size());
    for (const ScanPtr& scan : scans) {
        // Leaving out null entries means that an index into job.scans can differ from the index in
        // the list; use the id to find the way back.
        if (!scan)
            continue;
        RegistrationScan s;
        s.id = scan->id;
        s.name = scan->name.toStdString();
        s.pose = scan->pose();
        s.shown = scans.isShown(s.id);
        s.moveable = scans.isMoveable(s.id);
        s.reg_cloud = scan->regCloud();
        s.needs_preparation = scan->registrationOutdated;
        job.scans.push_back(std::move(s));
    }
    if (kind == RegistrationKind::Groups && scans.treeWidget())
        job.tree = registration_tree(scans.treeWidget()->snapshot(), ScanPtrVec::MoveColumn);
    return job;
}

} // namespace Noxa
