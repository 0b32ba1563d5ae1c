// What waiting for the disk costs the program's writes.
//
// A burst of small cache files (the ".spt" partition of a small reduced cloud, 100 of them into one
// folder) next to the same bytes written through a temporary file and a rename with no sync at all.
//
// The import of a structured E57 scan (scaled-integer xyz, intensity, row/column indices) into a new
// project through the import job and the application's broker, as the window runs it: the point
// file is written and synced, then the project is saved. Two sizes: about that of an ordinary
// scan (155k points) and 10M points. The E57 files are written once per process with the
// project's own E57 writer.
#include "app/Data/AppData.h"
#include "app/Data/AppProjectBroker.h"
#include "app/Processing/Worker.h"
#include "base/SplatCloud/SpacePartition.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/ImageFile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Noxa;

namespace {

void ensure_application()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "file_sync_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// ---- small cache files

constexpr int kBurst = 100;

// A partition of a few cells, as a small reduced cloud has (a few hundred bytes).
const SpacePartition& small_partition()
{
    static const SpacePartition partition = [] {
        SpacePartition p;
        p.reset(Vec3d(0, 0, 0), Vec3i(4, 4, 4), 4.0, 5);
        for (int i = 0; i < 8; ++i)
            p.add_cell(Vec3i(i % 4, i / 4, 0))->add_range({uint64_t(i) * 100, uint64_t(i + 1) * 100, 0x1F});
        return p;
    }();
    return partition;
}

void BM_SmallCacheFiles(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    for (auto _ : state)
        for (int i = 0; i < kBurst; ++i)
            if (!small_partition().write_file(folder + QString("/ScanPos%1_thumb.spt").arg(i), folder)) {
                state.SkipWithError("not written");
                return;
            }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}
BENCHMARK(BM_SmallCacheFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The figure without any syncing: the same bytes through a uniquely named temporary file and a
// rename, nothing else.
void BM_SmallFilesWithoutSync(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const QString probe = dir.path() + "/probe.spt";
    small_partition().write_file(probe);
    QFile file(probe);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    int n = 0;
    for (auto _ : state)
        for (int i = 0; i < kBurst; ++i) {
            const std::string target = folder + "/ScanPos" + std::to_string(i) + "_thumb.spt";
            const std::string temporary =
                target + ".A" + std::to_string(100000 + n++ % 100000).substr(1) + ".tmp";
            const int fd =
                ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            if (fd >= 0)
                ::close(fd);
            if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
                state.SkipWithError("not written");
                return;
            }
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}
BENCHMARK(BM_SmallFilesWithoutSync)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---- E57 import

constexpr double kScale = 0.0001; // 0.1 mm

// A structured scan of rows x columns written once per process; removed at exit.
struct E57Scan
{
    E57Scan(size_t rows, size_t cols)
        : path("/tmp/noxa_file_sync_bench_" + std::to_string(::getpid()) + "_" + std::to_string(rows * cols) +
               ".e57")
    {
        const size_t n = rows * cols;
        std::vector<double> x(n), y(n), z(n);
        std::vector<uint16_t> intensity(n);
        std::vector<int32_t> row(n), col(n);
        std::mt19937 rng(42);
        size_t i = 0;
        for (size_t c = 0; c < cols; ++c)
            for (size_t r = 0; r < rows; ++r, ++i) {
                const double az = double(c) / double(cols) * 6.283185307179586;
                const double el = (double(r) / double(rows) - 0.5) * 2.6;
                const double range = 5.0 + 40.0 * double(rng() % 10000) / 10000.0;
                x[i] = range * std::cos(el) * std::cos(az);
                y[i] = range * std::cos(el) * std::sin(az);
                z[i] = range * std::sin(el);
                intensity[i] = uint16_t(rng() % 2048);
                row[i] = int32_t(r);
                col[i] = int32_t(c);
            }
        E57::ImageFile f(path, E57::ImageFile::Mode::Write);
        f.root().set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
        f.root().set("guid", E57::Node::string("{bench-file}"));
        f.root().set("data3D", E57::Node::vector(true));
        f.root().set("images2D", E57::Node::vector(true));
        E57::Node scan = E57::Node::structure();
        f.root().get("/data3D").append(scan);
        scan.set("guid", E57::Node::string("{bench-scan}"));
        scan.set("name", E57::Node::string("Station"));
        E57::Node proto = E57::Node::structure();
        for (const char* a : {"cartesianX", "cartesianY", "cartesianZ"})
            proto.set(a, E57::Node::scaled_integer(0, -1000000, 1000000, kScale));
        proto.set("intensity", E57::Node::integer(0, 0, 2047));
        proto.set("rowIndex", E57::Node::integer(0, 0, int64_t(rows) - 1));
        proto.set("columnIndex", E57::Node::integer(0, 0, int64_t(cols) - 1));
        E57::Node points = E57::Node::compressed_vector(proto, E57::Node::vector(true));
        scan.set("points", points);
        E57::CompressedVectorWriter w(f, points,
                                      {E57::Buffer::of("cartesianX", x.data(), n, true, true),
                                       E57::Buffer::of("cartesianY", y.data(), n, true, true),
                                       E57::Buffer::of("cartesianZ", z.data(), n, true, true),
                                       E57::Buffer::of("intensity", intensity.data(), n),
                                       E57::Buffer::of("rowIndex", row.data(), n),
                                       E57::Buffer::of("columnIndex", col.data(), n)});
        w.write(n);
        w.close();
        f.close();
    }
    ~E57Scan() { std::remove(path.c_str()); }

    std::string path;
};

const std::string& e57_of(int64_t points)
{
    static std::map<int64_t, std::unique_ptr<E57Scan>> made;
    auto& scan = made[points];
    if (!scan)
        scan = points == 155000 ? std::make_unique<E57Scan>(310, 500) : std::make_unique<E57Scan>(2000, 5000);
    return scan->path;
}

// A new project with the scan imported into it, as the window's import runs it.
struct ImportedProject
{
    explicit ImportedProject(const std::string& e57)
    {
        path = QDir(dir.path()).filePath("site.tgx");
        ok = app.createProject(path);
        file = e57;
    }
    bool import()
    {
        AppProjectBroker broker(app);
        ImportFilesJob job;
        job.files = QStringList{QString::fromStdString(file)};
        job.broker = &broker;
        job.data_directory = app.dataDirectory().toStdString();
        Worker worker(nullptr);
        int code = -1;
        QObject::connect(&worker, &Worker::result, [&](int c) { code = c; });
        worker.slotImportE57(job);
        return code >= 0 && app.projectData.scanpos_count() == 1;
    }

    QTemporaryDir dir;
    QString path;
    std::string file;
    AppData app;
    bool ok = false;
};

void BM_ImportStructuredE57(benchmark::State& state)
{
    ensure_application();
    const std::string& e57 = e57_of(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto project = std::make_unique<ImportedProject>(e57);
        state.ResumeTiming();
        if (!project->ok || !project->import()) {
            state.SkipWithError("not imported");
            return;
        }
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImportStructuredE57)
    ->Arg(155000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
