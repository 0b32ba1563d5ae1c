#include "gl/OpenGL/ViewState.h"

#include "base/Utils/MatrixUtils.h"

#include <algorithm>
#include <cmath>

namespace Noxa {

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void copy16(float* out, const float* in)
{
    std::copy(in, in + 16, out);
}

// Window position (y downwards) to NDC, computed in double.
void to_ndc(float x, float y, float& nx, float& ny)
{
    nx = static_cast<float>(2.0 * x - 1.0);
    ny = static_cast<float>(2.0 * (1.0 - y) - 1.0);
}

} // namespace

ViewState::ViewState()
{
    for (float* m : {modelview, projection, inv_modelview, inv_projection, view_projection,
                     inv_view_projection, normal_matrix})
        copy16(m, kIdentity);
}

void ViewState::set_matrices(const double mv[16], const double proj[16], int32_t w, int32_t h, float near_p,
                             float far_p, float fov_h, float fov_v, int32_t query)
{
    to_float_matrix(modelview, mv);
    to_float_matrix(projection, proj);
    width = w;
    height = h;
    near_plane = near_p;
    far_plane = far_p;
    fov_horizontal = fov_h;
    fov_vertical = fov_v;
    query_index = query;

    // A singular matrix stays as it is, so its "inverse" is the matrix itself.
    copy16(inv_modelview, modelview);
    invert_matrix4f(inv_modelview);
    copy16(inv_projection, projection);
    invert_matrix4f(inv_projection);

    copy16(view_projection, projection);
    multiply_matrix4f(view_projection, modelview);
    copy16(inv_view_projection, inv_modelview);
    multiply_matrix4f(inv_view_projection, inv_projection);

    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            normal_matrix[4 * c + r] = inv_modelview[4 * r + c];

    camera_position = Vec3f(inv_modelview[12], inv_modelview[13], inv_modelview[14]);
    right = Vec3f(inv_modelview[0], inv_modelview[1], inv_modelview[2]);
    up = Vec3f(inv_modelview[4], inv_modelview[5], inv_modelview[6]);
    view_direction = Vec3f(up[1] * right[2] - up[2] * right[1], up[2] * right[0] - up[0] * right[2],
                           up[0] * right[1] - up[1] * right[0]);

    const float d = near_p - far_p;
    eye_z_to_depth = Vec3f(static_cast<float>(1.0 / static_cast<double>(d)), near_p / d, d);
}

Vec3f ViewState::transform_point(const float m[16], const Vec3f& p)
{
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    if (w == 0.f)
        return Vec3f(x, y, z);
    const float inv = static_cast<float>(1.0 / static_cast<double>(w));
    return Vec3f(x * inv, y * inv, z * inv);
}

Vec3f ViewState::unproject(float x, float y) const
{
    float nx, ny;
    to_ndc(x, y, nx, ny);
    return transform_point(inv_view_projection, Vec3f(nx, ny, 0.f));
}

Vec3f ViewState::ray_direction(float x, float y) const
{
    float nx, ny;
    to_ndc(x, y, nx, ny);
    const Vec3f far_point = transform_point(inv_view_projection, Vec3f(nx, ny, 1.f));
    const Vec3f near_point = transform_point(inv_view_projection, Vec3f(nx, ny, 0.f));
    const Vec3f d = far_point - near_point;
    const float length = d.norm();
    if (!(length > 0.f) || !std::isfinite(length))
        return view_direction;
    return d / length;
}

} // namespace Noxa
