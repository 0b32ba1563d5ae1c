/*
 * Makes a repeatable room scan by casting one ray per grid cell, and takes a scan through the
 * display steps from tone mapping to a reloaded file. The steps run in a fixed order, each working
 * on what the one before left in the scan or the cloud. The first step that reports failure ends
 * the run, and the result then names it and keeps the timings gathered so far.
 */
#include "support/DisplayChain.h"

#include "base/Color/ColorGradingSettings.h"
#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/PointFilter.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "platform/system/HighResTimer.h"

#include <algorithm>
#include <cmath>

namespace Noxa {
namespace Test {

namespace {

// Deterministic noise in [-1, 1] from an index.
float noise(uint64_t i, unsigned seed)
{
    // The arithmetic wraps modulo 2^64 by design. Dropping 11 bits leaves 53, which a double holds
    // exactly, so the quotient lies in [0, 1) before it is stretched to [-1, 1).
    uint64_t h = i * 0x9E3779B97F4A7C15ull + seed * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return float(double(h >> 11) / double(1ull << 53) * 2.0 - 1.0);
}

// Distance along unit direction d from the scanner at the origin to the room's walls (scanner 1.5 m
// above the floor) or to a pillar of radius 0.4 at (2.5, 1, z); negative for none.
double cast(const double d[3])
{
    // The origin lies inside this box, so the nearest wall plane ahead of the ray is where it
    // leaves the room. Along (1, 0, 0) that is 6.0; the pillar's discriminant there is 25 - 28.36,
    // a miss.
    const double lo[3] = {-6.0, -4.0, -1.5}, hi[3] = {6.0, 4.0, 1.7};
    double t = 1e30;
    for (int a = 0; a < 3; ++a) {
        if (d[a] > 1e-12)
            t = std::min(t, hi[a] / d[a]);
        if (d[a] < -1e-12)
            t = std::min(t, lo[a] / d[a]);
    }
    // Pillar: |(o + t d)_xy - c| = r.
    const double cx = 2.5, cy = 1.0, r = 0.4;
    const double a = d[0] * d[0] + d[1] * d[1];
    // A vertical ray has no horizontal part, and the quadratic would divide by zero.
    if (a > 1e-12) {
        const double b = -2.0 * (d[0] * cx + d[1] * cy);
        const double c = cx * cx + cy * cy - r * r;
        const double disc = b * b - 4.0 * a * c;
        if (disc >= 0.0) {
            // The smaller root is the near side of the pillar. A pillar behind the scanner gives a
            // negative root and is ignored.
            const double tp = (-b - std::sqrt(disc)) / (2.0 * a);
            if (tp > 0.0 && tp < t)
                t = tp;
        }
    }
    return t < 1e29 ? t : -1.0;
}

} // namespace

RangeData make_synthetic_range_scan(int rows, int columns, unsigned seed)
{
    RangeData scan;
    const size_t n = size_t(rows) * size_t(columns);
    scan.resize(n);
    scan.header.setInt("numRows", rows);
    scan.header.setInt("numColumns", columns);
    scan.add_standard(RangeData::kSphericalCoords);
    scan.add_standard(RangeData::kRGB32);
    scan.add_standard(RangeData::kIntensities);
    scan.add_row_col_index();
    std::vector<Vec3f>& sph = scan.spherical_coords();
    std::vector<Vec3f>& rgb = scan.rgb32();
    std::vector<float>& intensity = scan.intensities();
    std::vector<unsigned char>& status = scan.status_bits();
    const double dphi = 360.0 / columns, dtheta = 180.0 / rows;
#pragma omp parallel for schedule(static)
    // Threads share no results: each cell writes only its own index, and its noise depends on that
    // index and the seed alone.
    for (long col = 0; col < long(columns); ++col) {
        for (int row = 0; row < rows; ++row) {
            // Column by column: with 4 rows, column 2 and row 1 give index 9.
            const size_t i = size_t(col) * size_t(rows) + size_t(row);
            // The half step keeps rays off the poles: 180 rows run from 0.5 to 179.5 degrees.
            // Azimuth stops one step short of 360, so no column repeats the first.
            const double phi = col * dphi, theta = (row + 0.5) * dtheta;
            const double pr = phi * M_PI / 180.0, tr = theta * M_PI / 180.0;
            const double d[3] = {std::sin(tr) * std::cos(pr), std::sin(tr) * std::sin(pr), std::cos(tr)};
            double range = cast(d);
            if (range < 0.0) {
                status[i] = RangeData::kStatusInvalid;
                range = 0.0;
            } else {
                range += 0.002 * noise(i, seed);
            }
            sph[i] = Vec3f(float(range), float(phi), float(theta));
            // Integer division gives seven consecutive points the same shade, so colour varies in
            // short runs rather than point by point.
            const float shade = 0.5f + 0.5f * noise(i / 7, seed + 1);
            // Channels can exceed 1, which gives tone mapping a high dynamic range to work on.
            rgb[i] = Vec3f(2.0f * shade * float(0.5 + 0.5 * d[0]), 1.5f * shade,
                           3.0f * shade * float(0.5 + 0.5 * d[2]));
            intensity[i] = 0.3f + 0.2f * noise(i, seed + 2);
        }
    }
    return scan;
}

DisplayChainResult run_display_chain(RangeData& scan, float cell, const std::string& bin_path,
                                     SplatData& cloud, SplatData& reloaded)
{
    DisplayChainResult result;
    Platform::Stopwatch watch;
    // Restarting the watch makes each entry cover only the work since the previous one.
    auto phase = [&](const char* name) {
        result.phase_ms.emplace_back(name, watch.elapsed_ms());
        watch.restart();
    };
    auto fail = [&](const char* step) {
        result.failed_step = step;
        return result;
    };

    ColorGradingSettings settings;
    default_tonemap_settings(settings);
    scan.tonemap_colors(settings);
    phase("tone mapping");
    if (!scan.add_cartesian_coords())
        return fail("cartesian coordinates");
    phase("cartesian coordinates");
    if (!scan.convert_to_splat_data(cloud, false, false))
        return fail("convert");
    // Counted before grid reduction, which works on the same cloud.
    result.converted_points = size_t(cloud.num_points());
    phase("convert");
    GridFilter(cloud, nullptr, false).filter(cell, 1);
    phase("grid reduction");
    PointFilter(cloud, false).remove_far_points(Vec3f(0, 0, 0), 400.0f);
    phase("far points");
    // The first argument follows the grid cell, for example 0.04 for a cell of 0.01. Normals must
    // exist before they can be turned towards the scanner at the origin.
    cloud.estimate_normals(4.0f * cell, 30);
    cloud.orient_normals(Vec3f(0, 0, 0));
    phase("normals");
    SpacePartitionBuilder builder;
    builder.voxel_size_at_base = cell;
    builder.lod_levels = 5;
    builder.cell_size = 4.0f;
    builder.filter_mode = SpacePartitionBuilder::BASE;
    if (!cloud.build_space_partition(builder))
        return fail("partition");
    phase("partition");
    if (!cloud.write_binary_file(bin_path.c_str(), 0xFFFFFFFFu))
        return fail("write");
    phase("write .bin + .spt");
    if (!reloaded.open_binary_file(bin_path.c_str()))
        return fail("reload");
    phase("reload");
    result.ok = true;
    return result;
}

} // namespace Test
} // namespace Noxa
