#include "base/SplatCloud/GridFilter.h"

#include "base/SplatCloud/CellGrouping.h"
#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "base/Utils/ColorConversion.h"
#include "base/Utils/ProgressBase.h"
#include "platform/system/HighResTimer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <unordered_map>

namespace Noxa {

namespace {

const char* const kModeText[7] = {"Min plane distance. ",
                                  "Min distance to center. ",
                                  "Random. ",
                                  "Min distance to center. Consider two plane configurations.",
                                  "Min distance to plane. Consider two plane configurations.",
                                  "Intensity median.",
                                  "Intensity median. Consider two plane configurations."};

// Point indices are held in 32 bits (the cells of a cloud list them).
constexpr size_t kMaxPoints = size_t(0xFFFFFFFFu);

// Raw arrays of the properties the rules read; null when the cloud lacks the property.
struct CloudView
{
    size_t n = 0;
    const Vec3f* points = nullptr;
    const Vec3f* normals = nullptr;
    const unsigned int* colors = nullptr;
    const int* indices = nullptr;
    float cell = 0.f;
};

template <class T> const T* array_of(const SplatDataBase& cloud, const char* name)
{
    PropertyHandle h;
    if (!cloud.get_property<T>(h, name))
        return nullptr;
    return cloud.property_array<T>(h).data().data();
}

CloudView make_view(const SplatDataBase& cloud, float cell)
{
    CloudView v;
    v.n = size_t(cloud.num_points());
    v.points = array_of<Vec3f>(cloud, "Points");
    v.normals = array_of<Vec3f>(cloud, "Normals");
    v.colors = array_of<unsigned int>(cloud, "Colors");
    v.indices = array_of<int>(cloud, "Indices");
    v.cell = cell;
    return v;
}

// Progress of one pass: the caller's object, else a console one of the pass's own.
class PassProgress
{
public:
    PassProgress(ProgressBase* given, uint64_t total, uint64_t step, const char* caption)
        : m_progress(given ? given : &m_own)
    {
        m_progress->start(total, step, caption);
    }
    ProgressBase* operator->() { return m_progress; }

private:
    ProgressBase m_own;
    ProgressBase* m_progress;
};

// A pass over the points or cells: reports to the caller's progress object (else a console one of
// its own) and, when verbose, prints its time at the end.
template <class Body>
void timed_pass(ProgressBase* given, bool verbose, uint64_t total, uint64_t step, const char* caption,
                Body&& body)
{
    PassProgress progress(given, total, step, caption);
    Platform::Stopwatch watch;
    body(progress.operator->());
    if (verbose)
        std::cout << "\n\tTime     : " << watch.elapsed_ms() << std::endl;
}

// A cloud with no cell or one cell reports a total of 0 to the cell pass, which the progress
// treats as 1.
uint64_t cell_pass_total(size_t num_cells)
{
    return num_cells > 0 ? uint64_t(num_cells - 1) : 0;
}

// ---- Cells ---------------------------------------------------------------------------------------

// Below this many points a pass over the points runs on the calling thread: waking a team costs
// more than it saves.
constexpr size_t kParallelMinPoints = size_t(1) << 18;
// Below this many cells the selection rules run on the calling thread.
constexpr int64_t kParallelMinCells = 2048;

// Bounding box of the points and whether every coordinate is finite.
struct PointBounds
{
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool finite = true;

