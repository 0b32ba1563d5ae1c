// Splat level of detail: the upload of a 10M-point cloud (points per second and GPU bytes per
// point), the CPU work of one frame with ten 5M-point scans loaded (camera cell, rings, frustum,
// draw lists), and the frame time of an orbit under the GL driver at hand, with 1M and 10M points.
//
// The GL benchmarks need a display (without one they are skipped with a message):
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_splat_lod_bench
#include <GL/glew.h>

#include "base/GLTypes/SplatRecords.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "gl/OpenGL/SplatRenderObject.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/OpenGL/SplatVertexArrays.h"
#include "gl/OpenGL/TextureLayers.h"
#include "gl/OpenGL/ViewState.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"
#include "support/SyntheticSite.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QSurfaceFormat>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

using namespace Noxa;

namespace {

// The pairs are numbered 0 to 4, in step with the max_level of 4 that scans and BM_OrbitFrame set
// right after parsing this string.
const char* const kProgramRings = "( 0, 2 ),( 1, 5 ),( 2, 10 ),( 3, 20 ),( 4, 40 )";

// The site clouds, made once per size.
std::shared_ptr<SplatData> site(uint64_t points)
{
    // The map lives as long as the process, so benchmarks that ask for the same size share one
    // cloud and must leave it unchanged. A first request inserts a null pointer, which is filled
    // in through the reference below.
    static std::map<uint64_t, std::shared_ptr<SplatData>> clouds;
    std::shared_ptr<SplatData>& cloud = clouds[points];
    if (!cloud) {
        Test::SiteParameters p;
        p.points = points;
        p.radius = 100.f;
        cloud = Test::make_site_cloud(p);
    }
    return cloud;
}

// A camera on a circle of 45 m about the site, 20 m up, looking at the centre: step i of 360.
ViewState orbit_view(int step, int width, int height)
{
    // At step 0 the eye is (45, 0, 20), 49.24 m from the centre, so f becomes about (-0.914, 0,
    // -0.406), r (0, 1, 0) and u (-0.406, 0, 0.914).
    const double a = step * M_PI / 180.0;
    const double eye[3] = {45.0 * std::cos(a), 45.0 * std::sin(a), 20.0};
    double f[3] = {-eye[0], -eye[1], -eye[2]};
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& v : f)
        v /= fl;
    double r[3] = {f[1], -f[0], 0.0}; // forward x up(0, 0, 1)
    // The cross product is shorter than 1 because the view is tilted down. It cannot be zero,
    // since the eye stays 45 m off the vertical axis.
    const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    r[0] /= rl;
    r[1] /= rl;
    // This is r x f; both are unit vectors at right angles, so the result needs no normalizing.
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    // The third row is the reversed view direction, because OpenGL eye space looks along -z.
    const double rows[3][3] = {{r[0], r[1], r[2]}, {u[0], u[1], u[2]}, {-f[0], -f[1], -f[2]}};
    double mv[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            mv[4 * c + row] = rows[row][c];
        // The translation is the rotated eye position negated. At step 0 it comes to about (0, 0,
        // -49.24), which puts the site centre straight ahead of the camera.
        mv[12 + row] = -(rows[row][0] * eye[0] + rows[row][1] * eye[1] + rows[row][2] * eye[2]);
    }
    // t is the cotangent of half the 60 degree vertical field of view, about 1.73.
    const double n = 0.1, far_plane = 1000.0, t = 1.0 / std::tan(30.0 * M_PI / 180.0);
    const double aspect = double(width) / height;
    // Column by column, as OpenGL reads it: the near plane maps to depth -1 and the far plane to 1
    // after the division by w = -z.
    const double proj[16] = {t / aspect,
                             0,
                             0,
                             0,
                             0,
                             t,
                             0,
                             0,
                             0,
                             0,
                             -(far_plane + n) / (far_plane - n),
                             -1,
                             0,
                             0,
                             -2 * far_plane * n / (far_plane - n),
                             0};
    ViewState view;
    view.set_matrices(mv, proj, width, height, float(n), float(far_plane), 60.f * float(aspect), 60.f, 0);
    return view;
}

