/*
 * Pins the colour conversions to known results: luminance, sRGB decoding, a packed 32-bit colour,
 * HSL, rounding to integers and the ids drawn for picking. Exact equality is asked where a value
 * or code is fixed, a tolerance where rounding is allowed. Pairs of opposite conversions are also
 * run one after the other, with NaN, negative and out-of-range input wherever a conversion has to
 * settle on a defined result.
 */
#include "base/Utils/ColorConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Noxa;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(ColorConversion, LuminanceUsesItsExactWeights)
{
    EXPECT_EQ(luminance(Vec3f(1, 0, 0)), float(0.21258623078559555));
    EXPECT_EQ(luminance(Vec3f(0, 1, 0)), float(0.7151703037034108));
    EXPECT_EQ(luminance(Vec3f(0, 0, 1)), float(0.07220049864333623));
    // The weights add up to about 0.999957, not 1, so white is compared with their sum.
    const double white = 0.7151703037034108 + 0.21258623078559555 + 0.07220049864333623;
    EXPECT_EQ(luminance(Vec3f(1, 1, 1)), float(white));
}

TEST(ColorConversion, SrgbDecodingHasBothBranches)
{
    // 0.04045 is the end of the linear part, where the value is divided by 12.92; 0.5 takes the
    // power curve.
    const Vec3f lin = srgb_to_linear(Vec3f(0.04045f, 0.5f, 1.f));
    EXPECT_FLOAT_EQ(lin[0], float(double(0.04045f) / 12.92));
    EXPECT_NEAR(lin[1], 0.214041, 1e-6);
    EXPECT_FLOAT_EQ(lin[2], 1.f);
}

TEST(ColorConversion, Y16uv8OfWhiteAndBlack)
{
    // The upper 16 bits hold the luminance code, bits 8 to 15 the blue share and bits 0 to 7 the
    // red share. For white these are 0x8000, 0x1D = 29 (0.114 * 255) and 0x4C = 76 (0.299 * 255).
    EXPECT_EQ(encode_y16uv8(Vec3f(1, 1, 1)), 0x80001D4Cu);
    EXPECT_EQ(encode_y16uv8(Vec3f(0, 0, 0)), 0u);
    // Code 0 also covers every luminance up to 2^-16, yet it decodes to exact black.
    const Vec3f black = decode_y16uv8(0);
    EXPECT_EQ(black, Vec3f(0, 0, 0));
}

TEST(ColorConversion, LogLuminanceLimits)
{
    // The codes agree with 65535 * (log2(y) + 16) / 32: y = 1 gives 32767.5, rounded to 32768, and
    // y = 65536 gives 65535. Input outside the range lands on the nearest end, NaN on 0.
    struct Case
    {
        float y;
        int code;
    } cases[] = {{0.f, 0},
                 {-5.f, 0},
                 {std::ldexp(1.f, -16), 0},
                 {std::ldexp(1.f, -17), 0},
                 {1.f, 32768},
                 {65536.f, 65535},
                 {1e30f, 65535},
                 {std::numeric_limits<float>::infinity(), 65535},
                 {kNaN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(encode_log_luminance(c.y), c.code) << c.y;
    // Both shares are zero, so all the luminance sits in green, divided by green's weight.
    EXPECT_FLOAT_EQ(decode_y16uv8(0xFFFF0000u)[1], float(65536.0 / 0.587));
}

TEST(ColorConversion, Y16uv8RoundTripKeepsLuminanceAndShares)
{
    const Vec3f colours[] = {
        {0.2f, 0.5f, 0.7f}, {10.f, 3.f, 1.f}, {0.001f, 0.002f, 0.0005f}, {300.f, 400.f, 500.f}};
    for (const Vec3f& c : colours) {
        const Vec3f d = decode_y16uv8(encode_y16uv8(c));
        const Vec3f in = rgb_to_ybr(c), out = rgb_to_ybr(d);
        // Neighbouring codes differ by a factor of 2^(32/65535), about 1.00034, so the tolerance
        // is roughly one code.
        EXPECT_NEAR(out[0] / in[0], 1.f, 0.0004f);
        EXPECT_NEAR(out[1], in[1], 1.f / 255.f);
        EXPECT_NEAR(out[2], in[2], 1.f / 255.f);
    }
}

TEST(ColorConversion, NegativeAndNaNChannelsGiveZeroShares)
{
    EXPECT_EQ(encode_y16uv8(Vec3f(-1.f, 1.f, 1.f)) & 0xFFu, 0u);
    EXPECT_EQ((encode_y16uv8(Vec3f(1.f, 1.f, -1.f)) >> 8) & 0xFFu, 0u);
    // A NaN colour is stored as black rather than as the brightest code.
    EXPECT_EQ(encode_y16uv8(Vec3f(kNaN, 0.5f, 0.5f)), 0u);
}

TEST(ColorConversion, YbrOfNearBlack)
{
    // Too dark for meaningful shares, so they are set to 0 and the way back puts everything into
    // green.
    const Vec3f ybr = rgb_to_ybr(Vec3f(1e-9f, 1e-9f, 1e-9f));
    EXPECT_EQ(ybr[1], 0.f);
    EXPECT_EQ(ybr[2], 0.f);
    const Vec3f rgb = ybr_to_rgb(ybr);
    EXPECT_EQ(rgb[0], 0.f);
    EXPECT_EQ(rgb[2], 0.f);
    EXPECT_FLOAT_EQ(rgb[1], float(double(ybr[0]) / 0.587));
    const Vec3f c(0.3f, 0.6f, 0.1f);
    const Vec3f back = ybr_to_rgb(rgb_to_ybr(c));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], c[i], 1e-6f);
}

