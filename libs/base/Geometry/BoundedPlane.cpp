/*
 * Keeps a rectangle as a centre, two unit axes and bounds, and tests rays by solving for the ray
 * parameter, then projecting the hit onto both axes. While valid is false, intersect rejects every
 * ray.
 */
#include "base/Geometry/BoundedPlane.h"

#include <cmath>
#include <iostream>

namespace Noxa {

bool BoundedPlane::set(const Vec3d& origin_, const Vec3d& u_, const Vec3d& v_, double width, double height)
{
    const double lu = u_.norm(), lv = v_.norm();
    // The negated comparisons also turn away NaN lengths, before any member is written.
    if (!(lu >= 1e-8) || !(lv >= 1e-8)) {
        std::cerr << "degenerated plane" << std::endl;
        return false;
    }
    u = u_ / lu;
    v = v_ / lv;
    origin = origin_;
    u_min = -width / 2;
    u_max = width / 2;
    v_min = -height / 2;
    v_max = height / 2;
    valid = true;
    return true;
}

bool BoundedPlane::intersect(const Vec3d& o, const Vec3d& d, Vec3d& hit) const
{
    Vec3d n = u % v;
    const double len = n.norm();
    if (!valid || !(len > 0.0)) // parallel axes span no plane
        return false;
    n /= len;
    const double dn = n | d;
    // For a unit d this rejects rays within about 0.06 degrees of the plane, and NaN.
    if (!(std::fabs(dn) >= 0.001))
        return false;
    const double t = ((n | origin) - (n | o)) / dn;
    if (t <= 0.0) {
        std::cerr << "Plane behind directed ray" << std::endl;
        return false;
    }
    hit = o + t * d;
    const double a = (hit - origin) | u;
    const double b = (hit - origin) | v;
    return u_min <= a && a <= u_max && v_min <= b && b <= v_max;
}

} // namespace Noxa
