// Showing every scan position of a large project in the main window: a project of N positions,
// each a structured range scan of 2000 points (a 40 x 50 room scan), opened in the window; the
// root's "Show" box is ticked as the user ticks it, every position's cloud goes through the
// window's loader (reduction, normals, partition, cache file), gets its colour and GL objects,
// and the viewer draws the first frame with all of them. The time is that of the tick to the
// drawn frame; the counters give the process's peak and current resident memory and the time
// per position. cached:0: no cache files yet (the first show of an imported project); cached:1:
// the clouds come from the cache files a first show writes (written beforehand by the loader).
//
// The peak is the whole process's, so run one case per process for its own figure:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_app_show_all_bench \
//       --benchmark_filter='BM_ShowAll/1000/cached:0'

#include "BenchMainWindow.h"
#include "app/Data/AppData.h"
#include "app/Processing/SplatCloudLoader.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/MainWindow.h"
#include "app/WindowTestHome.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "support/DisplayChain.h"
#include "support/StreamCapture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <Eigen/Geometry>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

using namespace Noxa;

namespace {

constexpr int kRows = 40, kColumns = 50; // 2000 points per position

double peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double current_rss_mb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The project of n positions on disk, written once per n: positions on a 20 m grid, turned.
struct Project
{
    explicit Project(int n)
    {
        path = QDir(dir.path()).filePath("many.tgx");
        AppData& app = AppData::instance();
        ok = app.createProject(path);
        for (int i = 0; ok && i < n; ++i) {
            auto pos = std::make_shared<ScanProjectData::ScanPos>();
            const std::string name = ScanProjectData::default_scanpos_name(uint64_t(i + 1));
            Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
            sop.block<3, 3>(0, 0) = Eigen::AngleAxisd(0.37 * i, Eigen::Vector3d::UnitZ()).toRotationMatrix();
            sop(0, 3) = 20.0 * (i % 32);
            sop(1, 3) = 20.0 * (i / 32);
            pos->header.setString("name", name);
            pos->header.setString("hash", QString("h%1").arg(i, 5, 10, QChar('0')).toStdString());
            pos->header.setMatrix("sop", sop);
            pos->header.setInt("mainScan", 0);
            auto scan = std::make_shared<ScanProjectData::Scan>();
            scan->header.setString("name", name);
            scan->header.setString("type", "RangeData");
            scan->header.setInt("numRows", kRows);
            scan->header.setInt("numColumns", kColumns);
            pos->scans.push_back(scan);
            app.projectData.scan_positions.push_back(pos);
            ok = app.scans.addScan(std::make_shared<Scan>(i, QString::fromStdString(name), sop), {});
            CloudLoadRequest request;
            ok = ok && make_cloud_load_request(app.projectData, i, 0.05f, request) &&
                 QDir().mkpath(QFileInfo(request.point_file).absolutePath()) &&
                 Test::make_synthetic_range_scan(kRows, kColumns, unsigned(i + 1))
                     .write_binary_file(request.point_file.toStdString(), false);
            thumbs.push_back(request.thumb_file);
        }
        ok = ok && app.saveProject();
        app.clear();
    }
    void removeCaches() const
    {
        for (const QString& t : thumbs)
            QFile::remove(t);
    }
    // The cache files of a first show, written by the loader itself, one position at a time.
    bool writeCaches() const
    {
        AppData& app = AppData::instance();
        if (!app.loadProject(path))
            return false;
        bool all = true;
        for (int i = 0; i < int(thumbs.size()); ++i) {
            CloudLoadRequest request;
            all = all && make_cloud_load_request(app.projectData, i, 0.05f, request) &&
                  SplatCloudLoader::load(request).cloud != nullptr;
        }
        app.clear();
        return all;
    }

    QTemporaryDir dir;
    QString path;
    std::vector<QString> thumbs;
    bool ok = false;
};

// The window's projects, written once per n.
Project& project(int n)
{
    static std::map<int, std::unique_ptr<Project>> projects;
    std::unique_ptr<Project>& p = projects[n];
    if (!p)
        p = std::make_unique<Project>(n);
    return *p;
}

void BM_ShowAll(benchmark::State& state)
{
    Bench::WindowHost* w = Bench::window_host(state);
    if (!w)
        return;
    const int n = int(state.range(0));
    const bool cached = state.range(1) != 0;
    Test::StreamCapture quiet(std::cout);
    Test::StreamCapture quietErrors(std::cerr);
    Project& project = ::project(n);
    if (!project.ok) {
        state.SkipWithError("project not written");
        return;
    }
    ScanPtrVec& scans = AppData::instance().scans;
    GroupTreeWidget* tree = w->window->form().mp_tw_scan_positions;
    QGLViewerWidget* host = w->window->form().mp_gl_viewer_widget;
    bool shown = true;
    double shown_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        project.removeCaches();
        shown = (!cached || project.writeCaches()) && w->window->slotLoadProject(project.path) &&
                int(scans.size()) == n;
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        tree->rootItem()->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
        shown = shown &&
                Bench::wait_until([&] { return scans.pendingLoads() == 0 && !scans.showChangePending(); },
                                  3600000);
        host->grabFramebuffer();
        shown_ms += double(clock.nsecsElapsed()) * 1e-6;
    }
    int loaded = 0;
    for (const ScanPtr& scan : scans)
        loaded += scan && scan->isCloudLoaded() ? 1 : 0;
    if (!shown || loaded != n) {
        state.SkipWithError("not every position was shown");
        return;
    }
    state.counters["positions"] = double(n);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["rss_MB"] = current_rss_mb();
    state.counters["ms_per_position"] = shown_ms / (double(n) * double(state.iterations()));
}
BENCHMARK(BM_ShowAll)
    ->ArgNames({"", "cached"})
    ->Args({250, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
