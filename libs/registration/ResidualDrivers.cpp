#include "registration/PointCloudReg.h"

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
    for (int k = 0; k < 6; ++k)
        p[k] = x[first + k];
    if (g.scale_free)
        p[6] = x[first + 6];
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
        compute_pair_transform(o.pair_transform, cloud(o.group_a, o.cloud_a).pose, pa, ga.own_frame,
                               cloud(o.group_b, o.cloud_b).pose, pb, gb.own_frame);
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
    if (m_neighbours.size() == refs.size() && m_neighbours_overlaps == overlaps.data())
        hints.swap(m_neighbours);
    m_neighbours.assign(refs.size(), -1);

#pragma omp parallel for schedule(dynamic, 256)
    for (int64_t row = 0; row < int64_t(refs.size()); ++row) {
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
    m_neighbours_overlaps = overlaps.data();
    m_neighbours_rows = refs.size();
    if (verbose)
        std::cout << " Energy: " << energy << std::endl;
}

void PointCloudReg::jacobian(const Eigen::VectorXd& x, SparseMatrixRM& J)
{
    if (verbose)
        std::cout << "\rComputing rows of jacobian:" << std::flush;
    update_pair_transforms(x);
    const std::vector<RowRef> refs = row_refs(overlaps, num_correspondences);
    uint64_t counter = 0;
    const bool talk = verbose;
    const uint32_t total = num_correspondences;
    // The 14 partials of every row (NaN-free zeros when the row has no neighbour).
    // Kept between calls: a fresh buffer of this size costs more in page faults than the rows.
    m_partials.resize(refs.size() * kPairPartials);
    double* const partials = m_partials.data();
    const bool reuse = !m_neighbours.empty() && m_neighbours_overlaps == overlaps.data() &&
                       m_neighbours_rows == refs.size() && m_neighbours.size() == refs.size() &&
                       m_neighbours_x.size() == x.size() && m_neighbours_x == x;

#pragma omp parallel for schedule(dynamic, 256)
    for (int64_t row = 0; row < int64_t(refs.size()); ++row) {
        report_row(talk, counter, "Computing rows of jacobian", total);
        const auto& [o, A, B, s, p] = row_point(*groups, overlaps, refs[size_t(row)]);
        uint64_t qi = 0;
        double* const d = partials + size_t(row) * kPairPartials;
        std::fill(d, d + kPairPartials, 0.0);
        bool found = false;
        if (reuse) {
            found = m_neighbours[size_t(row)] >= 0;
            qi = uint64_t(std::max<int64_t>(m_neighbours[size_t(row)], 0));
        } else {
            found = B.nearest(map_point(o.pair_transform, p), qi);
        }
        if (found)
            residual_partials(o.pair_transform, p, A.data->normals()[s], B.data->points()[size_t(qi)],
                              B.data->normals()[size_t(qi)], d);
    }

    // Entries in row order: group A's columns, then group B's; fixed groups and fixed scales add
    // none. The row-major matrix is written directly (columns ascending within a row), which is
    // much cheaper than sorting the triplets for hundreds of thousands of rows.
    const int64_t n_rows = int64_t(refs.size());
    std::vector<int> row_start(size_t(n_rows) + 1, 0);
    for (int64_t row = 0; row < n_rows; ++row) {
        const Overlap& o = overlaps[refs[size_t(row)].overlap];
        const int32_t sa = free_slot[size_t(o.group_a)], sb = free_slot[size_t(o.group_b)];
        int count = 0;
        if (sa >= 0)
            count += (*groups)[size_t(o.group_a)]->scale_free ? 7 : 6;
        if (sb >= 0)
            count += (*groups)[size_t(o.group_b)]->scale_free ? 7 : 6;
        row_start[size_t(row) + 1] = row_start[size_t(row)] + count;
    }
    const int nnz = row_start.back();
    J.resize(num_correspondences, num_variables());
    J.resizeNonZeros(nnz);
    std::copy(row_start.begin(), row_start.end(), J.outerIndexPtr());
    triplets.resize(size_t(nnz), Eigen::Triplet<double>(0, 0, 0.0));

#pragma omp parallel for schedule(static)
    for (int64_t row = 0; row < n_rows; ++row) {
        const Overlap& o = overlaps[refs[size_t(row)].overlap];
        const int32_t sa = free_slot[size_t(o.group_a)], sb = free_slot[size_t(o.group_b)];
        struct Block
        {
            int first, count, partial;
        } blocks[2];
        int n_blocks = 0;
        if (sa >= 0)
            blocks[n_blocks++] = {free_groups[size_t(sa)].second,
                                  (*groups)[size_t(o.group_a)]->scale_free ? 7 : 6, 0};
        if (sb >= 0)
            blocks[n_blocks++] = {free_groups[size_t(sb)].second,
                                  (*groups)[size_t(o.group_b)]->scale_free ? 7 : 6, 7};
        int at = row_start[size_t(row)];
        // The triplet list keeps the documented order (A, then B); the matrix wants ascending columns.
        for (int b = 0; b < n_blocks; ++b)
            for (int k = 0; k < blocks[b].count; ++k)
                triplets[size_t(at++)] = Eigen::Triplet<double>(
                    int(row), blocks[b].first + k,
                    partials[size_t(row) * kPairPartials + size_t(blocks[b].partial + k)]);
        if (n_blocks == 2 && blocks[1].first < blocks[0].first)
            std::swap(blocks[0], blocks[1]);
        at = row_start[size_t(row)];
        for (int b = 0; b < n_blocks; ++b)
            for (int k = 0; k < blocks[b].count; ++k, ++at) {
                J.innerIndexPtr()[at] = blocks[b].first + k;
                J.valuePtr()[at] = partials[size_t(row) * kPairPartials + size_t(blocks[b].partial + k)];
            }
    }
    if (verbose)
        std::cout << std::endl;
}

} // namespace Noxa
