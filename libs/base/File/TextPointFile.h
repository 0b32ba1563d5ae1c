#pragma once
// Readers of text point files: PTX (scans with a ten-line header carrying the scanner's pose) and
// XYZ (one point per line). Both read the file whole, cut it into lines and parse the lines in
// parallel; numbers are read in the C format whatever the process locale.
//
// PTX: per scan, the column count, the row count, the scanner position and its X, Y and Z axes,
// a 4 x 4 matrix (four lines, checked but not used), then columns x rows point lines
// "x y z [intensity [red green blue]]". Scans follow each other; the points of every later scan
// are brought into the frame of the first scan with the two scans' poses, and the first scan's
// pose is returned. The header must be complete, its counts at least 1 and matched by the lines
// that follow, and every field of a point line a number, else the file is refused. A point line
// whose x, y and z are all exactly 0 is left out: scanners write the grid positions without a
// return so ("0 0 0 <intensity> 0 0 0"); they are placeholders of the grid, not measurements.
//
// XYZ: lines "x y z [red green blue]", or with exactly seven fields "x y z intensity red green
// blue" (".pts" files and many ".xyz" exports); the intensity is not read, four fields
// "x y z intensity" keep the default colour. A line that does not begin with three numbers is no
// point and is left out (a header line, a comment, the point count that begins a ".pts" file). A
// file with lines but not a single point is refused. A point at the origin is kept here: a plain
// list may hold a real point there.
//
// Colours are 0xFF000000 | red << 16 | green << 8 | blue from the lowest bytes of base-10 integers
// (a colour field that is not an integer counts as 0); a point without colours keeps the cloud's
// default. Coordinates are parsed in double precision and stored as floats: when the points lie
// far from the origin (a national grid), they are stored relative to a whole-metre offset that the
// returned pose carries, so that no precision is lost.
//
// Both readers clear the cloud and fill "Points" and, when the cloud has it, "Colors". On failure
// they return false with the reason printed on standard error and in `error`; the cloud is left as
// it was when the file or its header is unusable, and empty when a point line is.

#include <Eigen/Core>

#include <string>

namespace Noxa {

class ProgressBase;
class SplatDataBase;

// `pose` receives the scanner pose of the first scan (with the storage offset, if any).
// `progress` may be null: the reader then reports on the console.
bool load_ptx(const std::string& path, SplatDataBase& cloud, Eigen::Matrix4d& pose, ProgressBase* progress,
              std::string* error = nullptr);
// `pose` receives the identity, or the storage offset as a translation.
bool load_xyz(const std::string& path, SplatDataBase& cloud, Eigen::Matrix4d& pose, ProgressBase* progress,
              std::string* error = nullptr);

} // namespace Noxa
