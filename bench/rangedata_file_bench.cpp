// Writing and reading a range-data file of a 10M-point scan (4000 rows x 2500 columns) with the
// properties an import stores: status bits, packed angles, distances, intensities and 8-bit colours.
// Reports points per second each way and the file size per point.
#include "base/SplatCloud/RangeData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

// Times saving and loading one large synthetic scan through a temporary binary file. The scan is
// built once, on first use, and shared read-only by both benchmarks, which fetch it before their
// loops so that building it is not timed. The write benchmark rewrites one file in each pass,
// while the read benchmark writes it once and then loads it repeatedly; both take the file size
// before deleting it.
constexpr size_t kRows = 4000, kColumns = 2500;

// A room-like scan: smooth ranges with a little measurement noise, noisy intensities and colours.
const Noxa::RangeData& scan()
{
    static const Noxa::RangeData r = [] {
        Noxa::RangeData s;
        s.header.setInt("numRows", kRows);
        s.header.setInt("numColumns", kColumns);
        // Header steps are in radians, unlike the degrees used for the angles below.
        s.header.setDouble("dAzimuth", 2 * M_PI / kColumns);
        s.header.setDouble("dElevation", M_PI / kRows);
        s.resize(kRows * kColumns);
        for (auto p : {Noxa::RangeData::kSphericalCompressedAngles, Noxa::RangeData::kSphericalDistances,
                       Noxa::RangeData::kIntensities, Noxa::RangeData::kRGB8})
            s.add_standard(p);
        uint32_t seed = 12345;
        // The generator wraps modulo 2^32 and keeps the top 24 bits, giving values from 0 up to
        // but not including 1; the first is 342300 / 16777216, about 0.0204. The fixed seed and
        // serial loop make the data repeatable.
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) * (1.0f / 16777216.0f);
        };
        for (size_t c = 0; c < kColumns; ++c) {
            for (size_t r = 0; r < kRows; ++r) {
                // Points are stored column by column: column 2, row 5 lands at 8005.
                const size_t i = c * kRows + r;
                const double phi = 360.0 * c / kColumns, theta = 180.0 * r / kRows;
                const double range =
                    4.0 + 2.0 * std::fabs(std::cos(phi * M_PI / 90.0)) + 1.5 * std::cos(theta * M_PI / 180.0);
                s.spherical_compressed_angles()[i] = Noxa::RangeData::pack_angles(phi, theta);
                s.spherical_distances()[i] = static_cast<float>(range + 0.002 * noise());
                s.intensities()[i] = 0.3f + 0.2f * noise();
                // Stays between 80 and 170, so the cast to a byte cannot overflow.
                const unsigned char g =
                    static_cast<unsigned char>(120 + 40 * std::sin(phi / 10) + 10 * noise());
                s.rgb8()[i] = Noxa::Vec3uc(g, g, static_cast<unsigned char>(g / 2));
                // Ranges run from 2.5 to 7.5 before noise; at phi 0 the points with theta below
                // about 48 degrees exceed 7 and are flagged.
                s.status_bits()[i] = range > 7.0 ? Noxa::RangeData::kStatusInvalid : 0;
            }
        }
        return s;
    }();
    return r;
}

std::string bench_path()
{
    // The process id keeps simultaneous runs from sharing a file.
    return (std::filesystem::temp_directory_path() /
            ("noxa_rangedata_bench_" + std::to_string(::getpid()) + ".rbin"))
        .string();
}

void BM_RangeDataWrite(benchmark::State& state)
{
    const Noxa::RangeData& s = scan();
    const std::string path = bench_path();
    for (auto _ : state) {
        if (!s.write_binary_file(path, false))
            state.SkipWithError("write failed");
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    // One scan's point count suffices, as this counter kind multiplies by the iterations itself.
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(s.num_points()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/point"] = bytes / static_cast<double>(s.num_points());
    std::remove(path.c_str());
}
BENCHMARK(BM_RangeDataWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_RangeDataRead(benchmark::State& state)
{
    const Noxa::RangeData& s = scan();
    const std::string path = bench_path();
    if (!s.write_binary_file(path, false)) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        // A fresh object per pass makes each read start empty.
        Noxa::RangeData r;
        if (!r.read_binary_file(path, false) || r.num_points() != s.num_points())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r.num_points());
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(s.num_points()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/point"] = bytes / static_cast<double>(s.num_points());
    std::remove(path.c_str());
}
BENCHMARK(BM_RangeDataRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
