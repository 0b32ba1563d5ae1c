// Orientation of normals without a viewpoint (SplatData::orient_normals_consistently).
//
// Estimated normals have an arbitrary sign. Where the scanner's position is known every normal is
// turned toward it. Clouds in site or survey coordinates (text exports, E57 scans without a pose)
// carry no scanner position, and turning their normals toward the frame's origin flips every
// surface whose visible side faces away from that point. Here no viewpoint is needed:
//
// 1. The graph: each point with a normal is joined to its kNeighbours nearest points with a normal.
//    An edge costs 1 - |n_i . n_j|: little along a smooth surface, much across a sharp edge.
// 2. Propagation: the minimum spanning forest of that graph (Kruskal) decides, edge by edge,
//    whether a normal flips to agree with the one it is reached from; a union-find keeps each
//    point's parity to the root of its piece. The orientation travels along the smoothest paths;
//    round a sharp edge it follows the normals estimated across the edge, which blend both faces.
// 3. The sign of each connected piece. Terrestrial scanners stand on the floor or the ground, and
//    frames without a scanner are site or survey frames with z up, so the level surfaces tell the
//    side they were seen from. In each vertical column of the cloud a level surface faces up when
//    no level surface lies below it (floor, ground, a roof), and when the one below is nearer than
//    a scanner stands high (a table or a car seen from above); it faces down when the one below is
//    farther and nothing lies above (ceilings, beams, balconies, the underside of a tree's crown);
//    between two surfaces it faces the larger gap (a shelf under the ceiling faces down, the floor
//    of an upper storey up). The level points of a piece vote and the majority sets its sign.
//    Simpler rules fail on common scenes: toward the centre of the cloud's box turns every facade
//    of a building surveyed from all round inwards (the centre lies inside the building), toward
//    the centre of the piece turns every free-standing object inwards. A piece without level
//    points (a lone wall, a pole) falls back to the centre of the cloud's box, each normal voting
//    with its cosine toward it: scanners stand in the open space the scanned surfaces bound.
//
// The neighbour search and the column votes run in parallel, each point's result on its own; the
// sorts, the union-find and the sums run in one fixed order, so the result is the same on any
// number of threads.

#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataKDTree.h"
#include "platform/system/HighResTimer.h"

#include <omp.h>

#if defined(__GLIBCXX__) && defined(_OPENMP) && __has_include(<parallel/algorithm>)
#include <parallel/algorithm>
#define NOXA_PARALLEL_SORT
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

