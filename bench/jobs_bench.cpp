// The background jobs end to end, on the job body as the worker runs it (without a thread of its
// own): E57 import of a 10M-point scan (read, filter, compact, write, append, save) and of files of
// 500 and 2000 one-point stations, PTX parsing of 10M lines, E57 export of the imported 10M-point
// scan, and the fine registration of ten scans of ~1M rays each (preparation and alignment), first
// with fresh clouds, then reusing them.
// Counters: points or lines per second; for the registration the pose errors against the truth.
#include "ManyStationsE57.h"
#include "app/Data/AppData.h"
#include "app/Data/AppProjectBroker.h"
#include "app/Processing/JobInput.h"
#include "app/Processing/Worker.h"
#include "base/File/E57Support.h"
#include "base/File/TextPointFile.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "registration/PointCloudReg.h"
#include "support/RegistrationPreset.h"
#include "support/SyntheticClouds.h"
#include "support/SyntheticScene.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

constexpr int kRows = 2500, kCols = 4000; // 10M points

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Quiet console for the length of a scope.
class Quiet
{
public:
    Quiet() : m_out(std::cout.rdbuf(m_sink.rdbuf())), m_err(std::cerr.rdbuf(m_sink.rdbuf())) {}
    ~Quiet()
    {
        std::cout.rdbuf(m_out);
        std::cerr.rdbuf(m_err);
    }

private:
    std::ostringstream m_sink;
    std::streambuf* m_out;
    std::streambuf* m_err;
};

// Runs one job body on the calling thread; true when it ended with a result.
// The jobs run with an application object, as in the program; made once, at the first job.
void ensure_application()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "bench_jobs_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool run_worker(const std::function<void(Worker&)>& job)
{
    ensure_application();
    Worker worker(nullptr);
    int results = 0;
    QObject::connect(&worker, &Worker::result, [&](int) { ++results; });
    job(worker);
    return results == 1;
}

// A broker on the calling thread: appends and saves the record.
class DirectBroker : public ProjectBroker
{
public:
    explicit DirectBroker(const std::string& data_dir) : file(data_dir + "/ScanProject.json")
    {
        record.header.setString("projectFile", file);
    }
    Reply appendScanPosition(ScanProjectData::ScanPosPtr position,
                             std::vector<ScanProjectData::CameraPtr>) override
    {
        record.scan_positions.push_back(position);
        Reply r;
        r.id = int(record.scanpos_count()) - 1;
        r.saved = record.save(file);
        return r;
    }
    std::string file;
    ScanProjectData record;
};

// A structured scan of a scanner inside a room-sized shell, with intensities and colours.
std::string big_e57()
{
    static const std::string path = [] {
        const std::string p = scratch().path().toStdString() + "/big.e57";
        RangeData scan;
        scan.add_standard(RangeData::kCartesianCoords);
        scan.add_standard(RangeData::kIntensities);
        scan.add_standard(RangeData::kRGB8);
        scan.resize(size_t(kRows) * kCols);
        scan.header.setInt("numRows", kRows);
        scan.header.setInt("numColumns", kCols);
        scan.add_row_col_index();
        scan.header.setString("name", "Big");
        auto& xyz = scan.cartesian_coords();
#pragma omp parallel for
        for (int c = 0; c < kCols; ++c)
            for (int r = 0; r < kRows; ++r) {
                const size_t i = size_t(c) * kRows + size_t(r);
                const double phi = 2 * M_PI * c / kCols, theta = 0.2 + 2.7 * r / kRows;
                const double range = 4.0 + 0.5 * std::sin(3 * phi) + 0.3 * std::cos(5 * theta);
                xyz[i] =
                    Vec3f(float(range * std::sin(theta) * std::cos(phi)),
                          float(range * std::sin(theta) * std::sin(phi)), float(range * std::cos(theta)));
                scan.intensities()[i] = 0.2f + 0.5f * float(r) / kRows;
                scan.rgb8()[i] = Vec3uc(uint8_t(c), uint8_t(r), 90);
            }
        Quiet quiet;
        E57Writer writer;
        std::string guid;
        if (!writer.open(p) || !writer.add_scan(scan, guid) || !writer.finish())
            std::cerr << "could not write the benchmark's E57 file" << std::endl;
        return p;
    }();
    return path;
}

