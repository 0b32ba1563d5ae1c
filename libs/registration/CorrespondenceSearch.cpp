#include "base/SplatCloud/PointFilter.h"
#include "base/Utils/ProgressBase.h"
#include "registration/PointCloudReg.h"

#include <Eigen/LU>

#include <cmath>
#include <iostream>

namespace Noxa {

namespace {

// T * (p, 1) in double, divided by w when w is not 0, stored as floats.
Vec3f transform_point(const Eigen::Matrix4d& T, const Vec3f& p)
{
    const Eigen::Vector4d r = T * Eigen::Vector4d(p[0], p[1], p[2], 1.0);
    if (r[3] != 0.0)
        return Vec3f(float(r[0] / r[3]), float(r[1] / r[3]), float(r[2] / r[3]));
    return Vec3f(float(r[0]), float(r[1]), float(r[2]));
}

Vec3f transform_normal(const Eigen::Matrix4d& T, const Vec3f& n)
{
    const Eigen::Vector3d r = T.topLeftCorner<3, 3>() * Eigen::Vector3d(n[0], n[1], n[2]);
    return Vec3f(float(r[0]), float(r[1]), float(r[2]));
}

} // namespace

void PointCloudReg::advance_progress()
{
    if (progress)
        progress->update(progress->current() + 1);
}

bool PointCloudReg::find_overlaps(bool free_first_only)
{
    const RegGroupVector& g = *groups;
    const int n = int(g.size());
    forget_neighbours();
    overlaps.clear();
    overlaps.reserve(size_t(n) * size_t(n));
    num_correspondences = 0;

    // Group by group and pair by pair in index order; each pair's samples are searched by all
    // threads at once (find_correspondences), so the result does not depend on the schedule and
    // small runs of two clouds still use every core.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            const bool searched =
                free_first_only ? !g[size_t(i)]->fixed : !(g[size_t(i)]->fixed && g[size_t(j)]->fixed);
            if (!searched)
                continue;
            for (int a = 0; a < int(g[size_t(i)]->clouds.size()); ++a) {
                for (int b = 0; b < int(g[size_t(j)]->clouds.size()); ++b) {
                    Overlap o;
                    o.group_a = i;
                    o.cloud_a = a;
                    o.group_b = j;
                    o.cloud_b = b;
                    find_correspondences(o);
                    if (o.samples.size() >= params.min_points_in_overlap) {
                        num_correspondences += uint32_t(o.samples.size());
                        overlaps.push_back(std::move(o));
                    }
                }
            }
        }
        advance_progress();
    }
    if (verbose)
        std::cout << "\nTotal number of correspondences: " << num_correspondences << std::endl;
    return num_correspondences != 0;
}

