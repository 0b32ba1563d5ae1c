#include "gl/OpenGL/SelectionSphere.h"

#include "base/Geometry/SphereMesh.h"

namespace Noxa {

void SelectionSphere::initialize()
{
    set_mesh(create_sphere_mesh(3, 1.0f));
    color = Vec4f(96.f / 255.f, 151.f / 255.f, 50.f / 255.f, 0.7f);
    set_radius(0.15f);
}

void SelectionSphere::set_center(const Vec3d& center)
{
    m_center = center;
    update_transform();
}

void SelectionSphere::set_center(const Vec3f& center)
{
    set_center(Vec3d(center[0], center[1], center[2]));
}

void SelectionSphere::set_radius(float radius)
{
    // Also catches NaN: a sphere needs a positive, finite-looking radius.
    m_radius = radius > 0.01f ? radius : 0.01f;
    update_transform();
}

void SelectionSphere::update_transform()
{
    // Identity x translation(centre) x scale(radius), column-major.
    const double r = m_radius;
    transform = {{r, 0, 0, 0, 0, r, 0, 0, 0, 0, r, 0, m_center[0], m_center[1], m_center[2], 1}};
}

} // namespace Noxa
