// Image pixel access, sampling, conversion to QImage and the import filters.
#include "base/Image/ColorImage.h"
#include "base/Image/ImageFilters.h"
#include "base/Utils/ColorConversion.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Noxa;

namespace {

// The size has to be set before the pixels, since the setters refuse positions that have no
// storage.
ColorImage gray8(int w, int h, unsigned char v)
{
    ColorImage img(8, ColorImage::SRGB);
    img.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_color_8(x, y, Vec3uc(v, v, v));
    return img;
}

} // namespace

TEST(ColorImage, ResizeKeepsStoredPixelsAndEmptiesOtherDepths)
{
    ColorImage img(16, 0);
    img.resize(4, 3);
    ASSERT_EQ(img.colors_16.size(), 12u);
    EXPECT_TRUE(img.colors_8.empty());
    EXPECT_TRUE(img.colors_32.empty());
    for (const auto& c : img.colors_16)
        EXPECT_EQ(c, Vec3us(0));
    // Each entry holds its own position in the vector, so the check after the resize shows which
    // ones survived: 0 to 3, the first four stored values and not the 2 x 2 corner of the old
    // picture.
    for (int i = 0; i < 12; ++i)
        img.colors_16[i] = Vec3us(i, i, i);
    img.resize(2, 2);
    ASSERT_EQ(img.colors_16.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(img.colors_16[i][0], i);
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 2);
}

TEST(ColorImage, NegativeSizeGivesEmptyImage)
{
    ColorImage img(8, 0);
    // A negative width is stored as 0, so later size computations do not see a negative number.
    img.resize(-3, 5);
    EXPECT_EQ(img.width, 0);
    EXPECT_TRUE(img.colors_8.empty());
}

TEST(ColorImage, SettersRejectOutsidePixelsWithMessage)
{
    struct Case
    {
        int bits;
        int x, y;
        const char* text;
    };
    // Each case is one step outside a 2 x 2 image. The texts are compared in full, including the
    // colon that only the 16-bit message has after "range".
    const Case cases[] = {
        {8, -1, 0, "set_color_8(): Pixel out of range.-1, 0\n"},
        {16, 2, 0, "set_color_16(): Pixel out of range:2, 0\n"},
        {32, 0, 2, "set_color_32(): Pixel out of range.0, 2\n"},
    };
    for (const Case& c : cases) {
        ColorImage img(c.bits, 0);
        img.resize(2, 2);
        // All three depth vectors are compared with this copy, so a rejected write that lands in
        // another depth is noticed too.
        const ColorImage before(img);
        testing::internal::CaptureStdout();
        if (c.bits == 8)
            img.set_color_8(c.x, c.y, Vec3uc(9));
        else if (c.bits == 16)
            img.set_color_16(c.x, c.y, Vec3us(9));
        else
            img.set_color_32(c.x, c.y, Vec3f(9));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
        EXPECT_EQ(img.colors_8, before.colors_8);
        EXPECT_EQ(img.colors_16, before.colors_16);
        EXPECT_EQ(img.colors_32, before.colors_32);
    }
}

TEST(ColorImage, SetterOfAnotherDepthAndEmptyImageFailCleanly)
{
    // The coordinates used below are inside the 3 x 3 size, so the setters must check the storage
    // of their own depth and not just width and height.
    ColorImage img(32, 1);
    img.resize(3, 3);
    testing::internal::CaptureStdout();
    img.set_color_8(1, 1, Vec3uc(200)); // the 8-bit vector is empty
    img.set_color_16(2, 2, Vec3us(200));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("set_color_8(): Pixel out of range.1, 1"), std::string::npos);
    EXPECT_TRUE(img.colors_8.empty());
    EXPECT_TRUE(img.colors_16.empty());

    ColorImage empty(8, 0);
    // Clamping cannot find a valid pixel in an image without any, so reads give black.
    EXPECT_EQ(empty.get_color(0, 0), Vec3f(0.0f));
    EXPECT_EQ(empty.sample_bilinear(0.5, 0.5), Vec3f(0.0f));

    // An image whose depth changed without a resize holds no pixels of its depth.
    ColorImage changed(8, 0);
    changed.resize(2, 2);
    // Only colors_8 was filled, and bits now selects the empty colors_16. Reading gives black, and
    // the converted QImage is opaque black, 0xFF000000.
    changed.bits = 16;
    EXPECT_EQ(changed.get_color(1, 1), Vec3f(0.0f));
    QImage q;
    changed.to_qimage(q);
    EXPECT_EQ(q.pixel(1, 1), 0xFF000000u);
}

