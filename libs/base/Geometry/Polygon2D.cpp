/*
 * Counts the edges that a ray from the point towards +x crosses; an odd count means inside.
 */
#include "base/Geometry/Polygon2D.h"

namespace Noxa {

bool Polygon2D::contains(const Vec2f& p) const
{
    if (p[0] < min[0] || p[0] > max[0] || p[1] < min[1] || p[1] > max[1])
        return false;
    if (points.empty())
        return false;
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Vec2f& pi = points[i];
        const Vec2f& pj = points[j];
        // Edges with both ends on one side are skipped, horizontal ones included, so the divisor
        // is never zero.
        if ((pi[1] > p[1]) != (pj[1] > p[1]) &&
            p[0] < (pj[0] - pi[0]) * (p[1] - pi[1]) / (pj[1] - pi[1]) + pi[0])
            inside = !inside;
    }
    return inside;
}

} // namespace Noxa
