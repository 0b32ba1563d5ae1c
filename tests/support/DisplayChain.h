#pragma once
// The chain that turns a freshly loaded structured scan into the reduced, partitioned cloud drawn by
// the viewer, on a synthetic scan: tone mapping, conversion, grid reduction, far-point removal,
// normals toward the scanner, level-of-detail partition, and the ".bin" + ".spt" pair written and
// read back. Shared by the chain's test and its benchmark.

#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatData.h"

#include <string>
#include <utility>
#include <vector>

namespace Noxa {
namespace Test {

// A rows x columns scan from the middle of a 12 x 8 x 3.2 m room with a pillar, stored column by
// column with "SphericalCoords" (range, azimuth, polar angle in degrees), "RGB32" HDR colours,
// "Intensities" and "RowColIndex". Deterministic for a seed, whatever the thread count.
RangeData make_synthetic_range_scan(int rows, int columns, unsigned seed);

struct DisplayChainResult
{
    bool ok = false;
    std::string failed_step;
    std::vector<std::pair<std::string, double>> phase_ms; // in order
    SplatData cloud;                                      // after the build (as written)
    SplatData reloaded;                                   // read back from the files
    size_t converted_points = 0;
};

// Runs the chain on `scan` (changed: colours and coordinates added) into `cloud`, writes `bin_path`
// with its ".spt" beside it and reads both back into `reloaded`.
DisplayChainResult run_display_chain(RangeData& scan, float cell, const std::string& bin_path,
                                     SplatData& cloud, SplatData& reloaded);

} // namespace Test
} // namespace Noxa
