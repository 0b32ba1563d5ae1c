#include "registration/PointCloudReg.h"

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

std::vector<uint32_t> PointCloudReg::row_offsets() const
{
    std::vector<uint32_t> rows(overlaps.size());
    uint32_t r = 0;
    for (size_t k = 0; k < overlaps.size(); ++k) {
        rows[k] = r;
        r += uint32_t(overlaps[k].samples.size());
    }
    return rows;
}

void PointCloudReg::function_values(const Eigen::VectorXd& x, Eigen::VectorXd& f)
{
    if (verbose)
        std::cout << "\nComputing function values" << std::flush;
    update_pair_transforms(x);
    if (f.size() != Eigen::Index(num_correspondences))
        f.resize(num_correspondences);
    const std::vector<uint32_t> rows = row_offsets();
    uint64_t counter = 0;
    const bool talk = verbose;
    const uint32_t total = num_correspondences;

#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t k = 0; k < int64_t(overlaps.size()); ++k) {
        const Overlap& o = overlaps[size_t(k)];
        const RegCloud& A = cloud(o.group_a, o.cloud_a);
        const RegCloud& B = cloud(o.group_b, o.cloud_b);
        const std::vector<Vec3f>& pa = A.data->points();
        const std::vector<Vec3f>& na = A.data->normals();
        const std::vector<Vec3f>& pb = B.data->points();
        const std::vector<Vec3f>& nb = B.data->normals();
        for (size_t j = 0; j < o.samples.size(); ++j) {
            uint64_t c;
#pragma omp atomic capture
            c = ++counter;
            if (talk && c % 1000 == 0) {
#pragma omp critical
                std::cout << "\rComputing function values: " << c << " / " << total << std::flush;
            }
            const size_t s = size_t(o.samples[j]);
            const Vec3f p = map_point(o.pair_transform, pa[s]);
            uint64_t qi = 0;
            double r = 0.0;
            if (B.nearest(p, qi))
                r = residual_value(o.pair_transform, pa[s], na[s], pb[size_t(qi)], nb[size_t(qi)]);
            f[rows[size_t(k)] + j] = r;
        }
    }
    if (verbose)
        std::cout << " Energy: " << energy << std::endl;
}

void PointCloudReg::jacobian(const Eigen::VectorXd& x, SparseMatrixRM& J)
{
    if (verbose)
        std::cout << "\rComputing rows of jacobian:" << std::flush;
    update_pair_transforms(x);
    const std::vector<uint32_t> rows = row_offsets();
    triplets.clear();
    uint64_t counter = 0;
    const bool talk = verbose;
    const uint32_t total = num_correspondences;
    // Entries are gathered per overlap and joined in overlap order, so the triplet list is the same
    // whatever the number of threads.
    std::vector<std::vector<Eigen::Triplet<double>>> per_overlap(overlaps.size());

#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t k = 0; k < int64_t(overlaps.size()); ++k) {
        const Overlap& o = overlaps[size_t(k)];
        const RegGroup& ga = *(*groups)[size_t(o.group_a)];
        const RegGroup& gb = *(*groups)[size_t(o.group_b)];
        const int32_t sa = free_slot[size_t(o.group_a)], sb = free_slot[size_t(o.group_b)];
        const int32_t first_a = sa < 0 ? -1 : free_groups[size_t(sa)].second;
        const int32_t first_b = sb < 0 ? -1 : free_groups[size_t(sb)].second;
        const int na_cols = sa < 0 ? 0 : (ga.scale_free ? 7 : 6);
        const int nb_cols = sb < 0 ? 0 : (gb.scale_free ? 7 : 6);
        const RegCloud& A = cloud(o.group_a, o.cloud_a);
        const RegCloud& B = cloud(o.group_b, o.cloud_b);
        const std::vector<Vec3f>& pa = A.data->points();
        const std::vector<Vec3f>& na = A.data->normals();
        const std::vector<Vec3f>& pb = B.data->points();
        const std::vector<Vec3f>& nb = B.data->normals();
        std::vector<Eigen::Triplet<double>>& out = per_overlap[size_t(k)];
        out.reserve(o.samples.size() * size_t(na_cols + nb_cols));
        double partials[kPairPartials];
        for (size_t j = 0; j < o.samples.size(); ++j) {
            uint64_t c;
#pragma omp atomic capture
            c = ++counter;
            if (talk && c % 1000 == 0) {
#pragma omp critical
                std::cout << "\rComputing rows of jacobian: " << c << " / " << total << std::flush;
            }
            const size_t s = size_t(o.samples[j]);
            const Vec3f p = map_point(o.pair_transform, pa[s]);
            uint64_t qi = 0;
            if (!B.nearest(p, qi))
                continue;
            residual_partials(o.pair_transform, pa[s], na[s], pb[size_t(qi)], nb[size_t(qi)], partials);
            const int row = int(rows[size_t(k)] + j);
            for (int i = 0; i < na_cols; ++i)
                out.emplace_back(row, first_a + i, partials[i]);
            for (int i = 0; i < nb_cols; ++i)
                out.emplace_back(row, first_b + i, partials[7 + i]);
        }
    }
    size_t n = 0;
    for (const auto& v : per_overlap)
        n += v.size();
    triplets.reserve(n);
    for (const auto& v : per_overlap)
        triplets.insert(triplets.end(), v.begin(), v.end());
    J.resize(num_correspondences, num_variables());
    J.setFromTriplets(triplets.begin(), triplets.end());
    if (verbose)
        std::cout << std::endl;
}

} // namespace Noxa
