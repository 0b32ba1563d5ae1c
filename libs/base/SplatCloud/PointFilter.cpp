/*
 * Marks the points beyond a distance from a centre in a byte mask, then lets the cloud remove them
 * in one pass.
 */
#include "base/SplatCloud/PointFilter.h"

#include "base/SplatCloud/SplatData.h"
#include "platform/log/Log.h"

#include <vector>

namespace Noxa {

void PointFilter::remove_far_points(const Vec3f& centre, float max_distance)
{
    if (m_verbose)
        NOXA_LOG_S(INFO) << "Removing far points > " << max_distance << "m.";
    const std::vector<Vec3f>& pts = m_cloud->points();
    const uint64_t before = pts.size();
    std::vector<unsigned char> keep(pts.size(), 1);
    // Comparing squares saves a root per point: 30 m gives 900. A point whose squared distance is
    // NaN fails the comparison and stays.
    const float limit = max_distance * max_distance;
    for (size_t i = 0; i < pts.size(); ++i)
        if (double((pts[i] - centre).sqrnorm()) > double(limit))
            keep[i] = 0;
    m_cloud->remove_by_mask(keep);
    if (m_verbose)
        NOXA_LOG_S(INFO) << "\tRemaining Points: " << m_cloud->num_points() << " / " << before;
}

} // namespace Noxa