namespace Noxa {

namespace {

constexpr int kNeighbours = 8;
// Edge costs are sorted in this many steps (a stable counting sort: the same forest on every run).
constexpr int kCostSteps = 1024;
constexpr uint16_t kNoEdge = kCostSteps;
constexpr size_t kEdgeBlock = size_t(1) << 16;
// |n_z| of a level surface: within about 25 degrees of horizontal.
constexpr float kLevel = 0.9f;
// How high a scanner stands above the surface it stands on, with some margin: a level surface
// farther above the one below it was seen from below.
constexpr float kScannerHeight = 2.0f;
// Columns are this many times the typical distance to the farthest of a point's neighbours wide.
constexpr float kColumnsPerReach = 4.0f;
constexpr int64_t kChunk = 1024;

bool finite(const Vec3f& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A point that takes part: finite, with a finite non-zero normal.
bool usable(const Vec3f& p, const Vec3f& n)
{
    return finite(p) && finite(n) && n.sqrnorm() > 0.f;
}

// Union-find over the points that keeps, for each point, whether its normal must flip to agree
// with its root's (the parity along its path to the root).
template <typename Index> class ParityForest
{
public:
    explicit ParityForest(size_t n) : m_parent(n), m_parity(n, 0), m_rank(n, 0)
    {
        for (size_t i = 0; i < n; ++i)
            m_parent[i] = Index(i);
    }

    // The root of i and i's parity to it; the path is compressed.
    Index find(Index i, uint8_t& parity)
    {
        Index root = i;
        uint8_t total = 0;
        while (m_parent[root] != root) {
            total ^= m_parity[root];
            root = m_parent[root];
        }
        Index x = i;
        uint8_t px = total; // parity of x to the root
        while (x != root && m_parent[x] != root) {
            const Index next = m_parent[x];
            const uint8_t pnext = px ^ m_parity[x];
            m_parent[x] = root;
            m_parity[x] = px;
            x = next;
            px = pnext;
        }
        parity = total;
        return root;
    }

    // Joins the pieces of i and j so that their normals agree when `opposed` is false and are
    // opposed otherwise. False when they are in one piece already.
    bool join(Index i, Index j, bool opposed)
    {
        uint8_t pi = 0, pj = 0;
        Index ri = find(i, pi), rj = find(j, pj);
        if (ri == rj)
            return false;
        if (m_rank[ri] < m_rank[rj])
            std::swap(ri, rj);
        m_parent[rj] = ri;
        m_parity[rj] = uint8_t(pi ^ pj ^ (opposed ? 1 : 0));
        if (m_rank[ri] == m_rank[rj])
            ++m_rank[ri];
        return true;
    }

private:
    std::vector<Index> m_parent;
    std::vector<uint8_t> m_parity;
    std::vector<uint8_t> m_rank;
};

// A level point in its column.
struct ColumnEntry
{
    uint64_t column; // x and y cell numbers from the lowest, 32 bits each
    float z;
    uint64_t point;

    bool operator<(const ColumnEntry& o) const
    {
        if (column != o.column)
            return column < o.column;
        if (z != o.z)
            return z < o.z;
        return point < o.point;
    }
};

// The cell number of a coordinate (far outliers share the outermost cells).
int64_t cell_of(float v, float width)
{
    const double c = std::floor(double(v) / double(width));
    return int64_t(std::max(-1.0e15, std::min(1.0e15, c)));
}

uint64_t column_key(int64_t x, int64_t y)
{
    const uint64_t limit = 0xFFFFFFFFu;
    return (std::min(uint64_t(x), limit) << 32) | std::min(uint64_t(y), limit);
}

// Whether the level point at `at` was seen from above; its column's level points are the entries
// [begin, end), in ascending height. Points nearer in height than `clearance` belong to its own
// surface.
bool seen_from_above(const std::vector<ColumnEntry>& entries, size_t begin, size_t end, size_t at,
                     float clearance)
{
    const float z = entries[at].z;
    const auto first = entries.begin() + long(begin), last = entries.begin() + long(end),
               self = entries.begin() + long(at);
    // the first entry at least `clearance` above, and the one after the last at least as far below
    const auto above = std::lower_bound(self + 1, last, z + clearance,
                                        [](const ColumnEntry& e, float h) { return e.z < h; });
    const auto below_end =
        std::upper_bound(first, self, z - clearance, [](float h, const ColumnEntry& e) { return h < e.z; });
    if (below_end == first)
        return true; // the lowest surface: floor, ground, or a roof on its own
    const float gap_below = z - (below_end - 1)->z;
    if (above == last)
        return gap_below < kScannerHeight;
    return above->z - z >= gap_below;
}

template <typename Index>
void orient(const SplatDataKDTreeT& tree, const std::vector<Vec3f>& pts, std::vector<Vec3f>& nrm,
            bool verbose)
{
    const size_t n = pts.size();
    const Index none = std::numeric_limits<Index>::max();
    const int64_t chunks = int64_t((n + size_t(kChunk) - 1) / size_t(kChunk));

    // 1. The k nearest neighbours with a normal, the cost of each edge and the distance to the
    //    farthest neighbour taken.
    std::vector<Index> neighbour(n * kNeighbours, none);
    std::vector<uint16_t> cost(n * kNeighbours, kNoEdge);
    std::vector<float> reach(n, std::numeric_limits<float>::quiet_NaN());
#pragma omp parallel if (chunks > 1)
    {
        std::vector<uint64_t> idx(kNeighbours + 1);
        std::vector<float> dist2(kNeighbours + 1);
#pragma omp for schedule(dynamic, 1)
        for (int64_t c = 0; c < chunks; ++c) {
            const size_t begin = size_t(c) * size_t(kChunk), end = std::min(n, begin + size_t(kChunk));
            for (size_t i = begin; i < end; ++i) {
                if (!usable(pts[i], nrm[i]))
                    continue;
                const size_t found = kdtree_knn_search(*tree.index, pts[i].data(), kNeighbours + 1,
                                                       idx.data(), dist2.data(), tree.params);
                int taken = 0;
                for (size_t f = 0; f < found && taken < kNeighbours; ++f) {
                    const size_t j = size_t(idx[f]);
                    if (j == i || !usable(pts[j], nrm[j]))
                        continue;
                    const Vec3f& a = nrm[i];
                    const Vec3f& b = nrm[j];
                    const float agree = std::abs(a | b) / std::sqrt(a.sqrnorm() * b.sqrnorm());
                    const float step = std::round((1.f - std::min(agree, 1.f)) * float(kCostSteps - 1));
                    neighbour[i * kNeighbours + size_t(taken)] = Index(j);
                    cost[i * kNeighbours + size_t(taken)] = uint16_t(std::max(0.f, step));
                    reach[i] = std::sqrt(dist2[f]);
                    ++taken;
                }
            }
        }
    }

    // The width of the vote columns (step 3), from the typical neighbourhood.
    std::vector<float> reaches;
    for (float r : reach)
        if (std::isfinite(r) && r > 0.f)
            reaches.push_back(r);
    std::vector<float>().swap(reach);
    float width = 0.1f;
    if (!reaches.empty()) {
        std::nth_element(reaches.begin(), reaches.begin() + long(reaches.size() / 2), reaches.end());
        width = kColumnsPerReach * reaches[reaches.size() / 2];
    }
    std::vector<float>().swap(reaches);

    // An edge found from both ends is kept at the lower point: the later copy could only join what
    // the earlier one joined already.
#pragma omp parallel for schedule(dynamic, kChunk) if (chunks > 1)
    for (int64_t i = 0; i < int64_t(n); ++i)
        for (size_t s = 0; s < size_t(kNeighbours); ++s) {
            const Index j = neighbour[size_t(i) * kNeighbours + s];
            if (j == none || size_t(j) > size_t(i))
                continue;
            const auto first = neighbour.begin() + long(size_t(j) * kNeighbours);
            if (std::find(first, first + kNeighbours, Index(i)) != first + kNeighbours)
                cost[size_t(i) * kNeighbours + s] = kNoEdge;
        }

    // 2. Kruskal on the edges in ascending cost (a stable counting sort: by point, then by
    //    nearness), sorted in blocks on all threads.
    const size_t edges = neighbour.size();
    const int64_t blocks = int64_t((edges + kEdgeBlock - 1) / kEdgeBlock);
    std::vector<size_t> slot(size_t(blocks) * kCostSteps, 0);
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (int64_t b = 0; b < blocks; ++b)
        for (size_t e = size_t(b) * kEdgeBlock, end = std::min(edges, e + kEdgeBlock); e < end; ++e)
            if (cost[e] != kNoEdge)
                ++slot[size_t(b) * kCostSteps + cost[e]];
    size_t kept = 0;
    for (size_t c = 0; c < size_t(kCostSteps); ++c)
        for (size_t b = 0; b < size_t(blocks); ++b) {
            const size_t count = slot[b * kCostSteps + c];
            slot[b * kCostSteps + c] = kept;
            kept += count;
        }
    std::vector<Index> order(kept);
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (int64_t b = 0; b < blocks; ++b)
        for (size_t e = size_t(b) * kEdgeBlock, end = std::min(edges, e + kEdgeBlock); e < end; ++e)
            if (cost[e] != kNoEdge)
                order[slot[size_t(b) * kCostSteps + cost[e]]++] = Index(e);
    std::vector<size_t>().swap(slot);
    std::vector<uint16_t>().swap(cost);

    ParityForest<Index> forest(n);
    for (const Index e : order) {
        const size_t i = size_t(e) / kNeighbours, j = size_t(neighbour[size_t(e)]);
        forest.join(Index(i), Index(j), (nrm[i] | nrm[j]) < 0.f);
    }
    std::vector<Index>().swap(order);
    std::vector<Index>().swap(neighbour);

    // Each usable point's piece (numbered in the order of the points) and its parity to the root.
    std::vector<Index> piece(n, none), piece_of_root(n, none);
    std::vector<uint8_t> parity(n, 0);
    Index pieces = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!usable(pts[i], nrm[i]))
            continue;
        const Index root = forest.find(Index(i), parity[i]);
        if (piece_of_root[root] == none)
            piece_of_root[root] = pieces++;
        piece[i] = piece_of_root[root];
    }
    std::vector<Index>().swap(piece_of_root);
    // The normal as its piece's root sees it.
    const auto propagated = [&](size_t i) { return parity[i] ? -nrm[i] : nrm[i]; };

