// The image viewer drawing in a viewer host: the image's pixels fill an aspect-kept rectangle,
// quarter turns move them, the blend colour mixes in by the blend alpha, and clearing empties it.

#include "gl/Viewer/ImageViewer.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "support/StreamCapture.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// A 4 x 3 image, every pixel its own colour.
const QRgb kColors[3][4] = {
    {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)},
    {qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(255, 255, 255), qRgb(128, 64, 32)},
    {qRgb(0, 0, 0), qRgb(10, 200, 90), qRgb(250, 120, 5), qRgb(100, 100, 100)},
};
const QRgb kClear = qRgb(51, 51, 51);

QImage testImage()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, kColors[y][x]);
    return image;
}

void expectColor(const QImage& frame, int x, int y, QRgb expected)
{
    const QRgb got = frame.pixel(x, y);
    const std::string where = "at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    EXPECT_NEAR(qRed(got), qRed(expected), 1) << where;
    EXPECT_NEAR(qGreen(got), qGreen(expected), 1) << where;
    EXPECT_NEAR(qBlue(got), qBlue(expected), 1) << where;
}

void saveScreenshot(const QImage& frame, const char* name)
{
    QDir().mkpath(NOXA_SCREENSHOT_DIR);
    frame.save(QString(NOXA_SCREENSHOT_DIR) + "/" + name + ".png");
}

// A 400 x 240 host with an image viewer; the image is set before the first show, so its upload
// waits for the host's GL start-up. Unturned, one image pixel covers 80 x 80 host pixels and the
// image spans x 40..360.
class ImageViewerGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.resize(400, 240);
        viewer = new ImageViewer(&host);
        host.setCurrentViewer(host.addViewer(viewer));
        viewer->setImage(testImage());
        StreamCapture quiet(std::cout);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        host.grabFramebuffer();
    }

    QGLViewerWidget host;
    ImageViewer* viewer = nullptr;
};

} // namespace

TEST_F(ImageViewerGL, ShowsEveryPixelInAnAspectKeptRectangle)
{
    const QImage frame = host.grabFramebuffer();
    saveScreenshot(frame, "image_viewer_plain");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            expectColor(frame, 80 + 80 * x, 40 + 80 * y, kColors[y][x]);
    // Magnified without filtering: the pixel's colour reaches its very edge.
    expectColor(frame, 40, 0, kColors[0][0]);
    expectColor(frame, 119, 79, kColors[0][0]);
    expectColor(frame, 120, 80, kColors[1][1]);
    expectColor(frame, 359, 239, kColors[2][3]);
    // Outside the image: the clear colour.
    expectColor(frame, 20, 120, kClear);
    expectColor(frame, 380, 120, kClear);
}

TEST_F(ImageViewerGL, BlendColourMixesInByTheAlphaWhileEnabled)
{
    viewer->setBlendColor(Vec3f(0.f, 0.f, 1.f));
    viewer->setBlendAlpha(102); // 0.4
    QImage frame = host.grabFramebuffer();
    expectColor(frame, 80, 40, kColors[0][0]); // blending is off: the colour is not used yet

    viewer->enableBlending(true);
    frame = host.grabFramebuffer();
    saveScreenshot(frame, "image_viewer_blended");
    expectColor(frame, 80, 40, qRgb(153, 0, 102));     // red
    expectColor(frame, 240, 120, qRgb(153, 153, 255)); // white
    expectColor(frame, 80, 200, qRgb(0, 0, 102));      // black
    expectColor(frame, 20, 120, kClear);               // the background is not tinted

    viewer->setBlendAlpha(255);
    expectColor(host.grabFramebuffer(), 160, 120, qRgb(0, 0, 255));
    viewer->enableBlending(false);
    expectColor(host.grabFramebuffer(), 160, 120, kColors[1][1]);
}

TEST_F(ImageViewerGL, QuarterTurnMovesThePixelsClockwise)
{
    viewer->rotate(1);
    // Turned, the image is 3 x 4 at 60 host pixels per pixel, spanning x 110..290.
    const QImage frame = host.grabFramebuffer();
    saveScreenshot(frame, "image_viewer_turned");
    expectColor(frame, 260, 30, kColors[0][0]);  // top-left pixel at the top right
    expectColor(frame, 260, 210, kColors[0][3]); // top-right pixel at the bottom right
    expectColor(frame, 140, 30, kColors[2][0]);  // bottom-left pixel at the top left
    expectColor(frame, 100, 120, kClear);
    expectColor(frame, 300, 120, kClear);

    viewer->rotate(-1);
    expectColor(host.grabFramebuffer(), 80, 40, kColors[0][0]);
}

TEST_F(ImageViewerGL, NewImagesReplaceTheOldAndClearingEmpties)
{
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(qRgb(20, 180, 40));
    viewer->setImage(small); // 120 host pixels per pixel, spanning x 80..320
    QImage frame = host.grabFramebuffer();
    expectColor(frame, 200, 120, qRgb(20, 180, 40));
    expectColor(frame, 60, 120, kClear);

    viewer->clearImage();
    frame = host.grabFramebuffer();
    saveScreenshot(frame, "image_viewer_cleared");
    expectColor(frame, 200, 120, kClear);

    viewer->setImage(testImage());
    expectColor(host.grabFramebuffer(), 80, 40, kColors[0][0]);
}
