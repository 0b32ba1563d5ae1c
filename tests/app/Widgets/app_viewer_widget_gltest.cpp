// The application viewer in its host under a real OpenGL context: an empty scene shows the
// background, a planar scan is drawn and picked by its id (its icon too, unless icons are hidden),
// the cached scene is drawn again only when the camera moved or a full redraw was asked for,
// while the overlays are drawn in every frame; an icon right in front of the camera does not cut
// away the scans far ahead, and without its GL context the viewer neither reloads its programs
// nor deletes GL names.

#include "app/Data/ScanListSupport.h"
#include "app/ScreenshotDir.h"
#include "app/Widgets/ViewerTestSupport.h"
#include "gl/Camera/GLCamera.h"
#include "gl/OpenGL/GL.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"
#include "support/SyntheticSite.h"

#include <QOpenGLContext>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <iostream>

using namespace Noxa;
using Noxa::Test::StreamCapture;
using Noxa::Test::ViewerRig;

namespace {

const int kWidth = 240, kHeight = 180;

// Pixels that differ from `reference` by more than a few levels in some channel.
int changed_pixels(const QImage& image, QRgb reference)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(reference)) > 3 || std::abs(qGreen(p) - qGreen(reference)) > 3 ||
                 std::abs(qBlue(p) - qBlue(reference)) > 3;
        }
    return n;
}

int differing_pixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The host with the viewer over a scan list of `scans` scans (none loaded or shown yet).
class ViewerGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scans.setTreeWidget(&tree);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(scans.addScan(Noxa::Test::make_scan(i), {}));
        parent.resize(kWidth, kHeight);
        host = new QGLViewerWidget(&parent);
        host->resize(kWidth, kHeight);
        ViewerScene scene;
        scene.scans = &scans;
        rig = std::make_unique<ViewerRig>(host, scene);
        rig->modes.active = nullptr;
        rig->viewer->setSplatRenderMode(1);
        host->setCurrentViewer(host->addViewer(rig->viewer));
        StreamCapture quiet(std::cout);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        host->grabFramebuffer();
        ASSERT_TRUE(rig->viewer->isInitialized());
    }
    void TearDown() override
    {
        rig.reset();
        scans.clear();
    }

    // Scan 1 (scan 0 stays hidden): a 2 x 2 m plane at z = 0 about the scan origin, in one colour.
    Scan& showPlaneScan()
    {
        Scan& scan = *scans[1];
        host->makeCurrent();
        scan.setPointCloud(Noxa::Test::make_partitioned_plane(60, 0.f, 2));
        scan.createGLObjects();
        scan.color = Vec4f(1.f, 0.5f, 0.f, 1.f);
        const QSignalBlocker quiet(&tree);
        scans.setShown(1, true);
        rig->viewer->setSplatSize(0.04f, true);
        return scan;
    }

    QImage grab()
    {
        StreamCapture quiet(std::cout);
        return host->grabFramebuffer();
    }

    // Shows scan `id` posed at `origin` as a plane of 2 half x 2 half m at height z in one colour.
    void showPlaneAt(int id, const Vec3d& origin, float half, float z, const Vec4f& color)
    {
        Scan& scan = *scans[size_t(id)];
        Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
        for (int k = 0; k < 3; ++k)
            pose(k, 3) = origin[k];
        scan.setPose(pose);
        host->makeCurrent();
        scan.setPointCloud(Noxa::Test::make_partitioned_plane(60, z, 2, half));
        scan.createGLObjects();
        scan.color = color;
        const QSignalBlocker quiet(&tree);
        scans.setShown(id, true);
    }

    // The thread's registry entry goes (a stand-in takes the viewer's place and is destroyed) and
    // no context stays current: the viewer's context cannot be made current any more.
    void dropTheViewersContext()
    {
        QOpenGLContext stand_in;
        ASSERT_TRUE(stand_in.create());
        StreamCapture quiet(std::cout);
        register_context(context_registry(), &stand_in, current_thread_id());
        host->doneCurrent();
    }
    void restoreTheViewersContext()
    {
        StreamCapture quiet(std::cout);
        register_context(context_registry(), host->context(), current_thread_id());
    }

    QWidget parent;
    Noxa::Test::ScanTree tree;
    ScanPtrVec scans{nullptr};
    QGLViewerWidget* host = nullptr;
    std::unique_ptr<ViewerRig> rig;
};

} // namespace

TEST_F(ViewerGl, AnEmptySceneShowsTheBackgroundOnly)
{
    const QImage frame = grab();
    Noxa::Test::save_screenshot(frame, "app_viewer_empty");
    ASSERT_EQ(frame.width(), kWidth);
    const QRgb bg = frame.pixel(0, 0);
    EXPECT_EQ(changed_pixels(frame, bg), 0);
    EXPECT_NE(bg, qRgb(255, 0, 0)) << "the output pass covers the whole widget";
    EXPECT_LT(qRed(bg), 128) << "a dark background";

    rig->viewer->slotUpdatePickBuffer();
    rig->picking.splats->pick(0.5f, 0.5f);
    EXPECT_EQ(rig->picking.splats->picked_object_id(), -1);
}

