// Loading a scan for display: the first load (range-data file read, tone mapping, conversion,
// grid reduction, far points, normals, 5-level partition, cache written) versus a later load from
// the cached "<name>_thumb.bin" + ".spt", on a synthetic 4000 x 2500 scan of 10M points.
#include "app/Processing/SplatCloudLoader.h"

#include "base/SplatCloud/SplatData.h"
#include "scan/Project/ScanProjectData.h"
#include "support/DisplayChain.h"
#include "support/OneScanProject.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Noxa;

namespace {

// One project with one 10M-point scan position, its range-data file written once per process.
struct Project
{
    Project()
    {
        data = Noxa::Test::make_one_scan_project(QDir(dir.path()).filePath("site.tgx.data"));
        ok = make_cloud_load_request(data, 0, 0.03f, request);
        if (!ok)
            return;
        QDir().mkpath(QFileInfo(request.point_file).absolutePath());
        RangeData range = Noxa::Test::make_synthetic_range_scan(2500, 4000, 3);
        ok = range.write_binary_file(request.point_file.toStdString(), false);
    }
    void remove_cache() const
    {
        QFile::remove(request.thumb_file);
        QFile::remove(
            QString::fromStdString(SplatData::space_partition_path(request.thumb_file.toStdString())));
    }

    QTemporaryDir dir;
    ScanProjectData data;
    CloudLoadRequest request;
    bool ok = false;
};

Project& project()
{
    static Project p;
    return p;
}

void report(benchmark::State& state, const CloudLoadResult& r)
{
    state.counters["points out"] = r.cloud ? double(r.cloud->num_points()) : 0.0;
}

void BM_FirstLoad10M(benchmark::State& state)
{
    const Project& p = project();
    if (!p.ok) {
        state.SkipWithError("could not write the scan");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        p.remove_cache();
        state.ResumeTiming();
        const CloudLoadResult r = SplatCloudLoader::load(p.request);
        if (!r.cloud || r.from_thumb) {
            state.SkipWithError("first load failed");
            return;
        }
        report(state, r);
    }
}
BENCHMARK(BM_FirstLoad10M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The first load's share spent reading the range-data file.
void BM_ReadRangeDataFile10M(benchmark::State& state)
{
    const Project& p = project();
    for (auto _ : state) {
        RangeData range;
        if (!p.ok || !range.read_binary_file(p.request.point_file.toStdString(), false)) {
            state.SkipWithError("could not read the scan");
            return;
        }
    }
}
BENCHMARK(BM_ReadRangeDataFile10M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ThumbLoad10M(benchmark::State& state)
{
    const Project& p = project();
    if (!p.ok || !SplatCloudLoader::load(p.request).cloud) { // makes the cache when missing
        state.SkipWithError("could not build the cache");
        return;
    }
    for (auto _ : state) {
        const CloudLoadResult r = SplatCloudLoader::load(p.request);
        if (!r.cloud || !r.from_thumb) {
            state.SkipWithError("cache load failed");
            return;
        }
        report(state, r);
    }
}
BENCHMARK(BM_ThumbLoad10M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
