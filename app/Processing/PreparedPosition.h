#pragma once
// A scan position an import has made away from the project, as it is handed to the broker
// (Worker::addPosition): the position, how its point file is written, and its cameras.

#include "scan/Project/ScanProjectData.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

class RangeData;
class WrittenFiles;

struct PreparedPosition
{
    ScanProjectData::ScanPosPtr position;
    // Writes the position's point file at the path it is given, which must lie inside the data
    // folder it is given; false when it could not.
    std::function<bool(const std::string& file, const std::string& folder)> write_points;
    // The cameras the position's images name, which their "cameraId" index. The broker appends
    // those the project does not have and shares the others; empty for a position without images.
    std::vector<ScanProjectData::CameraPtr> cameras;
    // The files and folders written for the position so far, which its point file and the folders
    // made for it join: kept once the project has the position, removed otherwise. Null when
    // nothing is written yet: the position then takes a free folder (take_free_position_folder)
    // before its point file is written; with files written, it must have taken one before them.
    WrittenFiles* files = nullptr;
};

// A scanner import's position (BLK360, RTC360) made away from the project, or why there is none.
struct ScannerPosition
{
    enum State { Ready, Skipped, Failed } state = Ready;
    ScanProjectData::ScanPosPtr position;
    std::shared_ptr<RangeData> scan;
    // The job's cameras with those the position's images added.
    std::vector<ScanProjectData::CameraPtr> cameras;
    // The cameras the position's images name, which their "cameraId" now index.
    std::vector<ScanProjectData::CameraPtr> used;
    // The position's name; for a skipped or failed one the name the window reports it by.
    std::string name;
    std::string why; // why it was skipped or failed, for the window
    std::string few; // the notice of a scan the filters left with almost no point
};

// Why a position is not imported when every folder name it could get is taken.
constexpr const char* kNoFreeFolder = "no free folder for its files";

// "<what>: <reason>", or `what` alone for an empty reason.
std::string with_reason(const std::string& what, const std::string& reason);

// Writes `scan` as a range-data point file and logs the path; `scan` must outlive the writer.
std::function<bool(const std::string&, const std::string&)> range_data_writer(const RangeData& scan);

// The cameras of `cameras` that the position's images name, in the order they are first named;
// each image's "cameraId" is renumbered to index the returned list. An image naming no camera of
// `cameras` keeps its id, which the broker then drops.
std::vector<ScanProjectData::CameraPtr>
cameras_named_by_images(const ScanProjectData::ScanPosPtr& position,
                        const std::vector<ScanProjectData::CameraPtr>& cameras);

} // namespace Noxa
