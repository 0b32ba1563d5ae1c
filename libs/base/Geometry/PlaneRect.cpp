/*
 * Keeps a rectangle as a position, a normal, one matrix each way between world and plane
 * coordinates, and bounds in the plane. The frame setters all build the matrices through
 * set_frame, then grow the bounds from world points mapped into the plane. set_frame_from_normal
 * reads the stored position and normal, so these must be set first. The setters leave the border
 * alone: update_border_lines has to be called after them.
 */
#include "base/Geometry/PlaneRect.h"

#include "base/Utils/MatrixUtils.h"

#include <cmath>
#include <limits>

namespace Noxa {

namespace {

// Column-major product with the homogeneous divide, skipped when the fourth component is 0.
Vec3d transform(const std::array<double, 16>& m, const Vec3d& p)
{
    double r[4];
    for (int row = 0; row < 4; ++row)
        r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    if (r[3] == 0.0)
        return Vec3d(r[0], r[1], r[2]);
    return Vec3d(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
}

Vec3d normalized_or_zero(const Vec3d& v)
{
    const double n = v.norm();
    return n > 0.0 ? v / n : Vec3d(0, 0, 0);
}

} // namespace

void PlaneRect::set_position_normal(const Vec3d& position, const Vec3d& normal)
{
    m_position = position;
    m_normal = normalized_or_zero(normal);
}

void PlaneRect::set_frame(const Vec3d& origin, const Vec3d& U, const Vec3d& V, bool with_bounds)
{
    m_position = origin;
    m_normal = normalized_or_zero(U % V);
    const Vec3d x = normalized_or_zero(U);
    const Vec3d y = normalized_or_zero(V);
    const Vec3d* rows[3] = {&x, &y, &m_normal};
    // The rows are the two axes and the normal, and the translation sends origin to (0, 0, 0):
    // with x = (1, 0, 0) and origin (5, 0, 0), world x 7 becomes 7 - 5 = 2.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m_world_to_plane[4 * c + r] = (*rows[r])[c];
        m_world_to_plane[12 + r] = -((*rows[r]) | origin);
        m_world_to_plane[4 * r + 3] = 0.0;
    }
    m_world_to_plane[15] = 1.0;
    m_plane_to_world = m_world_to_plane;
    // Zero or parallel axes make the matrix singular; a failed inversion falls back to the
    // identity.
    if (!invert_matrix4d(m_plane_to_world.data()))
        m_plane_to_world = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    if (!with_bounds)
        return;
    // Inverted bounds let the first included point set both ends.
    const double big = std::numeric_limits<float>::max();
    m_bounds_min = Vec2d(big, big);
    m_bounds_max = Vec2d(-big, -big);
    for (double su : {-0.5, 0.5})
        for (double sv : {-0.5, 0.5})
            include_in_bounds(origin + U * su + V * sv);
}

void PlaneRect::set_frame_from_normal(double width, double height)
{
    const Vec3d& n = m_normal;
    int largest = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) > std::fabs(n[largest]))
            largest = i;
    // An axis other than the dominant one cannot be parallel to a nonzero n. For n = (0, 0, 1),
    // aux is (1, 0, 0), a1 (0, 1, 0) and a2 (1, 0, 0), so a2 % a1 gives n back.
    Vec3d aux(0, 0, 0);
    aux[(largest + 1) % 3] = 1.0;
    const Vec3d a1 = normalized_or_zero(n % aux);
    const Vec3d a2 = normalized_or_zero(a1 % n);
    set_frame(m_position, a2 * width, a1 * height, true);
}

void PlaneRect::set_frame_from_corner(const Vec3d& corner, const Vec3d& U, const Vec3d& V,
                                      const Vec3d& centre)
{
    // Here centre only fixes the plane's origin, so the bounds need not be symmetric about it.
    set_frame(centre, U, V, false);
    const double big = std::numeric_limits<float>::max();
    m_bounds_min = Vec2d(big, big);
    m_bounds_max = Vec2d(-big, -big);
    for (const Vec3d& p : {corner, corner + U, corner + U + V, corner + V})
        include_in_bounds(p);
}

void PlaneRect::include_in_bounds(const Vec3d& world_point)
{
    const Vec2d uv = world_to_plane(world_point);
    for (int i = 0; i < 2; ++i) {
        m_bounds_min[i] = std::min(m_bounds_min[i], uv[i]);
        m_bounds_max[i] = std::max(m_bounds_max[i], uv[i]);
    }
}

Vec2d PlaneRect::world_to_plane(const Vec3d& point, double* height) const
{
    const Vec3d p = transform(m_world_to_plane, point);
    if (height)
        *height = p[2];
    return Vec2d(p[0], p[1]);
}

Vec3d PlaneRect::plane_to_world(const Vec2d& uv, double height) const
{
    return transform(m_plane_to_world, Vec3d(uv[0], uv[1], height));
}

Vec3d PlaneRect::x_axis() const
{
    // Subtracting the mapped origin removes the translation.
    return normalized_or_zero(plane_to_world(Vec2d(1, 0)) - plane_to_world(Vec2d(0, 0)));
}

Vec3d PlaneRect::y_axis() const
{
    return normalized_or_zero(plane_to_world(Vec2d(0, 1)) - plane_to_world(Vec2d(0, 0)));
}

void PlaneRect::update_border_lines()
{
    border.clear();
    // Ordered around the rectangle, so neighbouring vertices share an edge.
    const Vec2d corners[4] = {
        Vec2d(m_bounds_min[0], m_bounds_min[1]), Vec2d(m_bounds_max[0], m_bounds_min[1]),
        Vec2d(m_bounds_max[0], m_bounds_max[1]), Vec2d(m_bounds_min[0], m_bounds_max[1])};
    for (const Vec2d& c : corners) {
        BorderVertex v;
        const Vec3d w = plane_to_world(c);
        v.position = Vec3f(static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2]));
        border.push_back(v);
    }
}

} // namespace Noxa
