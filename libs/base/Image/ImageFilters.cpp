/*
 * Median filtering, halving and padding of images. Both median operations gather a window of
 * pixels around each output pixel, take the median of each component in (Y, bb, rr) space and
 * convert the result back to RGB. Rows are filtered in parallel: each thread owns its window and
 * lists, the source is only read, and an output row belongs to one thread. Padding works
 * separately, on Qt images.
 */
#include "base/Image/ImageFilters.h"

#include "base/Utils/ColorConversion.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace Noxa {

namespace {

// Components are ranked independently, so the resulting colour may combine values from different
// pixels and need not occur in the window.
struct ComponentLists
{
    std::vector<float> y, bb, rr;

    void reserve(size_t n)
    {
        y.reserve(n);
        bb.reserve(n);
        rr.reserve(n);
    }
    // Clearing keeps the capacity, so one reserve per thread serves all its pixels.
    void clear()
    {
        y.clear();
        bb.clear();
        rr.clear();
    }
    void add(const Vec3f& ybr)
    {
        y.push_back(ybr[0]);
        bb.push_back(ybr[1]);
        rr.push_back(ybr[2]);
    }
    static float select(std::vector<float>& v)
    {
        // Needs a non-empty list. An even count takes the upper of the two middle values: of 1, 2,
        // 3, 4 it takes index 2, the value 3.
        auto mid = v.begin() + v.size() / 2;
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    }
    // The element at index count / 2 of each component in sorted order, back in RGB.
    Vec3f median_rgb() { return ybr_to_rgb(Vec3f(select(y), select(bb), select(rr))); }
};

// The depth picks the setter, as each setter writes only its own vector.
void write_pixel(ColorImage& img, int x, int y, const Vec3f& rgb)
{
    if (img.bits == 32)
        img.set_color_32(x, y, rgb);
    else if (img.bits == 16)
        img.set_color_16(x, y, to_rgb16(rgb));
    else
        img.set_color_8(x, y, to_rgb8(rgb));
}

// The (Y, bb, rr) triples of the window rows around one output row, each pixel converted once:
// rows[k][i] holds the pixel (x0 + i, y0 + k) with its coordinates clamped to the image.
struct WindowRows
{
    std::vector<std::vector<Vec3f>> rows;

    void fill(const ColorImage& img, int x0, int y0, int width, int height)
    {
        rows.resize(size_t(height));
        for (int k = 0; k < height; ++k) {
            std::vector<Vec3f>& row = rows[size_t(k)];
            row.resize(size_t(width));
            // Coordinates may lie outside the image; get_color clamps them, so the border pixels
            // are repeated.
            for (int i = 0; i < width; ++i)
                row[size_t(i)] = rgb_to_ybr(img.get_color(x0 + i, y0 + k));
        }
    }
};

} // namespace

void median_filter(const ColorImage& src, ColorImage& dst, int iterations, int kernel_size)
{
    ColorImage a(src);
    ColorImage b(src.bits, a.color_space);
    b.resize(src.width, src.height);
    // Sizes are made odd: 3 gives a side of 3, 4 gives 5, and 1 or less gives 1.
    const int half = std::max(0, kernel_size >> 1);
    const int side = 2 * half + 1;
    const size_t count = size_t(side) * size_t(side);
    const int w = src.width, h = src.height;

    for (int it = 0; it < iterations; ++it) {
#pragma omp parallel
        {
            ComponentLists lists;
            lists.reserve(count);
            WindowRows window;
#pragma omp for schedule(dynamic, 1)
            for (int y = 0; y < h; ++y) {
                // Column 0 of the window is image column -half, so the kernel around x starts at
                // window column x.
                window.fill(a, -half, y - half, w + 2 * half, side);
                for (int x = 0; x < w; ++x) {
                    lists.clear();
                    for (int dy = 0; dy < side; ++dy)
                        for (int dx = 0; dx < side; ++dx)
                            lists.add(window.rows[size_t(dy)][size_t(x + dx)]);
                    write_pixel(b, x, y, lists.median_rgb());
                }
            }
        }
        // Runs after the threads have joined; the finished pass becomes the input of the next. `a`
        // therefore holds the result at the end, or the plain copy of the source when there are no
        // iterations.
        std::swap(a, b);
    }
    dst = a;
}

