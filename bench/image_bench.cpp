// Panorama filters of the scanner imports and the y16uv8 writer on a synthetic image.
#include "base/Image/ColorImage.h"
#include "base/Image/ImageFilters.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace Noxa;

namespace {

// Times two image filters and one file writer on a computed picture whose pixels depend only on
// position and size, so repeated runs work on the same input. Each benchmark builds its source
// before the timing loop, which keeps that cost out of the result, and reports throughput in
// source pixels.
ColorImage make_panorama(int bits, int w, int h)
{
    ColorImage img(bits, bits == 32 ? ColorImage::LINEAR : ColorImage::SRGB);
    img.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float r = 0.5f + 0.5f * std::sin(x * 0.013f + y * 0.007f);
            const float g = 0.5f + 0.5f * std::cos(x * 0.021f - y * 0.011f);
            const float b = float((x * 7 + y * 13) % 97) / 97.0f;
            // The float branch stretches the channels to peaks of about 40, 20 and 5, well beyond
            // 1; the byte branch truncates, so b = 38/97 is stored as 99.
            if (bits == 32)
                img.set_color_32(x, y, Vec3f(r * 40.0f, g * 20.0f, b * 5.0f));
            else
                img.set_color_8(
                    x, y,
                    Vec3uc((unsigned char)(r * 255), (unsigned char)(g * 255), (unsigned char)(b * 255)));
        }
    return img;
}

void BM_MedianFilter3(benchmark::State& state)
{
    const ColorImage src = make_panorama(8, 2048, 1024);
    ColorImage dst;
    for (auto _ : state)
        median_filter(src, dst, 1, 3);
    state.SetItemsProcessed(state.iterations() * int64_t(src.width) * src.height);
}
BENCHMARK(BM_MedianFilter3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HalfSizeRadius2(benchmark::State& state)
{
    const ColorImage src = make_panorama(32, 2048, 1024);
    ColorImage dst;
    for (auto _ : state)
        half_size(src, dst, 2);
    state.SetItemsProcessed(state.iterations() * int64_t(src.width) * src.height);
}
BENCHMARK(BM_HalfSizeRadius2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveY16uv8(benchmark::State& state)
{
    const ColorImage src = make_panorama(32, 4096, 2048);
    QTemporaryDir dir;
    const QString path = dir.path() + "/pano.y16uv8";
    for (auto _ : state)
        benchmark::DoNotOptimize(src.save(path));
    state.SetItemsProcessed(state.iterations() * int64_t(src.width) * src.height);
    // Every pass saves to the same path, so the size read after the loop is that of one image.
    state.counters["bytes_per_pixel"] = double(QFileInfo(path).size()) / (double(src.width) * src.height);
}
BENCHMARK(BM_SaveY16uv8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
