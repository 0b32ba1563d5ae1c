// E57 throughput: write and read one 10M-point structured scan (scaled-integer xyz, intensity,
// colours, row/column indices, invalid state) through the E57 layer on one thread, and the whole
// E57Reader::get_scan of the same file into a RangeData (all threads). Every page checksum is
// written and verified; the values read are checked against a checksum of what was written.
// Opening a file whose XML gives one structure many children must take time linear in their number,
// and so must reading every scan of a file of many scans.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/File/E57ScanFile.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/RangeData.h"
#include "e57/CompressedVectorReader.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/E57Exception.h"
#include "e57/ImageFile.h"

using namespace Noxa;

namespace {

// The scan's grid: 2000 rows by 5000 columns gives the 10M points. The row and column limits in
// write_scan come from the same constants, so a changed grid stays consistent.
constexpr size_t kRows = 2000;
constexpr size_t kCols = 5000;
constexpr size_t kPoints = kRows * kCols;
constexpr double kScale = 0.0001; // 0.1 mm

// One scan held as a separate array per field; entry i of each array belongs to point i. It serves
// both as the source of a write and as the destination of a read.
struct ScanData
{
    std::vector<float> x, y, z;
    std::vector<uint16_t> intensity;
    std::vector<uint8_t> r, g, b, invalid;
    std::vector<int32_t> row, col;
    uint64_t checksum = 0;
};

// Folds one 64-bit word into the running hash. Multiplying after the xor makes the result depend
// on the order of the words, so swapped points or fields change it too. The unsigned product wraps
// modulo 2^64.
uint64_t mix(uint64_t h, uint64_t v)
{
    return (h ^ v) * 0x100000001B3ull;
}

// Hashes the first n points field by field. The overload for RangeData must mix the same words in
// the same order from the same start value, since the two results are compared.
uint64_t checksum_of(const ScanData& d, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        // Coordinates are hashed as whole steps of kScale, so single-precision rounding does not
        // matter: 12.3456 m becomes 123456. Negative steps wrap in the cast to unsigned, the same
        // way on both sides.
        h = mix(h, uint64_t(std::llround(double(d.x[i]) / kScale)));
        h = mix(h, uint64_t(std::llround(double(d.y[i]) / kScale)));
        h = mix(h, uint64_t(std::llround(double(d.z[i]) / kScale)));
        // One word holds five fields without overlap: intensity in bits 0-15, red from bit 16,
        // green from 24, blue from 32 and the invalid state from 40.
        h = mix(h, d.intensity[i] | (uint64_t(d.r[i]) << 16) | (uint64_t(d.g[i]) << 24) |
                       (uint64_t(d.b[i]) << 32) | (uint64_t(d.invalid[i]) << 40));
        // The row fills the low half and the column the high half. Indices must not be negative,
        // as a negative row would sign-extend over the column.
        h = mix(h, uint64_t(d.row[i]) | (uint64_t(d.col[i]) << 32));
    }
    return h;
}

// Sizes every array together. Call it before buffers(), which takes raw pointers to the arrays; a
// later resize may move them.
void resize(ScanData& d, size_t n)
{
    d.x.resize(n), d.y.resize(n), d.z.resize(n), d.intensity.resize(n);
    d.r.resize(n), d.g.resize(n), d.b.resize(n), d.invalid.resize(n), d.row.resize(n), d.col.resize(n);
}

