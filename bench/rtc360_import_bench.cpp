// The RTC360 client and the colouring from images: receiving a setup's scan into a structured scan
// at reduction factors 1 and 4 (the stand-in computes the circles ahead on its pool threads), reading
// one full-size image (cut, halved, median-filtered), and colouring a scan from four images.
// Arguments: raster width x height and reduction; pixel format; points and image bit depth.
#include "platform/rtc360/Rtc360SimulatedProject.h"
#include "platform/scene/PinholeCamera.h"
#include "scan/Scanner/RTC/Rtc360Import.h"
#include "scan/Scanner/ScanDataTools.h"

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <QTemporaryDir>

#include <iostream>
#include <sstream>

using namespace Noxa;
using namespace Noxa::Rtc360;

namespace {

// Keeps the per-circle progress lines out of the benchmark's output.
struct Quiet
{
    std::ostringstream sink;
    std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
    std::streambuf* err = std::cerr.rdbuf(sink.rdbuf());
    ~Quiet()
    {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
};

// A project folder with one setup, shaped by `shape`, read back as the client's project.
struct OneSetup
{
    template <class F> explicit OneSetup(F shape)
    {
        Manifest m;
        ManifestSetup& s =
            add_setup(add_job(m, "Site A", 1), "Setup 1", 2, {30.0, 0.3, 0.2, {4.2, 4.4, 1.6}});
        shape(s);
        std::string error;
        write_manifest_folder(dir.path().toStdString(), m, error);
        Rtc360Import().readProject(dir.path().toStdString(), project);
    }
    QTemporaryDir dir;
    Rtc360Import::Project project;
};

void BM_ReadScanData(benchmark::State& state)
{
    Quiet quiet;
    OneSetup setup([&](ManifestSetup& s) {
        s.raster = {uint32_t(state.range(0)), uint32_t(state.range(1))};
    });
    auto scan = std::make_shared<RangeData>();
    for (auto _ : state)
        Rtc360Import().readScanData(setup.project, 0, 0, scan, false, uint64_t(state.range(2)));
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_ReadScanData)
    ->Args({1000, 500, 1})
    ->Args({1000, 500, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadImage(benchmark::State& state)
{
    Quiet quiet;
    OneSetup setup([&](ManifestSetup& s) {
        s.raster = {8, 6};
        ManifestImage im;
        im.pixelFormat = int32_t(state.range(0));
        im.sampleStep = 64;
        s.images = {im};
    });
    for (auto _ : state) {
        ScanProjectData record;
        auto position = std::make_shared<ScanProjectData::ScanPos>();
        std::vector<std::shared_ptr<ColorImage>> images;
        Rtc360Import().readImages(setup.project, 0, 0, record, position, images);
        benchmark::DoNotOptimize(images.data());
    }
}
BENCHMARK(BM_ReadImage)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A scan of n points on a sphere of radius 5 around the scanner, coloured from four images looking
// out horizontally at 90 degree steps.
void BM_Colorize(benchmark::State& state)
{
    const int64_t n = state.range(0);
    const int bits = int(state.range(1));
    ScanProjectData record;
    record.scan_positions.push_back(std::make_shared<ScanProjectData::ScanPos>());
    auto camera = std::make_shared<Camera>();
    camera->fx = camera->fy = 800.0;
    camera->cx = 1064.0;
    camera->cy = 776.0;
    camera->nx = 2128;
    camera->ny = 1552;
    record.cameras.push_back(camera);
    std::vector<std::shared_ptr<ColorImage>> images;
    for (int k = 0; k < 4; ++k) {
        auto rec = std::make_shared<ScanProjectData::Image>();
        const Eigen::Matrix4d pose = Scene::look_pose(90.0 * k, 0.0, Eigen::Vector3d::Zero());
        rec->header.setMatrix("mounting", pose.inverse());
        rec->header.setInt("cameraId", 0);
        record.scan_positions[0]->images.push_back(rec);
        auto image = std::make_shared<ColorImage>(bits);
        image->resize(2128, 1552);
        images.push_back(image);
    }
    RangeData scan;
    scan.resize(size_t(n));
    scan.add_standard(RangeData::kCartesianCoords);
    for (int64_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * double(i) / double(n), z = std::sin(37.0 * a) * 0.8;
        scan.cartesian_coords()[size_t(i)] =
            Vec3f(float(5 * std::cos(a)), float(5 * std::sin(a)), float(5 * z));
    }
    Quiet quiet;
    for (auto _ : state)
        ScanDataTools::colorize(record, images, 0, scan);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Colorize)->Args({1000000, 8})->Args({1000000, 32})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