// Ten scan positions over the site: the same cloud placed at ten poses.
std::vector<std::unique_ptr<SplatRenderObject>> scans(const std::shared_ptr<SplatData>& cloud, bool upload)
{
    std::vector<std::unique_ptr<SplatRenderObject>> out;
    // Each pose is a column-major matrix: a turn about z in steps of 0.63 rad (about 36 degrees,
    // so ten go nearly once round) and a shift of at most 30 m along x and y. Pose 0 is unturned,
    // at (30, 0, 0).
    for (int k = 0; k < 10; ++k) {
        auto object = std::make_unique<SplatRenderObject>();
        const double a = k * 0.63;
        object->transform = {std::cos(a),
                             std::sin(a),
                             0,
                             0,
                             -std::sin(a),
                             std::cos(a),
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             30.0 * std::cos(k * 1.1),
                             30.0 * std::sin(k * 1.7),
                             0.0,
                             1};
        object->create_lod_manager(LODStops());
        // Without upload only the cells are built on the CPU, which is how BM_FrameCpuTenScans
        // runs without a GL context.
        if (upload)
            object->lod_manager->upload(cloud, false, -1);
        else
            object->lod_manager->build_cells(cloud, false, -1);
        object->lod_manager->stops().set_from_string(kProgramRings, false);
        object->lod_manager->stops().max_level = 4;
        out.push_back(std::move(object));
    }
    return out;
}

// Each iteration is one frame: the camera moves on by a degree, then every object updates its
// visibility, selects its cells for the view and has its draw lists counted.
void BM_FrameCpuTenScans(benchmark::State& state)
{
    const std::shared_ptr<SplatData> cloud = site(5000000);
    const std::vector<std::unique_ptr<SplatRenderObject>> objects = scans(cloud, false);
    int step = 0;
    size_t cells = 0, drawn = 0;
    for (auto _ : state) {
        const ViewState view = orbit_view(step++ % 360, 1280, 720);
        // Reset for each frame, so the cells_drawn counter reports the last frame and not a sum
        // over the run.
        drawn = 0;
        for (const auto& object : objects) {
            SplatLODManager& manager = *object->lod_manager;
            manager.update_visibility(1280 * 720, view.query_index);
            manager.select_cells(view, *object, -1);
            for (const auto& list : manager.draw_lists())
                drawn += list.size();
        }
        benchmark::DoNotOptimize(drawn);
    }
    for (const auto& object : objects)
        cells += object->lod_manager->cells().size();
    // The ten objects share one cloud, so its points count once per pose.
    state.counters["points"] = double(10 * cloud->num_points());
    state.counters["cells"] = double(cells);
    state.counters["cells_drawn"] = double(drawn);
}
BENCHMARK(BM_FrameCpuTenScans)->Unit(benchmark::kMicrosecond);

