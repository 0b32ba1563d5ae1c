// Registration with the application's preset (cell 0.03, distance 0.4, probing cell 0.15, one pass
// of 10 solver iterations) on synthetic scans of ~1M points each, reduced on a 0.03 grid with
// normals of radius 0.12. Counters: per-phase times (ms) and the final pose errors against the truth.
// The align stage is also measured on 1, 4 and all threads while every core runs a busy thread
// (the benchmarks' main() makes waiting OpenMP threads sleep, as the application does).
#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/ProgressBase.h"
#include "platform/system/HighResTimer.h"
#include "registration/PointCloudReg.h"
#include "support/RegistrationGroups.h"
#include "support/RegistrationPreset.h"
#include "support/SyntheticScene.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

struct PreparedScan
{
    Eigen::Matrix4d truth;
    std::shared_ptr<SplatData> cloud;
    size_t raw_points = 0;
};

struct Timings
{
    double scan_ms = 0, reduce_ms = 0, normals_ms = 0;
};

// ~1.08M rays per scan (0.2 degree steps over 120 x 360 degrees).
PreparedScan make_scan(const SyntheticScene& room, const Eigen::Matrix4d& pose, uint64_t seed, Timings& t)
{
    ScanOptions opt;
    opt.angular_step_deg = 0.2;
    opt.seed = seed;
    Platform::Stopwatch w;
    const SyntheticScan scan = room.scan(pose, opt);
    t.scan_ms += w.elapsed_ms();
    PreparedScan out;
    out.truth = pose;
    out.raw_points = scan.points.size();
    out.cloud = std::make_shared<SplatData>();
    out.cloud->resize(scan.points.size());
    out.cloud->points() = scan.points;
    out.cloud->add_status_bits();
    w.restart();
    GridFilter(*out.cloud, nullptr, false).filter(0.03f, 1);
    t.reduce_ms += w.elapsed_ms();
    w.restart();
    out.cloud->estimate_normals(0.12f, 30);
    out.cloud->orient_normals(Vec3f(0, 0, 0));
    t.normals_ms += w.elapsed_ms();
    return out;
}

const std::vector<PreparedScan>& scans(Timings& t)
{
    static Timings timings;
    static const std::vector<PreparedScan> all = [] {
        const SyntheticScene room = SyntheticScene::room();
        std::vector<PreparedScan> out;
        uint64_t seed = 100;
        for (const Eigen::Matrix4d& pose : SyntheticScene::standard_poses())
            out.push_back(make_scan(room, pose, ++seed, timings));
        return out;
    }();
    t = timings;
    return all;
}

// Marks the phase boundaries of a run through the captions the engine sets.
class PhaseClock : public ProgressBase
{
public:
    void setCaption(const std::string& caption, bool lock) override
    {
        const double now = clock.elapsed_ms();
        if (caption.rfind("Aligning", 0) == 0)
            overlaps_ms += now - mark;
        mark = now;
        ProgressBase::setCaption(caption, lock);
    }
    bool update(uint64_t) override { return true; }
    Platform::Stopwatch clock;
    double mark = 0, overlaps_ms = 0;
};

// The engine with its two evaluations timed.
class TimedReg : public PointCloudReg
{
public:
    using PointCloudReg::PointCloudReg;
    void jacobian(const Eigen::VectorXd& x, SparseMatrixRM& J) override
    {
        Platform::Stopwatch w;
        PointCloudReg::jacobian(x, J);
        jacobian_ms += w.elapsed_ms();
    }
    void function_values(const Eigen::VectorXd& x, Eigen::VectorXd& f) override
    {
        Platform::Stopwatch w;
        PointCloudReg::function_values(x, f);
        function_ms += w.elapsed_ms();
    }
    double jacobian_ms = 0, function_ms = 0;
};

// The first num_scans scans in groups of one, the first fixed at its true pose and every other one
// turned by angle_deg about its own origin and moved by translation.
std::shared_ptr<RegGroupVector> start_groups(const std::vector<PreparedScan>& all, int num_scans,
                                             double angle_deg, double translation)
{
    std::vector<std::shared_ptr<SplatData>> clouds;
    std::vector<Eigen::Matrix4d> poses;
    for (int i = 0; i < num_scans; ++i) {
        clouds.push_back(all[size_t(i)].cloud);
        poses.push_back(i == 0
                            ? all[0].truth
                            : perturbed_pose(all[size_t(i)].truth, angle_deg, translation, 7 + uint64_t(i)));
    }
    return one_group_per_scan(clouds, poses);
}

// Prepares the clouds as the registration jobs do: one cloud per iteration of a parallel loop.
void prepare_in_parallel(RegGroupVector& groups, const RegistrationParameters& params)
{
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < int(groups.size()); ++i)
        groups[size_t(i)]->clouds[0]->prepare(params);
}

