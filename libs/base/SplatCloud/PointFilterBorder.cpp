/*
 * Decides whether a point lies at the edge of the scanned surface by how lopsidedly its neighbours
 * surround it in the tangent plane. The position test finds the nearest cloud point and hands it
 * to the point test. Both treat a cloud without a k-d tree as all border.
 */
#include "base/SplatCloud/PointFilter.h"

#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataKDTree.h"
#include "base/Utils/MatrixUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Noxa {

bool PointFilter::is_border_point(uint64_t i, float radius, double max_plane_distance) const
{
    const SplatData& cloud = *m_cloud;
    const SplatDataKDTreeT* tree = cloud.kdtree();
    if (!tree)
        return true;
    const Vec3f p = cloud.point(size_t(i));
    const Vec3f n = cloud.normal(size_t(i));

    // One buffer per thread keeps its allocation between calls and lets threads run the test at
    // the same time.
    thread_local KDTreeRadiusMatches matches;
    const float query[3] = {p[0], p[1], p[2]};
    tree->radius_search(query, radius * radius, matches);

    // Tangent frame from the axis least aligned with the normal.
    const Vec3f u = orthogonal_unit_vector(n);
    Vec3f v = cross(u, n);
    v.normalize();

    const Vec3d pd(p[0], p[1], p[2]), nd(n[0], n[1], n[2]), ud(u[0], u[1], u[2]), vd(v[0], v[1], v[2]);
    double min0 = double(FLT_MAX), min1 = double(FLT_MAX), max0 = -double(FLT_MAX), max1 = -double(FLT_MAX);
    const std::vector<Vec3f>& points = cloud.points();
    for (const auto& m : matches) {
        const Vec3f& qf = points[size_t(m.first)];
        const Vec3d q(qf[0], qf[1], qf[2]);
        const double h = dot(nd, q - pd);
        if (std::abs(h) > max_plane_distance)
            continue;
        // Removing the normal part and subtracting the point makes the point the origin of the (v,
        // u) frame, so the box centre's length below is its distance from the point.
        const Vec3d e = (q - h * nd) - pd;
        const double c0 = dot(vd, e), c1 = dot(ud, e);
        min0 = std::min(min0, c0);
        min1 = std::min(min1, c1);
        max0 = std::max(max0, c0);
        max1 = std::max(max1, c1);
    }
    const double centre0 = (min0 + max0) * 0.5, centre1 = (min1 + max1) * 0.5;
    const double diagonal = std::sqrt((max0 - min0) * (max0 - min0) + (max1 - min1) * (max1 - min1));
    // Neighbours spanning -1..1 on both axes centre on 0, so no border; 0..1 by -1..1 gives 0.5
    // against 0.1 * 2.24, a border. A point with no neighbour but itself compares 0 >= 0 and
    // counts as border.
    return std::sqrt(centre0 * centre0 + centre1 * centre1) >= 0.1 * diagonal;
}

bool PointFilter::is_border_position(const Vec3f& position, float radius, double max_plane_distance) const
{
    const SplatDataKDTreeT* tree = m_cloud->kdtree();
    if (!tree)
        return true;
    const float query[3] = {position[0], position[1], position[2]};
    uint64_t index = 0;
    float d2 = 0.0f;
    if (!tree->nearest(query, index, d2))
        return true;
    return is_border_point(index, radius, max_plane_distance);
}

} // namespace Noxa
