#include "registration/PointCloudReg.h"

#include "registration/ParallelTeam.h"

#include <algorithm>
#include <array>
#include <iostream>

namespace Noxa {

namespace {

// Seven parameters of a group at x: neutral for a fixed group, its unknowns (scale 1 unless free).
GroupParameters group_parameters_at(const RegGroup& g, int32_t slot, int32_t first, const Eigen::VectorXd& x)
{
    GroupParameters p = neutral_group_parameters();
    if (slot < 0)
        return p;
    for (int k = 0; k < g.num_unknowns(); ++k)
        p[k] = x[first + k];
    return p;
}

} // namespace

void PointCloudReg::set_variables(const Eigen::VectorXd& x)
{
    for (const auto& [g, first] : free_groups) {
        RegGroup& group = *(*groups)[size_t(g)];
        group.rx = x[first + 0];
        group.ry = x[first + 1];
        group.rz = x[first + 2];
        group.tx = x[first + 3];
        group.ty = x[first + 4];
        group.tz = x[first + 5];
        if (group.scale_free)
            group.scale = x[first + 6];
    }
}

void PointCloudReg::update_pair_transforms(const Eigen::VectorXd& x)
{
    set_variables(x);
    for (Overlap& o : overlaps) {
        const RegGroup& ga = *(*groups)[size_t(o.group_a)];
        const RegGroup& gb = *(*groups)[size_t(o.group_b)];
        const int32_t sa = free_slot[size_t(o.group_a)], sb = free_slot[size_t(o.group_b)];
        const GroupParameters pa =
            group_parameters_at(ga, sa, sa < 0 ? 0 : free_groups[size_t(sa)].second, x);
        const GroupParameters pb =
            group_parameters_at(gb, sb, sb < 0 ? 0 : free_groups[size_t(sb)].second, x);
        compute_pair_transform(o.pair_transform,
                               {cloud(o.group_a, o.cloud_a).pose, pa, ga.own_frame, ga.pivot},
                               {cloud(o.group_b, o.cloud_b).pose, pb, gb.own_frame, gb.pivot});
    }
}

Eigen::VectorXd PointCloudReg::start_vector() const
{
    Eigen::VectorXd x = Eigen::VectorXd::Zero(num_unknowns);
    for (const auto& [g, first] : free_groups)
        if ((*groups)[size_t(g)]->scale_free)
            x[first + 6] = 1.0;
    return x;
}

namespace {

// Rows that a thread takes at a time, and the fewest a thread of the team gets: a row costs a k-d
// tree query (and the residual's derivatives in the Jacobian), about a microsecond.
constexpr int64_t kRowsPerChunk = 256;
constexpr int64_t kRowsPerThread = 1024;

// One residual row: its overlap and its position in that overlap's samples.
struct RowRef
{
    uint32_t overlap;
    uint32_t sample;
};

std::vector<RowRef> row_refs(const std::vector<RegOverlap>& overlaps, uint32_t rows)
{
    std::vector<RowRef> refs;
    refs.reserve(rows);
    for (size_t k = 0; k < overlaps.size(); ++k)
        for (size_t j = 0; j < overlaps[k].samples.size(); ++j)
            refs.push_back({uint32_t(k), uint32_t(j)});
    return refs;
}

// The source point of one row, with its overlap and both clouds.
struct RowPoint
{
    const RegOverlap& o;
    const RegCloud& A;
    const RegCloud& B;
    size_t s;
    const Vec3f& p;
};

inline RowPoint row_point(const RegGroupVector& groups, const std::vector<RegOverlap>& overlaps,
                          const RowRef& ref)
{
    const RegOverlap& o = overlaps[ref.overlap];
    const RegCloud& A = *groups[size_t(o.group_a)]->clouds[size_t(o.cloud_a)];
    const RegCloud& B = *groups[size_t(o.group_b)]->clouds[size_t(o.cloud_b)];
    const size_t s = size_t(o.samples[ref.sample]);
    return {o, A, B, s, A.data->points()[s]};
}

// Counts one row of a verbose run and prints the progress line every thousand rows.
inline void report_row(bool talk, uint64_t& counter, const char* caption, uint32_t total)
{
    if (!talk)
        return;
    uint64_t c;
#pragma omp atomic capture
    c = ++counter;
    if (c % 1000 == 0) {
#pragma omp critical
        std::cout << "\r" << caption << ": " << c << " / " << total << std::flush;
    }
}

} // namespace

bool PointCloudReg::neighbours_found_at(const Eigen::VectorXd& x) const
{
    return !m_neighbours.empty() && m_neighbours_generation == m_overlap_generation &&
           m_neighbours.size() == num_correspondences && m_neighbours_x.size() == x.size() &&
           m_neighbours_x == x;
}

// Both drivers run their parallel loop over the rows rather than over the overlaps: a run of two
// clouds has only two overlaps, and every row writes only its own slot, so the results are the
// same on any number of threads.
void PointCloudReg::function_values(const Eigen::VectorXd& x, Eigen::VectorXd& f)
{
    if (verbose)
        std::cout << "\nComputing function values" << std::flush;
    update_pair_transforms(x);
    if (f.size() != Eigen::Index(num_correspondences))
        f.resize(num_correspondences);
    const std::vector<RowRef> refs = row_refs(overlaps, num_correspondences);
    uint64_t counter = 0;
    const bool talk = verbose;
    const uint32_t total = num_correspondences;
    // Neighbours of the previous evaluation, when they belong to these rows, start each search.
    std::vector<int64_t> hints;
    if (m_neighbours.size() == refs.size() && m_neighbours_generation == m_overlap_generation)
        hints.swap(m_neighbours);
    m_neighbours.assign(refs.size(), -1);
    const int64_t rows = int64_t(refs.size());

#pragma omp parallel for schedule(dynamic, kRowsPerChunk) num_threads(team_size(rows, kRowsPerThread))
    for (int64_t row = 0; row < rows; ++row) {
        report_row(talk, counter, "Computing function values", total);
        const auto& [o, A, B, s, p] = row_point(*groups, overlaps, refs[size_t(row)]);
        uint64_t qi = 0;
        double r = 0.0;
        const Vec3f mapped = map_point(o.pair_transform, p);
        const bool found = hints.empty() || hints[size_t(row)] < 0
                               ? B.nearest(mapped, qi)
                               : B.nearest(mapped, uint64_t(hints[size_t(row)]), qi);
        if (found) {
            r = residual_value(o.pair_transform, p, A.data->normals()[s], B.data->points()[size_t(qi)],
                               B.data->normals()[size_t(qi)]);
            m_neighbours[size_t(row)] = int64_t(qi);
        }
        f[row] = r;
    }
    m_neighbours_x = x;
    m_neighbours_generation = m_overlap_generation;
    if (verbose)
        std::cout << " Energy: " << energy << std::endl;
}

// The Jacobian columns of every row of one overlap: group A's unknowns, then group B's (a fixed
// group has none; the scale only when it is free).
struct PointCloudReg::RowLayout
{
    struct Block
    {
        int first_column, count, first_partial;
    };
    Block blocks[2];
    int num_blocks = 0;
    int entries_per_row = 0;
    int first_entry = 0; // of the overlap's first row
};

std::vector<PointCloudReg::RowLayout> PointCloudReg::row_layouts() const
{
    std::vector<RowLayout> layouts(overlaps.size());
    int entries = 0;
    for (size_t k = 0; k < overlaps.size(); ++k) {
        const Overlap& o = overlaps[k];
        RowLayout& l = layouts[k];
        const int32_t slots[2] = {free_slot[size_t(o.group_a)], free_slot[size_t(o.group_b)]};
        const int32_t group_of[2] = {o.group_a, o.group_b};
        for (int side = 0; side < 2; ++side) {
            if (slots[side] < 0)
                continue;
            const int count = (*groups)[size_t(group_of[side])]->num_unknowns();
            l.blocks[l.num_blocks++] = {free_groups[size_t(slots[side])].second, count, 7 * side};
            l.entries_per_row += count;
        }
        l.first_entry = entries;
        entries += l.entries_per_row * int(o.samples.size());
    }
    return layouts;
}

// Writes one row's entries from its 14 partials: into the triplets in group order (A, then B) and
// into the row-major matrix with ascending columns.
void PointCloudReg::write_jacobian_row(const RowLayout& layout, int row, int at, const double* partials,
                                       SparseMatrixRM& J)
{
    const RowLayout::Block* blocks = layout.blocks;
    int t = at;
    for (int b = 0; b < layout.num_blocks; ++b)
        for (int k = 0; k < blocks[b].count; ++k)
            triplets[size_t(t++)] = Eigen::Triplet<double>(row, blocks[b].first_column + k,
                                                           partials[blocks[b].first_partial + k]);
    int order[2] = {0, 1};
    if (layout.num_blocks == 2 && blocks[1].first_column < blocks[0].first_column)
        std::swap(order[0], order[1]);
    J.outerIndexPtr()[row] = at;
    for (int i = 0; i < layout.num_blocks; ++i) {
        const RowLayout::Block& block = blocks[order[i]];
        for (int k = 0; k < block.count; ++k, ++at) {
            J.innerIndexPtr()[at] = block.first_column + k;
            J.valuePtr()[at] = partials[block.first_partial + k];
        }
    }
}

// The row-major matrix is written directly, row by row in one parallel loop: its row starts follow
// from the overlaps' layouts, which is much cheaper than sorting triplets for hundreds of thousands
// of rows.
void PointCloudReg::jacobian(const Eigen::VectorXd& x, SparseMatrixRM& J)
{
    if (verbose)
        std::cout << "\rComputing rows of jacobian:" << std::flush;
    update_pair_transforms(x);
    const std::vector<RowRef> refs = row_refs(overlaps, num_correspondences);
    const std::vector<RowLayout> layouts = row_layouts();
    const int nnz = layouts.empty() ? 0
                                    : layouts.back().first_entry + layouts.back().entries_per_row *
                                                                       int(overlaps.back().samples.size());
    J.resize(num_correspondences, num_variables());
    J.resizeNonZeros(nnz);
    J.outerIndexPtr()[num_correspondences] = nnz;
    triplets.resize(size_t(nnz), Eigen::Triplet<double>(0, 0, 0.0));
    uint64_t counter = 0;
    const bool talk = verbose;
    const uint32_t total = num_correspondences;
    const bool reuse = neighbours_found_at(x);
    const int64_t rows = int64_t(refs.size());

#pragma omp parallel for schedule(dynamic, kRowsPerChunk) num_threads(team_size(rows, kRowsPerThread))
    for (int64_t row = 0; row < rows; ++row) {
        report_row(talk, counter, "Computing rows of jacobian", total);
        const RowRef& ref = refs[size_t(row)];
        const auto& [o, A, B, s, p] = row_point(*groups, overlaps, ref);
        // Zeros when the row has no neighbour.
        double partials[kPairPartials] = {};
        uint64_t qi = 0;
        bool found = false;
        if (reuse) {
            found = m_neighbours[size_t(row)] >= 0;
            qi = uint64_t(std::max<int64_t>(m_neighbours[size_t(row)], 0));
        } else {
            found = B.nearest(map_point(o.pair_transform, p), qi);
        }
        if (found)
            residual_partials(o.pair_transform, p, A.data->normals()[s], B.data->points()[size_t(qi)],
                              B.data->normals()[size_t(qi)], partials);
        const RowLayout& layout = layouts[ref.overlap];
        write_jacobian_row(layout, int(row), layout.first_entry + int(ref.sample) * layout.entries_per_row,
                           partials, J);
    }
    if (verbose)
        std::cout << std::endl;
}

} // namespace Noxa