// Largest translation (mm) and rotation (degrees) of the free scans from their true poses.
void worst_errors(const std::vector<PreparedScan>& all, const RegGroupVector& groups, double& mm, double& deg)
{
    mm = deg = 0;
    for (size_t i = 1; i < groups.size(); ++i) {
        double angle = 0, trans = 0;
        pose_difference(all[i].truth, groups[i]->clouds[0]->pose, angle, trans);
        mm = std::max(mm, trans * 1000.0);
        deg = std::max(deg, angle);
    }
}

void run_registration(benchmark::State& state, int num_scans, double angle_deg, double translation)
{
    Timings t;
    const std::vector<PreparedScan>& all = scans(t);
    const RegistrationParameters params = app_registration_parameters(0.03, 0.4, 0.15);
    double jacobian_ms = 0, function_ms = 0;
    double prepare_ms = 0, align_ms = 0, overlaps_ms = 0, max_mm = 0, max_deg = 0, corr = 0, points = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::shared_ptr<RegGroupVector> groups = start_groups(all, num_scans, angle_deg, translation);
        state.ResumeTiming();

        std::ostringstream sink;
        std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
        Platform::Stopwatch w;
        prepare_in_parallel(*groups, params);
        prepare_ms += w.elapsed_ms();

        w.restart();
        PhaseClock clock;
        TimedReg reg(params, groups, false, &clock);
        reg.update_free_variables();
        const bool ok = reg.align(false, 10, false, "");
        align_ms += w.elapsed_ms();
        overlaps_ms += clock.overlaps_ms;
        jacobian_ms += reg.jacobian_ms;
        function_ms += reg.function_ms;
        std::cout.rdbuf(old);
        if (!ok)
            state.SkipWithError("registration failed");

        worst_errors(all, *groups, max_mm, max_deg);
        corr = reg.num_correspondences;
        points = double(all[0].cloud->num_points());
        ++runs;
    }
    state.counters["prepare_ms"] = prepare_ms / runs;
    state.counters["align_ms"] = align_ms / runs;
    state.counters["overlaps_ms"] = overlaps_ms / runs;
    state.counters["solve_ms"] = (align_ms - overlaps_ms) / runs;
    state.counters["jacobian_ms"] = jacobian_ms / runs;
    state.counters["function_values_ms"] = function_ms / runs;
    state.counters["err_mm"] = max_mm;
    state.counters["err_deg"] = max_deg;
    state.counters["correspondences"] = corr;
    state.counters["raw_pts"] = double(all[0].raw_points);
    state.counters["reduced_pts"] = points;
    state.counters["scan_reduce_ms_per_scan"] = t.reduce_ms / double(all.size());
    state.counters["normals_ms_per_scan"] = t.normals_ms / double(all.size());
}

void BM_RegisterTwoScans(benchmark::State& state)
{
    run_registration(state, 2, 2.0, 0.1);
}
void BM_RegisterTenScans(benchmark::State& state)
{
    run_registration(state, 10, 2.0, 0.1);
}

// One thread per core spinning for as long as the object lives: the other work that runs on a
// surveyor's desktop (the viewer, the cloud loader, other programs).
class BackgroundLoad
{
public:
    BackgroundLoad()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                uint64_t spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(++spins);
            });
    }
    ~BackgroundLoad()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Only the align stage of the two-scan registration, on range(0) threads (0: all), while every
// core also runs a busy thread. More threads must never make it slower than one.
void BM_AlignTwoScansUnderLoad(benchmark::State& state)
{
    Timings t;
    const std::vector<PreparedScan>& all = scans(t);
    const RegistrationParameters params = app_registration_parameters(0.03, 0.4, 0.15);
    const int threads = state.range(0) > 0 ? int(state.range(0)) : omp_get_num_procs();
    const int saved = omp_get_max_threads();
    double max_mm = 0, max_deg = 0;
    {
        const BackgroundLoad load;
        for (auto _ : state) {
            state.PauseTiming();
            omp_set_num_threads(saved);
            const std::shared_ptr<RegGroupVector> groups = start_groups(all, 2, 2.0, 0.1);
            std::ostringstream sink;
            std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
            prepare_in_parallel(*groups, params);
            omp_set_num_threads(threads);
            state.ResumeTiming();

            PointCloudReg reg(params, groups, false, nullptr);
            reg.update_free_variables();
            const bool ok = reg.align(false, 10, false, "");

            state.PauseTiming();
            std::cout.rdbuf(old);
            if (!ok)
                state.SkipWithError("registration failed");
            worst_errors(all, *groups, max_mm, max_deg);
            state.ResumeTiming();
        }
    }
    omp_set_num_threads(saved);
    state.counters["threads"] = threads;
    state.counters["err_mm"] = max_mm;
    state.counters["err_deg"] = max_deg;
}

} // namespace

BENCHMARK(BM_RegisterTwoScans)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RegisterTenScans)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_AlignTwoScansUnderLoad)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
