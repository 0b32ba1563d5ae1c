// Text labels: rasterising, facing the camera, lying along a line (flip and keep-side), hidden
// labels, and drawing with program "text".

#include <GL/glew.h>

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/TextRenderObject.h"
#include "gl/OpenGL/TextRenderer.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::GlTarget;

namespace {

const int kWidth = 256, kHeight = 128;

class TextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid());
        m_view =
            Noxa::Test::look_at_view(Vec3d(0, 0, 5), Vec3d(0, 0, 0), Vec3d(0, 1, 0), 60.0, kWidth, kHeight);
        Noxa::Test::ConsoleCapture quiet;
        m_renderer.initialize();
        ASSERT_TRUE(m_renderer.program && m_renderer.program->is_linked());
    }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_BLEND);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    std::vector<uint8_t> draw(const std::shared_ptr<TextRenderObject>& label)
    {
        m_target.clear();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        m_renderer.bind();
        m_renderer.draw(label, m_view);
        m_renderer.release();
        return m_target.pixels();
    }

    static std::shared_ptr<LineAlignedTextRenderObject> label(const Vec3f& a, const Vec3f& b, bool keep_side)
    {
        auto l = std::make_shared<LineAlignedTextRenderObject>(a, b, 0.06f, keep_side);
        l->create_texture();
        l->set_text("Level 12", QColor(255, 255, 255), "Sans", 512, 12, 75);
        return l;
    }

    // Width in pixels of the drawn columns' span.
    static int drawn_width(const std::vector<uint8_t>& pixels)
    {
        int first = kWidth, last = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + 3] > 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return last - first + 1;
    }

    // Mean row of the drawn pixels (0 = bottom), or -1 when nothing was drawn.
    static double mean_row(const std::vector<uint8_t>& pixels)
    {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + 3] > 128) {
                    sum += y;
                    ++n;
                }
        return n ? sum / n : -1.0;
    }

    Noxa::Test::GlTestContext m_gl;
    Noxa::Test::InstalledShaders m_shaders;
    ViewState m_view;
    TextRenderer m_renderer;
    GlTarget m_target{kWidth, kHeight};
};

TEST_F(TextTest, LabelAlongALineReadsLeftToRightAndKeepsItsSide)
{
    // The line's screen row is the middle (y = 0 in the world).
    const auto forward = label(Vec3f(-1, 0, 0), Vec3f(1, 0, 0), false);
    const auto flipped_keep = label(Vec3f(1, 0, 0), Vec3f(-1, 0, 0), true);
    const auto flipped_move = label(Vec3f(1, 0, 0), Vec3f(-1, 0, 0), false);

    const std::vector<uint8_t> a = draw(forward);
    const std::vector<uint8_t> b = draw(flipped_keep);
    const std::vector<uint8_t> c = draw(flipped_move);
    Noxa::Test::save_screenshot("text_label_left_to_right", a, kWidth, kHeight);
    Noxa::Test::save_screenshot("text_label_flipped_keep_side", b, kWidth, kHeight);
    Noxa::Test::save_screenshot("text_label_flipped_other_side", c, kWidth, kHeight);
    EXPECT_FALSE(forward->flipped());
    EXPECT_TRUE(flipped_keep->flipped());
    EXPECT_TRUE(flipped_move->flipped());

    // A line drawn from right to left gets the same label as the same line drawn left to right:
    // the text is not mirrored, and with keep-side it stays above the line.
    EXPECT_GT(Noxa::Test::count_covered(a, 128), 50);
    EXPECT_EQ(a, b);
    EXPECT_EQ(forward->transform, flipped_keep->transform);
    // Without keep-side the flipped label moves to the other side: 2 x offset x s = 0.4 world
    // units lower, about 9 pixels at this distance.
    const double above = mean_row(a), below = mean_row(c);
    EXPECT_NEAR(above - below, 8.9, 1.5);
    EXPECT_GT(above, kHeight / 2.0);
    EXPECT_NEAR(Noxa::Test::count_covered(c, 128), Noxa::Test::count_covered(a, 128), 30);
}

