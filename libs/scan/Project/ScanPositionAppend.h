#pragma once
// Appending a scan position that an import made away from the project's record: its images name
// cameras of the import's own list, which become cameras of the record.

#include "scan/Project/ScanProjectData.h"

#include <vector>

namespace Noxa {

// Appends `position` to the record and returns its id. Each image's "cameraId" indexes `cameras`;
// it is rewritten to the first camera of the record equal to that camera within `tolerance`, and
// the camera is appended to the record when there is none. An image whose "cameraId" names no
// camera of the list loses the key. The position keeps everything else.
int64_t append_scan_position(ScanProjectData& record, const ScanProjectData::ScanPosPtr& position,
                             const std::vector<ScanProjectData::CameraPtr>& cameras, double tolerance = 1e-8);

} // namespace Noxa
