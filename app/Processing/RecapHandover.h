#pragma once
// What the ReCap export hands to the project library for one scan: the project file's path, the
// scan's metadata and import options, and its points with their attributes.

#include "platform/recap/RecapPointBuffer.h"
#include "platform/recap/RecapTypes.h"

#include <QString>

#include <Eigen/Core>

#include <cstdint>
#include <string>

namespace Noxa {

class RangeData;

// The project file to write for the file the user chose: the chosen file's folder, and its name
// made into one safe file-name component with ".rcp" added when missing (UTF-8). Empty when no
// name is left or the file would not lie inside that folder.
std::string recap_target_path(const QString& chosen);

// The scan's name, its pose (the 16 values row by row) and, for a structured scan, its grid.
Recap::RCScanMetadata recap_scan_metadata(const std::string& name, const Eigen::Matrix4d& pose,
                                          bool structured, uint32_t rows, uint32_t columns);
// Point spacing 0.01, the grid kept, no noise filter.
Recap::RCScanImportOptions recap_import_options();

// Every point of `scan` into `buffer` (Cartesian coordinates), so that a grid stays complete:
// positions as doubles, at (0, 0, 0) for points removed or filtered (status 0x1 or 0x2); colours
// from "RGB8" with alpha 255; intensities from "Intensities8" (made from "Intensities" first when
// those exist); rows and columns from "RowColIndex". Each attribute only when the scan has it.
// False, with the buffer unchanged, when the scan has no Cartesian coordinates.
bool fill_point_buffer(RangeData& scan, Recap::RCPointBuffer& buffer);

} // namespace Noxa
