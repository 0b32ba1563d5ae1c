/*
 * Casts rays against a fixed room made of boxes, spheres and vertical cylinders. Site::cast() runs
 * the matching hit function on each shape and keeps the nearest positive distance with its normal.
 * The hit functions return -1 for a miss but may have written their normal by then, so cast()
 * copies it only when it accepts a hit.
 */
#include "platform/scene/Site.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Noxa {
namespace Scene {

namespace {

// Hits nearer than this are dropped, so that a ray starting on a surface does not hit it again at
// distance zero.
constexpr double kEps = 1e-9;

// Slab test; for a shell the exit distance counts, for a solid box the entry distance.
double hit_box(const Site::Box& b, const Eigen::Vector3d& o, const Eigen::Vector3d& d, Eigen::Vector3d& n)
{
    // t0 and t1 bound the part of the ray that lies within all the slabs handled so far; k0 and k1
    // remember which axis set each bound, and that axis later gives the normal.
    double t0 = -std::numeric_limits<double>::infinity(), t1 = std::numeric_limits<double>::infinity();
    int k0 = 0, k1 = 0;
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to this pair of faces never crosses them: it misses if it starts outside
        // them, otherwise the axis sets no bound. Skipping it also avoids dividing by zero.
        if (std::abs(d[k]) < 1e-15) {
            if (o[k] < b.lo[k] || o[k] > b.hi[k])
                return -1.0;
            continue;
        }
        double a = (b.lo[k] - o[k]) / d[k], c = (b.hi[k] - o[k]) / d[k];
        if (a > c)
            std::swap(a, c);
        if (a > t0) {
            t0 = a;
            k0 = k;
        }
        if (c < t1) {
            t1 = c;
            k1 = k;
        }
    }
    if (t0 > t1)
        return -1.0;
    // From inside a solid box the entry distance is negative, so the box counts as a miss there.
    const double t = b.shell ? t1 : t0;
    const int k = b.shell ? k1 : k0;
    n = Eigen::Vector3d::Zero();
    // The normal points against the ray on the axis that was hit, which suits both a face entered
    // from outside and a shell wall seen from inside.
    n[k] = d[k] > 0 ? -1.0 : 1.0;
    return t > kEps ? t : -1.0;
}

// Solves t^2 + 2bt + c = 0, which relies on d having unit length. A ray aimed at the centre of a
// unit sphere from 3 m away has b = -3, c = 8 and disc = 1, so t = 3 - 1 = 2. The farther root is
// not tried, so a sphere is not seen from inside.
double hit_sphere(const Site::Sphere& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d,
                  Eigen::Vector3d& n)
{
    const Eigen::Vector3d oc = o - s.centre;
    const double b = oc.dot(d), c = oc.squaredNorm() - s.radius * s.radius;
    const double disc = b * b - c;
    if (disc < 0.0)
        return -1.0;
    const double t = -b - std::sqrt(disc);
    n = (o + t * d - s.centre) / s.radius;
    return t > kEps ? t : -1.0;
}

double hit_cylinder(const Site::Cylinder& cy, const Eigen::Vector3d& o, const Eigen::Vector3d& d,
                    Eigen::Vector3d& n)
{
    double best = -1.0;
    // Wall and caps compete here: the nearest distance in front of the origin wins, and n changes
    // only together with best.
    auto take = [&](double t, const Eigen::Vector3d& normal) {
        if (t > kEps && (best < 0.0 || t < best)) {
            best = t;
            n = normal;
        }
    };
    const Eigen::Vector2d oc(o[0] - cy.centre[0], o[1] - cy.centre[1]);
    const Eigen::Vector2d dd(d[0], d[1]);
    const double a = dd.squaredNorm();
    // A vertical ray would make a zero and cannot cross the wall, so it is left to the caps.
    if (a > 1e-15) {
        const double b = oc.dot(dd), c = oc.squaredNorm() - cy.radius * cy.radius;
        const double disc = b * b - a * c;
        if (disc >= 0.0) {
            const double t = (-b - std::sqrt(disc)) / a;
            const double z = o[2] + t * d[2];
            // A wall crossing above or below the cylinder does not count, but the ray may still
            // enter through a cap.
            if (z >= cy.z0 && z <= cy.z1) {
                const Eigen::Vector2d r = (oc + t * dd) / cy.radius;
                take(t, Eigen::Vector3d(r[0], r[1], 0.0));
            }
        }
    }
    if (std::abs(d[2]) > 1e-15) {
        for (double zc : {cy.z0, cy.z1}) {
            const double t = (zc - o[2]) / d[2];
            const Eigen::Vector2d p = oc + t * dd;
            // The ray meets the cap's whole plane at p, given relative to the axis; only points
            // within the radius belong to the cap.
            if (p.squaredNorm() <= cy.radius * cy.radius)
                take(t, Eigen::Vector3d(0, 0, zc == cy.z0 ? -1.0 : 1.0));
        }
    }
    return best;
}

} // namespace

