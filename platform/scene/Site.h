#pragma once
// The analytic site that every scanner stand-in and the synthetic test scans look at: a room with
// walls, floor, ceiling, a partition wall, boxes, pillars and a few spheres, built from boxes,
// spheres and vertical cylinders. Rays are cast exactly; nothing here is random.

#include <Eigen/Core>

#include <vector>

namespace Noxa {
namespace Scene {

class Site
{
public:
    // The standard room: 12 x 8 x 3.2 m with the floor at z = 0.
    static Site room();

    // Distance from the origin along the (unit) direction to the first surface; negative for a miss.
    double cast(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const;
    // The same, with the surface normal at the hit (facing the ray's origin).
    double cast(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                Eigen::Vector3d& normal) const;

    // Ten scanner poses around the room at instrument height, each with its own heading and a slight
    // tilt; the first two overlap strongly.
    static std::vector<Eigen::Matrix4d> standard_poses();

    struct Box
    {
        Eigen::Vector3d lo, hi;
        bool shell; // seen from inside (the room itself)
    };
    struct Sphere
    {
        Eigen::Vector3d centre;
        double radius;
    };
    struct Cylinder // vertical, closed by flat caps
    {
        Eigen::Vector2d centre;
        double radius, z0, z1;
    };

    std::vector<Box> boxes;
    std::vector<Sphere> spheres;
    std::vector<Cylinder> cylinders;
};

// A pose from a heading about z (degrees), a small tilt and a position:
// Rz(heading) * Rx(tilt_x) * Ry(tilt_y), then the translation.
Eigen::Matrix4d scanner_pose(double heading_deg, double tilt_x_deg, double tilt_y_deg,
                             const Eigen::Vector3d& position);

} // namespace Scene
} // namespace Noxa
