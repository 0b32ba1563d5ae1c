// The RTC360 library stand-in: reading a setup's scan circles (ray-cast on the pool threads ahead of
// the reader) and rendering a full-size image at several sampling steps. Arguments: raster width x
// height and pool threads; image sampling step and pixel format.
#include "platform/rtc360/Rtc360Api.h"
#include "platform/rtc360/Rtc360SimulatedProject.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace Noxa::Rtc360;

namespace {

// The temporary folder, manifest and session are set up once before the loop, so the timing covers
// only walking the circles. The folder is declared first and so outlives the session that was
// opened on it.
void BM_ReadScan(benchmark::State& state)
{
    QTemporaryDir dir;
    Manifest m;
    ManifestSetup& s = add_setup(add_job(m, "Site A", 1), "Setup 1", 2, {30.0, 0.3, 0.2, {4.2, 4.4, 1.6}});
    // `s` refers to the setup inside `m`, so the raster must be set before the manifest is
    // written.
    s.raster = {uint32_t(state.range(0)), uint32_t(state.range(1))};
    std::string error;
    write_manifest_folder(dir.path().toStdString(), m, error);
    SimulatedSession session(dir.path().toStdString(), int(state.range(2)));
    for (auto _ : state) {
        const Rtc360_Handle e = Rtc360_ImportWorkflow_GetScan(session.workflow, &s.uuid);
        float sum = 0.0f;
        while (Rtc360_ScanCircleEnumerator_MoveNext(e)) {
            const Rtc360_Handle c = Rtc360_ScanCircleEnumerator_Current(e);
            // One value per circle goes into the sum, which keeps the coordinate reads from being
            // optimised away.
            sum += Rtc360_ScannedCircle_Coordinates(c, 2)[0];
            Rtc360_ScannedCircle_Release(c);
        }
        Rtc360_ScanCircleEnumerator_Release(e);
        benchmark::DoNotOptimize(sum);
    }
    // One item is one raster cell: 1000 x 500 gives 500,000 per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
// Wall time is needed because CPU time would miss work done on the pool threads.
BENCHMARK(BM_ReadScan)
    ->Args({1000, 500, 0})
    ->Args({1000, 500, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RenderFullSizeImage(benchmark::State& state)
{
    QTemporaryDir dir;
    Manifest m;
    ManifestSetup& s = add_setup(add_job(m, "Site A", 1), "Setup 1", 2, {30.0, 0.3, 0.2, {4.2, 4.4, 1.6}});
    ManifestImage im;
    im.sampleStep = uint32_t(state.range(0));
    im.pixelFormat = int32_t(state.range(1));
    // The list stores a copy of `im`, so its fields must be filled in before this line.
    s.images = {im};
    std::string error;
    write_manifest_folder(dir.path().toStdString(), m, error);
    SimulatedSession session(dir.path().toStdString(), 8);
    const Rtc360_WhitePoint wp{1, 1, 1, 5500};
    for (auto _ : state) {
        const Rtc360_Handle e = Rtc360_ImportWorkflow_GetImages(session.workflow, &s.uuid, &wp);
        // The manifest holds a single image, so one step replaces a loop.
        Rtc360_ImageEnumerator_MoveNext(e);
        const Rtc360_Handle image = Rtc360_ImageEnumerator_Current(e);
        benchmark::DoNotOptimize(Rtc360_Image_Data(image));
        Rtc360_Image_Release(image);
        Rtc360_ImageEnumerator_Release(e);
    }
}
// Three sampling steps share format 6; the last case repeats step 4 with format 8, so the formats
// compare at equal sampling.
BENCHMARK(BM_RenderFullSizeImage)
    ->Args({1, 6})
    ->Args({4, 6})
    ->Args({16, 6})
    ->Args({4, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

