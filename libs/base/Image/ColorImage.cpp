/*
 * Stores, reads and samples pixels at three depths behind one interface. The depth derived from
 * `bits` selects the vector that resizing fills and reading uses, while the setters go through a
 * checked index into their own vector. Reads clamp their coordinates and pass through one helper
 * that returns raw codes; single-pixel reads and bilinear samples convert those to unit range
 * afterwards. Since the fields are public, vector sizes are checked again at each access.
 */
#include "base/Image/ColorImage.h"

#include "base/Utils/ColorConversion.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Noxa {

ColorImage::ColorImage(int bits_, int color_space_) : bits(bits_), color_space(color_space_)
{
    resize(0, 0);
}

size_t ColorImage::pixel_count() const
{
    // Multiplied in 64 bits: 50000 x 50000 pixels is 2.5e9, more than a 32-bit int holds.
    return size_t(int64_t(width) * int64_t(height));
}

void ColorImage::resize(int w, int h)
{
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    const size_t n = pixel_count();
    // Clearing the other two vectors means that a resize after a change of `bits` also drops the
    // pixels of the old depth.
    switch (depth()) {
    case 32:
        colors_32.resize(n, Vec3f(0.0f));
        colors_16.clear();
        colors_8.clear();
        break;
    case 16:
        colors_16.resize(n, Vec3us(0));
        colors_32.clear();
        colors_8.clear();
        break;
    default:
        colors_8.resize(n, Vec3uc(0));
        colors_32.clear();
        colors_16.clear();
        break;
    }
}

long long ColorImage::index_of(int x, int y, size_t n) const
{
    if (!is_inside(x, y))
        return -1;
    const long long i = (long long)y * width + x;
    // The second check matters when width or height was changed without resizing the vector.
    return size_t(i) < n ? i : -1;
}

void ColorImage::set_color_8(int x, int y, const Vec3uc& c)
{
    const long long i = index_of(x, y, colors_8.size());
    if (i < 0) {
        std::cout << "set_color_8(): Pixel out of range." << x << ", " << y << std::endl;
        return;
    }
    colors_8[size_t(i)] = c;
}

void ColorImage::set_color_16(int x, int y, const Vec3us& c)
{
    const long long i = index_of(x, y, colors_16.size());
    if (i < 0) {
        std::cout << "set_color_16(): Pixel out of range:" << x << ", " << y << std::endl;
        return;
    }
    colors_16[size_t(i)] = c;
}

void ColorImage::set_color_32(int x, int y, const Vec3f& c)
{
    const long long i = index_of(x, y, colors_32.size());
    if (i < 0) {
        std::cout << "set_color_32(): Pixel out of range." << x << ", " << y << std::endl;
        return;
    }
    colors_32[size_t(i)] = c;
}

// The pixel at the clamped coordinates in the image's own units (codes for 8/16 bits).
Vec3f ColorImage::clamped_pixel(int x, int y) const
{
    if (width <= 0 || height <= 0)
        return Vec3f(0.0f);
    // Clamping repeats the border: in an image 4 wide, x = -2 reads column 0 and x = 9 reads
    // column 3.
    x = std::max(std::min(x, width - 1), 0);
    y = std::max(std::min(y, height - 1), 0);
    const size_t i = size_t(y) * size_t(width) + size_t(x);
    switch (depth()) {
    case 32:
        return i < colors_32.size() ? colors_32[i] : Vec3f(0.0f);
    case 16:
        return i < colors_16.size() ? Vec3f(colors_16[i][0], colors_16[i][1], colors_16[i][2]) : Vec3f(0.0f);
    default:
        return i < colors_8.size() ? Vec3f(colors_8[i][0], colors_8[i][1], colors_8[i][2]) : Vec3f(0.0f);
    }
}

Vec3f ColorImage::get_color(int x, int y) const
{
    const Vec3f p = clamped_pixel(x, y);
    switch (depth()) {
    case 32:
        return p;
    case 16:
        // A float holds each 16-bit code exactly, so the way through clamped_pixel and back loses
        // nothing.
        return rgb16_to_float(Vec3us((unsigned short)p[0], (unsigned short)p[1], (unsigned short)p[2]));
    default:
        return rgb8_to_float(Vec3uc((unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2]));
    }
}

Vec3f ColorImage::sample_bilinear(double x, double y) const
{
    // Far-off coordinates clamp to the border anyway; keep the integer conversion defined.
    const double flx = std::floor(std::max(-1e9, std::min(x, 1e9)));
    const double fly = std::floor(std::max(-1e9, std::min(y, 1e9)));
    const int x0 = int(flx), y0 = int(fly);
    // Fractions are measured from the limited floor, so x = 2.25 gives 0.25, while x = 1e12 would
    // give a huge value and is cut to 1. Both neighbours are then the same border pixel, so the
    // weight has no effect on the colour.
    const double fx = std::min(std::max(x - flx, 0.0), 1.0), fy = std::min(std::max(y - fly, 0.0), 1.0);
    const Vec3f p00 = clamped_pixel(x0, y0), p10 = clamped_pixel(x0 + 1, y0);
    const Vec3f p01 = clamped_pixel(x0, y0 + 1), p11 = clamped_pixel(x0 + 1, y0 + 1);

    Vec3f sum;
    for (int c = 0; c < 3; ++c) {
        // Each product is rounded to float before the next one. Regrouping the factors may change
        // the last bits, and the truncation below can turn that into a different code.
        const float a = float(double(float(double(p00[c]) * (1.0 - fx))) * (1.0 - fy));
        const float b = float(double(float(double(p10[c]) * fx)) * (1.0 - fy));
        const float d = float(double(float(double(p01[c]) * (1.0 - fx))) * fy);
        const float e = float(double(float(double(p11[c]) * fx)) * fy);
        sum[c] = a + b + d + e;
    }
    // Float images return the blend as it is, without limiting it to [0, 1].
    if (depth() == 32)
        return sum;
    const int top = depth() == 16 ? 65535 : 255;
    int q[3];
    for (int c = 0; c < 3; ++c) {
        // Codes 10 and 13 blended half and half give 11.5, which becomes 11; the fraction is
        // dropped, not rounded.
        const float t = std::trunc(sum[c]);
        q[c] = t < 0.0f ? 0 : (t > float(top) ? top : int(t));
    }
    if (depth() == 16)
        return rgb16_to_float(Vec3us((unsigned short)q[0], (unsigned short)q[1], (unsigned short)q[2]));
    return rgb8_to_float(Vec3uc((unsigned char)q[0], (unsigned char)q[1], (unsigned char)q[2]));
}

void ColorImage::to_qimage(QImage& out) const
{
    out = QImage(width, height, QImage::Format_RGB32);
    const int d = depth();
    if (d != 8)
        std::cerr << "WARNING: Loosing precision when converting a 16/32 bit image to QImage" << std::endl;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            // Stays black when the vector is shorter than width * height.
            Vec3uc c(0);
            if (d == 32 && i < colors_32.size())
                c = to_rgb8(colors_32[i]);
            else if (d == 16 && i < colors_16.size())
                c = rgb16_to_rgb8(colors_16[i]);
            else if (d == 8 && i < colors_8.size())
                c = colors_8[i];
            // Packs opaque 0xAARRGGBB as QRgb expects: (255, 128, 0) becomes 0xFFFF8000.
            line[x] = 0xFF000000u | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | uint32_t(c[2]);
        }
    }
}

} // namespace Noxa
