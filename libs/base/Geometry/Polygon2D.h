#pragma once
// A closed 2D polygon (the last corner joins the first) with its bounding box, which the owner
// fills together with the points.

#include "base/Utils/VectorTypes.h"

#include <vector>

namespace Noxa {

class Polygon2D
{
public:
    // Even-odd test; points outside the bounding box are rejected first. Lower and left edges
    // count as inside, upper and right edges as outside.
    bool contains(const Vec2f& p) const;

    Vec2f min = Vec2f(0.0f, 0.0f);
    Vec2f max = Vec2f(0.0f, 0.0f);
    std::vector<Vec2f> points;
};

} // namespace Noxa
