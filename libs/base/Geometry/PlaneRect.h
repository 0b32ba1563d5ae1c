#pragma once
// A rectangle in 3D with its own metric 2D frame: u along the frame's x axis, v along its y axis
// and the height along the unit normal, all measured from the position. The top-down view hovers
// over one; overlays and the registration base plane draw their squares from its border.

#include "base/Utils/VectorTypes.h"

#include <array>
#include <vector>

namespace Noxa {

class PlaneRect
{
public:
    // One corner of the drawn border.
    struct BorderVertex
    {
        Vec4f color{1.f, 1.f, 1.f, 1.f};
        Vec3f position{0.f, 0.f, 0.f};
    };

    // Stores both, the normal normalised; frame and bounds are left as they are.
    void set_position_normal(const Vec3d& position, const Vec3d& normal);
    // Position = origin, normal = U x V normalised, axes U and V normalised; the rigid frame maps
    // are rebuilt. With bounds: the box of origin +- U/2 +- V/2 in plane coordinates.
    void set_frame(const Vec3d& origin, const Vec3d& U, const Vec3d& V, bool with_bounds);
    // A frame from the stored position and normal: the auxiliary axis follows the normal's largest
    // component (x -> y, y -> z, z -> x), a1 = n x aux, a2 = a1 x n; set_frame(p, a2 w, a1 h, true).
    void set_frame_from_normal(double width, double height);
    // As set_frame with the position at `centre`; bounds from corner, +U, +U+V, +V.
    void set_frame_from_corner(const Vec3d& corner, const Vec3d& U, const Vec3d& V, const Vec3d& centre);

    // Plane coordinates (u, v) of a world point; `height` receives the signed distance along the
    // normal when given.
    Vec2d world_to_plane(const Vec3d& point, double* height = nullptr) const;
    Vec3d plane_to_world(const Vec2d& uv, double height = 0.0) const;
    Vec3d x_axis() const;
    Vec3d y_axis() const;

    // The four corners (min.u, min.v), (max.u, min.v), (max.u, max.v), (min.u, max.v) in world
    // coordinates, white.
    void update_border_lines();

    const Vec3d& position() const { return m_position; }
    const Vec3d& normal() const { return m_normal; }
    const Vec2d& bounds_min() const { return m_bounds_min; }
    const Vec2d& bounds_max() const { return m_bounds_max; }
    const std::array<double, 16>& world_to_plane_matrix() const { return m_world_to_plane; }
    const std::array<double, 16>& plane_to_world_matrix() const { return m_plane_to_world; }

    // The border as built by update_border_lines; callers may recolour it.
    std::vector<BorderVertex> border;

private:
    void include_in_bounds(const Vec3d& world_point);

    Vec3d m_position{0, 0, 0};
    Vec3d m_normal{0, 0, 0};
    std::array<double, 16> m_world_to_plane{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    std::array<double, 16> m_plane_to_world{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Empty bounds: min above max.
    Vec2d m_bounds_min{3.402823466e38, 3.402823466e38};
    Vec2d m_bounds_max{-3.402823466e38, -3.402823466e38};
};

} // namespace Noxa
