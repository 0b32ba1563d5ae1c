#pragma once
// A rectangle in a plane that rays can hit: centre, two unit axes and bounds along each.

#include "base/Utils/VectorTypes.h"

namespace Noxa {

class BoundedPlane
{
public:
    // Stores the normalised axes and the bounds +-width/2, +-height/2; false ("degenerated plane"
    // on standard error, plane unchanged) when an axis is shorter than 1e-8.
    bool set(const Vec3d& origin, const Vec3d& u, const Vec3d& v, double width, double height);

    // Hit point of the ray with the plane; true when it lies inside the rectangle. The hit is
    // stored whenever the ray meets the plane in front of its origin.
    bool intersect(const Vec3d& ray_origin, const Vec3d& ray_direction, Vec3d& hit) const;

    Vec3d u = Vec3d(1, 0, 0);
    Vec3d v = Vec3d(0, 1, 0);
    Vec3d origin = Vec3d(0, 0, 0);
    double u_min = 0.0;
    double v_min = 0.0;
    double u_max = 0.0;
    double v_max = 0.0;
    bool valid = false;
};

} // namespace Noxa