TEST(ColorConversion, HslOfGreysAndRoundTrip)
{
    for (float v : {0.f, 0.25f, 0.5f, 1.f}) {
        EXPECT_EQ(rgb_to_hsl(Vec3f(v, v, v)), Vec3f(0, 0, v));
        // Without saturation the hue must not matter.
        for (float h : {0.f, 0.3f, 0.9f})
            EXPECT_EQ(hsl_to_rgb(Vec3f(h, 0, v)), Vec3f(v, v, v));
    }
    // Last case: the maximum is 0.6 and the minimum 0.2, so lightness is 0.4, saturation 0.4 / 0.8
    // = 0.5 and hue (4 - 0.5) / 6 = 7/12.
    struct Case
    {
        Vec3f rgb, hsl;
    } cases[] = {{{1, 0, 0}, {0, 1, 0.5f}},
                 {{0, 1, 0}, {1.f / 3.f, 1, 0.5f}},
                 {{0, 0, 1}, {2.f / 3.f, 1, 0.5f}},
                 {{0.2f, 0.4f, 0.6f}, {7.f / 12.f, 0.5f, 0.4f}}};
    for (const Case& c : cases) {
        const Vec3f hsl = rgb_to_hsl(c.rgb);
        const Vec3f rgb = hsl_to_rgb(hsl);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(hsl[i], c.hsl[i], 1e-6f);
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-6f);
        }
    }
}

TEST(ColorConversion, Quantisation)
{
    EXPECT_EQ(to_rgb8(Vec3f(kNaN, -1.f, 2.f)), Vec3uc(0, 0, 255));
    // Rounds to nearest: 0.5 * 255 = 127.5 becomes 128.
    EXPECT_EQ(to_rgb8(Vec3f(0.5f, 1.f, 0.f)), Vec3uc(128, 255, 0));
    EXPECT_EQ(to_rgb16(Vec3f(kNaN, 0.5f, 7.f)), Vec3us(0, 32768, 65535));
    EXPECT_EQ(clamp01(Vec3f(kNaN, -0.f, 0.25f)), Vec3f(0, 0, 0.25f));
    // Divides by 257 with rounding: 128 / 257 is just under a half and gives 0, 129 / 257 just
    // over and gives 1.
    EXPECT_EQ(rgb16_to_rgb8(Vec3us(65535, 128, 129)), Vec3uc(255, 0, 1));
    EXPECT_EQ(rgb8_to_float(Vec3uc(255, 0, 51)), Vec3f(1.f, 0.f, 0.2f));
    EXPECT_EQ(rgb16_to_float(Vec3us(65535, 0, 0))[0], 1.f);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(to_rgb8(rgb8_to_float(Vec3uc(v, v, v)))[0], v);
}

TEST(ColorConversion, PickIdExamples)
{
    // Alpha is (id + 1) % 255 + 1, so it runs from 1 to 255 and carries into red: id 254 gives
    // alpha 1 and red 1.
    struct Case
    {
        int id;
        uint8_t r, g, b, a;
    } cases[] = {{-1, 0, 0, 0, 1}, {0, 0, 0, 0, 2}, {253, 0, 0, 0, 255}, {254, 1, 0, 0, 1}};
    for (const Case& c : cases) {
        uint8_t r, g, b, a;
        pick_id_to_color(c.id, r, g, b, a);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(a, c.a);
    }
    int id = 5;
    pick_color_to_id(0, 0, 0, 0, id);
    EXPECT_EQ(id, -1);
}

TEST(ColorConversion, PickIdAndColourAreInverse)
{
    auto round_trip = [](int id) {
        uint8_t r, g, b, a;
        pick_id_to_color(id, r, g, b, a);
        // Alpha 0 is kept for "nothing drawn", which reads back as -1.
        EXPECT_NE(a, 0);
        int back = -7;
        pick_color_to_id(r, g, b, a, back);
        EXPECT_EQ(back, id);
    };
    for (int id = -1; id < 200000; ++id)
        round_trip(id);
    // Counted in 64 bits, because the last step of 9973 would overflow an int.
    for (int64_t id = 200000; id <= std::numeric_limits<int>::max() - 1; id += 9973)
        round_trip(int(id));
    round_trip(std::numeric_limits<int>::max() - 1);
}
