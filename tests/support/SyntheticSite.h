#pragma once
// A partitioned display cloud of an outdoor scan position, made directly in its level-of-detail
// layout (no partition build), for the drawing benchmarks and tests of large clouds: rolling ground
// out to `radius` around the scanner with a few building blocks, in cells of 4 m, each cell's
// points consecutive and split into five levels as the loader's partition does (level L holds
// about one point in 4^L).

#include "base/SplatCloud/SplatData.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Noxa {
namespace Test {

struct SiteParameters
{
    uint64_t points = 1000000;
    float radius = 100.f;  // ground out to this distance from the scanner
    float cell_size = 4.f; // partition cell
    uint32_t levels = 5;   // 1 to 5
    unsigned seed = 1;
};

// Points, normals, colours and status bits, with the partition.
std::shared_ptr<SplatData> make_site_cloud(const SiteParameters& parameters);

// The poses of the ten scan positions of the drawing benchmarks, column-major: scan k turned by
// 0.63 k radians about z and placed at (30 cos 1.1k, 30 sin 1.7k, 0), all within the site.
std::array<double, 16> site_scan_pose(int k);

// A 2 x 2 m plane of n x n points at height z about the z axis, upward normals, red (0xFFFF0000)
// where x < 0 and blue (0xFF0000FF) elsewhere, status bits clear, with a partition of `levels`
// levels (each level from the whole cloud) in cells of 0.5 m. Null when the partition fails.
// `half` scales it: a plane of 2 half x 2 half m in cells of half / 2.
std::shared_ptr<SplatData> make_partitioned_plane(int n, float z, uint32_t levels, float half = 1.f);

} // namespace Test
} // namespace Noxa
