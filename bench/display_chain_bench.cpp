// The chain that prepares a scan for display (tone mapping, conversion, 0.03 grid reduction, far
// points, normals toward the scanner, level-of-detail partition, ".bin" + ".spt" written and read
// back) on a synthetic 4000 x 2500 scan of 10M points. Each phase is reported as a counter in ms.
#include "support/DisplayChain.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

using namespace Noxa;

namespace {

void BM_DisplayChain10M(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string bin = QDir(dir.path()).filePath("scan.bin").toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        RangeData scan = Test::make_synthetic_range_scan(2500, 4000, 3);
        SplatData cloud, back;
        state.ResumeTiming();
        const Test::DisplayChainResult r = Test::run_display_chain(scan, 0.03f, bin, cloud, back);
        if (!r.ok) {
            state.SkipWithError(r.failed_step.c_str());
            return;
        }
        state.PauseTiming();
        for (const auto& p : r.phase_ms)
            state.counters[p.first + " ms"] = p.second;
        state.counters["points in"] = double(scan.num_points());
        state.counters["points out"] = double(cloud.num_points());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DisplayChain10M)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