void half_size(const ColorImage& src_in, ColorImage& dst, int radius)
{
    // Reducing an image in place reads from a copy.
    ColorImage copy;
    if (&src_in == &dst)
        copy = src_in;
    const ColorImage& src = &src_in == &dst ? copy : src_in;
    dst = ColorImage(src.bits, src.color_space);
    // Odd sizes round down: a width of 5 gives 2.
    dst.resize(src.width / 2, src.height / 2);
    const int r = radius > 0 ? radius : 0;
    const size_t count = int_pow(uint32_t(2 * r + 2), 2);
    const int w = dst.width, h = dst.height;

#pragma omp parallel
    {
        ComponentLists lists;
        lists.reserve(count);
        WindowRows window;
        const int side = 2 * r + 2;
#pragma omp for schedule(dynamic, 1)
        for (int y = 0; y < h; ++y) {
            // Each output pixel covers its 2 x 2 source block widened by r on all sides. With r =
            // 1, x = 3 reads source columns 5 to 8, stored at window columns 6 to 9.
            window.fill(src, -r, 2 * y - r, 2 * w + 2 * r, side);
            for (int x = 0; x < w; ++x) {
                lists.clear();
                for (int dy = 0; dy < side; ++dy)
                    for (int dx = 0; dx < side; ++dx)
                        lists.add(window.rows[size_t(dy)][size_t(2 * x + dx)]);
                write_pixel(dst, x, y, lists.median_rgb());
            }
        }
    }
}

// Squares the base once per exponent bit and multiplies in the set ones: 3 to the 5th is 3 * 81 =
// 243. Exponent 0 gives 1, and overflow wraps modulo 2^32.
uint32_t int_pow(uint32_t base, uint32_t exp)
{
    uint32_t result = 1;
    while (exp) {
        if (exp & 1u)
            result *= base;
        base *= base;
        exp >>= 1;
    }
    return result;
}

QPixmap padImage(const QImage& image, int margin_x, int margin_y, int width)
{
    margin_x = std::max(0, margin_x);
    margin_y = std::max(0, margin_y);
    // `width` includes the margins: 100 with a margin of 10 scales the image to 80. If the margins
    // use up the width, the image is still 1 pixel wide and the result is wider than asked.
    const QImage s = image.scaledToWidth(std::max(1, width - 2 * margin_x), Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
    QImage canvas(s.width() + 2 * margin_x, s.height() + 2 * margin_y, QImage::Format_ARGB32);
    canvas.fill(0);
    for (int y = 0; y < s.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(canvas.scanLine(y + margin_y));
        for (int x = 0; x < s.width(); ++x) {
            const QRgb p = in[x];
            const int a = qAlpha(p);
            Vec3f c = rgb8_to_float(
                Vec3uc((unsigned char)qRed(p), (unsigned char)qGreen(p), (unsigned char)qBlue(p)));
            c /= float(a) / 255.0f; // 0 / 0 is NaN and clamps to 0; c / 0 is infinite and clamps to 255
            const Vec3uc b = to_rgb8(c);
            out[x + margin_x] = qRgba(b[0], b[1], b[2], a);
        }
    }
    return QPixmap::fromImage(canvas);
}

QPixmap loadPaddedImage(const QString& path, int margin_x, int margin_y, int width)
{
    QImage image;
    if (!image.load(path)) {
        // An image that cannot be loaded yields a transparent pixmap of the margins alone;
        // negative margins count as 0, as in padImage.
        QPixmap empty(std::max(0, 2 * margin_x), std::max(0, 2 * margin_y));
        empty.fill(Qt::transparent);
        return empty;
    }
    return padImage(image, margin_x, margin_y, width);
}

} // namespace Noxa