// A file of `scans` stations of one point each, named and posed one by one.
std::string many_scans_e57(int scans)
{
    const std::string p = scratch().path().toStdString() + "/stations_" + std::to_string(scans) + ".e57";
    if (QFileInfo::exists(QString::fromStdString(p)))
        return p;
    Quiet quiet;
    if (!Bench::write_many_stations_e57(p, scans))
        std::cerr << "could not write the benchmark's E57 file" << std::endl;
    return p;
}

// Runs the import job of `file` (the 10M-point scan by default) into a fresh data folder; returns the
// broker (with the record).
std::unique_ptr<DirectBroker> import_once(const std::string& data_dir, bool& ok, std::string file = {})
{
    QDir(QString::fromStdString(data_dir)).removeRecursively();
    auto broker = std::make_unique<DirectBroker>(data_dir);
    ImportFilesJob job;
    job.files = QStringList{QString::fromStdString(file.empty() ? big_e57() : file)};
    job.broker = broker.get();
    job.data_directory = data_dir;
    Quiet quiet;
    ok = run_worker([&](Worker& w) { w.slotImportE57(job); });
    return broker;
}

void BM_ImportE57_10M(benchmark::State& state)
{
    big_e57();
    const std::string data_dir = scratch().path().toStdString() + "/import.data";
    for (auto _ : state) {
        bool ok = false;
        import_once(data_dir, ok);
        if (!ok)
            state.SkipWithError("import failed");
    }
    state.counters["points_per_s"] =
        benchmark::Counter(double(kRows) * kCols * double(state.iterations()), benchmark::Counter::kIsRate);
}

