/*
 * Holds planes as (n, d), where n.x + d is zero on the plane and positive on the kept side, and
 * delivers them to shaders in eye coordinates. Storage and transformation stay in double; values
 * become float only when a result list is filled. set_uniforms() ties this together for a program.
 */
#include "gl/OpenGL/ClipPlanes.h"

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ViewState.h"

#include <iostream>

namespace Noxa {

bool ClipPlanes::add(const Vec3d& point, const Vec3d& normal)
{
    if (m_planes.size() >= kMaxPlanes) {
        std::cerr << "Error adding clipplane. Maximum number exceeded" << std::endl;
        return false;
    }
    // Point (0, 0, 5) with normal (0, 0, 1) is stored as (0, 0, 1, -5); z = 7 then evaluates to 2
    // and is kept.
    m_planes.emplace_back(normal[0], normal[1], normal[2], -(normal | point));
    return true;
}

bool ClipPlanes::add(const Vec3f& point, const Vec3f& normal)
{
    return add(Vec3d(point[0], point[1], point[2]), Vec3d(normal[0], normal[1], normal[2]));
}

std::vector<Vec4f> ClipPlanes::planes() const
{
    std::vector<Vec4f> out;
    out.reserve(m_planes.size());
    for (const Vec4d& p : m_planes)
        out.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                         static_cast<float>(p[3]));
    return out;
}

std::vector<Vec4f> ClipPlanes::eye_space_planes(const double m[16]) const
{
    const double tx = m[12], ty = m[13], tz = m[14];
    std::vector<Vec4f> out;
    out.reserve(m_planes.size());
    for (const Vec4d& p : m_planes) {
        const double a = p[0], b = p[1], c = p[2], d = p[3];
        const double nx = m[0] * a + m[4] * b + m[8] * c;
        const double ny = m[1] * a + m[5] * b + m[9] * c;
        const double nz = m[2] * a + m[6] * b + m[10] * c;
        // Valid for rotation plus translation only. Moving the plane (0, 0, 1, -5) by (0, 0, -10)
        // gives d = -5 + 10 = 5, which is zero at eye z = -5. Far from the origin two large terms
        // cancel here, hence the double arithmetic.
        const double dd = d - (nx * tx + ny * ty + nz * tz);
        out.emplace_back(static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz),
                         static_cast<float>(dd));
    }
    return out;
}

std::vector<Vec4f> ClipPlanes::eye_space_planes(const float m[16]) const
{
    double md[16];
    for (int i = 0; i < 16; ++i)
        md[i] = m[i];
    return eye_space_planes(md);
}

void ClipPlanes::set_uniforms(const std::shared_ptr<GLSL::Program>& program, const ViewState& view) const
{
    if (!program) {
        std::cerr << "ClipPlanes: no program, uniforms not set" << std::endl;
        return;
    }
    if (!program->bind())
        return;
    // A count of zero switches clipping off in the shader while the stored planes are kept for
    // re-enabling.
    if (!m_enabled) {
        program->set_uniform1i("NumClipPlanes", 0);
        return;
    }
    const std::vector<Vec4f> eye = eye_space_planes(view.modelview_d);
    program->set_uniform1i("NumClipPlanes", static_cast<int32_t>(eye.size()));
    program->set_uniform4fv_array("ClipPlanes", eye);
}

} // namespace Noxa