    void add(const Vec3f& p)
    {
        for (int a = 0; a < 3; ++a) {
            finite = finite && std::isfinite(p[a]);
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    void merge(const PointBounds& o)
    {
        finite = finite && o.finite;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], o.lo[a]);
            hi[a] = std::max(hi[a], o.hi[a]);
        }
    }
};

PointBounds point_bounds(const CloudView& v)
{
    PointBounds all;
    if (v.n < kParallelMinPoints) {
        for (size_t i = 0; i < v.n; ++i)
            all.add(v.points[i]);
        return all;
    }
#pragma omp parallel
    {
        PointBounds mine;
#pragma omp for schedule(static) nowait
        for (int64_t i = 0; i < int64_t(v.n); ++i)
            mine.add(v.points[i]);
#pragma omp critical
        all.merge(mine);
    }
    return all;
}

// How the points of one cloud are keyed by cell. Keys pack the three cell coordinates, offset by
// the lowest cell, into 21 bits each. Clouds with non-finite points or wider than 2^21 cells on an
// axis key their cells by a first-appearance number from an ordinary map instead (slower, same
// cells).
class CellKeys
{
public:
    explicit CellKeys(const CloudView& v) : m_v(v)
    {
        const PointBounds b = point_bounds(v);
        m_packed = b.finite;
        if (b.finite && v.n > 0) {
            m_box_cells = 1.0;
            for (int a = 0; a < 3; ++a) {
                const float flo = std::floor(b.lo[a] / v.cell + 0.5f),
                            fhi = std::floor(b.hi[a] / v.cell + 0.5f);
                // Cell coordinates must fit a signed 32-bit integer and their span 21 bits.
                m_packed =
                    m_packed && flo > -2e9f && fhi < 2e9f && double(fhi) - double(flo) < double(1 << 21) - 1;
                m_box_cells *= double(fhi) - double(flo) + 1.0;
            }
            if (m_packed)
                m_lo = grid_cell_index(Vec3f(b.lo[0], b.lo[1], b.lo[2]), v.cell);
        }
        if (!m_packed)
            key_unpacked();
    }

    // Key of point i; `cell` receives its cell index.
    uint64_t key(size_t i, Vec3i& cell) const
    {
        if (!m_packed) {
            cell = m_distinct[size_t(m_point_key[i])];
            return m_point_key[i];
        }
        cell = grid_cell_index(m_v.points[i], m_v.cell);
        return (uint64_t(int64_t(cell[0]) - m_lo[0]) << 42) | (uint64_t(int64_t(cell[1]) - m_lo[1]) << 21) |
               uint64_t(int64_t(cell[2]) - m_lo[2]);
    }

    // A fitting table size for the cell numbering: no more cells than points or than the box holds.
    size_t expected_cells() const
    {
        const size_t by_points = CellNumbering::expected_cells(m_v.n);
        if (!m_packed)
            return m_distinct.size();
        return m_box_cells < double(by_points) ? size_t(m_box_cells) : by_points;
    }

private:
    void key_unpacked()
    {
        std::unordered_map<Vec3i, uint64_t, CellIndexHash> ids;
        m_point_key.resize(m_v.n);
        for (size_t i = 0; i < m_v.n; ++i) {
            const Vec3i c = clamped_cell(m_v.points[i]);
            auto it = ids.emplace(c, m_distinct.size()).first;
            if (it->second == m_distinct.size())
                m_distinct.push_back(c);
            m_point_key[i] = it->second;
        }
    }

    // Non-finite or out-of-range coordinates share extreme cells instead of overflowing.
    Vec3i clamped_cell(const Vec3f& p) const
    {
        Vec3i c(0, 0, 0);
        for (int a = 0; a < 3; ++a) {
            const float f = std::floor(p[a] / m_v.cell + 0.5f);
            c[a] = std::isnan(f) ? std::numeric_limits<int>::min()
                                 : int(std::max(-2147483520.f, std::min(2147483520.f, f)));
        }
        return c;
    }

