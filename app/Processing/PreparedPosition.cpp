/*
 * Helpers for handing over a position made away from the project: joining a message with its
 * reason, writing the point file later, and reducing the camera list to those the images use.
 */
#include "app/Processing/PreparedPosition.h"

#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"

namespace Noxa {

std::string with_reason(const std::string& what, const std::string& reason)
{
    return reason.empty() ? what : what + ": " + reason;
}

std::function<bool(const std::string&, const std::string&)> range_data_writer(const RangeData& scan)
{
    return [&scan](const std::string& file, const std::string& folder) {
        if (!scan.write_binary_file(file, true, folder))
            return false;
        NOXA_LOG_F(INFO, "Point cloud saved: %s", file.c_str());
        return true;
    };
}

std::vector<ScanProjectData::CameraPtr>
cameras_named_by_images(const ScanProjectData::ScanPosPtr& position,
                        const std::vector<ScanProjectData::CameraPtr>& cameras)
{
    std::vector<ScanProjectData::CameraPtr> named;
    // Maps an old camera index to its new one, -1 until an image names it. If images name cameras
    // 3, 1 and 3, the list holds 3 and 1, and the images get 0, 1 and 0.
    std::vector<int64_t> renumbered(cameras.size(), -1);
    for (const ScanProjectData::ImagePtr& image : position->images) {
        int64_t id = -1;
        if (!image || !image->header.getInt("cameraId", id) || id < 0 || uint64_t(id) >= cameras.size())
            continue;
        if (renumbered[size_t(id)] < 0) {
            renumbered[size_t(id)] = int64_t(named.size());
            named.push_back(cameras[size_t(id)]);
        }
        image->header.setInt("cameraId", renumbered[size_t(id)]);
    }
    return named;
}

} // namespace Noxa
