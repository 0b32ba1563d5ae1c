// The filters every import runs on a freshly read scan.

#include "app/Processing/ImportSteps.h"
#include "base/SplatCloud/RangeData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// A wall 10 m away with one point jumping to 30 m: a depth discontinuity. `rows` x `cols` are
// written to the header only when `with_grid`.
RangeData wall_with_a_jump(int rows, int cols, bool with_grid)
{
    RangeData scan;
    scan.resize(size_t(rows * cols));
    if (with_grid) {
        scan.header.setInt("numRows", rows);
        scan.header.setInt("numColumns", cols);
    }
    scan.add_standard(RangeData::kCartesianCoords);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            scan.cartesian_coords()[size_t(c * rows + r)] = Vec3f(10.0f, 0.05f * c, 0.05f * r);
    scan.cartesian_coords()[size_t(2 * rows + 2)] *= 3.0f;
    return scan;
}

size_t filtered_count(const RangeData& scan)
{
    size_t n = 0;
    for (unsigned char s : scan.status_bits())
        n += (s & RangeData::kStatusFiltered) != 0;
    return n;
}

// Skipped quietly without a grid, and for points stored relative to an offset: their frame's origin
// is not the scanner, so ranges from it tell no depth.
TEST(ImportSteps, DepthFilterRunsOnGridsAndIsSkippedQuietlyWithoutOne)
{
    struct Case
    {
        const char* what;
        bool with_grid;
        bool scanner_import;
        bool offset;
    };
    for (const Case& c :
         {Case{"grid, file import", true, false, false}, Case{"grid, scanner import", true, true, false},
          Case{"point list, file import", false, false, false},
          Case{"grid relative to an offset", true, false, true}}) {
        SCOPED_TRACE(c.what);
        RangeData scan = wall_with_a_jump(5, 5, c.with_grid);
        if (c.offset)
            scan.header.setDoubleVec("cartesianOffset", {512000.0, 5412000.0, 300.0});
        if (c.scanner_import) {
            scan.add_standard(RangeData::kSphericalCoords);
            for (size_t i = 0; i < scan.num_points(); ++i) {
                const Vec3f& p = scan.cartesian_coords()[i];
                const float range = p.norm();
                const float degrees = float(180.0 / M_PI);
                scan.spherical_coords()[i] =
                    Vec3f(range, std::atan2(p[1], p[0]) * degrees, std::acos(p[2] / range) * degrees);
            }
        }
        LogCapture log;
        filter_imported_scan(scan, c.scanner_import);
        EXPECT_EQ(log.errors(), "") << "no error for a scan that simply has no grid";
        if (c.offset) {
            EXPECT_EQ(filtered_count(scan), 0u);
            EXPECT_NE(log.infos().find("stored relative to an offset, not to the scanner"), std::string::npos)
                << log.text();
        } else if (c.with_grid) {
            EXPECT_GT(filtered_count(scan), 0u) << "the jump is filtered";
        } else {
            EXPECT_EQ(filtered_count(scan), 0u);
            EXPECT_NE(log.infos().find("no row and column grid"), std::string::npos) << log.text();
        }
    }
}

// Weak and saturated returns are filtered by their intensity, unless every point has the same
// intensity: a writer without intensities to store writes one value (mostly 0) for all.
TEST(ImportSteps, IntensityFilterNeedsIntensitiesThatDiffer)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* what;
        std::vector<float> intensities;
        bool bytes; // stored as "Intensities8" (value x 255)
        size_t filtered;
    };
    const Case cases[] = {
        {"weak, usual and saturated returns", {0.005f, 0.5f, 0.97f, 0.4f}, false, 2},
        {"the same as bytes", {0.0f, 0.5f, 1.0f, 0.4f}, true, 2},
        {"all zero", {0.f, 0.f, 0.f, 0.f}, false, 0},
        {"all zero as bytes", {0.f, 0.f, 0.f, 0.f}, true, 0},
        {"all one, some not measured", {1.f, nan, 1.f, nan}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RangeData scan;
        scan.resize(c.intensities.size());
        scan.add_standard(RangeData::kCartesianCoords);
        scan.add_standard(c.bytes ? RangeData::kIntensities8 : RangeData::kIntensities);
        for (size_t i = 0; i < c.intensities.size(); ++i) {
            scan.cartesian_coords()[i] = Vec3f(10.f, 0.1f * float(i), 0.f);
            if (c.bytes)
                scan.intensities8()[i] = static_cast<unsigned char>(c.intensities[i] * 255.f);
            else
                scan.intensities()[i] = c.intensities[i];
        }
        LogCapture log;
        filter_imported_scan(scan, false);
        EXPECT_EQ(filtered_count(scan), c.filtered);
        EXPECT_EQ(log.infos().find("Every point has the same intensity") != std::string::npos,
                  c.filtered == 0)
            << log.text();
    }
}

} // namespace
