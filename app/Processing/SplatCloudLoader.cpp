#include "app/Processing/SplatCloudLoader.h"

#include "app/Data/ScanEdits.h"
#include "app/Processing/RangeDataPreparation.h"
#include "base/File/FileFunctions.h"
#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/PointFilter.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/ThreadHandover.h"
#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"
#include "scan/Project/ScanProjectData.h"

#include <QFile>

#include <omp.h>

namespace Noxa {

namespace {

constexpr float kFarPointDistance = 400.0f;

// A fresh cloud as every load starts it: normals (0, 0, 0) and colours (white).
std::shared_ptr<SplatData> new_cloud()
{
    auto cloud = std::make_shared<SplatData>(false);
    cloud->add_normals();
    cloud->add_colors();
    return cloud;
}

// Range data as the viewer draws it: prepared for display (8-bit colours, Cartesian coordinates),
// without intensities, then the usable points converted into the cloud. A scan without points
// leaves the cloud empty (it may lack every property, coordinates too).
bool read_range_data(const std::string& path, SplatData& cloud)
{
    RangeData scan;
    if (!scan.read_binary_file(path, true))
        return false;
    if (scan.num_points() == 0)
        return true;
    if (!prepare_range_data(scan, RangeDataUse::Display))
        return false;
    scan.remove_standard(RangeData::kIntensities);
    scan.remove_standard(RangeData::kIntensities8);
    return scan.convert_to_splat_data(cloud, false, false);
}

// Grid of the registration sampling, far points, normals toward the scanner, 5-level partition.
// False, and the cloud empty, when no point lies within reach of the scanner. Without a scanner at
// the origin the far points stay and the normals are oriented without a viewpoint.
bool reduce(SplatData& cloud, float cell, bool scanner_at_origin)
{
    GridFilter(cloud, nullptr, false).filter(cell, 1);
    if (scanner_at_origin)
        PointFilter(cloud, false).remove_far_points(Vec3f(0, 0, 0), kFarPointDistance);
    if (cloud.num_points() == 0)
        return false;
    cloud.estimate_normals(float(4.0 * double(cell)), 30);
    if (scanner_at_origin)
        cloud.orient_normals(Vec3f(0, 0, 0));
    else
        cloud.orient_normals_consistently();
    SpacePartitionBuilder builder;
    builder.voxel_size_at_base = cell;
    builder.lod_levels = 5;
    builder.cell_size = 4.0f;
    builder.filter_mode = SpacePartitionBuilder::BASE;
    cloud.build_space_partition(builder);
    return true;
}

// Marks the points the edits select as removed and counts the steps replayed.
void apply_edits(SplatData& cloud, const CloudLoadRequest& request, CloudLoadResult& result)
{
    replay_cleanup_edits(cloud, request.user_edits, request.derived_edits);
    result.applied_user_edits = request.user_edits.size();
    result.applied_derived_edits = request.derived_edits.size();
}

} // namespace

bool make_cloud_load_request(const ScanProjectData& data, int scan_id, float grid_cell, CloudLoadRequest& out)
{
    if (scan_id < 0 || uint64_t(scan_id) >= data.scanpos_count())
        return false;
    const int main = data.main_scan(uint64_t(scan_id));
    if (main < 0) {
        NOXA_LOG_S(ERROR) << "Scan position " << scan_id << " has no main scan to load";
        return false;
    }
    out.scan_id = scan_id;
    out.scan_name = QString::fromStdString(data.scanpos_name(uint64_t(scan_id)));
    out.range_data = data.scan_type(uint64_t(scan_id), uint64_t(main)) == "RangeData";
    out.scanner_at_origin = data.scanner_at_origin(uint64_t(scan_id));
    out.point_file = QString::fromStdString(
        data.scan_name(uint64_t(scan_id), uint64_t(main), ScanProjectData::PointCloudsInput));
    out.thumb_file = QString::fromStdString(data.thumbnail_name(uint64_t(scan_id)));
    out.data_folder = QString::fromStdString(data.data_directory());
    out.grid_cell = grid_cell;
    return !out.point_file.isEmpty() && !out.thumb_file.isEmpty();
}

SplatCloudLoader::SplatCloudLoader(CloudLoadRequest request) : m_request(std::move(request))
{
    qRegisterMetaType<Noxa::CloudLoadResult>("Noxa::CloudLoadResult");
    setAutoDelete(true);
}

SplatCloudLoader::~SplatCloudLoader()
{
    NOXA_LOG_S(INFO) << "SplatCloudLoader destructor";
}

void SplatCloudLoader::run()
{
    handover_acquire(this);
    emit signalStarted();
    CloudLoadResult result = load(m_request);
    hand_over_through_qt(resultHandover(), [&]() {
        if (result.cloud)
            emit signalCloudGLCreated(result);
        else
            emit signalCloudLoadFailed(result);
    });
}

const void* SplatCloudLoader::resultHandover()
{
    static const char token = 0;
    return &token;
}

CloudLoadResult SplatCloudLoader::load(const CloudLoadRequest& request)
{
    if (request.max_threads > 0) {
        omp_set_num_threads(request.max_threads);
        omp_set_max_active_levels(1);
    }
    CloudLoadResult result;
    result.scan_id = request.scan_id;
    result.scan = request.scan;
    result.generation = request.generation;
    result.load_id = request.load_id;

    const std::string thumb = request.thumb_file.toStdString();
    std::shared_ptr<SplatData> cloud = new_cloud();
    // An empty cache shows nothing: the point file decides what the scan holds.
    if (QFile::exists(request.thumb_file) && cloud->open_binary_file(thumb.c_str()) &&
        cloud->num_points() > 0) {
        result.from_thumb = true;
        apply_edits(*cloud, request, result);
        result.cloud = cloud;
        return result;
    }

    Platform::Stopwatch timer;
    cloud = new_cloud();
    const std::string point_file = request.point_file.toStdString();
    const bool read = request.range_data ? read_range_data(point_file, *cloud)
                                         : cloud->open_binary_file(point_file.c_str());
    if (!read) {
        cloud->clear();
        result.error = QStringLiteral("Could not read point cloud: ") + request.point_file;
    } else if (cloud->num_points() == 0) {
        // a position imported without points, or with all of them filtered out
        result.error = QStringLiteral("it has no points to show");
    } else {
        if (!reduce(*cloud, request.grid_cell, request.scanner_at_origin))
            result.error = request.scanner_at_origin
                               ? QStringLiteral("it has no points within %1 m of the scanner")
                                     .arg(double(kFarPointDistance))
                               : QStringLiteral("it has no points to show");
        else if (!createPathForFile(request.thumb_file) ||
                 !cloud->write_binary_file(thumb.c_str(), 0xFFFFFFFFu, request.data_folder.toStdString(),
                                           Platform::Durability::Cache))
            result.error = QStringLiteral("Could not save thumbnail point cloud: ") + request.thumb_file;
    }
    NOXA_LOG_S(INFO) << "New reduced cloud (" << cloud->num_points() << " points) computed for "
                     << request.scan_name.toStdString() << " from "
                     << (request.range_data ? "structured" : "unstructured") << " (" << timer.elapsed_s()
                     << "s)";
    if (!result.error.isEmpty()) {
        NOXA_LOG_S(ERROR) << request.scan_name.toStdString() << ": " << result.error.toStdString();
        return result;
    }
    apply_edits(*cloud, request, result);
    result.cloud = cloud;
    return result;
}

} // namespace Noxa
