// Neighbour search, normals (estimated and oriented) and grid subsampling on two synthetic clouds:
// - a room scan: a hall with floor, ceiling, four walls and a few boxes, sampled on a regular
//   lattice with 2 mm of noise along the surface normal, as a scanner at (0, 0, 1.5) would see it;
// - a single frame of a spinning LiDAR: 70k points spread over about 100 m (dense rings near the
//   sensor, sparse far away), where fixed costs per call weigh more than the work per point.
#include "base/Geometry/FitPlane.h"
#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataKDTree.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <sys/resource.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <unordered_map>

using namespace Noxa;

namespace {

// A rectangle: origin, two edge vectors, the normal; sampled every `spacing` along both edges.
struct Rect
{
    Vec3f origin, u, v, normal;
};

void add_box(std::vector<Rect>& rects, const Vec3f& lo, const Vec3f& hi)
{
    const Vec3f d = hi - lo;
    const Vec3f ex(d[0], 0, 0), ey(0, d[1], 0), ez(0, 0, d[2]);
    rects.push_back({lo, ex, ey, Vec3f(0, 0, -1)});
    rects.push_back({lo + ez, ex, ey, Vec3f(0, 0, 1)});
    rects.push_back({lo, ex, ez, Vec3f(0, -1, 0)});
    rects.push_back({lo + ey, ex, ez, Vec3f(0, 1, 0)});
    rects.push_back({lo, ey, ez, Vec3f(-1, 0, 0)});
    rects.push_back({lo + ex, ey, ez, Vec3f(1, 0, 0)});
}

// The hall (20 x 15 x 5 m) holds about 1.05M points at 0.03 m spacing. With `attributes` the
// points also get their surface normals and a random grey.
void make_room(SplatData& cloud, float spacing, unsigned seed, bool attributes = false)
{
    std::vector<Rect> rects;
    add_box(rects, Vec3f(-10, -7.5f, 0), Vec3f(10, 7.5f, 5)); // the hall itself
    add_box(rects, Vec3f(2, 1, 0), Vec3f(3.2f, 2.5f, 1));
    add_box(rects, Vec3f(-6, -4, 0), Vec3f(-4.5f, -3, 2));
    add_box(rects, Vec3f(-3, 4, 0), Vec3f(-1, 5, 0.8f));
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.f, 0.002f);
    std::vector<Vec3f> pts, normals;
    for (const Rect& r : rects) {
        const int nu = int(r.u.norm() / spacing), nv = int(r.v.norm() / spacing);
        for (int i = 0; i <= nu; ++i)
            for (int j = 0; j <= nv; ++j) {
                pts.push_back(r.origin + r.u * (float(i) / nu) + r.v * (float(j) / nv) +
                              r.normal * noise(rng));
                if (attributes)
                    normals.push_back(r.normal);
            }
    }
    cloud.resize(pts.size());
    cloud.points() = pts;
    if (attributes) {
        cloud.add_normals();
        cloud.normals() = normals;
        cloud.add_colors();
        for (unsigned int& c : cloud.colors()) {
            const unsigned int g = rng() & 255u;
            c = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
}

// Distance along the ray o + t d to the box [lo, hi] seen from inside or outside (the first
// crossing ahead of the origin), or infinity.
float ray_box(const Vec3f& o, const Vec3f& d, const Vec3f& lo, const Vec3f& hi)
{
    float t0 = 0.f, t1 = FLT_MAX;
    for (int a = 0; a < 3; ++a) {
        const float inv = 1.f / d[a];
        float ta = (lo[a] - o[a]) * inv, tb = (hi[a] - o[a]) * inv;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    if (t0 > t1)
        return FLT_MAX;
    return t0 > 0.f ? t0 : t1; // from inside the box the exit is the hit
}

// One revolution of a 64-ring LiDAR 1.8 m above the ground (elevations -25 to +2 degrees, 1100
// steps of azimuth, 1 cm range noise) in a 100 x 80 m yard walled 15 m high, with a few
// buildings and cars: every ray hits, 70,400 points in the sensor's column order.
void make_lidar_frame(SplatData& cloud)
{
    const Vec3f sensor(0.f, 0.f, 1.8f);
    const Vec3f boxes[][2] = {
        {Vec3f(8, -20, 0), Vec3f(20, -9, 10)},  {Vec3f(-30, 5, 0), Vec3f(-12, 18, 7)},
        {Vec3f(4, 3, 0), Vec3f(8.5f, 5, 1.5f)}, {Vec3f(-7, -4, 0), Vec3f(-2.5f, -2, 1.6f)},
        {Vec3f(25, 10, 0), Vec3f(40, 30, 12)},  {Vec3f(-45, -35, 0), Vec3f(-20, -15, 9)}};
    const Vec3f yard_lo(-50, -40, 0), yard_hi(50, 40, 15);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.f, 0.01f);
    std::vector<Vec3f> pts;
    pts.reserve(70400);
    for (int s = 0; s < 1100; ++s) {
        const float az = float(s) * 2.f * float(M_PI) / 1100.f;
        for (int r = 0; r < 64; ++r) {
            const float el = (-25.f + 27.f * float(r) / 63.f) * float(M_PI) / 180.f;
            const Vec3f d(std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el));
            float t = ray_box(sensor, d, yard_lo, yard_hi);
            for (const auto& b : boxes)
                t = std::min(t, ray_box(sensor, d, b[0], b[1]));
            pts.push_back(sensor + d * (t + noise(rng)));
        }
    }
    cloud.resize(pts.size());
    cloud.points() = pts;
}

SplatData& lidar_frame()
{
    static SplatData cloud;
    if (cloud.num_points() == 0)
        make_lidar_frame(cloud);
    return cloud;
}

long minor_faults()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Sets the OpenMP team size for one benchmark (argument 0: all cores) and restores it after.
class ThreadScope
{
public:
    explicit ThreadScope(benchmark::State& state)
        : m_saved(omp_get_max_threads()),
          m_threads(state.range(0) > 0 ? int(state.range(0)) : omp_get_num_procs())
    {
        omp_set_num_threads(m_threads);
        state.counters["threads"] = m_threads;
    }
    ~ThreadScope() { omp_set_num_threads(m_saved); }

private:
    int m_saved;
    int m_threads;
};

SplatData& room_1m()
{
    static SplatData cloud;
    if (cloud.num_points() == 0)
        make_room(cloud, 0.03f, 1);
    return cloud;
}

SplatData& room_10m()
{
    static SplatData cloud;
    if (cloud.num_points() == 0)
        make_room(cloud, 0.0095f, 2, true);
    return cloud;
}

} // namespace

