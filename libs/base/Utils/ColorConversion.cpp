/*
 * Converts single colours between several encodings, with no state shared between calls. The
 * packed word is built in stages: rgb_to_ybr splits a colour into luminance and the blue and red
 * shares of it, encode_log_luminance and share_code quantise those parts, and decode_y16uv8
 * reverses this, taking green from what is left of the luminance. HSL goes through hue_to_rgb once
 * per channel, and the float to integer conversions clamp first, then round to nearest.
 */
#include "base/Utils/ColorConversion.h"

#include <cmath>
#include <limits>

namespace Noxa {

float luminance(const Vec3f& rgb)
{
    // The weights add up to about 0.99996, so white (1, 1, 1) gives slightly less than 1. Changing
    // the order of the terms can change the last bits of the result.
    const double y = 0.7151703037034108 * double(rgb[1]) + 0.21258623078559555 * double(rgb[0]) +
                     0.07220049864333623 * double(rgb[2]);
    return float(y);
}

static float srgb_channel_to_linear(float c)
{
    const double v = c;
    // Negative inputs take this linear branch too, so pow gets no negative base. For example, 0.5
    // takes the other branch and gives about 0.214.
    if (v <= 0.04045)
        return float(v / 12.92);
    return float(std::pow((v + 0.055) / 1.055, 2.4));
}

Vec3f srgb_to_linear(const Vec3f& c)
{
    return Vec3f(srgb_channel_to_linear(c[0]), srgb_channel_to_linear(c[1]), srgb_channel_to_linear(c[2]));
}

Vec3f rgb_to_ybr(const Vec3f& rgb)
{
    const float y = float(0.587 * double(rgb[1]) + 0.299 * double(rgb[0]) + 0.114 * double(rgb[2]));
    // Near black the shares would be a division by almost zero, so they are set to 0. Otherwise a
    // grey such as (1, 1, 1) gives (1, 0.114, 0.299); the green share needs no storage, because
    // the three shares sum to 1.
    if (std::abs(double(y)) < 1e-8)
        return Vec3f(y, 0.f, 0.f);
    const float bb = float(0.114 * double(rgb[2]) / double(y));
    const float rr = float(0.299 * double(rgb[0]) / double(y));
    return Vec3f(y, bb, rr);
}

// Red and blue from the shares, green from the remainder of the luminance.
static Vec3f shares_to_rgb(float y, float bb, float rr)
{
    // The product is formed in float before it is widened. Green must come last, since it is
    // computed from the already narrowed red and blue.
    const float r = float(double(rr * y) / 0.299);
    const float b = float(double(bb * y) / 0.114);
    const float g = float((double(y) - 0.299 * double(r) - 0.114 * double(b)) / 0.587);
    return Vec3f(r, g, b);
}

Vec3f ybr_to_rgb(const Vec3f& ybr)
{
    return shares_to_rgb(ybr[0], ybr[1], ybr[2]);
}

int encode_log_luminance(float y)
{
    // A NaN luminance carries no brightness: it is stored as black (code 0), not as the brightest
    // code, which would show as a blinding spot after tone mapping.
    if (std::isnan(y))
        return 0;
    // Infinity also ends up at this limit. The lower limit below lifts zero and negative values so
    // that log2 is defined; both limits lie outside the coded range, and the clamp of lf does the
    // final cut.
    if (!(y <= 2e16f))
        y = 2e16f;
    if (y < 2e-16f)
        y = 2e-16f;
    // Maps log2 from -16..16 onto 0..1. For y = 1 this is 16 / 32 = 0.5, which becomes code 32768.
    float lf = (std::log2(y) + 16.f) * 0.03125f;
    if (!(lf > 0.f))
        lf = 0.f;
    if (lf > 1.f)
        lf = 1.f;
    return int(lf * 65535.f + 0.5f);
}

static uint32_t share_code(float v)
{
    // Written as a negated test so that NaN also becomes 0.
    if (!(v > 0.f))
        v = 0.f;
    if (v > 1.f)
        v = 1.f;
    return uint32_t(double(v) * 255.0 + 0.5);
}

uint32_t encode_y16uv8(const Vec3f& rgb)
{
    const Vec3f ybr = rgb_to_ybr(rgb);
    const uint32_t l = uint32_t(encode_log_luminance(ybr[0])) & 0xFFFFu;
    // White (1, 1, 1) packs to 0x80001D4C: luminance code 32768, blue share 29 and red share 76.
    return (l << 16) | (share_code(ybr[1]) << 8) | share_code(ybr[2]);
}

Vec3f decode_y16uv8(uint32_t word)
{
    const float rr = float(word & 255u) / 255.f;
    const float bb = float((word >> 8) & 255u) / 255.f;
    const uint32_t l = word >> 16;
    // Code 0 is decoded as exact black instead of 2^-16. Neighbouring codes differ by a factor of
    // about 1.00034.
    const float y = l == 0 ? 0.f : std::exp2(float(l) * 32.f / 65535.f - 16.f);
    const float r = float(double(y * rr) / 0.299);
    const float b = float(double(bb * y) / 0.114);
    const float g = float((double(y) - 0.299 * double(r) - 0.114 * double(b)) / 0.587);
    return Vec3f(r, g, b);
}

Vec3f rgb_to_hsl(const Vec3f& rgb)
{
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    const float l = (mx + mn) * 0.5f;
    const float d = mx - mn;
    // A grey has no hue, and the divisions by d below need a nonzero d.
    if (d == 0.f)
        return Vec3f(0.f, 0.f, l);
    // With components in [0, 1] both divisors stay above zero here, because d != 0 rules out black
    // and white.
    const float s = l < 0.5f ? d / (mx + mn) : d / (2.f - mx - mn);
    const float dr = ((mx - r) / 6.f + d / 2.f) / d;
    const float dg = ((mx - g) / 6.f + d / 2.f) / d;
    const float db = ((mx - b) / 6.f + d / 2.f) / d;
    float h;
    // The largest channel picks the base hue (0, 1/3 or 2/3) and the other two shift it by at most
    // 1/6. For (1, 0, 0.5) this gives 0.583 - 0.667 = -0.083, wrapped below to about 0.917.
    if (r == mx)
        h = db - dg;
    else if (g == mx)
        h = 1.f / 3.f + dr - db;
    else
        h = 2.f / 3.f + dg - dr;
    if (h < 0.f)
        h += 1.f;
    if (h > 1.f)
        h -= 1.f;
    return Vec3f(h, s, l);
}

float hue_to_rgb(float p, float q, float t)
{
    // A single wrap is enough for a hue in [0, 1] shifted by a third. The result then rises from p
    // to q over the first sixth, stays at q up to 1/2, falls back by 2/3 and stays at p.
    if (t < 0.f)
        t += 1.f;
    if (t > 1.f)
        t -= 1.f;
    if (6.f * t < 1.f)
        return p + (q - p) * 6.f * t;
    if (2.f * t < 1.f)
        return q;
    if (3.f * t < 2.f)
        return p + (q - p) * (2.f / 3.f - t) * 6.f;
    return p;
}

Vec3f hsl_to_rgb(const Vec3f& hsl)
{
    const float h = hsl[0], s = hsl[1], l = hsl[2];
    if (s == 0.f)
        return Vec3f(l, l, l);
    // q is the largest and p the smallest channel value; their mean is l. Pure red (0, 1, 0.5)
    // gives q = 1 and p = 0.
    const float q = l < 0.5f ? l * (1.f + s) : l + s - l * s;
    const float p = 2.f * l - q;
    return Vec3f(hue_to_rgb(p, q, h + 1.f / 3.f), hue_to_rgb(p, q, h), hue_to_rgb(p, q, h - 1.f / 3.f));
}

static float clamp01(float c)
{
    c = c > 0.f ? c : 0.f; // NaN fails the test and becomes 0
    return c < 1.f ? c : 1.f;
}

Vec3f clamp01(const Vec3f& c)
{
    return Vec3f(clamp01(c[0]), clamp01(c[1]), clamp01(c[2]));
}

Vec3uc to_rgb8(const Vec3f& c)
{
    // Clamping first keeps the casts in range, NaN included: 1.0 becomes 255.5 and is cut to 255,
    // while 0.5 becomes 128.
    const Vec3f v = clamp01(c);
    return Vec3uc((unsigned char)(double(v[0]) * 255.0 + 0.5), (unsigned char)(double(v[1]) * 255.0 + 0.5),
                  (unsigned char)(double(v[2]) * 255.0 + 0.5));
}

Vec3us to_rgb16(const Vec3f& c)
{
    const Vec3f v = clamp01(c);
    return Vec3us((unsigned short)(double(v[0]) * 65535.0 + 0.5),
                  (unsigned short)(double(v[1]) * 65535.0 + 0.5),
                  (unsigned short)(double(v[2]) * 65535.0 + 0.5));
}

Vec3f rgb8_to_float(const Vec3uc& c)
{
    return Vec3f(float(c[0] / 255.0), float(c[1] / 255.0), float(c[2] / 255.0));
}

Vec3f rgb16_to_float(const Vec3us& c)
{
    return Vec3f(float(c[0] / 65535.0), float(c[1] / 65535.0), float(c[2] / 65535.0));
}

static unsigned char rgb16_channel_to_rgb8(unsigned short v)
{
    // One 8-bit step covers 257 16-bit steps, rounded to nearest: 128 gives 0 and 129 gives 1.
    const int q = int(double(v) * 255.0 / 65535.0 + 0.5);
    return (unsigned char)(q < 0 ? 0 : (q > 255 ? 255 : q));
}

Vec3uc rgb16_to_rgb8(const Vec3us& c)
{
    return Vec3uc(rgb16_channel_to_rgb8(c[0]), rgb16_channel_to_rgb8(c[1]), rgb16_channel_to_rgb8(c[2]));
}

void pick_id_to_color(int id, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    // 64-bit so that the largest id does not overflow on the + 1.
    const int64_t n = int64_t(id) + 1;
    // Id 0 gives n = 1 and the colour (0, 0, 0, 2); id 254 gives n = 255, so r = 1 and a = 1.
    const int64_t q = n / 255;
    const int64_t rem = n - 255 * q;
    a = uint8_t(rem + 1);
    r = uint8_t(q & 0xFF);
    g = uint8_t((q >> 8) & 0xFF);
    b = uint8_t((q >> 16) & 0xFF);
}

void pick_color_to_id(const uint8_t& r, const uint8_t& g, const uint8_t& b, const uint8_t& a, int& id)
{
    if (r == 0 && g == 0 && b == 0 && a == 0) {
        id = -1;
        return;
    }
    // Unsigned arithmetic wraps like the 32-bit integer the id buffer holds.
    const uint32_t q = (uint32_t(b) << 16) + (uint32_t(g) << 8) + uint32_t(r);
    // The 2 takes back both offsets, the one on the id and the one on alpha: r = 1, a = 1 gives
    // 255 + 1 - 2 = 254.
    id = int(q * 255u + uint32_t(a) - 2u);
}

} // namespace Noxa