TEST_F(TextTest, FacingLabelKeepsItsScreenSizeAndHiddenLabelsDrawNothing)
{
    auto plain = std::make_shared<TextRenderObject>();
    plain->create_texture();
    plain->set_text("42", QColor(255, 200, 0), "Sans", 512, 28, 50);
    plain->transform[12] = 0.5; // its position
    const std::vector<uint8_t> near = draw(plain);
    Noxa::Test::save_screenshot("text_label_facing", near, kWidth, kHeight);
    const int near_width = drawn_width(near);
    // The image's width x 2 cot(30 degrees) / 3 = 1.15 (s = distance / 1.5, a 60 degree field of
    // view), whatever the viewport's aspect ratio; the ink leaves a margin of a few pixels.
    EXPECT_NEAR(near_width, plain->image_width * 1.15, 8);
    EXPECT_GT(near_width, plain->image_width * 0.8);
    const std::array<double, 16> placed = plain->transform;
    draw(plain); // placing again gives the same transform
    EXPECT_EQ(plain->transform, placed);

    plain->transform[14] = -5; // twice as far: the same size on screen
    EXPECT_NEAR(drawn_width(draw(plain)), near_width, 2);

    plain->hidden = true;
    plain->transform[14] = 0;
    const std::array<double, 16> before = plain->transform;
    EXPECT_EQ(Noxa::Test::count_covered(draw(plain)), 0);
    EXPECT_NE(plain->transform, before); // placed all the same

    // At the camera position the constant-size scale is 0: the label collapses to a point.
    plain->hidden = false;
    plain->transform[12] = 0;
    plain->transform[13] = 0;
    plain->transform[14] = 5;
    EXPECT_EQ(Noxa::Test::count_covered(draw(plain)), 0);
    EXPECT_EQ(plain->transform[0], 0.0);
}

TEST_F(TextTest, LabelThatDoesNotFaceTheCameraIsScaledOnce)
{
    auto label = std::make_shared<TextRenderObject>();
    label->create_texture();
    label->set_text("x", QColor(255, 255, 255), "Sans", 512, 12, 50);
    label->face_camera = false;
    label->transform[0] = 3.0;
    draw(label);
    const std::array<double, 16> once = label->transform;
    EXPECT_NEAR(once[0], 3.0 * label->image_width / kHeight, 1e-6);
    draw(label);
    draw(label);
    EXPECT_EQ(label->transform, once);
    label->transform[0] = 6.0; // the caller's new transform is the new base
    draw(label);
    EXPECT_NEAR(label->transform[0], 6.0 * label->image_width / kHeight, 1e-6);
}

TEST_F(TextTest, ScreenSpaceLabelCoversItsImagePixels)
{
    auto label = std::make_shared<TextRenderObject>();
    label->create_texture();
    label->set_text("Screen", QColor(255, 255, 255), "Sans", 512, 20, 50);
    label->screen_space = true;
    label->face_camera = false;
    const std::vector<uint8_t> pixels = draw(label);
    Noxa::Test::save_screenshot("text_label_screen_space", pixels, kWidth, kHeight);
    const int width = drawn_width(pixels);
    EXPECT_LE(width, label->image_width);
    EXPECT_GT(width, label->image_width * 0.7);
}

TEST_F(TextTest, RasterisingMeasuresAndPaintsInTheRequestedFont)
{
    const QImage normal = TextRenderObject::rasterise("Wide label text", Qt::white, "Sans", 512, 24, 50);
    const QImage bold = TextRenderObject::rasterise("Wide label text", Qt::white, "Sans", 512, 24, 75);
    EXPECT_GT(bold.width(), normal.width());
    // The bold glyphs fill their wider image: the last columns carry ink as in the normal one.
    auto ink_right = [](const QImage& image) {
        int last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    last = std::max(last, x);
        return image.width() - 1 - last;
    };
    EXPECT_NEAR(ink_right(bold), ink_right(normal), 2);
    // Text wider than n wraps at word boundaries.
    const QImage wrapped =
        TextRenderObject::rasterise("one two three four five six", Qt::white, "Sans", 100, 24, 50);
    EXPECT_LE(wrapped.width(), 100);
    EXPECT_GT(wrapped.height(), 2 * normal.height());

    auto object = std::make_shared<TextRenderObject>();
    object->create_texture();
    object->set_text("Wide label text", Qt::white, "Sans", 512, 24, 75);
    EXPECT_EQ(object->image_width, bold.width());
    EXPECT_EQ(object->image_height, bold.height());
    EXPECT_EQ(object->text, "Wide label text");
}

} // namespace