static void BM_KDTreeBuild_1M(benchmark::State& state)
{
    SplatData& cloud = room_1m();
    for (auto _ : state) {
        cloud.build_kdtree(10);
        benchmark::DoNotOptimize(cloud.kdtree());
    }
    state.counters["points"] = double(cloud.num_points());
}
BENCHMARK(BM_KDTreeBuild_1M)->Unit(benchmark::kMillisecond);

// 2M nearest-point queries near the surfaces (2 cm of noise around the points). Argument 0: in the
// order of the points, as a correspondence search walks a cloud; 1: in random order.
static std::vector<Vec3f> nearest_queries(const SplatData& cloud, bool random_order)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> off(0.f, 0.02f);
    std::vector<Vec3f> queries(2000000);
    const size_t n = cloud.num_points();
    for (size_t i = 0; i < queries.size(); ++i) {
        const size_t k = random_order ? (i * 7919) % n : (i * n) / queries.size();
        queries[i] = cloud.point(k) + Vec3f(off(rng), off(rng), off(rng));
    }
    return queries;
}

static void BM_KDTreeNearest_2M(benchmark::State& state)
{
    SplatData& cloud = room_1m();
    if (!cloud.has_kdtree())
        cloud.build_kdtree(10);
    const SplatDataKDTreeT* tree = cloud.kdtree();
    const std::vector<Vec3f> queries = nearest_queries(cloud, state.range(0) != 0);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const Vec3f& q : queries) {
            uint64_t idx;
            float d2;
            tree->nearest(q.data(), idx, d2);
            sum += idx;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_KDTreeNearest_2M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same 2M queries (in point order) spread over all cores.
static void BM_KDTreeNearest_2M_AllCores(benchmark::State& state)
{
    SplatData& cloud = room_1m();
    if (!cloud.has_kdtree())
        cloud.build_kdtree(10);
    const SplatDataKDTreeT* tree = cloud.kdtree();
    const std::vector<Vec3f> queries = nearest_queries(cloud, false);
    for (auto _ : state) {
        uint64_t sum = 0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : sum)
        for (int64_t i = 0; i < int64_t(queries.size()); ++i) {
            uint64_t idx;
            float d2;
            tree->nearest(queries[size_t(i)].data(), idx, d2);
            sum += idx;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_KDTreeNearest_2M_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// estimate_normals(0.12, 30) + orient_normals on ~1M points; the argument is the thread count
// (0: all cores).
static void BM_Normals_1M(benchmark::State& state)
{
    ThreadScope threads(state);
    SplatData& cloud = room_1m();
    for (auto _ : state) {
        cloud.build_kdtree(10);
        cloud.estimate_normals(0.12f, 30);
        cloud.orient_normals(Vec3f(0, 0, 1.5f));
    }
}
BENCHMARK(BM_Normals_1M)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// orient_normals_consistently on the ~1M-point room with estimated normals and its k-d tree (as the
// scan loader has them at that step); the argument is the thread count (0: all cores).
static void BM_OrientConsistently_1M(benchmark::State& state)
{
    ThreadScope threads(state);
    static SplatData cloud;
    if (cloud.num_points() == 0) {
        cloud = room_1m();
        cloud.estimate_normals(0.12f, 30);
    }
    const std::vector<Vec3f> estimated = cloud.normals();
    for (auto _ : state) {
        state.PauseTiming();
        cloud.normals() = estimated;
        state.ResumeTiming();
        cloud.orient_normals_consistently();
    }
    state.counters["points"] = double(cloud.num_points());
}
BENCHMARK(BM_OrientConsistently_1M)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// GridFilter::filter(0.03, mode) on ~10.9M points (about ten per cell): modes 0, 3 and 5 take the
// path that lists every cell's points (mode 1, the scan loader's, is measured above).
static void BM_GridFilter_10M(benchmark::State& state)
{
    const SplatData& source = room_10m();
    const int mode = int(state.range(0));
    uint64_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SplatData cloud(source);
        state.ResumeTiming();
        GridFilter filter(cloud, nullptr, false);
        filter.filter(0.03f, mode);
        kept = cloud.num_points();
    }
    state.counters["points"] = double(source.num_points());
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_GridFilter_10M)
    ->Arg(0)
    ->Arg(3)
    ->Arg(5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The straightforward way for comparison: a hash map of per-cell index lists, then the point
// nearest to each cell centre.
static void BM_GridFilterNaiveHashMap_10M(benchmark::State& state)
{
    const SplatData& source = room_10m();
    for (auto _ : state) {
        state.PauseTiming();
        SplatData cloud(source);
        state.ResumeTiming();
        InfSparseGridT<std::vector<int>, 3> grid;
        grid.reset(0.03f);
        const std::vector<Vec3f>& pts = cloud.points();
        for (size_t i = 0; i < pts.size(); ++i)
            grid.insert(grid.cell_index(pts[i]), {}).push_back(int(i));
        std::vector<unsigned char> keep(pts.size(), 0);
        for (const auto& cell : grid) {
            const Vec3f c = grid.cell_center(cell.first);
            float best = FLT_MAX;
            int chosen = -1;
            for (int i : cell.second) {
                const float d = (pts[size_t(i)] - c).sqrnorm();
                if (d < best) {
                    best = d;
                    chosen = i;
                }
            }
            keep[size_t(chosen)] = 1;
        }
        cloud.remove_by_mask(keep);
        benchmark::DoNotOptimize(cloud.num_points());
    }
}
BENCHMARK(BM_GridFilterNaiveHashMap_10M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// GridFilter::filter(0.03, mode 1) on one LiDAR frame (70k points, most cells hold one point) and
// on the 10.9M-point room; the argument is the thread count (0: all cores). "faults" counts the
// page faults of one call.
static void grid_filter_mode1(benchmark::State& state, const SplatData& source)
{
    ThreadScope threads(state);
    SplatData cloud;
    uint64_t kept = 0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cloud = source;
        const long before = minor_faults();
        state.ResumeTiming();
        GridFilter filter(cloud, nullptr, false);
        filter.filter(0.03f, 1);
        state.PauseTiming();
        faults += minor_faults() - before;
        kept = cloud.num_points();
        state.ResumeTiming();
    }
    state.counters["points"] = double(source.num_points());
    state.counters["kept"] = double(kept);
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}

static void BM_GridFilterMode1_Frame70k(benchmark::State& state)
{
    grid_filter_mode1(state, lidar_frame());
}
BENCHMARK(BM_GridFilterMode1_Frame70k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GridFilterMode1_Room10M(benchmark::State& state)
{
    grid_filter_mode1(state, room_10m());
}
BENCHMARK(BM_GridFilterMode1_Room10M)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// build_kdtree(10) + estimate_normals(radius, 30) as the scan loader runs them; the argument is the
// thread count (0: all cores).
static void normals(benchmark::State& state, const SplatData& source, float radius)
{
    ThreadScope threads(state);
    SplatData cloud(source);
    for (auto _ : state) {
        cloud.build_kdtree(10);
        cloud.estimate_normals(radius, 30);
    }
    state.counters["points"] = double(source.num_points());
}

static void BM_Normals_Frame70k(benchmark::State& state)
{
    normals(state, lidar_frame(), 0.12f);
}
BENCHMARK(BM_Normals_Frame70k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Radius 0.04 on the 9.5 mm lattice: about 55 neighbours per point.
static void BM_Normals_Room10M(benchmark::State& state)
{
    normals(state, room_10m(), 0.04f);
}
BENCHMARK(BM_Normals_Room10M)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plane fit of one neighbourhood of 401 points (the mean near the scanner of a dense frame at
// radius 0.12): the list fit (running mean and co-moment, iterative eigen solver) against the
// one-pass sums with the closed-form solver that normal estimation uses.
static std::vector<Vec3f> noisy_disc(size_t n)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-0.085f, 0.085f);
    std::normal_distribution<float> noise(0.f, 0.002f);
    std::vector<Vec3f> pts(n);
    for (Vec3f& p : pts)
        p = Vec3f(12.f + u(rng), -7.f + u(rng), 1.f + 0.3f * u(rng) + noise(rng));
    return pts;
}

static void BM_PlaneFit401_List(benchmark::State& state)
{
    const std::vector<Vec3f> pts = noisy_disc(401);
    for (auto _ : state) {
        float a, b, c, d;
        benchmark::DoNotOptimize(fit_plane_to_points(pts, a, b, c, d, 1.0, 0.0, nullptr));
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_PlaneFit401_List);

static void BM_PlaneFit401_Sums(benchmark::State& state)
{
    const std::vector<Vec3f> pts = noisy_disc(401);
    for (auto _ : state) {
        PlaneFitSums sums(pts[0]);
        for (const Vec3f& p : pts)
            sums.add(p);
        Vec3f n;
        benchmark::DoNotOptimize(fit_plane_normal(sums, 1.0, 0.0, n));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PlaneFit401_Sums);

static void BM_SelectRepresentatives_1M(benchmark::State& state)
{
    const SplatData& cloud = room_1m();
    std::vector<int> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(GridFilter::select_representatives_per_cell(cloud, 0.1, out, false));
}
BENCHMARK(BM_SelectRepresentatives_1M)->Unit(benchmark::kMillisecond);
