#include "base/SplatCloud/PointFilter.h"

#include "base/SplatCloud/SplatData.h"

#include <iostream>
#include <vector>

namespace Noxa {

void PointFilter::remove_far_points(const Vec3f& centre, float max_distance)
{
    if (m_verbose)
        std::cout << "Removing far points > " << max_distance << "m." << std::endl;
    const std::vector<Vec3f>& pts = m_cloud->points();
    const uint64_t before = pts.size();
    std::vector<unsigned char> keep(pts.size(), 1);
    const float limit = max_distance * max_distance;
    for (size_t i = 0; i < pts.size(); ++i)
        if (double((pts[i] - centre).sqrnorm()) > double(limit))
            keep[i] = 0;
    m_cloud->remove_by_mask(keep);
    if (m_verbose)
        std::cout << std::endl
                  << "\tRemaining Points: " << m_cloud->num_points() << " / " << before << std::endl;
}

} // namespace Noxa