const ScanData& source()
{
    // Built once on first use and kept for the process, so that the benchmarks here compare
    // against the same data and the same checksum.
    static const ScanData data = [] {
        ScanData d;
        resize(d, kPoints);
        // The fixed seed makes every run write the same values. Each point draws four numbers in a
        // set order (range, intensity, red, invalid state), so adding or moving a draw changes all
        // that follow.
        std::mt19937 rng(42);
        size_t i = 0;
        // Points run column by column: row 3 of column 2 is point 2 * 2000 + 3 = 4003.
        for (size_t c = 0; c < kCols; ++c)
            for (size_t r = 0; r < kRows; ++r, ++i) {
                // A sphere-like scan: ranges of a few tens of metres with millimetre noise.
                double az = double(c) / kCols * 6.283185307179586, el = (double(r) / kRows - 0.5) * 2.6;
                // Ranges lie between 5 m and just under 45 m, well inside the ±100 m that
                // write_scan declares for a coordinate.
                double range = 5.0 + 40.0 * double(rng() % 10000) / 10000.0;
                // Rounding to a whole step of kScale first, 12.34567 to 12.3457 for instance,
                // means the scaled integers in the file lose nothing of the value, and the
                // checksums can be compared exactly.
                d.x[i] = float(std::llround(range * std::cos(el) * std::cos(az) / kScale) * kScale);
                d.y[i] = float(std::llround(range * std::cos(el) * std::sin(az) / kScale) * kScale);
                d.z[i] = float(std::llround(range * std::sin(el) / kScale) * kScale);
                d.intensity[i] = uint16_t(rng() % 2048);
                d.r[i] = uint8_t(rng());
                // Green and blue follow from red without further draws. The cast wraps: red 254
                // gives green 1 and blue 127.
                d.g[i] = uint8_t(d.r[i] + 3);
                d.b[i] = uint8_t(d.r[i] / 2);
                // About one point in 50 is marked invalid. Only 0 and 2 are used, because the
                // RangeData checksum can rebuild just these two from a single status bit.
                d.invalid[i] = rng() % 50 == 0 ? 2 : 0;
                d.row[i] = int32_t(r);
                d.col[i] = int32_t(c);
            }
        d.checksum = checksum_of(d, kPoints);
        return d;
    }();
    return data;
}

// Ties each field name to its array, for writing and reading alike: the reader fills these arrays
// even though d is taken as const. The names must match the prototype in write_scan, and d must
// outlive the reader or writer.
std::vector<E57::Buffer> buffers(const ScanData& d, size_t n)
{
    return {E57::Buffer::of("cartesianX", d.x.data(), n, true, true),
            E57::Buffer::of("cartesianY", d.y.data(), n, true, true),
            E57::Buffer::of("cartesianZ", d.z.data(), n, true, true),
            E57::Buffer::of("intensity", d.intensity.data(), n),
            E57::Buffer::of("colorRed", d.r.data(), n),
            E57::Buffer::of("colorGreen", d.g.data(), n),
            E57::Buffer::of("colorBlue", d.b.data(), n),
            E57::Buffer::of("rowIndex", d.row.data(), n),
            E57::Buffer::of("columnIndex", d.col.data(), n),
            E57::Buffer::of("cartesianInvalidState", d.invalid.data(), n)};
}

std::string bench_path()
{
    // The process id keeps benchmarks run side by side from overwriting each other's file. Within
    // one process the path is shared, so each benchmark writes its own file first and removes it
    // at the end.
    return "/tmp/noxa_e57_bench_" + std::to_string(::getpid()) + ".e57";
}

void write_scan(const std::string& path)
{
    const ScanData& d = source();
    E57::ImageFile f(path, E57::ImageFile::Mode::Write);
    f.root().set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
    f.root().set("data3D", E57::Node::vector(true));
    f.root().set("images2D", E57::Node::vector(true));
    E57::Node scan = E57::Node::structure();
    f.root().get("/data3D").append(scan);
    E57::Node proto = E57::Node::structure();
    // The raw limits of ±1,000,000 steps of 0.1 mm allow ±100 m. E57 packs integers into as many
    // bits as their range needs, here 21 per coordinate, so other limits would change the amount
    // of data measured.
    for (const char* a : {"cartesianX", "cartesianY", "cartesianZ"})
        proto.set(a, E57::Node::scaled_integer(0, -1000000, 1000000, kScale));
    // The maximum 2047 matches the source's draw modulo 2048, and the RangeData checksum
    // multiplies by it to get the raw intensity back.
    proto.set("intensity", E57::Node::integer(0, 0, 2047));
    for (const char* c : {"colorRed", "colorGreen", "colorBlue"})
        proto.set(c, E57::Node::integer(0, 0, 255));
    proto.set("rowIndex", E57::Node::integer(0, 0, int64_t(kRows) - 1));
    proto.set("columnIndex", E57::Node::integer(0, 0, int64_t(kCols) - 1));
    proto.set("cartesianInvalidState", E57::Node::integer(0, 0, 2));
    E57::Node points = E57::Node::compressed_vector(proto, E57::Node::vector(true));
    scan.set("points", points);
    // The points node already hangs in the file's tree when the writer starts, and the writer is
    // closed before the file.
    E57::CompressedVectorWriter w(f, points, buffers(d, kPoints));
    w.write(kPoints);
    w.close();
    f.close();
}

