#include "base/SplatCloud/GridFilter.h"

#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "base/Utils/ColorConversion.h"
#include "base/Utils/ProgressBase.h"
#include "platform/system/HighResTimer.h"

#include <omp.h>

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

// ---- Cells ---------------------------------------------------------------------------------------

// The occupied cells of a cloud: cell c holds the point indices order[start[c] .. start[c + 1]),
// ascending. Cells are numbered in the order of their first point, so the result depends only on
// the cloud.
struct CellList
{
    std::vector<Vec3i> cells;
    std::vector<uint32_t> start;
    std::vector<uint32_t> order;
    size_t size() const { return cells.size(); }
};

// Open-addressing map from a packed cell key to a cell number (keys use 63 bits: all ones is free).
class CellKeyMap
{
public:
    explicit CellKeyMap(size_t expected)
    {
        size_t cap = 1024;
        while (cap < expected)
            cap *= 2;
        rehash(cap);
    }
    // The number of the key's cell; `next` is the number a new cell receives. A small direct-mapped
    // cache of recent cells answers most look-ups of a scan, whose neighbouring rows revisit cells.
    uint32_t find_or_add(uint64_t key, uint32_t next, bool& added)
    {
        RecentCell& recent = m_recent[size_t((key ^ (key >> 21) ^ (key >> 42)) & (kRecent - 1))];
        if (recent.key == key) {
            added = false;
            return recent.id;
        }
        const uint32_t id = find_or_add_slow(key, next, added);
        recent.key = key;
        recent.id = id;
        return id;
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    static constexpr size_t kRecent = 4096;
    struct RecentCell
    {
        uint64_t key = kEmpty;
        uint32_t id = 0;
    };

    uint32_t find_or_add_slow(uint64_t key, uint32_t next, bool& added)
    {
        size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift);
        while (true) {
            if (m_keys[slot] == key) {
                added = false;
                return m_ids[slot];
            }
            if (m_keys[slot] == kEmpty) {
                m_keys[slot] = key;
                m_ids[slot] = next;
                added = true;
                if (++m_size * 10 > m_keys.size() * 7)
                    rehash(m_keys.size() * 2);
                return next;
            }
            slot = (slot + 1) & (m_keys.size() - 1);
        }
    }

    void rehash(size_t cap)
    {
        std::vector<uint64_t> keys(cap, kEmpty);
        std::vector<uint32_t> ids(cap);
        int bits = 0;
        while ((size_t(1) << bits) < cap)
            ++bits;
        m_shift = 64 - bits;
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == kEmpty)
                continue;
            size_t slot = size_t((m_keys[i] * 0x9E3779B97F4A7C15ull) >> m_shift);
            while (keys[slot] != kEmpty)
                slot = (slot + 1) & (cap - 1);
            keys[slot] = m_keys[i];
            ids[slot] = m_ids[i];
        }
        m_keys.swap(keys);
        m_ids.swap(ids);
    }
    std::vector<uint64_t> m_keys;
    std::vector<uint32_t> m_ids;
    std::vector<RecentCell> m_recent = std::vector<RecentCell>(kRecent);
    size_t m_size = 0;
    int m_shift = 64;
};