    // 3. The level points vote in their columns.
    std::vector<size_t> level;
    for (size_t i = 0; i < n; ++i)
        if (piece[i] != none && std::abs(nrm[i][2]) >= kLevel * nrm[i].norm())
            level.push_back(i);
    int64_t x0 = 0, y0 = 0;
    for (size_t a = 0; a < level.size(); ++a) {
        const Vec3f& p = pts[level[a]];
        x0 = a == 0 ? cell_of(p[0], width) : std::min(x0, cell_of(p[0], width));
        y0 = a == 0 ? cell_of(p[1], width) : std::min(y0, cell_of(p[1], width));
    }
    std::vector<ColumnEntry> entries(level.size());
#pragma omp parallel for schedule(static) if (chunks > 1)
    for (int64_t a = 0; a < int64_t(level.size()); ++a) {
        const Vec3f& p = pts[level[size_t(a)]];
        entries[size_t(a)] = {column_key(cell_of(p[0], width) - x0, cell_of(p[1], width) - y0), p[2],
                              uint64_t(level[size_t(a)])};
    }
    std::vector<size_t>().swap(level);
    // A total order: any sort gives the same sequence.
#ifdef NOXA_PARALLEL_SORT
    __gnu_parallel::sort(entries.begin(), entries.end());
#else
    std::sort(entries.begin(), entries.end());
#endif
    std::vector<size_t> runs; // the first entry of each column, and the end
    for (size_t a = 0; a < entries.size(); ++a)
        if (a == 0 || entries[a].column != entries[a - 1].column)
            runs.push_back(a);
    runs.push_back(entries.size());
    std::vector<int8_t> vote(entries.size(), 0);
    const int64_t columns = int64_t(runs.size()) - 1;
#pragma omp parallel for schedule(dynamic, 256) if (columns > 256)
    for (int64_t c = 0; c < columns; ++c)
        for (size_t a = runs[size_t(c)]; a < runs[size_t(c) + 1]; ++a) {
            const bool up = seen_from_above(entries, runs[size_t(c)], runs[size_t(c) + 1], a, width);
            vote[a] = (propagated(size_t(entries[a].point))[2] > 0.f) == up ? 1 : -1;
        }
    std::vector<int64_t> level_votes(size_t(pieces), 0);
    for (size_t a = 0; a < entries.size(); ++a)
        level_votes[size_t(piece[size_t(entries[a].point)])] += vote[a];

