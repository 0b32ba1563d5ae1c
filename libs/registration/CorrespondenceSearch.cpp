#include "base/SplatCloud/PointFilter.h"
#include "base/Utils/ProgressBase.h"
#include "registration/ParallelTeam.h"
#include "registration/PointCloudReg.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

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

// T * (p, 1) in double, divided by w when w is not 0.
Vec3d transform_point_d(const Eigen::Matrix4d& T, const Vec3d& p)
{
    const Eigen::Vector4d r = T * Eigen::Vector4d(p[0], p[1], p[2], 1.0);
    if (r[3] != 0.0)
        return Vec3d(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
    return Vec3d(r[0], r[1], r[2]);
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

namespace {

// Samples of one loop of the overlap search that a thread takes at a time, and the fewest a thread
// of the team gets (each costs a k-d tree query and a border test).
constexpr int64_t kSamplesPerChunk = 64;
constexpr int64_t kSamplesPerThread = 256;

} // namespace

// Everything the test of one sample of A against B needs, set up once per overlap.
struct PointCloudReg::PairSearch
{
    PairSearch(const PointCloudReg& reg, const Overlap& overlap)
        : A(reg.cloud(overlap.group_a, overlap.cloud_a)), B(reg.cloud(overlap.group_b, overlap.cloud_b)),
          usable(A.data && B.data && B.has_kdtree() && A.data->has_normals() && B.data->has_normals())
    {
        if (!usable)
            return;
        border.emplace(*B.data, false);
        const RegGroup& ga = *(*reg.groups)[size_t(overlap.group_a)];
        const RegGroup& gb = *(*reg.groups)[size_t(overlap.group_b)];
        T = gb.cloud_transform(overlap.cloud_b).inverse() * ga.cloud_transform(overlap.cloud_a);
    }

    const RegCloud& A;
    const RegCloud& B;
    const bool usable;
    std::optional<PointFilter> border;               // of B, when usable
    Eigen::Matrix4d T = Eigen::Matrix4d::Identity(); // A's coordinates -> B's
};

// Whether A's sample s has a reliable partner in B: the tests in order, the first that fails drops it.
bool PointCloudReg::has_partner(const PairSearch& pair, int32_t s) const
{
    const SplatData& da = *pair.A.data;
    const SplatData& db = *pair.B.data;
    if (da.has_status_bits() && da.test_status_bit(size_t(s), SplatData::kStatusRemoved))
        return false;
    const Vec3f p = transform_point(pair.T, da.point(size_t(s)));
    const Vec3f n = transform_normal(pair.T, da.normal(size_t(s)));
    if (!pair.B.proximity_grid.find(pair.B.proximity_grid.cell_index(p)))
        return false;
    uint64_t qi = 0;
    if (!pair.B.nearest(p, qi))
        return false;
    const Vec3f& q = db.point(size_t(qi));
    const Vec3f& nb = db.normal(size_t(qi));
    const float d_proj = std::abs(dot(p - q, nb));
    // Only the nearest point is tried: a removed one drops the sample.
    if (db.has_status_bits() && db.test_status_bit(size_t(qi), SplatData::kStatusRemoved))
        return false;
    float c = dot(n, nb);
    if (!(c > -1.0f)) // NaN counts as opposite normals
        c = -1.0f;
    if (!(c < 1.0f))
        c = 1.0f;
    const double angle = double(std::acos(c)) * 180.0 / M_PI;
    if (angle > params.max_angle_normals)
        return false;
    const Vec3f diff = q - p;
    const double d_cp =
        std::sqrt(double(diff[0]) * diff[0] + double(diff[1]) * diff[1] + double(diff[2]) * diff[2]);
    if (double(d_proj) >= params.first_max_overlap_distance_proj ||
        d_cp >= params.first_max_overlap_distance_cp)
        return false;
    return !(params.enable_border_criterion &&
             pair.border->is_border_position(p, float(params.radius_border_criterion),
                                             params.max_allowed_plane_distance_border));
}

// Searches the samples of the given overlaps in one parallel loop (each sample is tested on its own)
// and keeps, per overlap and in sample order, those that found a partner.
void PointCloudReg::search_samples(std::vector<Overlap*>& batch) const
{
    std::vector<std::unique_ptr<PairSearch>> pairs;
    std::vector<int64_t> first(batch.size() + 1, 0); // first flat item of every overlap
    for (size_t k = 0; k < batch.size(); ++k) {
        pairs.push_back(std::make_unique<PairSearch>(*this, *batch[k]));
        batch[k]->samples.clear();
        const size_t count = pairs.back()->usable ? pairs.back()->A.probing_samples.size() : 0;
        first[k + 1] = first[k] + int64_t(count);
    }
    const int64_t items = first.back();
    std::vector<unsigned char> keep(size_t(items), 0);
#pragma omp parallel for schedule(dynamic, kSamplesPerChunk) num_threads(team_size(items, kSamplesPerThread))
    for (int64_t item = 0; item < items; ++item) {
        const size_t k = size_t(std::upper_bound(first.begin(), first.end(), item) - first.begin()) - 1;
        const PairSearch& pair = *pairs[k];
        keep[size_t(item)] = has_partner(pair, pair.A.probing_samples[size_t(item - first[k])]);
    }
    for (size_t k = 0; k < batch.size(); ++k) {
        const std::vector<int32_t>& samples = pairs[k]->A.probing_samples;
        batch[k]->samples.reserve(samples.size());
        for (int64_t item = first[k]; item < first[k + 1]; ++item)
            if (keep[size_t(item)])
                batch[k]->samples.push_back(samples[size_t(item - first[k])]);
    }
}

bool PointCloudReg::find_overlaps(bool free_first_only)
{
    const RegGroupVector& g = *groups;
    const int n = int(g.size());
    forget_neighbours();
    ++m_overlap_generation;
    overlaps.clear();
    overlaps.reserve(size_t(n) * size_t(n));
    num_correspondences = 0;

    // Source group by source group, pairs in index order: all samples of one source group are
    // searched in one parallel loop, and the result does not depend on the schedule.
    for (int i = 0; i < n; ++i) {
        std::vector<Overlap> found;
        for (int j = 0; j < n; ++j) {
            const bool searched =
                free_first_only ? !g[size_t(i)]->fixed : !(g[size_t(i)]->fixed && g[size_t(j)]->fixed);
            if (j == i || !searched)
                continue;
            for (int a = 0; a < int(g[size_t(i)]->clouds.size()); ++a)
                for (int b = 0; b < int(g[size_t(j)]->clouds.size()); ++b) {
                    Overlap o;
                    o.group_a = i;
                    o.cloud_a = a;
                    o.group_b = j;
                    o.cloud_b = b;
                    found.push_back(std::move(o));
                }
        }
        std::vector<Overlap*> batch;
        for (Overlap& o : found)
            batch.push_back(&o);
        search_samples(batch);
        for (Overlap& o : found)
            if (o.samples.size() >= params.min_points_in_overlap) {
                num_correspondences += uint32_t(o.samples.size());
                overlaps.push_back(std::move(o));
            }
        advance_progress();
    }
    if (verbose)
        std::cout << "\nTotal number of correspondences: " << num_correspondences << std::endl;
    return num_correspondences != 0;
}

void PointCloudReg::find_correspondences(Overlap& overlap) const
{
    std::vector<Overlap*> batch{&overlap};
    search_samples(batch);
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
            const Vec3f& a = A.data->point(size_t(s));
            uint64_t qi = 0;
            if (!B.nearest(transform_point(T, a), qi))
                continue;
            // The foot and both ends in double: B's frame is local, but the project frame may lie
            // at national-grid coordinates, where floats would round the pair to half a metre.
            const Vec3d p = transform_point_d(T, Vec3d(a));
            const Vec3d q(B.data->point(size_t(qi)));
            const Vec3d nb(B.data->normal(size_t(qi)));
            const double e = dot(p - q, nb);
            RegCorrespondence c;
            c.index = s;
            c.partner_scan = B.id;
            c.point = transform_point_d(MB, p);
            c.partner = transform_point_d(MB, p - e * nb);
            list.push_back(c);
        }
    }
    for (auto& entry : out)
        if (entry->empty())
            entry.reset();
    return true;
}

} // namespace Noxa
