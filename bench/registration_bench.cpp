// Registration with the application's preset (cell 0.03, distance 0.4, probing cell 0.15, one pass
// of 10 solver iterations) on synthetic scans of ~1M points each, reduced on a 0.03 grid with
// normals of radius 0.12. Counters: per-phase times (ms) and the final pose errors against the truth.
#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/ProgressBase.h"
#include "platform/system/HighResTimer.h"
#include "registration/PointCloudReg.h"
#include "support/RegistrationPreset.h"
#include "support/SyntheticScene.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>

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
        auto groups = std::make_shared<RegGroupVector>();
        for (int i = 0; i < num_scans; ++i) {
            auto g = std::make_shared<RegGroup>();
            g->fixed = i == 0;
            auto c = std::make_shared<RegCloud>(i);
            c->data = std::make_shared<SplatData>(*all[size_t(i)].cloud);
            // Every free scan starts turned by angle_deg about its own origin and moved by translation.
            c->pose = i == 0 ? all[0].truth
                             : perturbed_pose(all[size_t(i)].truth, angle_deg, translation, 7 + uint64_t(i));
            g->clouds.push_back(c);
            groups->push_back(g);
        }
        state.ResumeTiming();

        std::ostringstream sink;
        std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
        Platform::Stopwatch w;
#pragma omp parallel for schedule(dynamic, 1)
        for (int i = 0; i < num_scans; ++i)
            (*groups)[size_t(i)]->clouds[0]->prepare(params);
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

        max_mm = max_deg = 0;
        for (int i = 1; i < num_scans; ++i) {
            double angle = 0, trans = 0;
            pose_difference(all[size_t(i)].truth, (*groups)[size_t(i)]->clouds[0]->pose, angle, trans);
            max_mm = std::max(max_mm, trans * 1000.0);
            max_deg = std::max(max_deg, angle);
        }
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

} // namespace

BENCHMARK(BM_RegisterTwoScans)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RegisterTenScans)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
