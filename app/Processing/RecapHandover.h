#pragma once
// What the ReCap export hands to the project library for one scan: the project file's path, the
// scan's metadata and import options, and its points with their attributes.

#include "platform/recap/RecapPointBuffer.h"
#include "platform/recap/RecapTypes.h"

#include <QString>

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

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

// The grid a scan is handed over in. A scan whose header gives "numRows" and "numColumns" goes
// structured when its points fill the grid, or when it holds fewer points than cells and its
// "RowColIndex" puts each point in a cell of its own: the empty cells are then handed over as
// removed points. Otherwise it goes unstructured, and `why` says why when it has a grid (more
// points than cells, a partial grid without indices, an index outside the grid or shared by two
// points, or a grid of more than 16 cells per point).
struct RecapGrid
{
    bool structured = false;
    uint32_t rows = 0;
    uint32_t columns = 0;
    // For a partial grid: per cell, column by column (row = cell % rows), the index of its point
    // or -1. Empty when the points are handed over in their own order.
    std::vector<int64_t> cells;
    std::string why;
};
RecapGrid recap_grid(const RangeData& scan);

// The points of `scan` into `buffer` (Cartesian coordinates), so that a grid stays complete: one
// entry per point, or per cell of a partial `grid`; positions as doubles, at (0, 0, 0) for points
// removed or filtered (status 0x1 or 0x2) and for empty cells; colours from "RGB8" with alpha 255;
// intensities from "Intensities8" (made from "Intensities" first when those exist); rows and
// columns from "RowColIndex" (of an empty cell: its own). Each attribute only when the scan has it;
// empty cells get black and intensity 0. False, with the buffer unchanged, when the scan has no
// Cartesian coordinates.
bool fill_point_buffer(RangeData& scan, const RecapGrid& grid, Recap::RCPointBuffer& buffer);

} // namespace Noxa
