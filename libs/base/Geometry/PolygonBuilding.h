#pragma once
// Building a Polygon2D vertex by vertex with its bounding box, as the selection volumes read and make them.

#include "base/Geometry/Polygon2D.h"

#include <cfloat>

namespace Noxa {

// Empties the vertices and resets the bounding box so that the next vertex sets it.
inline void polygon_reset(Polygon2D& polygon)
{
    polygon.points.clear();
    polygon.min = Vec2f(FLT_MAX, FLT_MAX);
    polygon.max = Vec2f(-FLT_MAX, -FLT_MAX);
}

// Appends a vertex and widens the bounding box.
inline void polygon_add_point(Polygon2D& polygon, const Vec2f& p)
{
    polygon.points.push_back(p);
    polygon.min.minimize(p);
    polygon.max.maximize(p);
}

} // namespace Noxa
