/*
 * Keeps a pair of inverse matrices between world and plane coordinates, together with a 2D
 * bounding box in the plane. The other frame setters go through set_frame(), which replaces both
 * matrices together. Bounds are gathered by sending world points through the current
 * world-to-plane matrix, so the frame has to be in place before they are extended. After
 * set_position_normal() the maps still describe the previous frame until one of the frame setters
 * succeeds.
 */
#include "gl/Camera/PlaneRect.h"

#include "base/Utils/MatrixUtils.h"

#include <cfloat>
#include <cmath>

namespace Noxa {

namespace {

constexpr double kMinLength = 1e-12;

Vec3d transform(const Eigen::Matrix4d& m, const Vec3d& p)
{
    const Eigen::Vector4d r = m * Eigen::Vector4d(p[0], p[1], p[2], 1.0);
    if (r[3] == 0.0)
        return Vec3d(r[0], r[1], r[2]);
    return Vec3d(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
}

} // namespace

PlaneRect::PlaneRect()
    : m_world_to_plane(Eigen::Matrix4d::Identity()), m_plane_to_world(Eigen::Matrix4d::Identity())
{
    reset_bounds();
}

void PlaneRect::reset_bounds()
{
    // Inverted limits keep bounds_empty() true until a point arrives; the first one then becomes
    // both the minimum and the maximum.
    m_min = Vec2d(FLT_MAX, FLT_MAX);
    m_max = Vec2d(-FLT_MAX, -FLT_MAX);
}

void PlaneRect::extend_bounds(const Vec3d& world)
{
    Vec2d uv;
    world_to_plane(world, uv);
    m_min.minimize(uv);
    m_max.maximize(uv);
}

void PlaneRect::set_position_normal(const Vec3d& position, const Vec3d& normal)
{
    m_position = position;
    const double length = normal.norm();
    m_normal = length > kMinLength ? normal / length : normal;
}

bool PlaneRect::set_frame(const Vec3d& origin, const Vec3d& u, const Vec3d& v, bool with_bounds)
{
    const Vec3d n = u % v;
    const double u_length = u.norm(), v_length = v.norm(), n_length = n.norm();
    // Written as a negated test so that a NaN length, which fails every comparison, is rejected
    // too. It runs before any member is written, which keeps the old frame intact on failure.
    if (!(u_length > kMinLength && v_length > kMinLength && n_length > kMinLength))
        return false;
    m_position = origin;
    m_normal = n / n_length;
    const Vec3d axes[3] = {u / u_length, v / v_length, m_normal};
    Eigen::Matrix4d w2p = Eigen::Matrix4d::Identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            w2p(r, c) = axes[r][c];
        // Cancels the origin's own projection on the axis, so that the origin maps to (0, 0, 0).
        w2p(r, 3) = -(axes[r] | origin);
    }
    Eigen::Matrix4d p2w = w2p;
    invert_matrix4d(p2w.data());
    m_world_to_plane = w2p;
    m_plane_to_world = p2w;
    if (with_bounds) {
        // Needs the new maps stored above. With u = (4, 0, 0) and v = (0, 2, 0) the bounds become
        // (-2, -1) to (2, 1).
        reset_bounds();
        for (double su : {-0.5, 0.5})
            for (double sv : {-0.5, 0.5})
                extend_bounds(origin + su * u + sv * v);
    }
    return true;
}

bool PlaneRect::set_frame_from_normal(double width, double height)
{
    int largest = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(m_normal[i]) > std::abs(m_normal[largest]))
            largest = i;
    // The helper axis differs from the normal's dominant one, so the two cannot be parallel and
    // the cross product does not vanish for a nonzero normal. For normal (0, 0, 1) the helper is
    // x, a1 is (0, 1, 0) and a2 is (1, 0, 0).
    Vec3d auxiliary(0.0, 0.0, 0.0);
    auxiliary[(largest + 1) % 3] = 1.0;
    const Vec3d a1 = (m_normal % auxiliary).normalized();
    const Vec3d a2 = (a1 % m_normal).normalized();
    // a2 comes first because a2 x a1 gives back the stored normal; swapping them would flip it.
    return set_frame(m_position, a2 * width, a1 * height, true);
}

bool PlaneRect::set_frame_from_corner(const Vec3d& corner, const Vec3d& u, const Vec3d& v,
                                      const Vec3d& centre)
{
    if (!set_frame(centre, u, v, false))
        return false;
    // The bounds are relative to the centre and need not be symmetric: corner (0, 0, 0), u = (4,
    // 0, 0), v = (0, 2, 0) and centre (1, 1, 0) give (-1, -1) to (3, 1).
    reset_bounds();
    for (const Vec3d& p : {corner, corner + u, corner + u + v, corner + v})
        extend_bounds(p);
    return true;
}

void PlaneRect::world_to_plane(const Vec3d& world, Vec2d& uv, double* height) const
{
    const Vec3d p = transform(m_world_to_plane, world);
    uv = Vec2d(p[0], p[1]);
    if (height)
        *height = p[2];
}

Vec3d PlaneRect::plane_to_world(const Vec2d& uv, double height) const
{
    return transform(m_plane_to_world, Vec3d(uv[0], uv[1], height));
}

Vec3d PlaneRect::x_axis() const
{
    // Subtracting the mapped origin removes the translation and leaves the direction alone.
    return (transform(m_plane_to_world, Vec3d(1.0, 0.0, 0.0)) -
            transform(m_plane_to_world, Vec3d(0.0, 0.0, 0.0)))
        .normalized();
}

Vec3d PlaneRect::y_axis() const
{
    return (transform(m_plane_to_world, Vec3d(0.0, 1.0, 0.0)) -
            transform(m_plane_to_world, Vec3d(0.0, 0.0, 0.0)))
        .normalized();
}

void PlaneRect::update_border_lines(std::vector<PlaneBorderVertex>& vertices) const
{
    vertices.clear();
    // Ordered around the perimeter, so neighbouring entries share an edge; the first corner is not
    // repeated at the end.
    const Vec2d corners[4] = {Vec2d(m_min[0], m_min[1]), Vec2d(m_max[0], m_min[1]), Vec2d(m_max[0], m_max[1]),
                              Vec2d(m_min[0], m_max[1])};
    for (const Vec2d& c : corners) {
        const Vec3d w = plane_to_world(c);
        vertices.push_back(
            PlaneBorderVertex{Vec4f(1.f, 1.f, 1.f, 1.f), Vec3f(float(w[0]), float(w[1]), float(w[2]))});
    }
}

} // namespace Noxa
