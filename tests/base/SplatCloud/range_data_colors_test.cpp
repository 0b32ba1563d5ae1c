/*
 * Checks how RangeData changes and derives colours: white balance and automatic brightness rewrite
 * the float "RGB32" values in place, while tone mapping and intensity coding fill "RGB8". Scans
 * are built in memory, and expected values come from the known spread of the generated data or
 * from calling the single-colour functions directly. The tone-mapping test also changes the
 * process-wide OpenMP thread count and has to put it back.
 */
#include "base/Color/ColorGradingSettings.h"
#include "base/SplatCloud/RangeData.h"
#include "base/Utils/ColorConversion.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// Gives each channel its own range: red 0.2 to 0.8, green 0.1 to 0.4, blue 0.05 to 0.55. C++ does
// not fix the order in which the three u(rng) arguments are evaluated, so tests may rely on these
// ranges but not on exact colours for a seed.
RangeData hdr_scan(size_t n, unsigned seed)
{
    RangeData scan;
    scan.resize(n);
    scan.add_standard(RangeData::kRGB32);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (Vec3f& c : scan.rgb32())
        c = Vec3f(0.2f + 0.6f * u(rng), 0.1f + 0.3f * u(rng), 0.05f + 0.5f * u(rng));
    return scan;
}

} // namespace

TEST(RangeDataColors, WhiteBalanceStretchesUsablePoints)
{
    RangeData scan = hdr_scan(20000, 1);
    scan.status_bits()[0] = RangeData::kStatusExcluded;
    scan.rgb32()[0] = Vec3f(50, 50, 50); // excluded: neither counted nor changed
    // Red 0 lies under the generated minimum of 0.2, so this point must be clamped at the lower
    // end.
    scan.rgb32()[1] = Vec3f(0.0f, 0.1f, 0.05f);
    {
        LogCapture q;
        scan.white_balance();
    }
    EXPECT_EQ(scan.rgb32()[0], Vec3f(50, 50, 50));
    EXPECT_EQ(scan.rgb32()[1][0], 0.0f); // below the lower bound: 0, not negative
    float hi[3] = {0, 0, 0};
    // Starts at 1 because the excluded point still holds 50 and would swamp the maximum.
    for (size_t i = 1; i < scan.num_points(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(scan.rgb32()[i][k], 0.0f);
            hi[k] = std::max(hi[k], scan.rgb32()[i][k]);
        }
    // For evenly spread values with the low end at 0 and the 85 % quantile at 1, the maximum lands
    // near 1 / 0.85 = 1.176.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(hi[k], 1.0f / 0.85f, 0.05f); // the 85 % quantile maps to 1

    // A channel without spread stays as it is instead of becoming NaN.
    RangeData flat = hdr_scan(1000, 2);
    for (Vec3f& c : flat.rgb32())
        c[1] = 0.3f;
    {
        LogCapture q;
        flat.white_balance();
    }
    for (const Vec3f& c : flat.rgb32())
        EXPECT_EQ(c[1], 0.3f);

    // Without "RGB32": a warning and no change.
    RangeData none;
    none.resize(3);
    none.white_balance();
    none.auto_brightness(0.5);
    EXPECT_FALSE(none.has(RangeData::kRGB32));
}

TEST(RangeDataColors, AutoBrightness)
{
    RangeData scan;
    scan.resize(10000);
    scan.add_standard(RangeData::kRGB32);
    for (size_t i = 0; i < scan.num_points(); ++i) {
        const float v = 0.1f + 0.2f * float(i % 100) / 99.0f; // mean luminance about 0.2
        scan.rgb32()[i] = Vec3f(v, v, v);
    }
    scan.rgb32()[5] = Vec3f(std::numeric_limits<float>::infinity(), 0, 0); // must not stall the statistics
    // A copy, since the call below rewrites the colours in place.
    const Vec3f before = scan.rgb32()[10];
    {
        LogCapture q;
        scan.auto_brightness(0.4);
    }
    // Target 0.4 over mean 0.2 gives a gain of 2.
    EXPECT_NEAR(scan.rgb32()[10][0] / before[0], 2.0f, 0.05f);

    // All points unusable: nothing changes.
    RangeData excluded = hdr_scan(100, 3);
    for (unsigned char& s : excluded.status_bits())
        s = RangeData::kStatusFiltered;
    const std::vector<Vec3f> colors = excluded.rgb32();
    {
        LogCapture q;
        excluded.auto_brightness(0.4);
        excluded.white_balance();
    }
    EXPECT_EQ(excluded.rgb32(), colors);
}

TEST(RangeDataColors, ToneMappingIsTheSameOnOneAndAllThreads)
{
    RangeData scan = hdr_scan(50000, 4);
    ColorGradingSettings settings;
    default_tonemap_settings(settings);
    EXPECT_EQ(settings.current_operator()->name, QString("Reinhard"));
    EXPECT_FLOAT_EQ(settings.exposure, 1.02f);
    EXPECT_FLOAT_EQ(settings.saturation, 1.05f);

    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    scan.tonemap_colors(settings);
    const std::vector<Vec3uc> one = scan.rgb8();
    // At least 4 threads, so that a machine with one core still runs the loop in parallel.
    omp_set_num_threads(std::max(threads, 4));
    scan.tonemap_colors(settings);
    omp_set_num_threads(threads);
    EXPECT_EQ(scan.rgb8(), one);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(one[i], to_rgb8(settings.apply(scan.rgb32()[i])));

    // "RGB32" wins over "Y16UV8"; packed colours alone are decoded.
    ASSERT_TRUE(scan.add_y16uv8());
    scan.tonemap_colors(settings);
    EXPECT_EQ(scan.rgb8(), one);
    RangeData packed = scan;
    PropertyHandle h = packed.handle(RangeData::kRGB32);
    packed.remove_property(h);
    packed.tonemap_colors(settings);
    // The expected value decodes the packed colour first and then takes the same path as a float
    // colour.
    EXPECT_EQ(packed.rgb8()[7], to_rgb8(settings.apply(decode_y16uv8(packed.y16uv8()[7]))));
}

TEST(RangeDataColors, IntensityGreyLevels)
{
    RangeData scan;
    scan.resize(4);
    EXPECT_FALSE(scan.color_code_intensities());
    scan.add_standard(RangeData::kIntensities8);
    scan.intensities8() = {37, 0, 255, 1};
    ASSERT_TRUE(scan.color_code_intensities());
    EXPECT_EQ(scan.rgb8()[0], Vec3uc(37, 37, 37));
    scan.add_standard(RangeData::kIntensities);
    scan.intensities() = {0.5f, -1.0f, 7.0f, std::nanf("")};
    ASSERT_TRUE(scan.color_code_intensities()); // float intensities win
    // 0.5 * 255 = 127.5 rounds up to 128; -1 and 7 are clamped to the ends, and NaN gets the
    // middle grey.
    EXPECT_EQ(scan.rgb8()[0], Vec3uc(128, 128, 128));
    EXPECT_EQ(scan.rgb8()[1], Vec3uc(0, 0, 0));
    EXPECT_EQ(scan.rgb8()[2], Vec3uc(255, 255, 255));
    EXPECT_EQ(scan.rgb8()[3], Vec3uc(128, 128, 128)) << "not measured: neither dark nor bright";
}