Site Site::room()
{
    Site s;
    // The first box is the only shell and is hit from inside; the others are solid.
    s.boxes = {
        {{0, 0, 0}, {12, 8, 3.2}, true},           // walls, floor, ceiling
        {{6, 0, 0}, {6.2, 3.5, 3.2}, false},       // partition wall
        {{1, 1, 0}, {2.2, 1.8, 0.9}, false},       // table-sized block
        {{1.3, 1.2, 0.9}, {1.7, 1.5, 1.2}, false}, // a box on it
        {{3, 5.5, 0}, {4, 7.5, 2.0}, false},       // cabinet
        {{8, 1, 0}, {8.8, 1.6, 1.2}, false},
        {{9.5, 5, 0}, {11, 6, 0.75}, false},
        {{4.5, 2.5, 0}, {5, 3, 0.5}, false},
        {{0, 3.8, 2.6}, {12, 4.2, 3.2}, false}, // a beam under the ceiling
    };
    s.spheres = {{{10, 3, 1.0}, 0.5}, {{5, 6, 0.3}, 0.3}};
    // The first cylinder runs from floor to ceiling, the second ends 1.0 above the floor.
    s.cylinders = {{{7.5, 4.5}, 0.25, 0.0, 3.2}, {{2.5, 6.5}, 0.35, 0.0, 1.0}};
    return s;
}

double Site::cast(const Eigen::Vector3d& o, const Eigen::Vector3d& d) const
{
    Eigen::Vector3d n;
    return cast(o, d, n);
}

// On a miss, normal keeps whatever the caller had in it.
double Site::cast(const Eigen::Vector3d& o, const Eigen::Vector3d& d, Eigen::Vector3d& normal) const
{
    double best = -1.0;
    Eigen::Vector3d n;
    // Only a strictly smaller distance replaces best, so on a tie the shape tested first wins,
    // boxes before spheres before cylinders.
    auto take = [&](double t) {
        if (t > 0.0 && (best < 0.0 || t < best)) {
            best = t;
            normal = n;
        }
    };
    for (const Box& b : boxes)
        take(hit_box(b, o, d, n));
    for (const Sphere& sp : spheres)
        take(hit_sphere(sp, o, d, n));
    for (const Cylinder& c : cylinders)
        take(hit_cylinder(c, o, d, n));
    return best;
}

// The heading is the leftmost rotation, so it turns an already tilted scanner about the vertical
// and does not change how far its z axis leans.
Eigen::Matrix4d scanner_pose(double heading_deg, double tilt_x_deg, double tilt_y_deg,
                             const Eigen::Vector3d& position)
{
    const double k = M_PI / 180.0;
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(heading_deg * k, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(tilt_x_deg * k, Eigen::Vector3d::UnitX()) *
                               Eigen::AngleAxisd(tilt_y_deg * k, Eigen::Vector3d::UnitY()))
                                  .toRotationMatrix();
    m.topRightCorner<3, 1>() = position;
    return m;
}

std::vector<Eigen::Matrix4d> Site::standard_poses()
{
    return {
        scanner_pose(10, 0.3, -0.2, {2.0, 3.0, 1.5}),   scanner_pose(75, -0.4, 0.1, {4.2, 4.4, 1.6}),
        scanner_pose(140, 0.2, 0.5, {4.0, 1.6, 1.4}),   scanner_pose(200, 0.0, -0.3, {2.0, 7.0, 1.5}),
        scanner_pose(260, -0.2, 0.2, {5.5, 7.0, 1.7}),  scanner_pose(310, 0.5, 0.0, {7.0, 2.2, 1.5}),
        scanner_pose(30, -0.1, -0.4, {8.0, 6.5, 1.5}),  scanner_pose(95, 0.3, 0.3, {10.0, 1.8, 1.6}),
        scanner_pose(170, -0.3, 0.1, {11.0, 4.0, 1.5}), scanner_pose(225, 0.1, -0.1, {10.5, 7.2, 1.4}),
    };
}

} // namespace Scene
} // namespace Noxa