    // Pieces without a level majority: the cosine toward the centre of the cloud's box.
    std::vector<double> centre_votes(size_t(pieces), 0.0);
    if (std::find(level_votes.begin(), level_votes.end(), 0) != level_votes.end()) {
        Vec3f lo(0, 0, 0), hi(0, 0, 0);
        bool any = false;
        for (const Vec3f& p : pts) {
            if (!finite(p))
                continue;
            for (int a = 0; a < 3; ++a) {
                lo[a] = any ? std::min(lo[a], p[a]) : p[a];
                hi[a] = any ? std::max(hi[a], p[a]) : p[a];
            }
            any = true;
        }
        const Vec3f centre = (lo + hi) * 0.5f;
        for (size_t i = 0; i < n; ++i) {
            if (piece[i] == none || level_votes[size_t(piece[i])] != 0)
                continue;
            const Vec3f to = centre - pts[i];
            const float d = to.norm() * nrm[i].norm();
            if (d > 0.f)
                centre_votes[size_t(piece[i])] += double(propagated(i) | to) / double(d);
        }
    }
    std::vector<uint8_t> flip_piece(size_t(pieces), 0);
    for (size_t p = 0; p < size_t(pieces); ++p)
        flip_piece[p] = level_votes[p] < 0 || (level_votes[p] == 0 && centre_votes[p] < 0.0);

#pragma omp parallel for schedule(static) if (chunks > 1)
    for (int64_t i = 0; i < int64_t(n); ++i)
        if (piece[size_t(i)] != none && (parity[size_t(i)] ^ flip_piece[size_t(piece[size_t(i)])]))
            nrm[size_t(i)] = -nrm[size_t(i)];
    if (verbose)
        std::cout << "\tOrient normals: " << size_t(pieces) << " pieces, " << entries.size()
                  << " level points" << std::endl;
}

} // namespace

void SplatData::orient_normals_consistently()
{
    if (!has_normals() || num_points() == 0)
        return;
    Platform::Stopwatch watch;
    if (!has_kdtree())
        build_kdtree(10);
    const SplatDataKDTreeT* tree = kdtree();
    if (!tree || !tree->index)
        return;
    const size_t n = num_points();
    // 32-bit indices while the edges fit: half the memory traffic of the sort and the union-find.
    if (n * size_t(kNeighbours) < size_t(std::numeric_limits<uint32_t>::max()))
        orient<uint32_t>(*tree, points(), normals(), m_verbose);
    else
        orient<uint64_t>(*tree, points(), normals(), m_verbose);
    if (m_verbose)
        std::cout << "\tOriented normals after " << watch.elapsed_ms() << " ms" << std::endl;
}

} // namespace Noxa
