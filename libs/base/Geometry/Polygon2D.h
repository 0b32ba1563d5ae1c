#pragma once
// A planar polygon with its bounding box; closed from the last vertex back to the first.

#include "base/Utils/VectorTypes.h"

#include <cfloat>
#include <vector>

namespace Noxa {

struct Polygon2D
{
    Vec2f min{FLT_MAX, FLT_MAX};
    Vec2f max{-FLT_MAX, -FLT_MAX};
    std::vector<Vec2f> points;

    // Appends a vertex and widens the bounding box.
    void add_point(const Vec2f& p)
    {
        points.push_back(p);
        min.minimize(p);
        max.maximize(p);
    }

    // Empties the vertices and resets the bounding box to its starting values.
    void clear()
    {
        points.clear();
        min = Vec2f(FLT_MAX, FLT_MAX);
        max = Vec2f(-FLT_MAX, -FLT_MAX);
    }

    // Bounding box first (its border passes), then the even-odd crossing rule.
    bool contains(const Vec2f& q) const
    {
        if (q[0] < min[0] || q[0] > max[0] || q[1] < min[1] || q[1] > max[1])
            return false;
        if (points.empty())
            return false;
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const Vec2f& pi = points[i];
            const Vec2f& pj = points[j];
            if ((pi[1] > q[1]) != (pj[1] > q[1]) &&
                q[0] < (pj[0] - pi[0]) * (q[1] - pi[1]) / (pj[1] - pi[1]) + pi[0])
                inside = !inside;
        }
        return inside;
    }
};

} // namespace Noxa
