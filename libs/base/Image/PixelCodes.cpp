/*
 * Converts colours between floats, 8- and 16-bit codes, and a form made of luminance plus the blue
 * and red shares of it. The float-to-integer scalings clamp first and round by adding 0.5 before
 * truncation, so out-of-range input cannot wrap.
 */
#include "base/Image/PixelCodes.h"

#include <cmath>

namespace Noxa {
namespace PixelCodes {

namespace {

float clamp01(float c)
{
    c = c > 0.0f ? c : 0.0f; // NaN gives 0
    return c < 1.0f ? c : 1.0f;
}

} // namespace

Vec3f rgb_to_ybr(const Vec3f& rgb)
{
    const float y = float(0.587 * double(rgb[1]) + 0.299 * double(rgb[0]) + 0.114 * double(rgb[2]));
    // Black has no shares, and dividing by a Y this small would give huge or undefined values.
    // White (1, 1, 1) gives Y 1, bb 0.114 and rr 0.299.
    if (std::fabs(double(y)) < 1e-8)
        return Vec3f(y, 0.0f, 0.0f);
    const float bb = float(0.114 * double(rgb[2]) / double(y));
    const float rr = float(0.299 * double(rgb[0]) / double(y));
    return Vec3f(y, bb, rr);
}

Vec3f ybr_to_rgb(const Vec3f& ybr)
{
    const float y = ybr[0];
    const float r = float(double(ybr[2] * y) / 0.299);
    const float b = float(double(ybr[1] * y) / 0.114);
    // Green is what remains of Y after red and blue, which is why no third share is stored.
    const float g = float((double(y) - 0.299 * double(r) - 0.114 * double(b)) / 0.587);
    return Vec3f(r, g, b);
}

int encode_log_luminance(float y)
{
    float v = y;
    if (std::isnan(v) || v > 2e16f)
        v = 2e16f;
    if (v < 2e-16f)
        v = 2e-16f;
    // Y = 1 gives (0 + 16) / 32 = 0.5 and code 32768. NaN was raised to the upper limit above, so
    // it ends as 65535.
    float lf = (std::log2(v) + 16.0f) * 0.03125f;
    if (!(lf > 0.0f))
        lf = 0.0f;
    if (lf > 1.0f)
        lf = 1.0f;
    return int(lf * 65535.0f + 0.5f);
}

unsigned char share_code(float share)
{
    return (unsigned char)(int(double(clamp01(share)) * 255.0 + 0.5));
}

Vec3f clamp01(const Vec3f& c)
{
    return Vec3f(clamp01(c[0]), clamp01(c[1]), clamp01(c[2]));
}

Vec3uc to_rgb8(const Vec3f& c)
{
    Vec3uc out;
    for (int i = 0; i < 3; ++i)
        out[i] = (unsigned char)(int(double(clamp01(c[i])) * 255.0 + 0.5));
    return out;
}

Vec3us to_rgb16(const Vec3f& c)
{
    Vec3us out;
    for (int i = 0; i < 3; ++i)
        out[i] = (unsigned short)(int(double(clamp01(c[i])) * 65535.0 + 0.5));
    return out;
}

Vec3f rgb8_to_float(const Vec3uc& c)
{
    return Vec3f(float(c[0] / 255.0), float(c[1] / 255.0), float(c[2] / 255.0));
}

Vec3f rgb16_to_float(const Vec3us& c)
{
    return Vec3f(float(c[0] / 65535.0), float(c[1] / 65535.0), float(c[2] / 65535.0));
}

Vec3uc rgb16_to_rgb8(const Vec3us& c)
{
    Vec3uc out;
    for (int i = 0; i < 3; ++i) {
        // One 8-bit step is 257 codes wide: 128 rounds down to 0, 129 up to 1.
        int v = int(double(c[i]) * 255.0 / 65535.0 + 0.5);
        out[i] = (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return out;
}

} // namespace PixelCodes
} // namespace Noxa
