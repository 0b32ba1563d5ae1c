// The level-of-detail partition of a small scan with stray long-range returns: 10,000 points of a
// site 30 m across, and one more point 0 m (none), 2.5 km or 5 km away on every axis, built as the
// cloud loader builds it (4 m cells, five levels). Reported: the time per build and the peak
// memory the build adds ("peak_MB": the process's resident high-water mark, reset before the
// builds, less the resident size before them). Run one case at a time for a clean peak:
//   build/bench/bench_space_partition_bench --benchmark_filter='Stray/5000/'
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "support/SyntheticSite.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace Noxa;

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
double status_kb(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") != 0)
            continue;
        std::istringstream value(line.substr(field.size() + 1));
        double kb = 0;
        value >> kb;
        return kb;
    }
    return 0;
}

// Sets the resident high-water mark to the present resident size.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

constexpr size_t kSitePoints = 10000;

// The site's points plus one at (d, d, d) with an upward normal.
const SplatData& site_with_stray(int64_t distance)
{
    static std::shared_ptr<SplatData> base;
    if (!base) {
        Test::SiteParameters p;
        p.points = 12000;
        p.radius = 15.f;
        base = Test::make_site_cloud(p);
        base->resize(kSitePoints);
    }
    static SplatData cloud;
    cloud = *base;
    if (distance > 0) {
        const size_t n = cloud.num_points();
        cloud.resize(n + 1);
        const float d = float(distance);
        cloud.points()[n] = Vec3f(d, d, d);
        cloud.normals()[n] = Vec3f(0, 0, 1);
    }
    return cloud;
}

} // namespace

static void BM_SpacePartitionStray(benchmark::State& state)
{
    const SplatData& source = site_with_stray(state.range(0));
    SpacePartitionBuilder builder;
    builder.voxel_size_at_base = 0.05f;
    builder.lod_levels = 5;
    builder.cell_size = 4.0f;
    builder.filter_mode = SpacePartitionBuilder::BASE;
    size_t cells = 0;
    Vec3i dims(0, 0, 0);
    SplatData cloud;
    const double rss_before = status_kb("VmRSS");
    reset_peak();
    for (auto _ : state) {
        state.PauseTiming();
        cloud = source;
        state.ResumeTiming();
        SpacePartition partition;
        if (!builder.build(cloud, partition, false)) {
            state.SkipWithError("the partition was not built");
            break;
        }
        cells = partition.cells.size();
        dims = partition.dims;
        benchmark::DoNotOptimize(partition.cells.data());
    }
    state.counters["points"] = double(source.num_points());
    state.counters["cells"] = double(cells);
    state.counters["grid_Mcells"] = double(dims[0]) * double(dims[1]) * double(dims[2]) / 1e6;
    state.counters["peak_MB"] = (status_kb("VmHWM") - rss_before) / 1024.0;
}
BENCHMARK(BM_SpacePartitionStray)->Arg(0)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