// A file of many one-point stations: reading costs the same per scan however many the file holds;
// each position goes into the project through the program's broker, which saves the whole project.
void BM_ImportE57ManyScans(benchmark::State& state)
{
    const int scans = int(state.range(0));
    const std::string file = many_scans_e57(scans);
    const QString project = scratch().path() + "/stations.tgx";
    for (auto _ : state) {
        state.PauseTiming();
        ensure_application();
        // the program's own broker on a fresh project, as the window's import uses it
        QFile::remove(project);
        QDir(project + ".data").removeRecursively();
        AppData app;
        if (!app.createProject(project)) {
            state.SkipWithError("no project");
            return;
        }
        AppProjectBroker broker(app);
        ImportFilesJob job;
        job.files = QStringList{QString::fromStdString(file)};
        job.broker = &broker;
        job.data_directory = app.dataDirectory().toStdString();
        state.ResumeTiming();
        bool ok = false;
        {
            Quiet quiet;
            ok = run_worker([&](Worker& w) { w.slotImportE57(job); });
        }
        state.PauseTiming();
        ScanProjectData saved; // what reached the disk
        if (!ok || !saved.load(app.scanProjectFile().toStdString()) ||
            saved.scanpos_count() != uint64_t(scans))
            state.SkipWithError("import failed");
        state.ResumeTiming();
    }
    state.counters["scans_per_s"] =
        benchmark::Counter(double(scans) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportE57_10M(benchmark::State& state)
{
    const std::string data_dir = scratch().path().toStdString() + "/export.data";
    bool ok = false;
    const std::unique_ptr<DirectBroker> project = import_once(data_dir, ok);
    if (!ok) {
        state.SkipWithError("import failed");
        return;
    }
    ExportJob job;
    job.target = scratch().path() + "/exported";
    QDir().mkpath(job.target);
    job.positions.push_back(make_export_position(project->record, 0, SelectionOpsList()));
    for (auto _ : state) {
        Quiet quiet;
        if (!run_worker([&](Worker& w) { w.slotExportE57(job); }))
            state.SkipWithError("export failed");
    }
    state.counters["points_per_s"] =
        benchmark::Counter(double(kRows) * kCols * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ParsePtx_10M(benchmark::State& state)
{
    static const std::string path = [] {
        const std::string p = scratch().path().toStdString() + "/big.ptx";
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fprintf(f, "%d\n%d\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", kCols,
                     kRows);
        for (int c = 0; c < kCols; ++c)
            for (int r = 0; r < kRows; ++r)
                std::fprintf(f, "%.4f %.4f %.4f %.6f %d %d %d\n", 0.001 * c, -0.002 * r,
                             1.5 + 0.0001 * (r + c), 0.25 + 1e-7 * r, c % 256, r % 256, 90);
        std::fclose(f);
        return p;
    }();
    for (auto _ : state) {
        SplatDataBase cloud;
        cloud.add_colors();
        Eigen::Matrix4d pose;
        Quiet quiet;
        PtxFile file;
        if (!file.open(path) || !file.read_scan(0, cloud, pose, nullptr) ||
            cloud.num_points() != uint64_t(kRows) * kCols)
            state.SkipWithError("PTX parsing failed");
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(double(kRows) * kCols * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Ten scans of the synthetic room, 0.2 degree rays (~1.08M each), reduced on a 3 cm grid with their
// true normals; built once.
const TestSite& dense_site()
{
    static const TestSite site = make_test_site(0.2, 0.03);
    return site;
}

// The job of registering the ten scans: the first fixed, the others moveable and off by 2 degrees
// and 10 cm. With `reuse`, every run after the first starts from the clouds the first prepared.
void run_registration_job(benchmark::State& state, bool reuse)
{
    const TestSite& site = dense_site();
    RegistrationJob job;
    *job.parameters = app_registration_parameters(0.03, 0.4, 0.15);
    auto fresh_scans = [&] {
        job.scans.clear();
        for (int i = 0; i < 10; ++i) {
            RegistrationScan s;
            s.id = i;
            s.name = "Scan" + std::to_string(i);
            s.pose =
                i == 0 ? site.truth[0] : perturbed_pose(site.truth[size_t(i)], 2.0, 0.1, 7 + uint64_t(i));
            s.shown = true;
            s.moveable = i != 0;
            s.reg_cloud = std::make_shared<RegCloud>(i);
            s.reg_cloud->data = std::make_shared<SplatData>(*site.clouds[size_t(i)]);
            job.scans.push_back(s);
        }
    };
    auto run = [&] {
        job.output = std::make_shared<RegistrationResult>();
        Quiet quiet;
        return run_worker([&](Worker& w) { w.slotScanFineRegScans(job); });
    };
    fresh_scans();
    if (reuse && !run()) {
        state.SkipWithError("registration failed");
        return;
    }
    double max_mm = 0, max_deg = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (reuse) {
            for (RegistrationScan& s : job.scans)
                s.needs_preparation = false;
        } else {
            fresh_scans();
        }
        state.ResumeTiming();
        if (!run())
            state.SkipWithError("registration failed");
        for (const auto& [id, pose] : job.output->poses) {
            double angle = 0, translation = 0;
            pose_difference(site.truth[size_t(id)], pose, angle, translation);
            max_mm = std::max(max_mm, translation * 1000.0);
            max_deg = std::max(max_deg, angle);
        }
    }
    state.counters["err_mm"] = max_mm;
    state.counters["err_deg"] = max_deg;
    state.counters["reduced_pts_per_scan"] = double(site.clouds[0]->num_points());
}

void BM_RegistrationJobTenScans(benchmark::State& state)
{
    run_registration_job(state, false);
}

void BM_RegistrationJobTenScansPrepared(benchmark::State& state)
{
    run_registration_job(state, true);
}

} // namespace

BENCHMARK(BM_ParsePtx_10M)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportE57_10M)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImportE57ManyScans)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ExportE57_10M)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RegistrationJobTenScans)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RegistrationJobTenScansPrepared)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