// How the points of one cloud are keyed by cell. Keys pack the three cell coordinates, offset by
// the lowest cell, into 21 bits each. Clouds with non-finite points or wider than 2^21 cells on an
// axis number their distinct cells through an ordinary map instead (slower, same cells).
class CellKeys
{
public:
    CellKeys(const CloudView& v) : m_v(v)
    {
        const size_t n = v.n;
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        bool finite = true;
#pragma omp parallel
        {
            float tlo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, thi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            bool tfinite = true;
#pragma omp for schedule(static) nowait
            for (int64_t i = 0; i < int64_t(n); ++i) {
                const Vec3f& p = v.points[i];
                for (int a = 0; a < 3; ++a) {
                    tfinite = tfinite && std::isfinite(p[a]);
                    tlo[a] = std::min(tlo[a], p[a]);
                    thi[a] = std::max(thi[a], p[a]);
                }
            }
#pragma omp critical
            {
                finite = finite && tfinite;
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], tlo[a]);
                    hi[a] = std::max(hi[a], thi[a]);
                }
            }
        }
        m_packed = finite;
        if (finite && n > 0) {
            for (int a = 0; a < 3; ++a) {
                const float flo = std::floor(lo[a] / v.cell + 0.5f), fhi = std::floor(hi[a] / v.cell + 0.5f);
                // Cell coordinates must fit a signed 32-bit integer and their span 21 bits.
                m_packed =
                    m_packed && flo > -2e9f && fhi < 2e9f && double(fhi) - double(flo) < double(1 << 21) - 1;
            }
            if (m_packed)
                m_lo = grid_cell_index(Vec3f(lo[0], lo[1], lo[2]), v.cell);
        }
        if (m_packed)
            return;
        std::unordered_map<Vec3i, uint64_t, CellIndexHash> ids;
        m_point_key.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const Vec3i c = clamped_cell(v.points[i]);
            auto it = ids.emplace(c, m_distinct.size()).first;
            if (it->second == m_distinct.size())
                m_distinct.push_back(c);
            m_point_key[i] = it->second;
        }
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

private:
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
    Vec3i m_lo{0, 0, 0};
    std::vector<uint64_t> m_point_key;
    std::vector<Vec3i> m_distinct;
};

