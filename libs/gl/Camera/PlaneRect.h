#pragma once
// A rectangle in 3D with its own metric 2D coordinates: u along the unit x axis, v along the unit
// y axis and the height along the unit normal, all measured from the position. The top-down view
// hovers over one; overlays and the registration base plane draw them as squares.

#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

#include <vector>

namespace Noxa {

// One vertex of a plane's border lines.
struct PlaneBorderVertex
{
    Vec4f color{1.f, 1.f, 1.f, 1.f}; // RGBA
    Vec3f position{0.f, 0.f, 0.f};
};

class PlaneRect
{
public:
    PlaneRect();

    // Stores both, the normal normalised; the maps and bounds are not rebuilt.
    void set_position_normal(const Vec3d& position, const Vec3d& normal);
    // Frame at origin with x along U, y along V and the normal U x V. With bounds, the rectangle
    // origin +- U/2 +- V/2 becomes the bounds. False, with nothing changed, for degenerate axes.
    bool set_frame(const Vec3d& origin, const Vec3d& u, const Vec3d& v, bool with_bounds);
    // A frame of the given size around the stored position and normal, its axes derived from the
    // world axis after the normal's largest component (x -> y, y -> z, z -> x).
    bool set_frame_from_normal(double width, double height);
    // Frame at centre; the bounds are the rectangle corner, corner + U, corner + U + V, corner + V.
    bool set_frame_from_corner(const Vec3d& corner, const Vec3d& u, const Vec3d& v, const Vec3d& centre);

    // Plane coordinates (u, v) of a world point and, when asked, its height above the plane.
    void world_to_plane(const Vec3d& world, Vec2d& uv, double* height = nullptr) const;
    Vec3d plane_to_world(const Vec2d& uv, double height = 0.0) const;
    Vec3d x_axis() const;
    Vec3d y_axis() const;

    // Empties the list and appends the four corners of the bounds (height 0) in world coordinates,
    // each white.
    void update_border_lines(std::vector<PlaneBorderVertex>& vertices) const;

    const Vec3d& position() const { return m_position; }
    const Vec3d& normal() const { return m_normal; }
    const Vec2d& bounds_min() const { return m_min; }
    const Vec2d& bounds_max() const { return m_max; }
    bool bounds_empty() const { return m_min[0] > m_max[0] || m_min[1] > m_max[1]; }
    const Eigen::Matrix4d& world_to_plane_matrix() const { return m_world_to_plane; }
    const Eigen::Matrix4d& plane_to_world_matrix() const { return m_plane_to_world; }

private:
    void reset_bounds();
    void extend_bounds(const Vec3d& world);

    Vec3d m_position{0.0, 0.0, 0.0};
    Vec3d m_normal{0.0, 0.0, 0.0};
    Eigen::Matrix4d m_world_to_plane;
    Eigen::Matrix4d m_plane_to_world;
    Vec2d m_min;
    Vec2d m_max;
};

} // namespace Noxa