    const CloudView& m_v;
    bool m_packed = true;
    double m_box_cells = 0.0;
    Vec3i m_lo{0, 0, 0};
    std::vector<uint64_t> m_point_key;
    std::vector<Vec3i> m_distinct;
};

// Lists every cell's points (cells numbered by first point, points ascending).
void build_cells(const CloudView& v, CellGroups& out, ProgressBase* progress, bool verbose)
{
    const CellKeys keys(v);
    group_by_cell(
        v.n, keys.expected_cells(), [&keys](size_t i, Vec3i& cell) { return keys.key(i, cell); }, out, 100000,
        [&](size_t i) {
            if (verbose)
                progress->update(i);
        });
}

// Nearest point to the centre of every cell in one pass over the points, without listing the
// cells' points (the rule of mode 1 and of the representatives). Ties keep the lower index.
struct CenterChoice
{
    float all_distance = FLT_MAX;
    float preferred_distance = FLT_MAX;
    uint32_t all = kNone;
    uint32_t preferred = kNone;
    uint32_t first = kNone;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
};

void nearest_to_centers(const CloudView& v, std::vector<CenterChoice>& choices, ProgressBase* progress,
                        bool verbose)
{
    const size_t n = v.n;
    const CellKeys keys(v);
    CellNumbering numbering;
    numbering.reset(keys.expected_cells());
    choices.clear();
    choices.reserve(keys.expected_cells());
    uint64_t last_key = CellNumbering::kNoKey;
    CenterChoice* current = nullptr;
    Vec3f center(0.f, 0.f, 0.f);
    Vec3i cell;
    for (size_t i = 0; i < n; ++i) {
        if (verbose && i % 100000 == 0)
            progress->update(i);
        const uint64_t key = keys.key(i, cell);
        if (key != last_key || !current) {
            bool added;
            const uint32_t id = numbering.number(key, added);
            if (added) {
                choices.emplace_back();
                choices.back().first = uint32_t(i);
            }
            current = &choices[id];
            center = grid_cell_center(cell, v.cell);
            last_key = key;
        }
        const float d = (v.points[i] - center).sqrnorm();
        if (d < current->all_distance) {
            current->all_distance = d;
            current->all = uint32_t(i);
        }
        if ((!v.indices || v.indices[i] != -1) && d < current->preferred_distance) {
            current->preferred_distance = d;
            current->preferred = uint32_t(i);
        }
    }
}

// ---- Selection rules ----------------------------------------------------------------------------

struct Tracker
{
    float best = FLT_MAX;
    int64_t index = -1;
    void offer(float value, int64_t i)
    {
        if (value < best) {
            best = value;
            index = i;
        }
    }
};

// The overall tracker and the one that only takes points with a reference number.
struct Trackers
{
    const int* indices;
    Tracker all, preferred;
    explicit Trackers(const CloudView& v) : indices(v.indices) {}
    void offer(float value, uint64_t i)
    {
        all.offer(value, int64_t(i));
        if (!indices || indices[i] != -1)
            preferred.offer(value, int64_t(i));
    }
    int64_t result() const { return preferred.index >= 0 ? preferred.index : all.index; }
};

struct Plane
{
    Vec3f centroid;
    Vec3f normal;
};

float point_luminance(const CloudView& v, uint64_t i)
{
    const unsigned int c = v.colors[i];
    return luminance(rgb8_to_float(Vec3uc((c >> 16) & 255u, (c >> 8) & 255u, c & 255u)));
}

int64_t nearest_to_center(const CloudView& v, const uint32_t* idx, size_t count, const Vec3f& center,
                          const Vec3f* facing)
{
    Trackers t(v);
    for (size_t k = 0; k < count; ++k) {
        const uint64_t i = idx[k];
        if (facing && (v.normals[i] | *facing) < 0.f)
            continue;
        t.offer((v.points[i] - center).sqrnorm(), i);
    }
    return t.result();
}

int64_t nearest_to_plane(const CloudView& v, const uint32_t* idx, size_t count, const Plane& plane,
                         bool only_facing)
{
    const float offset = plane.centroid | plane.normal;
    Trackers t(v);
    for (size_t k = 0; k < count; ++k) {
        const uint64_t i = idx[k];
        if (only_facing && (v.normals[i] | plane.normal) < 0.f)
            continue;
        t.offer(std::abs((v.points[i] | plane.normal) - offset), i);
    }
    return t.result();
}

// Mean plane of the cell: mean position and mean normal; false when the normals cancel out.
bool mean_plane(const CloudView& v, const uint32_t* idx, size_t count, Plane& plane)
{
    Vec3f c(0.f, 0.f, 0.f), m(0.f, 0.f, 0.f);
    for (size_t k = 0; k < count; ++k) {
        c += v.points[idx[k]];
        m += v.normals[idx[k]];
    }
    c /= float(count);
    m /= float(count);
    const float len = m.norm();
    if (!(len > 0.0001f))
        return false;
    plane.centroid = c;
    plane.normal = m / len;
    return true;
}

int64_t nearest_mean_luminance(const CloudView& v, const uint32_t* idx, size_t count, const Vec3f* facing)
{
    double sum = 0.0;
    size_t used = 0;
    for (size_t k = 0; k < count; ++k) {
        if (facing && (v.normals[idx[k]] | *facing) < 0.f)
            continue;
        sum += double(point_luminance(v, idx[k]));
        ++used;
    }
    if (used == 0)
        return -1;
    const double mean = sum / double(used);
    double best = std::numeric_limits<double>::infinity();
    int64_t result = -1;
    for (size_t k = 0; k < count; ++k) {
        if (facing && (v.normals[idx[k]] | *facing) < 0.f)
            continue;
        const double d = std::abs(double(point_luminance(v, idx[k])) - mean);
        if (d < best) {
            best = d;
            result = int64_t(idx[k]);
        }
    }
    return result;
}

// Splits a cell into two groups of opposite normals (the two faces of a thin wall).
bool split_two_planes(const CloudView& v, const uint32_t* idx, size_t count, Plane planes[2])
{
    Vec3f nsum[2] = {Vec3f(0.f, 0.f, 0.f), Vec3f(0.f, 0.f, 0.f)};
    Vec3f psum[2] = {Vec3f(0.f, 0.f, 0.f), Vec3f(0.f, 0.f, 0.f)};
    int n[2] = {0, 0};
    int groups = 1;
    for (size_t k = 0; k < count; ++k) {
        const Vec3f& nrm = v.normals[idx[k]];
        const Vec3f& p = v.points[idx[k]];
        int g;
        if (groups == 1) {
            if ((nrm | nsum[0]) < 0.f) {
                groups = 2;
                g = 1;
            } else {
                g = 0;
            }
        } else {
            const bool pos0 = (nrm | nsum[0]) > 0.f, pos1 = (nrm | nsum[1]) > 0.f;
            if (pos0 == pos1)
                return false;
            g = pos0 ? 0 : 1;
        }
        nsum[g] += nrm;
        psum[g] += p;
        ++n[g];
    }
    if (groups == 1)
        return false;
    for (int g = 0; g < 2; ++g) {
        const Vec3f mean_n = nsum[g] / float(n[g]);
        const float len = mean_n.norm();
        if (len < 0.0001f)
            return false;
        planes[g].centroid = psum[g] / float(n[g]);
        planes[g].normal = mean_n / len;
    }
    return true;
}

// The representatives of a cell of two or more points (mode 2 is handled by the caller).
int select_in_cell(const CloudView& v, int mode, const Vec3i& cell, const uint32_t* idx, size_t count,
                   int64_t out[2])
{
    const Vec3f center = grid_cell_center(cell, v.cell);
    Plane planes[2];
    switch (mode) {
    case 0:
        if (!mean_plane(v, idx, count, planes[0]))
            return 0;
        out[0] = nearest_to_plane(v, idx, count, planes[0], false);
        return 1;
    case 3:
        if (split_two_planes(v, idx, count, planes)) {
            out[0] = nearest_to_center(v, idx, count, center, &planes[0].normal);
            out[1] = nearest_to_center(v, idx, count, center, &planes[1].normal);
            return 2;
        }
        break;
    case 4:
        if (split_two_planes(v, idx, count, planes)) {
            out[0] = nearest_to_plane(v, idx, count, planes[0], true);
            out[1] = nearest_to_plane(v, idx, count, planes[1], true);
            return 2;
        }
        if (!mean_plane(v, idx, count, planes[0]))
            return 0;
        out[0] = nearest_to_plane(v, idx, count, planes[0], false);
        return 1;
    case 5:
        out[0] = nearest_mean_luminance(v, idx, count, nullptr);
        return 1;
    case 6:
        if (split_two_planes(v, idx, count, planes)) {
            out[0] = nearest_mean_luminance(v, idx, count, &planes[0].normal);
            out[1] = nearest_mean_luminance(v, idx, count, &planes[1].normal);
            return 2;
        }
        break;
    default:
        break;
    }
    out[0] = nearest_to_center(v, idx, count, center, nullptr);
    return 1;
}

// ---- Modes --------------------------------------------------------------------------------------

// Mode 1 (every scan load): the point nearest to each cell's centre, found in one pass over the
// points without listing the cells' points. Returns the number of cells.
uint64_t keep_nearest_to_centers(const CloudView& v, ProgressBase* given, bool verbose,
                                 std::vector<unsigned char>& mask)
{
    std::vector<CenterChoice> choices;
    timed_pass(given, verbose, v.n, 100000, "\tProcessed Points", [&](ProgressBase* progress) {
        nearest_to_centers(v, choices, progress, verbose);
        if (verbose)
            progress->update(v.n);
    });
    mask.assign(v.n, 0);
    timed_pass(given, verbose, cell_pass_total(choices.size()), 10000, "\tProcessed Cells",
               [&](ProgressBase* progress) {
                   for (size_t c = 0; c < choices.size(); ++c) {
                       if (verbose)
                           progress->update(c);
                       const CenterChoice& ch = choices[c];
                       const uint32_t chosen = ch.preferred != CenterChoice::kNone ? ch.preferred : ch.all;
                       // Every distance undefined (non-finite points): the cell still keeps one point,
                       // as a cell of one point always does.
                       mask[chosen != CenterChoice::kNone ? chosen : ch.first] = 1;
                   }
               });
    return choices.size();
}

// Mode 2: one point per cell drawn from the C library's generator, cell by cell (serial, so that
// the draws follow the cell order).
void keep_random(const CellGroups& cells, ProgressBase* progress, bool verbose,
                 std::vector<unsigned char>& mask)
{
    for (size_t c = 0; c < cells.size(); ++c) {
        if (verbose)
            progress->update(c);
        const uint32_t* idx = cells.order.data() + cells.start[c];
        const size_t count = size_t(cells.start[c + 1] - cells.start[c]);
        if (count == 1) {
            mask[size_t(idx[0])] = 1;
            continue;
        }
        const int r = std::rand();
        int k = int(float(r) * float(count - 1) / 32767.0f);
        k = std::max(0, std::min(int(count) - 1, k));
        mask[size_t(idx[k])] = 1;
    }
}

// Modes 0 and 3 to 6: the mode's rule in every cell of two or more points. Each point belongs to
// one cell, so the cells run in parallel and the kept points do not depend on the thread count.
void keep_by_rule(const CloudView& v, int mode, const CellGroups& cells, ProgressBase* progress, bool verbose,
                  std::vector<unsigned char>& mask)
{
    const int64_t num_cells = int64_t(cells.size());
    uint64_t reported = 0;
#pragma omp parallel for schedule(dynamic, 256) if (num_cells >= kParallelMinCells)
    for (int64_t c = 0; c < num_cells; ++c) {
        const uint32_t* idx = cells.order.data() + cells.start[size_t(c)];
        const size_t count = size_t(cells.start[size_t(c) + 1] - cells.start[size_t(c)]);
        if (count == 1) {
            mask[size_t(idx[0])] = 1;
        } else {
            int64_t chosen[2] = {-1, -1};
            const int m = select_in_cell(v, mode, cells.cells[size_t(c)], idx, count, chosen);
            for (int j = 0; j < m; ++j) {
                if (chosen[j] < 0) {
#pragma omp critical
                    std::cout << "This should not happen." << std::endl;
                } else {
                    mask[size_t(chosen[j])] = 1;
                }
            }
        }
        if (verbose && c % 10000 == 0) {
#pragma omp critical
            {
                reported = std::max<uint64_t>(reported, uint64_t(c));
                progress->update(reported);
            }
        }
    }
}

// A rule that reads a missing property would fail half-way: refuse before anything changes.
bool has_properties_for(const CloudView& v, int mode)
{
    const bool needs_normals = mode == 0 || mode == 3 || mode == 4 || mode == 6;
    const bool needs_colors = mode == 5 || mode == 6;
    if (v.n == 0 || !((needs_normals && !v.normals) || (needs_colors && !v.colors)))
        return true;
    std::cerr << "GridFilter: mode " << mode << " needs "
              << (needs_normals && !v.normals ? "\"Normals\"" : "\"Colors\"") << ", nothing removed"
              << std::endl;
    return false;
}

} // namespace

