/*
 * Builds the copies a job works from, so that it need not go back to the project record. Bad ids
 * and null cameras give empty entries instead of errors.
 */
#include "app/Processing/JobInput.h"

#include "registration/PointCloudReg.h"

#include <algorithm>

namespace Noxa {

// Defined here because make_shared needs the complete RegistrationParameters, which the header
// only declares.
RegistrationJob::RegistrationJob() : parameters(std::make_shared<RegistrationParameters>())
{
}

std::vector<ScanProjectData::CameraPtr> camera_copies(const ScanProjectData& record)
{
    std::vector<ScanProjectData::CameraPtr> out;
    out.reserve(record.cameras.size());
    // A null camera stays as a null entry, so indices into the list still match the record.
    for (const ScanProjectData::CameraPtr& camera : record.cameras)
        out.push_back(camera ? std::make_shared<Camera>(*camera) : nullptr);
    return out;
}

ExportPosition make_export_position(const ScanProjectData& record, int id, const SelectionOpsList& user_edits)
{
    ExportPosition p;
    p.id = id;
    // An id outside the record yields a position with only its id set and no files.
    if (id < 0 || uint64_t(id) >= record.scanpos_count())
        return p;
    const uint64_t pos = uint64_t(id);
    p.name = record.scanpos_name(pos);
    p.hash = record.scanpos_hash(pos);
    p.sop = record.scanpos_sop(pos);
    for (uint64_t s = 0; s < record.scan_count(pos); ++s)
        if (record.scan_type(pos, s) == "RangeData") {
            p.range_data_file = record.scan_name(pos, s, ScanProjectData::PointCloudsInput);
            break;
        }
    p.point_cloud_file = record.pointcloud_name(pos, std::string(), ScanProjectData::PointCloudsInput);
    p.user_edits = user_edits;
    return p;
}

std::string export_position_names(const ExportJob& job, size_t from)
{
    std::string names;
    for (size_t k = from; k < job.positions.size(); ++k) {
        const ExportPosition& p = job.positions[k];
        if (!names.empty())
            names += ", ";
        // A negative id is raised to 0 first; cast directly, -1 would wrap to a huge number.
        names += p.name.empty() ? ScanProjectData::default_scanpos_name(uint64_t(std::max(p.id, 0))) : p.name;
    }
    return names;
}

} // namespace Noxa