void PointCloudReg::find_correspondences(Overlap& overlap) const
{
    const RegGroup& ga = *(*groups)[size_t(overlap.group_a)];
    const RegGroup& gb = *(*groups)[size_t(overlap.group_b)];
    const RegCloud& A = *ga.clouds[size_t(overlap.cloud_a)];
    const RegCloud& B = *gb.clouds[size_t(overlap.cloud_b)];
    overlap.samples.clear();
    if (!A.data || !B.data || !B.has_kdtree() || !A.data->has_normals() || !B.data->has_normals())
        return;
    const Eigen::Matrix4d T =
        gb.cloud_transform(overlap.cloud_b).inverse() * ga.cloud_transform(overlap.cloud_a);
    overlap.samples.reserve(A.probing_samples.size());

    const SplatData& da = *A.data;
    const SplatData& db = *B.data;
    const PointFilter border(*B.data, false);
    const bool a_status = da.has_status_bits(), b_status = db.has_status_bits();
    const float cell = B.proximity_grid.cell_size();
    const float border_radius = float(params.radius_border_criterion);

    // Each sample is tested on its own; the kept ones are gathered in sample order.
    const int64_t count = int64_t(A.probing_samples.size());
    std::vector<unsigned char> keep(size_t(count), 0);
#pragma omp parallel for schedule(dynamic, 256)
    for (int64_t k = 0; k < count; ++k) {
        const int32_t s = A.probing_samples[size_t(k)];
        if (a_status && da.test_status_bit(size_t(s), SplatData::kStatusRemoved))
            continue;
        const Vec3f p = transform_point(T, da.point(size_t(s)));
        const Vec3f n = transform_normal(T, da.normal(size_t(s)));
        const Vec3i key(int(std::floor(p[0] / cell + 0.5f)), int(std::floor(p[1] / cell + 0.5f)),
                        int(std::floor(p[2] / cell + 0.5f)));
        if (!B.proximity_grid.find(key))
            continue;
        uint64_t qi = 0;
        if (!B.nearest(p, qi))
            continue;
        const Vec3f& q = db.point(size_t(qi));
        const Vec3f& nb = db.normal(size_t(qi));
        const float d_proj = std::abs(dot(p - q, nb));
        if (b_status && db.test_status_bit(size_t(qi), SplatData::kStatusRemoved))
            continue;
        float c = dot(n, nb);
        if (!(c > -1.0f))
            c = -1.0f;
        if (!(c < 1.0f))
            c = 1.0f;
        const double angle = double(std::acos(c)) * 180.0 / M_PI;
        if (angle > params.max_angle_normals)
            continue;
        const Vec3f diff = q - p;
        const double d_cp =
            std::sqrt(double(diff[0]) * diff[0] + double(diff[1]) * diff[1] + double(diff[2]) * diff[2]);
        if (double(d_proj) >= params.first_max_overlap_distance_proj ||
            d_cp >= params.first_max_overlap_distance_cp)
            continue;
        if (params.enable_border_criterion &&
            border.is_border_position(p, border_radius, params.max_allowed_plane_distance_border))
            continue;
        keep[size_t(k)] = 1;
    }
    for (int64_t k = 0; k < count; ++k)
        if (keep[size_t(k)])
            overlap.samples.push_back(A.probing_samples[size_t(k)]);
}

bool PointCloudReg::collect_correspondences(std::vector<std::shared_ptr<CorrespondenceList>>& out) const
{
    std::vector<size_t> counts(out.size(), 0);
    for (const Overlap& o : overlaps) {
        const int32_t id = cloud(o.group_a, o.cloud_a).id;
        if (id < 0 || size_t(id) >= out.size()) {
            std::cerr << "Unable to collect correspondences: no entry for scan " << id << " among "
                      << out.size() << std::endl;
            return false;
        }
        counts[size_t(id)] += o.samples.size();
    }
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = std::make_shared<CorrespondenceList>();
        out[i]->reserve(counts[i]);
    }
    for (const Overlap& o : overlaps) {
        const RegGroup& ga = *(*groups)[size_t(o.group_a)];
        const RegGroup& gb = *(*groups)[size_t(o.group_b)];
        const RegCloud& A = cloud(o.group_a, o.cloud_a);
        const RegCloud& B = cloud(o.group_b, o.cloud_b);
        const Eigen::Matrix4d MB = gb.cloud_transform(o.cloud_b);
        const Eigen::Matrix4d T = MB.inverse() * ga.cloud_transform(o.cloud_a);
        CorrespondenceList& list = *out[size_t(A.id)];
        for (const int32_t s : o.samples) {
            const Vec3f p = transform_point(T, A.data->point(size_t(s)));
            uint64_t qi = 0;
            if (!B.nearest(p, qi))
                continue;
            const Vec3f& q = B.data->point(size_t(qi));
            const Vec3f& nb = B.data->normal(size_t(qi));
            const float e = dot(p - q, nb);
            const Vec3f f = p - e * nb;
            RegCorrespondence c;
            c.index = s;
            c.partner_scan = B.id;
            c.point = transform_point(MB, p);
            c.partner = transform_point(MB, f);
            list.push_back(c);
        }
    }
    for (auto& entry : out)
        if (entry->empty())
            entry.reset();
    return true;
}

} // namespace Noxa
