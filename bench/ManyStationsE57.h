#pragma once
// An E57 file of many stations of one point each, named "Station <k>" and posed one by one (the
// k-th at x = k): the shape of a large site whose import is all per-position work.

#include "base/File/E57Support.h"
#include "base/SplatCloud/RangeData.h"

#include <Eigen/Core>

#include <string>

namespace Noxa {
namespace Bench {

// False when the file could not be written.
inline bool write_many_stations_e57(const std::string& path, int stations)
{
    E57Writer writer;
    if (!writer.open(path))
        return false;
    for (int k = 0; k < stations; ++k) {
        RangeData scan;
        scan.add_standard(RangeData::kCartesianCoords);
        scan.add_standard(RangeData::kIntensities);
        scan.resize(1);
        scan.cartesian_coords()[0] = Vec3f(1.0f, 2.0f, 0.5f);
        scan.intensities()[0] = 0.5f;
        scan.header.setString("name", "Station " + std::to_string(k));
        Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
        sop(0, 3) = k;
        scan.header.setMatrix("sop", sop);
        std::string guid;
        if (!writer.add_scan(scan, guid))
            return false;
    }
    return writer.finish();
}

} // namespace Bench
} // namespace Noxa