void BM_E57WriteStructuredScan(benchmark::State& state)
{
    // Generates the points before the loop, so that the first iteration does not pay for it.
    source();
    const std::string path = bench_path();
    for (auto _ : state)
        write_scan(path);
    // Counting points as items makes the reported rate points per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
    std::remove(path.c_str());
}
BENCHMARK(BM_E57WriteStructuredScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_E57ReadStructuredScan(benchmark::State& state)
{
    const std::string path = bench_path();
    write_scan(path);
    ScanData in;
    resize(in, kPoints);
    for (auto _ : state) {
        // Opening the file and finding the points node are part of the timed work.
        E57::ImageFile f(path, E57::ImageFile::Mode::Read);
        E57::Node points = f.root().get("/data3D/0/points");
        size_t n = size_t(E57::CompressedVectorReader::checked_record_count(f, points));
        E57::CompressedVectorReader r(f, points, buffers(in, n));
        if (r.read() != kPoints)
            state.SkipWithError("short read");
        r.close();
    }
    // Checked once after the loop, outside the timing. Each iteration overwrites the same arrays,
    // so this covers the values of the last read.
    if (checksum_of(in, kPoints) != source().checksum)
        state.SkipWithError("values read differ from those written");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
    std::remove(path.c_str());
}
BENCHMARK(BM_E57ReadStructuredScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same checksum over a scan as get_scan delivers it: coordinates in single precision,
// intensities divided by their declared maximum, the invalid state as status bit 0x1.
uint64_t checksum_of(const RangeData& s)
{
    uint64_t h = 1469598103934665603ull;
    const auto& xyz = s.cartesian_coords();
    const auto& rgb = s.rgb8();
    const auto& rc = s.row_col_index();
    const auto& in = s.intensities();
    const auto& st = s.status_bits();
    for (size_t i = 0; i < s.num_points(); ++i) {
        for (int a = 0; a < 3; ++a)
            h = mix(h, uint64_t(std::llround(double(xyz[i][a]) / kScale)));
        // Undoes the division by the declared maximum: 1000 arrives as about 0.48852 and rounds
        // back to 1000. The single-precision error is far below half a step.
        const uint64_t intensity = uint64_t(std::llround(double(in[i]) * 2047.0));
        const uint64_t invalid = (st[i] & RangeData::kStatusInvalid) ? 2 : 0;
        h = mix(h, intensity | (uint64_t(rgb[i][0]) << 16) | (uint64_t(rgb[i][1]) << 24) |
                       (uint64_t(rgb[i][2]) << 32) | (invalid << 40));
        h = mix(h, uint64_t(rc[i][0]) | (uint64_t(rc[i][1]) << 32));
    }
    return h;
}

// Timed by hand: a whole get_scan into a new RangeData and dropping it again, not the check of its values.
void BM_E57GetScan(benchmark::State& state)
{
    const std::string path = bench_path();
    write_scan(path);
    uint64_t sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Declared outside the block because it is needed after the scan is gone. The block's end
        // frees the RangeData before the clock is read, which puts its release into the measured
        // time.
        double checking = 0;
        {
            RangeData scan;
            if (!E57Reader().get_scan(path, 0, scan) || scan.num_points() != kPoints) {
                state.SkipWithError("get_scan failed");
                break;
            }
            const auto read = std::chrono::steady_clock::now();
            sum = checksum_of(scan);
            checking = std::chrono::duration<double>(std::chrono::steady_clock::now() - read).count();
        }
        // The checksum's time is taken off the total: 900 ms with 150 ms of checking is reported
        // as 750 ms.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - checking);
    }
    if (sum != source().checksum)
        state.SkipWithError("values read differ from those written");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
    std::remove(path.c_str());
}
BENCHMARK(BM_E57GetScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// A file whose "/data3D/0" structure has `children` integer children besides its points.
void write_wide_file(const std::string& path, int64_t children)
{
    E57::ImageFile f(path, E57::ImageFile::Mode::Write);
    f.root().set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
    f.root().set("data3D", E57::Node::vector(true));
    E57::Node scan = E57::Node::structure();
    f.root().get("/data3D").append(scan);
    // Each child has its own name and its index as value, so a reader can tell that it found the
    // right one.
    for (int64_t i = 0; i < children; ++i)
        scan.set("c" + std::to_string(i), E57::Node::integer(i));
    f.close();
}

void BM_E57OpenWideStructure(benchmark::State& state)
{
    const std::string path = bench_path();
    const int64_t children = state.range(0);
    write_wide_file(path, children);
    // With 50,000 children this is "/data3D/0/c49999", whose value must be 49999.
    const std::string last = "/data3D/0/c" + std::to_string(children - 1);
    for (auto _ : state) {
        E57::ImageFile f(path, E57::ImageFile::Mode::Read);
        if (f.root().get(last).integer_value() != children - 1)
            state.SkipWithError("last child not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * children);
    std::remove(path.c_str());
}
// Four times the children should take about four times as long, leaving the items per second
// level; quadratic work would take sixteen times as long.
BENCHMARK(BM_E57OpenWideStructure)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of `scans` scans of one point each, written through the E57 layer.
void write_stations(const std::string& path, int scans)
{
    E57::ImageFile f(path, E57::ImageFile::Mode::Write);
    f.root().set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
    f.root().set("data3D", E57::Node::vector(true));
    const double xyz[3] = {1.0, 2.0, 0.5};
    // Each scan is attached to the tree, given its points and written by its own writer, which is
    // closed before the next scan begins.
    for (int k = 0; k < scans; ++k) {
        E57::Node scan = E57::Node::structure();
        f.root().get("/data3D").append(scan);
        scan.set("name", E57::Node::string("Station " + std::to_string(k)));
        E57::Node proto = E57::Node::structure();
        for (const char* a : {"cartesianX", "cartesianY", "cartesianZ"})
            proto.set(a, E57::Node::floating(0.0));
        E57::Node points = E57::Node::compressed_vector(proto, E57::Node::vector(true));
        scan.set("points", points);
        E57::CompressedVectorWriter w(f, points,
                                      {E57::Buffer::of("cartesianX", &xyz[0], 1),
                                       E57::Buffer::of("cartesianY", &xyz[1], 1),
                                       E57::Buffer::of("cartesianZ", &xyz[2], 1)});
        w.write(1);
        w.close();
    }
    f.close();
}

// Every scan of a file of many one-point scans from one opening: the time per scan stays the same
// whether the file holds 500 or 2000 of them.
void BM_E57ReadEveryScan(benchmark::State& state)
{
    const std::string path = bench_path();
    const int scans = int(state.range(0));
    write_stations(path, scans);
    for (auto _ : state) {
        // A new E57ScanFile per iteration puts one opening into the time, shared by all the scans
        // read from it.
        E57ScanFile file;
        if (!file.open(path) || file.scan_count() != uint64_t(scans)) {
            state.SkipWithError("open failed");
            break;
        }
        for (int k = 0; k < scans; ++k) {
            RangeData scan;
            if (!file.read_scan(k, scan) || scan.num_points() != 1) {
                state.SkipWithError("read_scan failed");
                break;
            }
        }
    }
    // Items are scans here, so equal rates for 500 and 2000 mean a constant time per scan.
    state.SetItemsProcessed(int64_t(state.iterations()) * scans);
    std::remove(path.c_str());
}
BENCHMARK(BM_E57ReadEveryScan)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