TEST(ColorImage, GetColorClampsCoordinates)
{
    ColorImage img(8, 0);
    img.resize(4, 5);
    img.set_color_8(0, 3, Vec3uc(255, 0, 51));
    img.set_color_8(3, 4, Vec3uc(0, 255, 0));
    // The coordinates (-5, 3) clamp to (0, 3), and (14, 5) below clamps to (3, 4). The stored 51
    // reads as 51 / 255 = 0.2.
    EXPECT_EQ(img.get_color(-5, 3), Vec3f(1.0f, 0.0f, 0.2f));
    EXPECT_EQ(img.get_color(img.width + 10, img.height), Vec3f(0.0f, 1.0f, 0.0f));
    // Unlike get_color, is_inside does not clamp: the last valid column is width - 1.
    EXPECT_FALSE(img.is_inside(img.width, 0));
    EXPECT_TRUE(img.is_inside(3, 4));
}

TEST(ColorImage, SampleBilinear)
{
    ColorImage img(8, 0);
    img.resize(2, 2);
    img.set_color_8(0, 0, Vec3uc(0, 100, 200));
    img.set_color_8(1, 0, Vec3uc(1, 200, 100));
    img.set_color_8(0, 1, Vec3uc(0, 100, 200));
    img.set_color_8(1, 1, Vec3uc(1, 200, 100));
    // Integer coordinates give the pixel exactly.
    EXPECT_EQ(img.sample_bilinear(1.0, 0.0), img.get_color(1, 0));
    EXPECT_EQ(img.sample_bilinear(0.0, 1.0), img.get_color(0, 1));
    // Halfway between 0 and 1 truncates to 0; 100 and 200 give 150.
    const Vec3f mid = img.sample_bilinear(0.5, 0.5);
    // The truncation takes place in 8-bit units, before the division by 255; otherwise this would
    // be 0.5 / 255.
    EXPECT_EQ(mid[0], 0.0f);
    EXPECT_FLOAT_EQ(mid[1], 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(mid[2], 150.0f / 255.0f);

    ColorImage hdr(32, 1);
    hdr.resize(2, 1);
    hdr.set_color_32(0, 0, Vec3f(0.0f, 2.0f, 4.0f));
    hdr.set_color_32(1, 0, Vec3f(1.0f, 4.0f, 8.0f));
    // Float pixels are blended without truncation: 0.75 * 2 + 0.25 * 4 = 2.5 for the second
    // component. The image has a single row, so there is no row below to blend with.
    const Vec3f s = hdr.sample_bilinear(0.25, 0.0);
    EXPECT_FLOAT_EQ(s[0], 0.25f);
    EXPECT_FLOAT_EQ(s[1], 2.5f);
    EXPECT_FLOAT_EQ(s[2], 5.0f);
}

TEST(ColorImage, ToQImageQuantisesEachDepth)
{
    ColorImage hdr(32, 1);
    hdr.resize(1, 1);
    hdr.set_color_32(0, 0, Vec3f(2.0f, 0.5f, -1.0f));
    QImage q;
    testing::internal::CaptureStderr();
    hdr.to_qimage(q);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Loosing precision when converting a 16/32 bit image to QImage\n");
    ASSERT_EQ(q.format(), QImage::Format_RGB32);
    // Values are clamped to 0 to 1 and then rounded: 2.0 becomes 255, 0.5 * 255 = 127.5 becomes
    // 128, and -1 becomes 0.
    EXPECT_EQ(q.pixel(0, 0), qRgb(255, 128, 0));

    ColorImage deep(16, 0);
    deep.resize(2, 1);
    // 65535 maps to 255 and 32896 = 128 * 257 to 128, while 128 is under half a step of 257 and
    // maps to 0.
    deep.set_color_16(1, 0, Vec3us(65535, 128, 32896));
    // The QImage still has the 1 x 1 size of the previous conversion, so to_qimage must replace it
    // before pixel (1, 0) can exist.
    deep.to_qimage(q);
    EXPECT_EQ(q.pixel(1, 0), qRgb(255, 0, 128));

    ColorImage img = gray8(3, 2, 7);
    // Eight bits fit a QImage without loss, so no warning may appear.
    testing::internal::CaptureStderr();
    img.to_qimage(q);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(q.pixel(2, 1), qRgb(7, 7, 7));
}

TEST(ImageFilters, MedianRemovesSingleBrightPixel)
{
    for (int bits : {8, 16, 32}) {
        SCOPED_TRACE(bits);
        ColorImage img(bits, 0);
        img.resize(7, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                if (bits == 8)
                    img.set_color_8(x, y, Vec3uc(60, 80, 100));
                else if (bits == 16)
                    img.set_color_16(x, y, Vec3us(6000, 8000, 10000));
                else
                    img.set_color_32(x, y, Vec3f(0.25f, 0.3f, 0.35f));
            }
        // Taken before the bright pixel is set, and read back through get_color so that it is in
        // the same 0 to 1 scale as the result.
        const Vec3f background = img.get_color(0, 0);
        if (bits == 8)
            img.set_color_8(3, 2, Vec3uc(255, 255, 255));
        else if (bits == 16)
            img.set_color_16(3, 2, Vec3us(65535));
        else
            img.set_color_32(3, 2, Vec3f(50.0f));

        ColorImage out;
        // One pass with a 3 x 3 window: at most one of its nine values is the outlier, so the
        // middle one is the background everywhere.
        median_filter(img, out, 1, 3);
        ASSERT_EQ(out.width, 7);
        ASSERT_EQ(out.height, 6);
        EXPECT_EQ(out.bits, bits);
        // The tolerance of one 8-bit step leaves room for the trip through (Y, bb, rr) and back,
        // and for rounding to the stored depth.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(out.get_color(x, y)[c], background[c], 1.0 / 255) << x << "," << y;
    }
}

TEST(ImageFilters, MedianWithoutIterationsCopiesAndOnePixelRoundTrips)
{
    ColorImage img = gray8(3, 3, 10);
    img.set_color_8(1, 1, Vec3uc(200, 10, 10));
    ColorImage out;
    // With zero iterations the output must equal the input exactly, including the odd pixel that a
    // single pass would remove.
    median_filter(img, out, 0, 3);
    EXPECT_EQ(out.colors_8, img.colors_8);

    ColorImage one(32, 1);
    one.resize(1, 1);
    one.set_color_32(0, 0, Vec3f(0.2f, 0.4f, 0.6f));
    // The window around a single pixel holds only clamped copies of it, so two passes may change
    // it by rounding alone. The output is reused from the 8-bit case above and must take over the
    // depth, size and colour space of the input.
    median_filter(one, out, 2, 3);
    EXPECT_NEAR(out.colors_32[0][0], 0.2f, 1e-6);
    EXPECT_NEAR(out.colors_32[0][1], 0.4f, 1e-6);
    EXPECT_NEAR(out.colors_32[0][2], 0.6f, 1e-6);
    EXPECT_EQ(out.color_space, 1);
}

TEST(ImageFilters, HalfSizeOddSizesAndUpperMedian)
{
    struct Case
    {
        int w, h, ow, oh;
    };
    // Halving rounds down, so an odd last row or column gets no output pixel of its own: 5 x 3
    // gives 2 x 1, and 1 x 1 gives an empty image.
    for (const Case& c : {Case{5, 3, 2, 1}, Case{1, 1, 0, 0}, Case{4, 4, 2, 2}, Case{7, 2, 3, 1}}) {
        ColorImage out;
        half_size(gray8(c.w, c.h, 40), out, 2);
        EXPECT_EQ(out.width, c.ow);
        EXPECT_EQ(out.height, c.oh);
        EXPECT_EQ(out.colors_8.size(), size_t(c.ow * c.oh));
    }

    // In place.
    ColorImage self = gray8(6, 4, 90);
    // Input and output are the same object, so the filter must not resize or overwrite the pixels
    // while it still needs them.
    half_size(self, self, 1);
    EXPECT_EQ(self.width, 3);
    EXPECT_EQ(self.height, 2);
    EXPECT_EQ(self.colors_8[5], Vec3uc(90, 90, 90));

    // r = 0: each output pixel is the upper median of its 2 x 2 block, per component.
    ColorImage img(32, 1);
    img.resize(2, 2);
    img.set_color_32(0, 0, Vec3f(0.1f));
    img.set_color_32(1, 0, Vec3f(0.2f));
    img.set_color_32(0, 1, Vec3f(0.4f));
    img.set_color_32(1, 1, Vec3f(0.8f));
    ColorImage out;
    // The four sorted values are 0.1, 0.2, 0.4 and 0.8, and index 4 / 2 = 2 picks 0.4. Averaging
    // the two middle values would give 0.3.
    half_size(img, out, 0);
    ASSERT_EQ(out.colors_32.size(), 1u);
    EXPECT_EQ(out.bits, 32);
    EXPECT_EQ(out.color_space, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out.colors_32[0][c], 0.4f, 1e-6);
}

TEST(ImageFilters, IntPowWraps)
{
    EXPECT_EQ(int_pow(6, 2), 36u);
    // 2^32 does not fit in 32 unsigned bits and wraps to 0; an exponent of 0 gives 1 even for base
    // 0.
    EXPECT_EQ(int_pow(2, 32), 0u);
    EXPECT_EQ(int_pow(0, 0), 1u);
    EXPECT_EQ(int_pow(3, 5), 243u);
}

TEST(ImageFilters, PaddedImage)
{
    QImage src(10, 5, QImage::Format_ARGB32);
    src.fill(qRgba(10, 20, 30, 255));
    src.setPixel(0, 0, qRgba(0, 200, 0, 0)); // fully transparent: stays transparent
    src.setPixel(1, 0, qRgba(50, 0, 100, 128));
    // Converted back to ARGB32 because a pixmap may store its pixels in another format, such as
    // one with colours multiplied by alpha, and the checks compare plain colour values.
    const QImage padded = padImage(src, 3, 2, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(padded.width(), 16);
    EXPECT_EQ(padded.height(), 5 + 4);
    EXPECT_EQ(qAlpha(padded.pixel(0, 0)), 0);
    // Padding of 3 and 2 on each side moves source pixel (x, y) to (x + 3, y + 2), so this is
    // source pixel (0, 0), and (5, 3) below is source pixel (2, 1).
    EXPECT_EQ(qAlpha(padded.pixel(3, 2)), 0);
    EXPECT_EQ(padded.pixel(5, 3), qRgba(10, 20, 30, 255));
    // Colours are divided by alpha: 50 / (128 / 255) = 99.6 -> 100, 100 -> 199.2 -> 199.
    EXPECT_EQ(padded.pixel(4, 2), qRgba(100, 0, 199, 128));

    // A file that cannot be loaded still gives a pixmap, made of the padding alone: 2 * 4 wide, 2
    // * 3 high and transparent.
    const QPixmap missing = loadPaddedImage("/nonexistent/icon.png", 4, 3, 32);
    EXPECT_EQ(missing.width(), 8);
    EXPECT_EQ(missing.height(), 6);
    EXPECT_EQ(qAlpha(missing.toImage().pixel(1, 1)), 0);
}

namespace {

// The filters' definition, pixel by pixel: the median of each (Y, bb, rr) component over the
// window, with coordinates clamped to the image.
Vec3f window_median(const ColorImage& img, int x0, int y0, int x1, int y1)
{
    // The components are sorted apart from each other, so the result can be a colour that no pixel
    // in the window has.
    std::vector<float> c[3];
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // get_color does the clamping, so the window may start at negative coordinates, and
            // border pixels then count several times.
            const Vec3f ybr = rgb_to_ybr(img.get_color(x, y));
            for (int k = 0; k < 3; ++k)
                c[k].push_back(ybr[k]);
        }
    Vec3f m;
    for (int k = 0; k < 3; ++k) {
        std::sort(c[k].begin(), c[k].end());
        // For an odd count this is the middle value, index 4 of 9; for an even count it is the
        // upper of the two middle ones, index 2 of 4.
        m[k] = c[k][c[k].size() / 2];
    }
    return ybr_to_rgb(m);
}

ColorImage random_image(int bits, int w, int h, unsigned seed)
{
    ColorImage img(bits, bits == 32 ? 1 : 0);
    img.resize(w, h);
    // A fixed seed makes a failing image repeatable with the same C library.
    std::srand(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Drawn into variables first because the order in which function arguments are
            // evaluated is not fixed, and the calls to rand would then mix up the components.
            const int r = std::rand() % 256, g = std::rand() % 256, b = std::rand() % 256;
            // Float values reach 255 / 25 = 10.2, well above 1, so clamping by a filter would be
            // noticed. The 16-bit factors stay in range, as 255 * 257 = 65535.
            if (bits == 32)
                img.set_color_32(x, y, Vec3f(r / 25.0f, g / 50.0f, b / 100.0f));
            else if (bits == 16)
                img.set_color_16(x, y, Vec3us(r * 257, g * 200, b * 100));
            else
                img.set_color_8(x, y, Vec3uc(r, g, b));
        }
    return img;
}

// Passes the expected colour through the same rounding as a stored pixel of that depth, which lets
// the test below compare for exact equality. Float images store the value as it is.
Vec3f quantised(const ColorImage& img, const Vec3f& rgb)
{
    if (img.bits == 32)
        return rgb;
    if (img.bits == 16)
        return rgb16_to_float(to_rgb16(rgb));
    return rgb8_to_float(to_rgb8(rgb));
}

} // namespace

TEST(ImageFilters, FiltersMatchTheirDefinitionOnRandomImages)
{
    for (int bits : {8, 16, 32}) {
        // Both sides are odd, so the halved size is 4 x 3, and images this small make many windows
        // reach over the border.
        const ColorImage img = random_image(bits, 9, 7, unsigned(bits));
        for (int kernel : {3, 5}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, kernel " << kernel);
            ColorImage out;
            median_filter(img, out, 1, kernel);
            // Kernel 3 reaches 1 pixel to each side and kernel 5 reaches 2, so the window has an
            // odd count and a true middle value.
            const int half = kernel / 2;
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    ASSERT_EQ(out.get_color(x, y),
                              quantised(img, window_median(img, x - half, y - half, x + half, y + half)))
                        << x << "," << y;
        }
        // The window is the 2 x 2 source block widened by r on each side, 2r + 2 pixels across.
        // With r = 2 and x = 0 it runs from -2 to 3, and its 36 values make the choice of the
        // upper median matter.
        for (int r : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, radius " << r);
            ColorImage out;
            half_size(img, out, r);
            ASSERT_EQ(out.width, 4);
            ASSERT_EQ(out.height, 3);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    ASSERT_EQ(out.get_color(x, y),
                              quantised(img, window_median(img, 2 * x - r, 2 * y - r, 2 * x + r + 1,
                                                           2 * y + r + 1)))
                        << x << "," << y;
        }
    }
}
