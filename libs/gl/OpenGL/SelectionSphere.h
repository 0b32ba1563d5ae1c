#pragma once
// The cleanup tool's selection sphere: a unit sphere mesh placed by its transform
// T(centre) S(radius), so that a mesh vertex v is drawn at centre + radius v.

#include "gl/OpenGL/MeshRenderObject.h"

namespace Noxa {

class SelectionSphere : public MeshRenderObject
{
public:
    // Takes the sphere mesh (3 subdivisions; uploaded by the first draw), sets the colour and the
    // radius 0.15.
    void initialize();
    // The centre is kept in double: a sphere far from the world origin is drawn relative to the camera.
    void set_center(const Vec3d& center);
    void set_center(const Vec3f& center);
    // Radius = max(radius, 0.01).
    void set_radius(float radius);

    float radius() const { return m_radius; }
    const Vec3d& center() const { return m_center; }

private:
    void update_transform();

    float m_radius = 1.f;
    Vec3d m_center{0.0, 0.0, 0.0};
};

} // namespace Noxa
