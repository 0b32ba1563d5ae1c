// The plain render-object base and its conversion helpers (no GL).

#include "gl/OpenGL/RenderObject.h"

#include <QImage>

#include <gtest/gtest.h>

#include <type_traits>

using namespace Noxa;

namespace {

TEST(RenderObjectTest, DefaultsAreIdentityWhiteVisibleIdZero)
{
    RenderObject object;
    const std::array<double, 16> identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    EXPECT_EQ(object.transform, identity);
    EXPECT_EQ(object.color, Vec4f(1, 1, 1, 1));
    EXPECT_EQ(object.secondary_color, Vec4f(1, 1, 1, 1));
    EXPECT_EQ(object.id, 0);
    EXPECT_TRUE(object.visible);
    EXPECT_EQ(object.depth_offset, 0.f);
    // Plain data: no virtual operations, so derived objects begin with these fields.
    EXPECT_FALSE(std::is_polymorphic<RenderObject>::value);
}

TEST(RenderObjectTest, MatrixConversionsKeepColumnMajorOrder)
{
    float f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = 0.5f * i - 3.25f;
    double d[16];
    matrix4f_to_matrix4d(f, d);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(d[i], static_cast<double>(f[i])) << i;

    RenderObject object;
    object.transform[12] = 1.0 / 3.0; // translation x
    float back[16];
    object.transform_float(back);
    EXPECT_EQ(back[12], static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(back[0], 1.f);
    EXPECT_EQ(back[3], 0.f);
}

TEST(RenderObjectTest, ImageBytesAreBottomUpRgba)
{
    // 2 x 2: top-left red, top-right green (half transparent), bottom-left blue, bottom-right white.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 255, 0, 128));
    image.setPixel(0, 1, qRgba(0, 0, 255, 255));
    image.setPixel(1, 1, qRgba(255, 255, 255, 255));
    std::vector<uint8_t> bytes(3, 7); // replaced, not appended to
    image_to_rgba_bytes(image, bytes);
    const std::vector<uint8_t> expected = {0,   0, 255, 255, 255, 255, 255, 255, // bottom row first
                                           255, 0, 0,   255, 0,   255, 0,   128};
    EXPECT_EQ(bytes, expected);

    image_to_rgba_bytes(QImage(), bytes);
    EXPECT_TRUE(bytes.empty());
}

} // namespace
