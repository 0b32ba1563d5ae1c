// Cost of a progress report that is refused (the common case inside tight loops).
#include "base/Utils/ProgressBase.h"

#include <benchmark/benchmark.h>

static void BM_ProgressUpdateRefused(benchmark::State& state)
{
    Noxa::ProgressBase progress;
    progress.start(1000000000ull, 1000000ull, "bench");
    uint64_t i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(progress.update(i));
        i = (i % 999999ull) + 1;
    }
}
BENCHMARK(BM_ProgressUpdateRefused);