// The CPU part of the upload: cells and runs, then the records packed into host memory that is
// already mapped (the driver's buffer allocation is left out; BM_Upload has it).
void BM_PackRecords(benchmark::State& state)
{
    const std::shared_ptr<SplatData> cloud = site(uint64_t(state.range(0)));
    // Allocated and zeroed before the timed loop, so the first touch of the memory is not
    // measured.
    std::vector<GLSplatData> records(cloud->num_points());
    SplatLODManager manager;
    for (auto _ : state) {
        manager.build_cells(cloud, false, -1);
        manager.pack_records(records.data(), *cloud, -1);
        // Makes the compiler treat the packed records as read, so that it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cloud->num_points()));
    state.counters["threads"] = omp_get_max_threads();
}
// Wall time is used because the library's default is the CPU time of the main thread, which leaves
// out work done on other threads.
BENCHMARK(BM_PackRecords)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GL context of the GL benchmarks, made on first use: null without a display.
Test::GlTestContext* gl_context()
{
    // Statics are destroyed in reverse order: the shaders go first, then the context, and the
    // application last.
    static std::unique_ptr<QGuiApplication> app;
    static std::unique_ptr<Test::GlTestContext> gl;
    static std::unique_ptr<Test::InstalledShaders> shaders;
    static bool tried = false;
    if (tried)
        return gl.get();
    // Set before the attempt, so a failure is remembered and later calls return null without
    // trying again.
    tried = true;
    // Checked first because QGuiApplication ends the process when it cannot connect to a display,
    // which would stop the CPU benchmarks too.
    if (!std::getenv("DISPLAY"))
        return nullptr;
    QSurfaceFormat format;
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    // The default format has to be in place before the application and its contexts are created.
    QSurfaceFormat::setDefaultFormat(format);
    // QGuiApplication keeps references to argc and argv, so both must live as long as it does.
    static int qt_argc = 1;
    static char name[] = "bench_splat_lod_bench";
    static char* qt_argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(qt_argc, qt_argv);
    gl = std::make_unique<Test::GlTestContext>();
    if (!gl->valid())
        gl.reset();
    else
        shaders = std::make_unique<Test::InstalledShaders>();
    return gl.get();
}

const char* const kNoDisplay = "needs a display with OpenGL 4.5: run under xvfb-run -a";

void BM_Upload(benchmark::State& state)
{
    if (!gl_context()) {
        state.SkipWithError(kNoDisplay);
        return;
    }
    const std::shared_ptr<SplatData> cloud = site(uint64_t(state.range(0)));
    SplatLODManager manager;
    for (auto _ : state) {
        manager.upload(cloud, false, -1);
        // Waits until the GL commands have completed; otherwise the time could end while the
        // transfer is still pending.
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cloud->num_points()));
    state.counters["threads"] = omp_get_max_threads();
    state.counters["gpu_bytes_per_point"] =
        manager.vertex_arrays() ? double(manager.vertex_arrays()->gpu_bytes()) / double(cloud->num_points())
                                : 0.0;
}

// Draws one cloud in the given mode. The splat radius follows the point count: sqrt(pi * 100 * 100
// / 1000000) is about 0.18 m for 1M points, and about 0.056 m for 10M.
void BM_OrbitFrame(benchmark::State& state, const char* mode)
{
    if (!gl_context()) {
        state.SkipWithError(kNoDisplay);
        return;
    }
    const int width = 640, height = 480;
    const std::shared_ptr<SplatData> cloud = site(uint64_t(state.range(0)));
    SplatRenderObject object;
    object.create_lod_manager(LODStops());
    object.lod_manager->upload(cloud, false, -1);
    object.lod_manager->stops().set_from_string(kProgramRings, false);
    object.lod_manager->stops().max_level = 4;

    SplatRenderer renderer;
    {
        // Keeps what Initialize prints out of the benchmark's report; the capture ends with this
        // block.
        Test::StreamCapture quiet(std::cout);
        renderer.Initialize();
    }
    renderer.resize(width, height);
    // Splats as large as the mean point spacing of level 0, as the viewer sizes them from the grid
    // the display cloud was reduced on.
    renderer.set_radius_base_factor(float(std::sqrt(M_PI * 100.0 * 100.0 / double(cloud->num_points()))));
    Test::GlTarget target(width, height, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    std::vector<SplatRenderObject*> clouds{&object};
    int step = 0;
    uint64_t drawn = 0;
    for (auto _ : state) {
        const ViewState view = orbit_view(step, width, height);
        // Two degrees a frame: the ten iterations registered below cover steps 0 to 18.
        step += 2;
        target.clear();
        renderer.clear_fbo();
        renderer.draw(mode, clouds, &target.fbo, view);
        glFinish();
        // The lists hold indices into cells(), and each cell contributes the point count of the
        // level it is currently at. The total is that of the last frame.
        drawn = 0;
        for (const auto& list : object.lod_manager->draw_lists())
            for (uint32_t i : list)
                drawn += object.lod_manager->cells()[i].ranges[object.lod_manager->cells()[i].level].count;
    }
    state.counters["points_drawn"] = double(drawn);
    state.counters["points"] = double(cloud->num_points());
}

// The iteration count is fixed, so the library does not repeat this slow upload to find one.
BENCHMARK(BM_Upload)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_OrbitFrame, blend, "Billboards Blend")
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OrbitFrame, one_color, "Billboards One Color")
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

} // namespace
