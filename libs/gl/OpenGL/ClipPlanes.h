#pragma once
// Up to eight user clip planes in object (project) coordinates, sent to a program in eye
// coordinates as "NumClipPlanes" and "ClipPlanes" (vec4 array). The shaders keep what lies on the
// side the plane's normal points to (resources/Shader/Include/ClipPlanes.glsl).

#include "base/Utils/VectorTypes.h"

#include <memory>
#include <vector>

namespace Noxa {

namespace GLSL {
class Program;
}
struct ViewState;

class ClipPlanes
{
public:
    static constexpr size_t kMaxPlanes = 8;

    // Appends (n, -n.p); the normal is used as given. A ninth plane is refused with
    // "Error adding clipplane. Maximum number exceeded" and false. Kept in double: a plane through a
    // georeferenced point has an offset of millions of metres.
    bool add(const Vec3d& point, const Vec3d& normal);
    bool add(const Vec3f& point, const Vec3f& normal);
    void clear() { m_planes.clear(); }
    void set_enabled(bool enabled) { m_enabled = enabled; }
    bool enabled() const { return m_enabled; }
    // The planes as floats.
    std::vector<Vec4f> planes() const;

    // The planes in eye coordinates under a rigid modelview (column-major 4 x 4).
    std::vector<Vec4f> eye_space_planes(const double modelview[16]) const;
    std::vector<Vec4f> eye_space_planes(const float modelview[16]) const;

    // Binds the program and sets "NumClipPlanes" and (when enabled) "ClipPlanes" from the view.
    // A null or unlinked program is skipped with one message.
    void set_uniforms(const std::shared_ptr<GLSL::Program>& program, const ViewState& view) const;

private:
    std::vector<Vec4d> m_planes;
    bool m_enabled = true;
};

} // namespace Noxa
