/*
 * Moves a scan position with its own camera list into a project record. The images are renumbered
 * first, each camera being looked up in the record or added to it, and the position is appended
 * last, so its id is the record's count before the call.
 */
#include "scan/Project/ScanPositionAppend.h"

#include "platform/log/Log.h"

namespace Noxa {

namespace {

int64_t record_camera(ScanProjectData& record, const ScanProjectData::CameraPtr& camera, double tolerance)
{
    // Empty slots are skipped but keep their index, since images refer to cameras by position in
    // this list.
    for (size_t i = 0; i < record.cameras.size(); ++i)
        if (record.cameras[i] && record.cameras[i]->isEqual(*camera, tolerance))
            return int64_t(i);
    record.cameras.push_back(camera);
    return int64_t(record.cameras.size()) - 1;
}

} // namespace

int64_t append_scan_position(ScanProjectData& record, const ScanProjectData::ScanPosPtr& position,
                             const std::vector<ScanProjectData::CameraPtr>& cameras, double tolerance)
{
    for (const ScanProjectData::ImagePtr& image : position->images) {
        int64_t id = -1;
        if (!image || !image->header.getInt("cameraId", id))
            continue;
        if (id < 0 || uint64_t(id) >= cameras.size() || !cameras[size_t(id)]) {
            // The position is not in the record yet, so the current count is the id it will get.
            NOXA_LOG_F(WARNING, "Image of scan position %llu names no camera",
                       static_cast<unsigned long long>(record.scanpos_count()));
            // A number left here would later be read as an index into the record's own cameras.
            image->header.remove("cameraId");
            continue;
        }
        // Cameras added for earlier images are found again, so images sharing one camera end up
        // with the same id.
        image->header.setInt("cameraId", record_camera(record, cameras[size_t(id)], tolerance));
    }
    record.scan_positions.push_back(position);
    return int64_t(record.scanpos_count()) - 1;
}

} // namespace Noxa
