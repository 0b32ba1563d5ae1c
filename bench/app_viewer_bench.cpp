// The application viewer's frame time over the ten-scan synthetic site (an outdoor cloud of 500,000
// points, 100 m about its scanner, placed at ten scan poses): an orbit, where every frame redraws
// the cached scene (splats, ambient occlusion, icons), and a still camera, where a frame only
// composes the overlays over the cached image. Figures are those of the GL driver at hand
// (llvmpipe under xvfb-run).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_app_viewer_bench

#include "BenchGlApplication.h"
#include "app/Control/InteractionBase.h"
#include "app/Data/ScanPtrVec.h"
#include "app/Widgets/AppViewerWidget.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "base/Color/ColorScheme.h"
#include "gl/Camera/ModifierBase.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "support/StreamCapture.h"
#include "support/SyntheticSite.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalBlocker>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

using namespace Noxa;

namespace {

const int kWidth = 640, kHeight = 480;
const int kScans = 10;
const uint64_t kPointsPerScan = 500000;
const float kSiteRadius = 100.f;

// Puts the camera on a circle about a centre, looking at it, one degree per step.
class OrbitPath : public CameraModifierBase
{
public:
    OrbitPath(ViewState* view, const Vec3d& centre) : CameraModifierBase(view), m_centre(centre) {}

    bool attach(std::shared_ptr<GLCamera> camera) override
    {
        m_camera = std::move(camera);
        step(0);
        return true;
    }
    void step(int degrees)
    {
        const double a = degrees * M_PI / 180.0;
        const Vec3d eye = m_centre + Vec3d(45.0 * std::cos(a), 45.0 * std::sin(a), 20.0);
        const Vec3d back = (eye - m_centre).normalized(); // the camera looks along its -z
        const Vec3d right = Vec3d(0, 0, 1).cross(back).normalized();
        m_camera->setRotationMatrix(rotation_from_rows(right, back.cross(right), back));
        m_camera->setPosition(eye);
        m_changed = true;
    }

private:
    Vec3d m_centre;
};

// The viewer in its host over the ten scans, made on first use; null without a display.
struct Site
{
    Site()
    {
        tree.setHeaderText("Data");
        tree.addColumn("Show");
        tree.addColumn("Move");
        scans.setTreeWidget(&tree);
        picking.splats = std::make_shared<SplatCloudColorPicking>();
        picking.icons = std::make_shared<MeshColorPicking>();
        renderers = RendererSet::create();
        modes.picker = &picker;
        orbit = std::make_shared<OrbitPath>(observer->viewState(), Vec3d(0, 0, 0));
        observer->setCameraModifier(orbit);
        observer->setSceneSize(2.f * kSiteRadius);
        ViewerScene scene;
        scene.scans = &scans;
        scene.parameters = &parameters;
        host = new QGLViewerWidget(&window);
        viewer = new AppViewerWidget(observer, &picking, &renderers, &overlays, &modes, scene, host);
        viewer->setSplatRenderMode(1);
        host->setCurrentViewer(host->addViewer(viewer));
        window.resize(kWidth, kHeight);
        host->resize(kWidth, kHeight);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::cerr
                << "The benchmark's window was not shown on the display; its frames are drawn all the same\n";
        host->grabFramebuffer();
        host->makeCurrent();
        Test::SiteParameters p;
        p.points = kPointsPerScan;
        p.radius = kSiteRadius;
        const std::shared_ptr<SplatData> cloud = Test::make_site_cloud(p);
        for (int k = 0; k < kScans; ++k) {
            auto scan =
                std::make_shared<Scan>(k, QString("ScanPos%1").arg(k + 1), Test::site_scan_pose(k).data());
            scan->setPointCloud(cloud);
            scan->createGLObjects();
            const Vec3f c = scan_render_color(scan_color_hsl(int(k)));
            scan->color = Vec4f(c[0], c[1], c[2], 1.f);
            scans.addScan(scan, {});
            const QSignalBlocker quiet(&tree);
            scans.setShown(k, true);
        }
        // Splats as large as the mean point spacing of the full level.
        viewer->setSplatSize(float(std::sqrt(M_PI * kSiteRadius * kSiteRadius / double(kPointsPerScan))),
                             true);
        // The first orbit frame, for a look: build/screenshots/app_viewer_bench_site.png.
        const QString dir = QStringLiteral(NOXA_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        host->grabFramebuffer().save(dir + "/app_viewer_bench_site.png");
    }
    ~Site()
    {
        host->makeCurrent();
        delete viewer;
        scans.clear();
    }

    // One frame as the host paints it, finished on the GPU.
    void frame()
    {
        host->makeCurrent();
        viewer->paintGL();
        host->context()->functions()->glFinish();
    }

    QWidget window;
    GroupTreeWidget tree;
    ScanPtrVec scans{nullptr};
    std::shared_ptr<SceneObserver> observer = std::make_shared<SceneObserver>();
    std::shared_ptr<OrbitPath> orbit;
    ColorPickingPair picking;
    RendererSet renderers;
    ViewerOverlays overlays;
    InteractionBase picker{nullptr};
    InteractionPair modes;
    ParameterList parameters;
    QGLViewerWidget* host = nullptr;
    AppViewerWidget* viewer = nullptr;
};

Site* site()
{
    static std::unique_ptr<Site> site;
    static bool tried = false;
    if (tried)
        return site.get();
    tried = true;
    if (!Bench::start_gl_application<QApplication>())
        return nullptr;
    Test::StreamCapture quiet(std::cout);
    site = std::make_unique<Site>();
    std::atexit([] { site.reset(); });
    return site.get();
}

const char* const kNoDisplay = "needs a display with OpenGL 4.5: run under xvfb-run -a";

void BM_ViewerOrbitFrame(benchmark::State& state)
{
    Site* s = site();
    if (!s) {
        state.SkipWithError(kNoDisplay);
        return;
    }
    Test::StreamCapture quiet(std::cout);
    int degrees = 0;
    for (int i = 0; i < 3; ++i) // first frames of the level-of-detail managers
        s->frame();
    for (auto _ : state) {
        s->orbit->step(degrees);
        degrees = (degrees + 3) % 360;
        s->frame();
    }
    uint64_t points = 0;
    for (const ScanPtr& scan : s->scans)
        points += scan->splatData() ? scan->splatData()->num_points() : 0;
    state.counters["points"] = double(points);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ViewerOrbitFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_ViewerStillFrame(benchmark::State& state)
{
    Site* s = site();
    if (!s) {
        state.SkipWithError(kNoDisplay);
        return;
    }
    Test::StreamCapture quiet(std::cout);
    s->frame(); // the cached scene for this pose
    for (auto _ : state)
        s->frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ViewerStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
