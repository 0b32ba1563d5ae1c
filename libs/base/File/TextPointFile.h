#pragma once
// Readers of text point files: PTX (scans with a ten-line header carrying the scanner's pose) and
// XYZ (one point per line). Both read the file whole, cut it into lines and parse the lines in
// parallel; numbers are read in the C format whatever the process locale.
//
// PTX: per scan, the column count, the row count, the scanner position and its X, Y and Z axes,
// a 4 x 4 matrix (four lines, checked but not used), then columns x rows point lines
// "x y z [intensity [red green blue]]". Scans follow each other (an export of several setups).
// The header must be complete, its counts at least 1 and matched by the lines that follow, its axes
// must form a pose, and every field of a point line must be a number, else the scan is refused.
// Fields are separated by white space only. A point line whose x, y and z are all exactly 0 is
// left out: scanners write the grid positions without a return so ("0 0 0 <intensity> 0 0 0");
// they are placeholders of the grid, not measurements. A point line with a coordinate written as
// a number without a finite value ("nan", "inf", "1e400") is left out too, and counted
// (`dropped`). PtxFile reads the scans one by one, each in its own scanner's frame with its own
// pose (a file of one scan is read as its scan 0).
//
// XYZ: lines "x y z [red green blue]", or with exactly seven fields "x y z intensity red green
// blue" (".pts" files and many ".xyz" exports); the intensity is not read, four fields
// "x y z intensity" keep the default colour. Fields are separated by white space, or by ';' or ','
// in CSV-style exports ("x,y,z" or "x; y; z; r; g; b"; see split_list_fields). Numbers with a
// decimal comma are not supported: such a line does not begin with three numbers. A line that does
// not begin with three numbers is no point and is left out (a header line, a comment, the point
// count that begins a ".pts" file, an empty field between two delimiters). A file without a
// single point (empty or blank too) is refused. A point at the origin is kept here: a plain list may hold a
// real point there.
//
// Colours are 0xFF000000 | red << 16 | green << 8 | blue from the lowest bytes of base-10 integers
// (a colour field that is not an integer counts as 0); a point without colours keeps the cloud's
// default. Coordinates are parsed in double precision and stored as floats: when the points lie
// far from the origin (a national grid), they are stored relative to a whole-metre offset that the
// returned pose carries, so that no precision is lost. A point whose stored coordinates overflow a
// float is left out and counted (`dropped`).
//
// The returned pose is always rigid, a proper rotation. A PTX header whose axes are not of unit
// length, not at right angles or left-handed is split into a rotation (the pose) and the rest of
// its axes (lengths, skew, mirror), which is applied to the points: pose x point is the coordinate
// the file describes. Axes of any finite length are split without overflow; axes of length 0 or
// in one plane refuse their scan.
//
// The readers (load_xyz, PtxFile::read_scan) clear the cloud and fill "Points" and, when the cloud
// has it, "Colors"; with a null `progress` they report on the console. On failure they return false
// with the reason printed on standard error and in `error`; the cloud is left as it was when the
// file is unusable, and empty when a point line is.

#include "base/File/TextLines.h"

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {

class ProgressBase;
class SplatDataBase;

// The scans of one PTX file, each read on its own into a cloud in its own scanner's frame: the file
// is held whole, but only one scan's cloud at a time.
class PtxFile
{
public:
    // Reads the file and finds its scans by their headers. False, with the reason, when the file
    // cannot be read or its first header is unusable. A later header that cannot be used ends the
    // scans found: the file still opens, with the reason in rest_error().
    bool open(const std::string& path, std::string* error = nullptr);
    uint64_t scan_count() const { return m_scans.size(); }
    // Why the file goes on past the last scan found without a usable header; empty when it does not.
    const std::string& rest_error() const { return m_rest_error; }
    // Reads scan k (from 0) into the cloud in its scanner's frame; `pose` receives its scanner pose
    // (with the storage offset, if any). A scan whose every line is a placeholder gives an empty
    // cloud. On failure `pose` is untouched; the cloud is empty when a line is bad, and left as it
    // was when there is no scan k.
    bool read_scan(uint64_t k, SplatDataBase& cloud, Eigen::Matrix4d& pose, ProgressBase* progress,
                   std::string* error = nullptr, uint64_t* dropped = nullptr) const;

private:
    struct Scan
    {
        uint64_t first_line;
        uint64_t lines;
    };
    std::string m_path;
    TextLines m_lines;
    std::vector<Scan> m_scans;
    std::vector<Eigen::Matrix4d> m_poses;
    std::string m_rest_error;
};

// `pose` receives the identity, or the storage offset as a translation. A file without a point
// (empty, blank, or no point in range) is refused.
bool load_xyz(const std::string& path, SplatDataBase& cloud, Eigen::Matrix4d& pose, ProgressBase* progress,
              std::string* error = nullptr, uint64_t* dropped = nullptr);

} // namespace Noxa
