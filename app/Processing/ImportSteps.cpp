#include "app/Processing/ImportSteps.h"

#include "base/File/PathNames.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"

namespace Noxa {

void filter_imported_scan(RangeData& scan, bool scanner_import)
{
    scan.filter_by_signal_response(0.01f, 0.95f, 0.0001f);
    // A point list without rows and columns (an unstructured E57 scan, an XYZ file) has no
    // neighbours to compare depths with.
    int64_t rows = 0, columns = 0;
    if (!scan.header.getInt("numRows", rows) || !scan.header.getInt("numColumns", columns) || rows <= 0 ||
        columns <= 0) {
        NOXA_LOG_S(INFO) << "The scan has no row and column grid: points at depth discontinuities are kept";
        return;
    }
    // The depth test measures ranges from the frame's origin: for points stored relative to an
    // offset (a survey frame) that origin is not the scanner.
    if (scan.header.contains("cartesianOffset")) {
        NOXA_LOG_S(INFO) << "The scan's points are stored relative to an offset, not to the scanner: points "
                            "at depth discontinuities are kept";
        return;
    }
    if (scanner_import || scan.has_spherical_coords())
        scan.filter_grid_depth_discontinuities(8.0);
    else
        scan.filter_grid_depth_discontinuities_cartesian(8.0);
}

void compact_imported_coordinates(RangeData& scan)
{
    if (scan.has_spherical_coords()) {
        scan.remove_standard(RangeData::kCartesianCoords);
        scan.add_spherical_compressed();
        scan.remove_standard(RangeData::kSphericalCoords);
    }
}

void compact_imported_intensities(RangeData& scan)
{
    if (scan.add_intensities8())
        scan.remove_standard(RangeData::kIntensities);
}

void compact_imported_colors(RangeData& scan)
{
    if (scan.has_hdr_colors()) {
        scan.white_balance();
        scan.auto_brightness(0.45);
        if (scan.add_y16uv8())
            scan.remove_standard(RangeData::kRGB32);
    }
}

void compact_imported_scan(RangeData& scan)
{
    compact_imported_coordinates(scan);
    compact_imported_intensities(scan);
    compact_imported_colors(scan);
}

ScanProjectData::ScanPosPtr make_imported_position(const std::string& name, const Eigen::Matrix4d& sop,
                                                   const std::string& scan_name, bool range_data)
{
    auto position = std::make_shared<ScanProjectData::ScanPos>();
    position->header.setString("name", name);
    position->header.setMatrix("sop", sop);
    add_imported_scan(position, scan_name, range_data);
    return position;
}

void add_imported_scan(const ScanProjectData::ScanPosPtr& position, const std::string& scan_name,
                       bool range_data)
{
    auto scan = std::make_shared<ScanProjectData::Scan>();
    scan->header.setString("name", scan_name);
    if (range_data)
        scan->header.setString("type", "RangeData");
    position->scans.push_back(scan);
    position->header.setInt("mainScan", 0);
}

std::string imported_position_name(const std::string& name, uint64_t number)
{
    if (sanitize_path_component(name).empty())
        return ScanProjectData::default_scanpos_name(number);
    return name;
}

std::string imported_point_file(const std::string& data_directory,
                                const ScanProjectData::ScanPosPtr& position)
{
    if (data_directory.empty() || !position)
        return std::string();
    ScanProjectData one;
    one.header.setString("projectFile", data_directory + "/ScanProject.json");
    one.scan_positions.push_back(position);
    return one.scan_name(0, 0, ScanProjectData::PointCloudsInput);
}

ScanProjectData imported_position_record(const std::string& data_directory,
                                         const ScanProjectData::ScanPosPtr& position,
                                         const std::vector<ScanProjectData::CameraPtr>& cameras)
{
    ScanProjectData record;
    record.header.setString("projectFile", data_directory + "/ScanProject.json");
    record.cameras = cameras;
    record.scan_positions.push_back(position);
    return record;
}

} // namespace Noxa
