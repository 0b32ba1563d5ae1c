/*
 * Fills a RangeData for export from one scan position, either from its range data file or from its
 * point cloud file, and builds the path of the E57 file to write. Both routes set the position's
 * pose and name and apply the user's edits last. They answer Missing when the source cannot be
 * read and Skip when preparation fails or the edits leave no valid point. The caller's RangeData
 * is changed in place and may be half prepared unless the answer is Ready.
 */
#include "app/Processing/ExportPreparation.h"

#include "app/Processing/RangeDataPreparation.h"
#include "base/File/PathNames.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatData.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace Noxa {

namespace {

void set_pose_and_name(const ExportPosition& position, RangeData& scan)
{
    scan.header.setMatrix("sop", position.sop);
    scan.header.setString("name", position.name);
}

// Scanner rasters come as two half turns; they are cut to their spherical bounds and regrouped
// into one regular grid.
void regroup_scanner_grid(RangeData& scan)
{
    std::string scanner;
    scan.header.getString("scanner", scanner);
    if (scanner != "BLK360" && scanner != "RTC360")
        return;
    NOXA_LOG_F(INFO, "Regrouping data of scanner: %s", scanner.c_str());
    if (scan.has_spherical_coords())
        scan.crop_spherical();
    scan.add_row_col_index();
    scan.regroup_spherical();
    // The first index belongs to the raster before regrouping, so it is replaced by one built on
    // the new grid.
    scan.remove_standard(RangeData::kRowColIndex);
    scan.add_row_col_index();
}

// The user's cleanup steps; false when they leave nothing to export.
bool apply_user_edits(const ExportPosition& position, RangeData& scan)
{
    // Without edits the points are not counted, so this step never turns such a scan away.
    if (position.user_edits.empty())
        return true;
    scan.filter_by_selection(position.user_edits);
    uint64_t left = 0;
    // Filtered points can still be included in num_points(), so the valid ones are counted.
    for (uint64_t i = 0; i < scan.num_points(); ++i)
        left += scan.is_valid(size_t(i)) ? 1 : 0;
    if (left == 0) {
        NOXA_LOG_F(INFO, "No points to export.");
        return false;
    }
    return true;
}

} // namespace

ExportPreparation prepare_range_data_for_export(const ExportPosition& position, RangeData& scan)
{
    if (position.range_data_file.empty() || !scan.read_binary_file(position.range_data_file, true))
        return ExportPreparation::Missing;
    set_pose_and_name(position, scan);
    regroup_scanner_grid(scan);
    // The edits are applied only if the preparation succeeded.
    if (!prepare_range_data(scan, RangeDataUse::Export) || !apply_user_edits(position, scan))
        return ExportPreparation::Skip;
    return ExportPreparation::Ready;
}

ExportPreparation prepare_point_cloud_for_export(const ExportPosition& position, RangeData& scan)
{
    SplatData cloud(true);
    if (position.point_cloud_file.empty() || !cloud.open_binary_file(position.point_cloud_file.c_str()))
        return ExportPreparation::Missing;
    set_pose_and_name(position, scan);
    splat_data_to_range_data(cloud, scan, true, false, true);
    if (!apply_user_edits(position, scan))
        return ExportPreparation::Skip;
    return ExportPreparation::Ready;
}

// Returns an empty string when no path can be given. Id 7 with the name "Hall" gives
// "Hall_0007.e57"; ids above 9999 simply get more digits. The fallback name counts from 1, so id 0
// asks for number 1.
std::string export_file_path(const QString& folder, const std::string& name, int id)
{
    if (folder.isEmpty() || id < 0)
        return std::string();
    const std::string base =
        sanitize_path_component(name, ScanProjectData::default_scanpos_name(uint64_t(id) + 1));
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_%04d.e57", id);
    const QString path = QDir(folder).absoluteFilePath(QString::fromStdString(base + suffix));
    if (!path_is_inside(folder, path)) {
        NOXA_LOG_F(ERROR, "Refused export path outside the chosen folder: %s", path.toStdString().c_str());
        return std::string();
    }
    return QFile::encodeName(path).toStdString();
}

} // namespace Noxa
