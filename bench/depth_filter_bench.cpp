// The depth-discontinuity filter of a structured import on three kinds of grid:
//  - a complete 10M-point scan (4000 rows x 2500 columns, spherical coordinates), on all threads
//    (Arg 0) and on one (Arg 1);
//  - a partial scan as a scanner writes it (the sky and far returns left out, the rest named by
//    "RowColIndex", cartesian coordinates): its own grid (a table of every cell) ...
//  - ... and the same points in a grid three times as high and wide (looked up by the points).
// Each iteration filters a fresh copy of the status bits; the copy is not timed.
#include "base/SplatCloud/RangeData.h"

#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>

namespace {

using Noxa::RangeData;

constexpr int64_t kRows = 4000, kColumns = 2500;

// A room with a pillar: smooth walls, a near object with sharp edges, a little noise.
double room_range(int64_t r, int64_t c, uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    const double noise = 0.002 * double(seed >> 8) / 16777216.0;
    const double phi = 2.0 * M_PI * double(c) / kColumns, theta = M_PI * double(r) / kRows;
    double range = 4.0 + 2.0 * std::fabs(std::cos(2.0 * phi)) + 1.5 * std::cos(theta);
    if (c % 500 < 60 && r > 800)
        range = 1.5; // pillars
    return range + noise;
}

const RangeData& complete_scan()
{
    static const RangeData scan = [] {
        RangeData s;
        s.header.setInt("numRows", kRows);
        s.header.setInt("numColumns", kColumns);
        s.resize(size_t(kRows * kColumns));
        s.add_standard(RangeData::kSphericalCoords);
        uint32_t seed = 12345;
        for (int64_t c = 0; c < kColumns; ++c)
            for (int64_t r = 0; r < kRows; ++r)
                s.spherical_coords()[size_t(c * kRows + r)] =
                    Noxa::Vec3f(float(room_range(r, c, seed)), float(360.0 * double(c) / kColumns),
                                float(180.0 * double(r) / kRows));
        return s;
    }();
    return scan;
}

// The returns of the complete scan below 60 degrees from the zenith and within 7 m, in `scale` times
// the grid's rows and columns (the points keep their cells).
RangeData partial_scan(int64_t scale)
{
    RangeData s;
    s.header.setInt("numRows", kRows * scale);
    s.header.setInt("numColumns", kColumns * scale);
    std::vector<Noxa::Vec3f> points;
    std::vector<Noxa::Vec2ui> cells;
    uint32_t seed = 12345;
    for (int64_t c = 0; c < kColumns; ++c)
        for (int64_t r = 0; r < kRows; ++r) {
            const double range = room_range(r, c, seed);
            if (r < kRows / 3 || range > 7.0)
                continue;
            const double phi = 2.0 * M_PI * double(c) / kColumns, theta = M_PI * double(r) / kRows;
            points.emplace_back(float(range * std::sin(theta) * std::cos(phi)),
                                float(range * std::sin(theta) * std::sin(phi)),
                                float(range * std::cos(theta)));
            cells.emplace_back(unsigned(r), unsigned(c));
        }
    s.resize(points.size());
    s.add_standard(RangeData::kCartesianCoords);
    s.cartesian_coords() = std::move(points);
    s.add_standard(RangeData::kRowColIndex);
    s.row_col_index() = std::move(cells);
    return s;
}

class ThreadScope
{
public:
    explicit ThreadScope(int threads)
        : m_saved(omp_get_max_threads()), m_threads(threads > 0 ? threads : omp_get_num_procs())
    {
        omp_set_num_threads(m_threads);
    }
    ~ThreadScope() { omp_set_num_threads(m_saved); }
    int threads() const { return m_threads; }

private:
    int m_saved;
    int m_threads;
};

template <class Filter> void run(benchmark::State& state, RangeData& scan, Filter filter)
{
    const ThreadScope threads(int(state.range(0)));
    const std::vector<unsigned char> status = scan.status_bits();
    for (auto _ : state) {
        state.PauseTiming();
        scan.status_bits() = status;
        state.ResumeTiming();
        if (!filter(scan))
            state.SkipWithError("the filter refused the scan");
    }
    size_t marked = 0;
    for (unsigned char s : scan.status_bits())
        marked += (s & RangeData::kStatusFiltered) ? 1 : 0;
    scan.status_bits() = status;
    state.counters["threads"] = threads.threads();
    state.counters["marked"] = double(marked);
    state.counters["points/s"] =
        benchmark::Counter(double(scan.num_points()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DepthFilterComplete(benchmark::State& state)
{
    static RangeData scan = complete_scan();
    run(state, scan, [](RangeData& s) { return s.filter_grid_depth_discontinuities(8.0); });
}
BENCHMARK(BM_DepthFilterComplete)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DepthFilterPartialDense(benchmark::State& state)
{
    static RangeData scan = partial_scan(1);
    run(state, scan, [](RangeData& s) { return s.filter_grid_depth_discontinuities_cartesian(8.0); });
}
BENCHMARK(BM_DepthFilterPartialDense)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DepthFilterPartialSparse(benchmark::State& state)
{
    static RangeData scan = partial_scan(3);
    run(state, scan, [](RangeData& s) { return s.filter_grid_depth_discontinuities_cartesian(8.0); });
}
BENCHMARK(BM_DepthFilterPartialSparse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