TEST_F(ViewerGl, APlanarScanIsDrawnAndPickedByItsIdAndItsIconUnlessIconsAreHidden)
{
    const QRgb bg = grab().pixel(0, 0);
    showPlaneScan();
    rig->viewer->slotRedrawAll();
    const QImage frame = grab();
    Noxa::Test::save_screenshot(frame, "app_viewer_plane_scan");
    // The plane spans about 2 / 5 of the view in each direction (80 degrees wide from 3 m).
    const int changed = changed_pixels(frame, bg);
    EXPECT_GT(changed, kWidth * kHeight / 12);
    EXPECT_LT(changed, kWidth * kHeight / 2);
    const QRgb left = frame.pixel(kWidth / 2 - 30, kHeight / 2 + 20);
    EXPECT_GT(qRed(left), qBlue(left) + 30) << "orange splats";
    EXPECT_EQ(frame.pixel(5, 5), bg);

    StreamCapture quiet(std::cout);
    rig->viewer->slotUpdatePickBuffer();
    SplatCloudColorPicking& splats = *rig->picking.splats;
    splats.pick(0.5f, 0.55f);
    EXPECT_EQ(splats.picked_object_id(), 1);
    Vec3f position;
    ASSERT_TRUE(splats.picked_position(position));
    EXPECT_NEAR(position[2], 0.f, 1e-5);
    EXPECT_LT(std::abs(position[1]), 0.5f);
    splats.pick(0.02f, 0.02f);
    EXPECT_EQ(splats.picked_object_id(), -1);

    MeshColorPicking& icons = *rig->picking.icons;
    icons.pick(0.5f, 0.5f);
    EXPECT_EQ(icons.picked_object_id(), 1) << "the icon sits at the scan origin";

    rig->viewer->setIconRenderMode(0);
    rig->viewer->slotUpdatePickBuffer();
    icons.pick(0.5f, 0.5f);
    EXPECT_EQ(icons.picked_object_id(), -1);
    splats.pick(0.5f, 0.55f);
    EXPECT_EQ(splats.picked_object_id(), 1);
}

TEST_F(ViewerGl, TheCachedSceneIsRedrawnOnlyAfterACameraMoveOrARedrawRequest)
{
    Scan& scan = showPlaneScan();
    rig->viewer->slotRedrawAll();
    const QImage first = grab();

    // Nothing changed for the viewer: the second frame shows the cached splats, not the new colour.
    scan.color = Vec4f(0.f, 1.f, 0.f, 1.f);
    const QImage second = grab();
    EXPECT_EQ(differing_pixels(first, second), 0);

    // Overlays are drawn in every frame over the cached image.
    VertexRenderObject& marker = *rig->overlays.targetMarker;
    host->makeCurrent();
    marker.add_vertex({Vec3f(0.5f, 0.5f, 0.05f), Vec4f(1.f, 1.f, 1.f, 1.f), 16.f});
    marker.visible = true;
    const QImage with_marker = grab();
    Noxa::Test::save_screenshot(with_marker, "app_viewer_cached_with_marker");
    EXPECT_GT(differing_pixels(first, with_marker), 20);
    const QRgb centre = with_marker.pixel(kWidth / 2 - 30, kHeight / 2 + 20);
    EXPECT_GT(qRed(centre), qGreen(centre) + 30) << "still the cached orange splats";
    marker.visible = false;

    rig->viewer->slotRedrawAll();
    const QImage redrawn = grab();
    Noxa::Test::save_screenshot(redrawn, "app_viewer_redrawn");
    const QRgb green = redrawn.pixel(kWidth / 2 - 30, kHeight / 2 + 20);
    EXPECT_GT(qGreen(green), qRed(green) + 30);

    // A camera move redraws too: from twice as high the plane covers about a quarter as much.
    const QRgb bg = redrawn.pixel(0, 0);
    const int near_count = changed_pixels(redrawn, bg);
    rig->camera->place(Vec3d(0.0, 0.0, 6.0));
    const QImage far_view = grab();
    Noxa::Test::save_screenshot(far_view, "app_viewer_camera_moved");
    const int far_count = changed_pixels(far_view, bg);
    EXPECT_LT(far_count, near_count / 2);
    EXPECT_GT(far_count, near_count / 8);
}

