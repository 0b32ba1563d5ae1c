#pragma once
// How a scan position is made ready for export: its structured scan (or, failing that, its point
// cloud) read into a RangeData with the position's pose and name, scanner data regrouped into a
// regular grid, high-dynamic-range colours tone-mapped, colourless scans coloured from their
// intensities, spherical coordinates turned into Cartesian ones, and the points the user's
// cleanup steps select marked filtered (so that they are not exported).

#include "app/Processing/JobInput.h"

#include <QString>

#include <string>

namespace Noxa {

class RangeData;

enum class ExportPreparation {
    Ready,   // the scan can be written
    Missing, // no structured scan, or its file could not be read (fall back to the point cloud)
    Skip,    // nothing to export: no usable coordinates, or every point removed
};

// The position's structured scan.
ExportPreparation prepare_range_data_for_export(const ExportPosition& position, RangeData& scan);
// The position's point cloud as an unstructured scan.
ExportPreparation prepare_point_cloud_for_export(const ExportPosition& position, RangeData& scan);

// The E57 file of a position: the folder, "/", the position's name made into one safe file-name
// component ("ScanPos%04d" with id + 1 when nothing is left of it), then "_%04d.e57" with the id.
// Positions of the same name get different files. Empty when the file would not lie inside the folder.
std::string export_file_path(const QString& folder, const std::string& name, int id);

} // namespace Noxa
