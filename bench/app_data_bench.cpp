// Opening and saving a project of 300 scan positions in 10 groups, with the scan and group tree
// the main window shows: loadProject (record, scans, tree, cleanup index, first undo state) and
// saveProject (project file, "ScanProject.json").
#include "app/Data/AppData.h"
#include "app/Widgets/GroupTreeWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <Eigen/Geometry>

#include <cstdlib>
#include <memory>

using namespace Noxa;

namespace {

// Also the count that each load is checked against.
constexpr int kPositions = 300;

// Makes the QApplication unless one exists. The arguments are static because QApplication keeps
// references to them for its whole life.
void ensure_application()
{
    if (QCoreApplication::instance())
        return;
    // The final 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "app_data_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// The project written once per process.
struct Project
{
    // Builds the project through AppData and saves it. The first step that fails clears ok, which
    // ends the loop and skips the save; the benchmarks test ok before timing.
    Project()
    {
        tree.setHeaderText("Data");
        tree.addColumn("Show");
        tree.addColumn("Move");
        app.scans.setTreeWidget(&tree);
        path = QDir(dir.path()).filePath("site.tgx");
        ok = app.createProject(path);
        for (int i = 0; ok && i < kPositions; ++i) {
            auto pos = std::make_shared<ScanProjectData::ScanPos>();
            const std::string name = ScanProjectData::default_scanpos_name(uint64_t(i + 1));
            Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
            sop.block<3, 3>(0, 0) = Eigen::AngleAxisd(0.01 * i, Eigen::Vector3d::UnitZ()).toRotationMatrix();
            // Each position gets its own pose: the last one, i = 299, is turned by 2.99 rad and
            // lies at x = 513046.5, y = 5411626.25.
            sop(0, 3) = 512000.0 + 3.5 * i;
            sop(1, 3) = 5412000.0 - 1.25 * i;
            // Integer division puts 30 positions in a group: 0 to 29 in "Floor 0", 270 to 299 in
            // "Floor 9".
            const std::vector<std::string> groups = {"Floor " + std::to_string(i / 30)};
            pos->header.setString("name", name);
            pos->header.setMatrix("sop", sop);
            pos->header.setStringVec("groupHierarchy", groups);
            pos->header.setInt("mainScan", 0);
            auto scan = std::make_shared<ScanProjectData::Scan>();
            scan->header.setString("name", name);
            scan->header.setString("type", "RangeData");
            scan->header.setInt("numRows", 5000);
            scan->header.setInt("numColumns", 10000);
            pos->scans.push_back(scan);
            app.projectData.scan_positions.push_back(pos);
            // The scan list gets the same name, pose and groups as the project record above, so
            // the two agree when saved.
            ok = app.scans.addScan(std::make_shared<Scan>(i, QString::fromStdString(name), sop), groups);
        }
        ok = ok && app.saveProject();
    }

    QTemporaryDir dir;
    QString path;
    // Declared before app, so it is destroyed after it: the scan list in app is given a pointer to
    // this tree.
    GroupTreeWidget tree;
    AppData app;
    bool ok = false;
};

Project& project()
{
    ensure_application(); // before the tree widget; it outlives the project
    static Project p;
    return p;
}

// The project is built before the timed loop. Every pass loads into the same AppData, so the size
// check also shows that a load replaces the earlier scans: adding to them would give 600 on the
// second pass.
void BM_LoadProject300(benchmark::State& state)
{
    Project& p = project();
    if (!p.ok) {
        state.SkipWithError("project not written");
        return;
    }
    for (auto _ : state) {
        const bool loaded = p.app.loadProject(p.path);
        benchmark::DoNotOptimize(loaded);
        if (!loaded || p.app.scans.size() != size_t(kPositions)) {
            state.SkipWithError("load failed");
            break;
        }
    }
}
BENCHMARK(BM_LoadProject300)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveProject300(benchmark::State& state)
{
    Project& p = project();
    // This untimed load makes the saved state the one a load leaves, whether or not the load
    // benchmark ran first.
    if (!p.ok || !p.app.loadProject(p.path)) {
        state.SkipWithError("project not loaded");
        return;
    }
    for (auto _ : state) {
        const bool saved = p.app.saveProject();
        benchmark::DoNotOptimize(saved);
        if (!saved) {
            state.SkipWithError("save failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveProject300)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
