// Importing a site of many scan positions through the main window, as a user does: a project open
// in the window, "Import E57" given one file of N stations of one point each in its file dialog;
// the job reads the file and writes each position's point file, the window's broker appends each
// position to the project and saves it, and the window puts each arriving position into its scan
// list and tree. The time is that of the command to the job's end with every position in the
// tree and the viewer's frame drawn. BM_ImportE57ManyScans of jobs_bench runs the same job with
// the same broker without the window: the difference of the two, run side by side, is the
// window's share (each point file the job writes waits for the disk, which a busy machine makes
// the larger part).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_app_import_bench \
//       --benchmark_filter='BM_WindowImportE57ManyScans/2000'

#include "BenchMainWindow.h"
#include "ManyStationsE57.h"
#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/Processing/JobRunner.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/MainWindow.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "support/StreamCapture.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <iostream>

using namespace Noxa;

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The file of n stations, written once per n.
QString stations_file(int n)
{
    const QString path = scratch().filePath(QString("stations_%1.e57").arg(n));
    if (!QFileInfo::exists(path) && !Bench::write_many_stations_e57(path.toStdString(), n))
        return {};
    return path;
}

// An empty project, written afresh and opened in the window.
bool open_empty_project(MainWindow& window)
{
    const QString path = scratch().filePath("site.tgx");
    QFile::remove(path);
    QDir(path + ".data").removeRecursively();
    AppData& app = AppData::instance();
    const bool made = app.createProject(path) && app.saveProject();
    app.clear();
    return made && window.slotLoadProject(path);
}

// The positions' names in the tree, in walk order below the root.
bool tree_holds_stations_in_order(const GroupTreeWidget& tree, int n)
{
    const QTreeWidgetItem* root = tree.rootItem();
    if (!root || root->childCount() != n)
        return false;
    for (int k = 0; k < n; ++k)
        if (root->child(k)->text(0) != QString("Station %1").arg(k))
            return false;
    return true;
}

void BM_WindowImportE57ManyScans(benchmark::State& state)
{
    Bench::WindowHost* host = Bench::window_host(state);
    if (!host)
        return;
    const int n = int(state.range(0));
    Test::StreamCapture quiet(std::cout);
    Test::StreamCapture quietErrors(std::cerr);
    const QString file = stations_file(n);
    if (file.isEmpty()) {
        state.SkipWithError("the E57 file could not be written");
        return;
    }
    MainWindow& window = *host->window;
    JobRunner* runner = window.jobRunner();
    ScanPtrVec& scans = AppData::instance().scans;
    bool imported = true;
    for (auto _ : state) {
        state.PauseTiming();
        imported = imported && open_empty_project(window);
        state.ResumeTiming();

        auto answered =
            Test::answer_files_dialog(QFileInfo(file).absolutePath(), {QFileInfo(file).fileName()});
        window.slotImportE57Triggered();
        imported = imported && *answered &&
                   Bench::wait_until([&] { return !runner->isRunning() && int(scans.size()) == n; }, 3600000);
        window.form().mp_gl_viewer_widget->grabFramebuffer();

        state.PauseTiming();
        imported = imported && tree_holds_stations_in_order(*window.form().mp_tw_scan_positions, n);
        state.ResumeTiming();
    }
    if (!imported) {
        state.SkipWithError("not every position reached the window");
        return;
    }
    state.counters["positions_per_s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowImportE57ManyScans)
    ->Arg(500)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
