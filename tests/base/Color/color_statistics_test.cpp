/*
 * Checks the statistics used for automatic colour adjustment: quantiles of a histogram, the factor
 * that brings the average luminance to a target, colour bounds per channel, and the conversion
 * between two white balance coordinates and RGB gains. The inputs are synthetic, so the expected
 * numbers can be worked out by hand. Infinite, NaN, empty and uniform data are included, because
 * these functions must still return usable values for them.
 */
#include "base/Color/ColorStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>

using namespace Noxa;

namespace {

// Silences (and keeps) what the statistics print.
struct Quiet
{
    // The buffers must be declared before the saved pointers: members are initialised in this
    // order, and the redirection needs the buffers to exist.
    std::ostringstream out, err;
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    // The body runs before the members are destroyed, so the global streams never point at a dead
    // buffer.
    ~Quiet()
    {
        std::cout.rdbuf(old_out);
        std::cerr.rdbuf(old_err);
    }
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(ColorStatistics, HistogramQuantile)
{
    struct Case
    {
        std::vector<uint64_t> h;
        double q;
        double expected;
    };
    // Results are bin positions and can be fractional: for {1, 1} half of the counts lies at 0.5,
    // between bins 0 and 1. A histogram without counts gives its last index, 3 here, for both
    // quantiles tried.
    const Case cases[] = {
        {{2, 0, 2}, 0.5, 0.5},    {{2, 0, 2}, 1.0, 2.0}, {{2, 0, 2}, 0.0, 0.0}, {{0, 0, 0, 0}, 0.3, 3.0},
        {{0, 0, 0, 0}, 0.0, 3.0}, {{0, 4, 0}, 0.5, 1.0}, {{1, 1}, 0.5, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(histogram_quantile(c.h, c.q), c.expected) << c.q;

    // The old content 9 must be replaced by the running sums 3, 3 + 0 and 3 + 2. An empty
    // histogram then leaves the output as it was.
    std::vector<uint64_t> out{9};
    cumulative_histogram({3, 0, 2}, out);
    EXPECT_EQ(out, (std::vector<uint64_t>{3, 3, 5}));
    cumulative_histogram({}, out);
    EXPECT_EQ(out, (std::vector<uint64_t>{3, 3, 5}));
}

TEST(ColorStatistics, BrightnessFactor)
{
    std::vector<float> lum;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.1f, 0.3f); // mean about 0.2
    for (int i = 0; i < 100000; ++i)
        lum.push_back(u(rng));
    // These are 0.05% of the samples, above the 0.99 quantile. A plain mean would be about 70000 /
    // 100050 = 0.7 and the factor 0.57; with them cut off it is 0.4 / 0.2 = 2.
    for (int i = 0; i < 50; ++i)
        lum.push_back(1000.0f); // a few specular highlights
    float f;
    {
        Quiet q;
        f = brightness_scale_factor(lum, 0.4f, 65536, 0.01f, 0.99f);
        EXPECT_NE(q.out.str().find("Average luminance: "), std::string::npos);
    }
    EXPECT_NEAR(f, 2.0f, 0.05f);

    // Non-finite values take no part and the zoom ends.
    std::vector<float> odd = lum;
    odd.push_back(kInf);
    odd.push_back(kNaN);
    odd.push_back(-kInf);
    {
        Quiet q;
        EXPECT_NEAR(brightness_scale_factor(odd, 0.4f, 65536, 0.01f, 0.99f), f, 1e-3f);
    }

    struct Case
    {
        const char* what;
        std::vector<float> values;
    };
    // Without a usable spread of values the factor is 1, which leaves brightness unchanged, and a
    // message reports it.
    const Case failing[] = {
        {"empty", {}},
        {"uniform", std::vector<float>(1000, 0.5f)},
        {"only infinite", {kInf, kInf}},
        {"all zero", std::vector<float>(10, 0.0f)},
    };
    for (const Case& c : failing) {
        Quiet q;
        EXPECT_EQ(brightness_scale_factor(c.values, 0.4f, 65536, 0.01f, 0.99f), 1.0f) << c.what;
        EXPECT_EQ(q.err.str(), "Could not perform brightness adjustment\n") << c.what;
    }
    Quiet q;
    EXPECT_EQ(brightness_scale_factor({0.2f, 0.5f}, 1.0f, 2, 0.01f, 0.99f), 1.0f); // few bins: still ends
}

TEST(ColorStatistics, RgbQuantileBounds)
{
    std::vector<Vec3f> colors;
    // The channels are even ramps: red 0 to 1, green 0 to 0.5, blue 0.2 to 0.4. The 0.85 quantile
    // is therefore 0.85 in red and 0.425 in green.
    for (int i = 0; i <= 1000; ++i)
        colors.push_back(Vec3f(0.001f * i, 0.0005f * i, 0.2f + 0.0002f * i));
    colors.push_back(Vec3f(kInf, 0.3f, 0.3f));
    colors.push_back(Vec3f(kNaN, 0.3f, 0.3f));
    Vec3f lo, hi;
    {
        Quiet q;
        rgb_quantile_bounds(colors, lo, hi, 65536, 0.0f, 0.85f);
        EXPECT_NE(q.out.str().find("RGB min / max "), std::string::npos);
    }
    EXPECT_NEAR(lo[0], 0.0f, 1e-4f); // smallest value 0
    EXPECT_NEAR(lo[2], 0.2f, 1e-4f);
    EXPECT_NEAR(hi[0], 0.85f, 0.01f);
    EXPECT_NEAR(hi[1], 0.425f, 0.01f);

    Quiet q;
    // The bounds still hold the previous result, so this shows that empty input resets them to
    // zero.
    rgb_quantile_bounds({}, lo, hi, 65536, 0.0f, 0.85f);
    EXPECT_EQ(lo, Vec3f(0, 0, 0));
    EXPECT_EQ(hi, Vec3f(0, 0, 0));
}

TEST(ColorStatistics, WhiteBalanceGains)
{
    EXPECT_EQ(WhiteBalance::to_gains(0, 0), Vec3f(1, 1, 1));
    const Vec3f g = WhiteBalance::to_gains(0.1f, 0);
    EXPECT_FLOAT_EQ(g[0], 1.1f);
    EXPECT_FLOAT_EQ(g[1], 1.1f);
    EXPECT_FLOAT_EQ(g[2], 0.9f);
    // A common factor in the gains does not matter: the first triple is twice the second and gives
    // the same coordinates.
    for (const Vec3f& gains : {Vec3f(2.2f, 2.2f, 1.8f), Vec3f(1.1f, 1.1f, 0.9f)}) {
        float a = 9, b = 9;
        WhiteBalance::from_gains(gains, a, b);
        EXPECT_NEAR(a, 0.1f, 1e-6f);
        EXPECT_NEAR(b, 0.0f, 1e-6f);
    }
    for (float a0 : {-0.3f, 0.0f, 0.25f})
        for (float b0 : {-0.2f, 0.05f, 0.4f}) {
            float a, b;
            WhiteBalance::from_gains(WhiteBalance::to_gains(a0, b0) * 3.0f, a, b);
            EXPECT_NEAR(a, a0, 1e-5f);
            EXPECT_NEAR(b, b0, 1e-5f);
        }
    float a, b;
    // Zero green and blue gains have no usable coordinates, so both come back as 0. The variables
    // are uninitialised here, so the call has to write them.
    WhiteBalance::from_gains(Vec3f(1, 0, 0), a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
}