TEST_F(ViewerGl, AWheelTurnRefreshesThePickBufferOnceItsTimerFires)
{
    showPlaneScan();
    rig->viewer->slotRedrawAll();
    grab();
    rig->picking.splats->pick(0.5f, 0.55f);
    EXPECT_EQ(rig->picking.splats->picked_object_id(), -1) << "no pick pass yet";

    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    rig->viewer->wheelEvent(&wheel);
    QTimer* timer = rig->viewer->pickTimer();
    ASSERT_NE(timer, nullptr);
    StreamCapture quiet(std::cout);
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    rig->picking.splats->pick(0.5f, 0.55f);
    EXPECT_EQ(rig->picking.splats->picked_object_id(), 1);
}

// Pixels of one hue: the channel `c` (0 red, 1 green) well above the two others.
int pixels_of(const QImage& image, int c)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int v[3] = {qRed(p), qGreen(p), qBlue(p)};
            n += v[c] > 90 && v[c] > v[(c + 1) % 3] + 50 && v[c] > v[(c + 2) % 3] + 50;
        }
    return n;
}

// The camera 1 cm and 1 mm in front of a scan's origin, its icon straight ahead, looking at a red
// scan 60 m and a green one 180 m away. Counting the icon like a scan put the far plane at 50 m
// (5 m) and neither showed.
TEST_F(ViewerGl, AnIconRightInFrontOfTheCameraCutsNothingOfTheScansFarAhead)
{
    ASSERT_TRUE(scans.addScan(Noxa::Test::make_scan(2), {}));
    // Scan 0 stands at the origin with its points behind the camera; its icon shows.
    showPlaneAt(0, Vec3d(0.0, 0.0, 0.0), 1.f, 2.f, Vec4f(1.f, 1.f, 1.f, 1.f));
    showPlaneAt(1, Vec3d(-20.0, 0.0, -60.0), 10.f, 0.f, Vec4f(1.f, 0.1f, 0.1f, 1.f));
    showPlaneAt(2, Vec3d(50.0, 0.0, -180.0), 30.f, 0.f, Vec4f(0.1f, 1.f, 0.1f, 1.f));
    rig->viewer->setSplatSize(1.f, true);
    ASSERT_NE(rig->viewer->iconRenderMode(), 0);

    for (const double distance : {0.01, 0.001}) {
        SCOPED_TRACE(distance);
        rig->camera->place(Vec3d(0.0, 0.0, distance));
        rig->viewer->slotRedrawAll();
        const QImage frame = grab();
        Noxa::Test::save_screenshot(frame,
                                    QString("app_viewer_icon_%1_mm_before_far_scans").arg(distance * 1000.0));
        const GLCamera& camera = *rig->observer->camera;
        EXPECT_GT(camera.farPlane(), 180.f);
        EXPECT_GT(pixels_of(frame, 0), 1000) << "the red scan 60 m ahead shows";
        EXPECT_GT(pixels_of(frame, 1), 1000) << "the green scan 180 m ahead shows";
    }
}

// Provoked by a registry without the viewer's context and nothing current: a shader reload
// changes nothing (the programs stay and draw once the context is back) and the viewer's
// destruction deletes no frame buffer in whatever context there is; both say why.
TEST_F(ViewerGl, WithoutItsContextTheViewerKeepsItsProgramsAndIssuesNoGlCalls)
{
    showPlaneScan();
    rig->viewer->slotRedrawAll();
    const QImage before = grab();
    const QRgb bg = before.pixel(0, 0);
    ASSERT_GT(changed_pixels(before, bg), kWidth * kHeight / 12);
    {
        // With its context a reload builds the programs anew.
        Noxa::Test::GlCallSpy spy;
        StreamCapture quiet(std::cout);
        rig->viewer->reloadShaders();
        EXPECT_GT(spy.counts().create_program, 10);
    }

    dropTheViewersContext();
    {
        Noxa::Test::GlCallSpy spy;
        StreamCapture quiet(std::cout);
        StreamCapture err(std::cerr);
        rig->viewer->reloadShaders();
        EXPECT_EQ(spy.counts().create_program, 0);
        EXPECT_EQ(spy.counts().create_shader, 0);
        EXPECT_NE(err.text().find("AppViewerWidget::reloadShaders: no current GL context"), std::string::npos)
            << err.text();
    }
    restoreTheViewersContext();
    rig->viewer->slotRedrawAll();
    const QImage after = grab();
    Noxa::Test::save_screenshot(after, "app_viewer_after_reload_without_context");
    EXPECT_GT(changed_pixels(after, bg), kWidth * kHeight / 12) << "the programs still draw";

    dropTheViewersContext();
    {
        Noxa::Test::GlCallSpy spy;
        StreamCapture err(std::cerr);
        delete rig->viewer.data();
        EXPECT_TRUE(rig->viewer.isNull());
        EXPECT_EQ(spy.counts().delete_framebuffers, 0);
        EXPECT_NE(err.text().find("AppViewerWidget::slotReleaseGL: no current GL context"), std::string::npos)
            << err.text();
    }
    restoreTheViewersContext();
}
