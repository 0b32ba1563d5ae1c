/*
 * Converts a direction to two angle bytes and back. Packing normalises the vector, takes both
 * angles with acos and rounds them to steps of 1/255 of their range.
 */
#include "base/GLTypes/PackNormal.h"

#include <cmath>

namespace Noxa {

namespace {

// Truncates toward zero and clamps to 0..255; NaN gives 0.
unsigned char clamp8(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<unsigned char>(v);
}

// Clamps a cosine to [-1, 1]; NaN gives -1.
float clamp_cos(float c)
{
    return c > -1.0f ? std::fmin(1.0f, c) : -1.0f;
}

} // namespace

void pack_normal(const Vec3f& v, unsigned char& azimuth, unsigned char& polar)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float nx = v[0] / len, ny = v[1] / len, nz = v[2] / len;
    const float theta = std::acos(clamp_cos(nz));

    const float r = std::sqrt(nx * nx + ny * ny);
    float phi = 0.0f;
    // The zero vector comes here with NaN components; both cosines clamp to -1, so phi is pi
    // (127.5 + 0.5 gives 128) and polar is 255.
    if (!(r < 1e-12)) { // a NaN length does not count as small
        phi = std::acos(clamp_cos(nx / r));
        // acos covers only the half turn with y >= 0; (0, -1, 0) gives pi/2, mirrored to 3pi/2,
        // byte 191.
        if (ny < 0.0f)
            phi = static_cast<float>(6.2831854820251465 - static_cast<double>(phi));
    }
    azimuth = clamp8((phi * 255.0f) / 6.2831855f + 0.5f);
    polar = clamp8((theta * 255.0f) / 3.1415927f + 0.5f);
}

Vec3f unpack_normal(unsigned char azimuth, unsigned char polar)
{
    const float phi = azimuth * 6.2831855f / 255.0f;
    const float theta = polar * 3.1415927f / 255.0f;
    return Vec3f(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

} // namespace Noxa