// Groups the points by cell: each point gets its cell number (cells numbered by first point), then
// a stable counting sort lists every cell's points in ascending order.
void build_cells(const CloudView& v, CellList& out, ProgressBase* progress, bool verbose)
{
    const size_t n = v.n;
    const CellKeys keys(v);
    std::vector<uint32_t> cell_of_point(n);
    std::vector<uint32_t> counts;
    out.cells.clear();
    CellKeyMap map(1024);
    uint64_t last_key = ~uint64_t(0);
    uint32_t last_id = 0;
    Vec3i cell;
    for (size_t i = 0; i < n; ++i) {
        if (verbose && i % 100000 == 0)
            progress->update(i);
        const uint64_t key = keys.key(i, cell);
        if (key != last_key) { // neighbouring points of a scan mostly share their cell
            bool added;
            last_id = map.find_or_add(key, uint32_t(counts.size()), added);
            last_key = key;
            if (added) {
                counts.push_back(0);
                out.cells.push_back(cell);
            }
        }
        cell_of_point[i] = last_id;
        ++counts[last_id];
    }
    const size_t m = counts.size();
    out.start.resize(m + 1);
    uint32_t sum = 0;
    for (size_t c = 0; c < m; ++c) {
        out.start[c] = sum;
        sum += counts[c];
        counts[c] = out.start[c]; // becomes the fill position
    }
    out.start[m] = sum;
    out.order.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.order[counts[cell_of_point[i]]++] = uint32_t(i);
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
    choices.clear();
    // Reserved address space costs nothing until used; it spares the copies of a growing vector.
    choices.reserve(n / 4 + 16);
    CellKeyMap map(1024);
    uint64_t last_key = ~uint64_t(0);
    CenterChoice* current = nullptr;
    Vec3f center(0.f, 0.f, 0.f);
    Vec3i cell;
    for (size_t i = 0; i < n; ++i) {
        if (verbose && i % 100000 == 0)
            progress->update(i);
        const uint64_t key = keys.key(i, cell);
        if (key != last_key || !current) {
            bool added;
            const uint32_t id = map.find_or_add(key, uint32_t(choices.size()), added);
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

} // namespace

GridFilter::GridFilter(SplatDataBase& cloud, ProgressBase* progress, bool verbose)
    : m_cloud(&cloud), m_progress(progress), m_verbose(verbose)
{
    PropertyHandle h;
    m_has_indices = cloud.get_property<int>(h, "Indices");
}

void GridFilter::filter(float cell_size, int mode)
{
    std::vector<unsigned char> mask(size_t(m_cloud->num_points()), 0);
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
    const size_t n = v.n;
    if (n >= kMaxPoints) {
        std::cerr << "GridFilter: too many points (" << n << "), nothing removed" << std::endl;
        mask.assign(n, 1);
        return;
    }
    // A rule that reads a missing property would fail half-way: refuse before anything changes.
    const bool needs_normals = mode == 0 || mode == 3 || mode == 4 || mode == 6;
    const bool needs_colors = mode == 5 || mode == 6;
    if (n > 0 && ((needs_normals && !v.normals) || (needs_colors && !v.colors))) {
        std::cerr << "GridFilter: mode " << mode << " needs "
                  << (needs_normals && !v.normals ? "\"Normals\"" : "\"Colors\"") << ", nothing removed"
                  << std::endl;
        mask.assign(n, 1);
        return;
    }

    if (m_verbose)
        std::cout << "\tCell size: " << cell_size << std::endl;
    if (mode == 1) {
        // The common case (every scan load) needs no per-cell point lists.
        std::vector<CenterChoice> choices;
        {
            PassProgress progress(m_progress, n, 100000, "\tProcessed Points");
            Platform::Stopwatch watch;
            nearest_to_centers(v, choices, progress.operator->(), m_verbose);
            if (m_verbose) {
                progress->update(n);
                std::cout << "\n\tTime     : " << watch.elapsed_ms() << std::endl;
            }
        }
        m_num_cells = choices.size();
        mask.assign(n, 0);
        const uint64_t num_cells = choices.size();
        PassProgress progress(m_progress, num_cells > 0 ? num_cells - 1 : 0, 10000, "\tProcessed Cells");
        Platform::Stopwatch watch;
        for (size_t c = 0; c < choices.size(); ++c) {
            if (m_verbose)
                progress->update(c);
            const CenterChoice& ch = choices[c];
            const uint32_t chosen = ch.preferred != CenterChoice::kNone ? ch.preferred : ch.all;
            // Every distance undefined (non-finite points): the cell still keeps one point, as a cell
            // of one point always does.
            mask[chosen != CenterChoice::kNone ? chosen : ch.first] = 1;
        }
        if (m_verbose)
            std::cout << "\n\tTime     : " << watch.elapsed_ms() << std::endl;
        return;
    }

    CellList cells;
    {
        PassProgress progress(m_progress, n, 100000, "\tProcessed Points");
        Platform::Stopwatch watch;
        build_cells(v, cells, progress.operator->(), m_verbose);
        if (m_verbose) {
            progress->update(n);
            std::cout << "\n\tTime     : " << watch.elapsed_ms() << std::endl;
        }
    }
    m_num_cells = cells.size();

    mask.assign(n, 0);
    // A cloud with no cell or one cell reports a total of 0, which the progress treats as 1.
    const uint64_t num_cells = cells.size();
    PassProgress progress(m_progress, num_cells > 0 ? num_cells - 1 : 0, 10000, "\tProcessed Cells");
    Platform::Stopwatch watch;
    uint64_t reported = 0;

    if (mode == 2) {
        // The generator's sequence is drawn cell by cell: serial.
        for (size_t c = 0; c < num_cells; ++c) {
            if (m_verbose)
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
    } else {
#pragma omp parallel for schedule(dynamic, 256)
        for (int64_t c = 0; c < int64_t(num_cells); ++c) {
            const uint32_t* idx = cells.order.data() + cells.start[size_t(c)];
            const size_t count = size_t(cells.start[size_t(c) + 1] - cells.start[size_t(c)]);
            if (count == 1) {
                mask[size_t(idx[0])] = 1;
            } else {
                int64_t chosen[2] = {-1, -1};
                const int m = select_in_cell(v, mode, cells.cells[size_t(c)], idx, count, chosen);
                // Each point belongs to one cell, so threads write distinct mask bytes.
                for (int j = 0; j < m; ++j) {
                    if (chosen[j] < 0) {
#pragma omp critical
                        std::cout << "This should not happen." << std::endl;
                    } else {
                        mask[size_t(chosen[j])] = 1;
                    }
                }
            }
            if (m_verbose && c % 10000 == 0) {
#pragma omp critical
                {
                    reported = std::max<uint64_t>(reported, uint64_t(c));
                    progress->update(reported);
                }
            }
        }
    }
    if (m_verbose)
        std::cout << "\n\tTime     : " << watch.elapsed_ms() << std::endl;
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
