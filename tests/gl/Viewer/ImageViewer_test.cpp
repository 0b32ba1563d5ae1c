// The image viewer without OpenGL: its image-to-view transform under resets and quarter turns,
// and the mapping of host points to image coordinates behind the pick signals.

#include "gl/Viewer/ImageViewer.h"

#include <Eigen/LU>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

namespace {

void expectNear(const Vec2f& got, const Vec2f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got[0], expected[0], tolerance) << "x of (" << got[0] << ", " << got[1] << ")";
    EXPECT_NEAR(got[1], expected[1], tolerance) << "y of (" << got[0] << ", " << got[1] << ")";
}

QImage filledImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    return image;
}

QMouseEvent mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    return QMouseEvent(type, at, button, buttons, Qt::NoModifier);
}

// A viewer on a plain widget (no GL) showing a 4 x 3 image.
class ImageViewerMath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer = new ImageViewer(&host);
        viewer->setImage(filledImage(4, 3));
    }

    QWidget host;
    ImageViewer* viewer = nullptr;
};

} // namespace

TEST_F(ImageViewerMath, ResetCentresTheImageWithYUp)
{
    const ImageViewTransform& t = viewer->transform();
    EXPECT_EQ(viewer->rotation(), 0);
    expectNear(t.toView(Vec2f(0, 0)), Vec2f(-1.5f, 1.f));
    expectNear(t.toView(Vec2f(3, 2)), Vec2f(1.5f, -1.f));
    expectNear(t.toView(Vec2f(1.5f, 1.f)), Vec2f(0, 0));
    expectNear(t.toImage(Vec2f(0, 0)), Vec2f(1.5f, 1.f));
    EXPECT_TRUE(t.viewToImage().isApprox(t.imageToView().inverse()));
    expectNear(t.viewExtent(), Vec2f(4, 3));
}

TEST_F(ImageViewerMath, QuarterTurnsRotateClockwiseAndStayInvertible)
{
    // Where the top-left pixel centre goes after k quarter turns (view y up).
    const struct
    {
        int turns;
        Vec2f top_left;
        Vec2f extent;
    } cases[] = {
        {1, Vec2f(1.f, 1.5f), Vec2f(3, 4)},    {2, Vec2f(1.5f, -1.f), Vec2f(4, 3)},
        {3, Vec2f(-1.f, -1.5f), Vec2f(3, 4)},  {4, Vec2f(-1.5f, 1.f), Vec2f(4, 3)},
        {-1, Vec2f(-1.f, -1.5f), Vec2f(3, 4)}, {-6, Vec2f(1.5f, -1.f), Vec2f(4, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turns);
        viewer->rotate(c.turns);
        EXPECT_EQ(viewer->rotation(), c.turns);
        const ImageViewTransform& t = viewer->transform();
        expectNear(t.toView(Vec2f(0, 0)), c.top_left);
        expectNear(t.viewExtent(), c.extent);
        for (const Vec2f p : {Vec2f(0, 0), Vec2f(3, 2), Vec2f(2.25f, 0.5f)})
            expectNear(t.toImage(t.toView(p)), p);
        viewer->rotate(-c.turns);
        EXPECT_EQ(viewer->rotation(), 0);
        expectNear(t.toView(Vec2f(0, 0)), Vec2f(-1.5f, 1.f));
    }
}

TEST_F(ImageViewerMath, ResetAndNewSizesKeepTheQuarterTurns)
{
    viewer->rotate(1);
    viewer->resetView();
    EXPECT_EQ(viewer->rotation(), 1);
    expectNear(viewer->transform().toView(Vec2f(0, 0)), Vec2f(1.f, 1.5f));

    viewer->setImage(filledImage(6, 2)); // new size: reset with the turn applied again
    EXPECT_EQ(viewer->rotation(), 1);
    expectNear(viewer->transform().toView(Vec2f(0, 0)), Vec2f(0.5f, 2.5f));
    expectNear(viewer->transform().viewExtent(), Vec2f(2, 6));

    viewer->clearImage();
    EXPECT_EQ(viewer->imageWidth(), 0);
    EXPECT_EQ(viewer->rotation(), 1);
    Vec2f unused;
    EXPECT_FALSE(viewer->imagePointAt(QPointF(10, 10), unused));
}

TEST_F(ImageViewerMath, ClicksOnTheImagePickItsPixelAndDragsMove)
{
    viewer->resizeGL(400, 400); // 100 host pixels per image pixel, image rows 50..350
    QSignalSpy picked(viewer, &ImageViewer::signalPointPicked);
    QSignalSpy moved(viewer, &ImageViewer::signalPointMoved);

    // Host pixel (x, y) covers image x = (x + 0.5) / 100 - 0.5, y = (y + 0.5 - 50) / 100 - 0.5.
    QMouseEvent outside = mouse(QEvent::MouseButtonPress, QPointF(200, 20), Qt::LeftButton, Qt::LeftButton);
    viewer->mousePressEvent(&outside);
    QMouseEvent right = mouse(QEvent::MouseButtonPress, QPointF(200, 200), Qt::RightButton, Qt::RightButton);
    viewer->mousePressEvent(&right);
    QMouseEvent drift = mouse(QEvent::MouseMove, QPointF(220, 200), Qt::NoButton, Qt::LeftButton);
    viewer->mouseMoveEvent(&drift); // no drag started yet
    EXPECT_EQ(picked.count(), 0);
    EXPECT_EQ(moved.count(), 0);

    QMouseEvent press =
        mouse(QEvent::MouseButtonPress, QPointF(349.5f, 99.5f), Qt::LeftButton, Qt::LeftButton);
    viewer->mousePressEvent(&press);
    ASSERT_EQ(picked.count(), 1);
    expectNear(picked.at(0).at(0).value<Vec2f>(), Vec2f(3.f, 0.f));
    EXPECT_EQ(picked.at(0).at(1).toInt(), 0);

    QMouseEvent drag = mouse(QEvent::MouseMove, QPointF(149.5f, 199.5f), Qt::NoButton, Qt::LeftButton);
    viewer->mouseMoveEvent(&drag);
    QMouseEvent beyond = mouse(QEvent::MouseMove, QPointF(-80, 390), Qt::NoButton, Qt::LeftButton);
    viewer->mouseMoveEvent(&beyond); // clamped to the image's edge
    ASSERT_EQ(moved.count(), 2);
    expectNear(moved.at(0).at(0).value<Vec2f>(), Vec2f(1.f, 1.f));
    expectNear(moved.at(1).at(0).value<Vec2f>(), Vec2f(-0.5f, 2.5f));

    QMouseEvent release = mouse(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton);
    viewer->mouseReleaseEvent(&release);
    viewer->mouseMoveEvent(&drag);
    EXPECT_EQ(moved.count(), 2);

    // Turned once: the image's top-left pixel is now at the top right of the view.
    viewer->rotate(1);
    Vec2f point;
    ASSERT_TRUE(viewer->imagePointAt(QPointF(299.5f, 49.5f), point)); // 3 x 4 view, 100 per pixel
    expectNear(point, Vec2f(0.f, 0.f), 1e-4f);
}