GridFilter::GridFilter(SplatDataBase& cloud, ProgressBase* progress, bool verbose)
    : m_cloud(&cloud), m_progress(progress), m_verbose(verbose)
{
    PropertyHandle h;
    m_has_indices = cloud.get_property<int>(h, "Indices");
}

void GridFilter::filter(float cell_size, int mode)
{
    std::vector<unsigned char> mask;
    compute_keep_mask(cell_size, mode, mask);
    const uint64_t before = m_cloud->num_points();
    m_cloud->remove_by_mask(mask);
    if (m_verbose)
        std::cout << "\n\tRemaining Points: " << m_cloud->num_points() << " / " << before << std::endl;
}

void GridFilter::compute_keep_mask(float cell_size, int mode, std::vector<unsigned char>& mask)
{
    const bool known_mode = mode >= 0 && mode <= 6;
    if (m_verbose) {
        std::cout << "GridFilter: filtering." << std::endl;
        std::cout << "\tMode     : "
                  << (known_mode ? kModeText[mode] : "Defaulting mode to: Min distance to center. ")
                  << std::endl;
    }
    if (!known_mode)
        mode = 1;

    CloudView v = make_view(*m_cloud, cell_size);
    if (!m_has_indices)
        v.indices = nullptr;
    if (v.n >= kMaxPoints) {
        std::cerr << "GridFilter: too many points (" << v.n << "), nothing removed" << std::endl;
        mask.assign(v.n, 1);
        return;
    }
    if (!has_properties_for(v, mode)) {
        mask.assign(v.n, 1);
        return;
    }
    if (m_verbose)
        std::cout << "\tCell size: " << cell_size << std::endl;
    if (mode == 1) {
        m_num_cells = keep_nearest_to_centers(v, m_progress, m_verbose, mask);
        return;
    }

    CellGroups cells;
    timed_pass(m_progress, m_verbose, v.n, 100000, "\tProcessed Points", [&](ProgressBase* progress) {
        build_cells(v, cells, progress, m_verbose);
        if (m_verbose)
            progress->update(v.n);
    });
    m_num_cells = cells.size();
    mask.assign(v.n, 0);
    timed_pass(m_progress, m_verbose, cell_pass_total(cells.size()), 10000, "\tProcessed Cells",
               [&](ProgressBase* progress) {
                   if (mode == 2)
                       keep_random(cells, progress, m_verbose, mask);
                   else
                       keep_by_rule(v, mode, cells, progress, m_verbose, mask);
               });
}

uint64_t GridFilter::select_representatives_per_cell(const SplatDataBase& cloud, double cell_size,
                                                     std::vector<int>& out, bool verbose)
{
    CloudView v = make_view(cloud, float(cell_size));
    v.indices = nullptr; // no preference here
    out.clear();
    if (v.n >= kMaxPoints) {
        std::cerr << "GridFilter: too many points (" << v.n << ")" << std::endl;
        return 0;
    }
    std::vector<CenterChoice> choices;
    ProgressBase quiet;
    nearest_to_centers(v, choices, &quiet, false);
    out.reserve(choices.size());
    for (const CenterChoice& ch : choices) // a cell whose distances are all undefined keeps its first point
        out.push_back(int(ch.all != CenterChoice::kNone ? ch.all : ch.first));
    if (verbose)
        std::cout << "representatives: " << out.size() << " / " << v.n << std::endl;
    return out.size();
}

} // namespace Noxa
