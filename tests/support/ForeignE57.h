#pragma once
// E57 files written the way other scanners' software writes them, for the reader and import tests:
// one synthetic scan of the shared room (SyntheticScene) written through our E57 layer with its
// coordinates, intensities and colours in a chosen encoding, its grid indices declared as narrow or
// as wide as writers declare them, and on request the per-point flags of unmeasured intensities and
// colours. The full grid is written: directions without a return lie at the scanner with
// "cartesianInvalidState" 1. What a reader should make of the file comes back with it.

#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

#include <cstdint>

#include <string>
#include <vector>

namespace Noxa {
namespace Test {

struct ForeignE57
{
    enum class Coordinates {
        Double, // double-precision floats declaring no range
        Single, // single-precision floats declaring no range
        Scaled  // scaled integers of 0.1 mm around `scaled_offset`
    };
    enum class Intensity {
        None,
        Unit,            // float 0..1
        Signed12Bit,     // float declared -2048..2047
        Integer11Bit,    // integer 0..2047
        Scaled,          // scaled integer, raw 0..4095, scale 0.5, offset -100
        FloatUndeclared, // float declaring no range, values -2048..2047 (stated in "intensityLimits"
                         // with `limits`)
        Scaled15Bit,     // scaled integer, raw 0..32767, scale 1 (stated in "intensityLimits" with `limits`)
        Constant,        // integer 0..255, 0 for every point (as writers store an intensity they lack)
        Limits12In16     // integer 0..65535, values 0..4095, "intensityLimits" 0..4095 (a 12-bit scanner
                         // writing a 16-bit field)
    };
    enum class Colour {
        None,
        Bytes,          // integers 0..255
        Integer16,      // integers 0..65535
        FloatUnit,      // floats 0..1
        Scaled,         // scaled integers, raw 0..1000, scale 0.001
        FloatUndeclared // floats declaring no range: 0..65535 stated in "colorLimits" with `limits`,
                        // else 0..1
    };

    Coordinates coordinates = Coordinates::Double;
    Eigen::Vector3d scaled_offset = Eigen::Vector3d::Zero();
    // "cartesianBounds" of the valid points; the coordinate fields declare that box as their range.
    bool bounds = false;
    bool declared_ranges = false;
    // Points in site coordinates moved by `shift`, without a pose (as survey software writes
    // national-grid coordinates), else in the scanner's frame with the scanner's pose moved by `shift`.
    bool world = false;
    Eigen::Vector3d shift = Eigen::Vector3d::Zero();
    // The quaternion written is the pose's times this (rounded writers, zeros for no rotation).
    double quaternion_scale = 1.0;
    // Spherical coordinates of the same points (from the file frame's origin) as well.
    bool spherical = false;
    // The range "rowIndex" and "columnIndex" declare: what the indices use, or far wider, as many
    // writers declare it.
    enum class Indices {
        Exact,  // the indices written
        Wide,   // up to 2147483647 (from 0, or from the first index when that is negative)
        Full32, // the whole signed 32-bit range
        Full64  // the whole signed 64-bit range
    };

    Intensity intensity = Intensity::Unit;
    Colour colour = Colour::Bytes;
    bool limits = false; // "intensityLimits" and "colorLimits"
    double step_deg = 4.0;
    Indices indices = Indices::Exact;
    // The first row and column index written; "indexBounds" always state the indices written.
    int64_t index_origin = 0;
    // "sphericalBounds" of the grid (azimuth from 0, elevation of the first and last row).
    bool spherical_bounds = false;
    // "isIntensityInvalid" / "isColorInvalid": 1 for directions without a return and for every fifth
    // (intensity) or seventh (colour) point with one, which then store `unmeasured` as their value.
    bool intensity_flags = false;
    bool colour_flags = false;
    double unmeasured = 0.0;
    // Which of the shared site's standard scanner poses the scan is taken from.
    int station = 0;
    // The pose written is the true pose times this (a scan not registered yet); scans with a pose only.
    Eigen::Matrix4d pose_error = Eigen::Matrix4d::Identity();
};

// What a reader should make of the file: per record, in the file's order.
struct ForeignScan
{
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity(); // the true pose (identity for world points)
    int rows = 0, columns = 0;
    std::vector<bool> valid;
    std::vector<Eigen::Vector3d> world; // site coordinates moved by the shift
    std::vector<double> intensity;      // in 0..1, by the range the file states; NaN when not measured
    std::vector<Vec3uc> rgb;            // 8-bit colours, of the points whose colour was measured
    std::vector<bool> colour_measured;
    // "sphericalBounds" as written (radians), when written.
    double azimuth_start = 0, azimuth_end = 0, elevation_minimum = 0, elevation_maximum = 0;
};

ForeignScan write_foreign_e57(const std::string& path, const ForeignE57& style);

} // namespace Test
} // namespace Noxa
