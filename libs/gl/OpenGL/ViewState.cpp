/*
 * Holds the camera of one view and converts between window, eye and world positions. set_matrices
 * takes the modelview and projection, derives inverses, products and camera axes in double, and
 * then narrows them to float. The projecting and ray methods read the double matrices, so their
 * results follow the latest set_matrices call; before it the matrices are identities.
 */
#include "gl/OpenGL/ViewState.h"

#include "base/Utils/MatrixUtils.h"

#include <algorithm>
#include <cmath>

namespace Noxa {

namespace {

// Window position (y downwards) to NDC.
void to_ndc(double x, double y, double& nx, double& ny)
{
    // x and y are fractions of the window from its top left: (0, 0) gives (-1, 1) and (0.5, 0.5)
    // gives (0, 0).
    nx = 2.0 * x - 1.0;
    ny = 2.0 * (1.0 - y) - 1.0;
}

Vec3f to_vec3f(const Vec3d& v)
{
    return Vec3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

} // namespace

void multiply_matrix4d(const double a[16], const double b[16], double out[16])
{
    // Computes a x b for column-major matrices. out must not be a or b, because entries are
    // written while both are still being read.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = s;
        }
}

ViewState::ViewState()
{
    for (double* m : {modelview_d, projection_d, inv_modelview_d, inv_projection_d, view_projection_d,
                      inv_view_projection_d})
        std::copy(kIdentity4<double>.begin(), kIdentity4<double>.end(), m);
    for (float* m : {modelview, projection, inv_modelview, inv_projection, view_projection,
                     inv_view_projection, normal_matrix})
        to_float_matrix(m, kIdentity4<double>.data());
}

void ViewState::set_matrices(const double mv[16], const double proj[16], int32_t w, int32_t h, float near_p,
                             float far_p, float fov_h, float fov_v, int32_t query)
{
    width = w;
    height = h;
    near_plane = near_p;
    far_plane = far_p;
    fov_horizontal = fov_h;
    fov_vertical = fov_v;
    query_index = query;

    // Everything is derived in double; a singular matrix stays as it is, so its "inverse" is the
    // matrix itself.
    std::copy(mv, mv + 16, modelview_d);
    std::copy(proj, proj + 16, projection_d);
    // Copied first because the inversion overwrites its argument.
    std::copy(mv, mv + 16, inv_modelview_d);
    invert_matrix4d(inv_modelview_d);
    std::copy(proj, proj + 16, inv_projection_d);
    invert_matrix4d(inv_projection_d);
    multiply_matrix4d(projection_d, modelview_d, view_projection_d);
    // The inverse of a product is the product of the inverses in reverse order, so no third
    // inversion is needed.
    multiply_matrix4d(inv_modelview_d, inv_projection_d, inv_view_projection_d);

    to_float_matrix(modelview, modelview_d);
    to_float_matrix(projection, projection_d);
    to_float_matrix(inv_modelview, inv_modelview_d);
    to_float_matrix(inv_projection, inv_projection_d);
    to_float_matrix(view_projection, view_projection_d);
    to_float_matrix(inv_view_projection, inv_view_projection_d);
    // Transposes the inverse modelview, the usual matrix for normals, which keeps them
    // perpendicular to surfaces under uneven scaling.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            normal_matrix[4 * c + r] = inv_modelview[4 * r + c];

    // The columns of the inverse modelview are the camera's right, up and backward axes and its
    // position, in world space.
    const double* im = inv_modelview_d;
    camera_position_d = Vec3d(im[12], im[13], im[14]);
    const Vec3d right_d(im[0], im[1], im[2]);
    const Vec3d up_d(im[4], im[5], im[6]);
    camera_position = to_vec3f(camera_position_d);
    right = to_vec3f(right_d);
    up = to_vec3f(up_d);
    // up x right, not right x up, gives the direction looked along: an identity modelview yields
    // (0, 0, -1).
    view_direction = to_vec3f(up_d % right_d);

    const float d = near_p - far_p;
    // near 1 and far 101 give d = -100 and the vector (-0.01, -0.01, -100); the two planes must
    // differ.
    eye_z_to_depth = Vec3f(static_cast<float>(1.0 / static_cast<double>(d)), near_p / d, d);
}

Vec3f ViewState::transform_point(const float m[16], const Vec3f& p)
{
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // A point at infinity has no finite position, so its coordinates are returned undivided.
    if (w == 0.f)
        return Vec3f(x, y, z);
    const float inv = static_cast<float>(1.0 / static_cast<double>(w));
    return Vec3f(x * inv, y * inv, z * inv);
}

Vec3d ViewState::transform_point(const double m[16], const Vec3d& p)
{
    const double x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const double y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const double z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
    const double w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    if (w == 0.0)
        return Vec3d(x, y, z);
    return Vec3d(x / w, y / w, z / w);
}

Vec3f ViewState::unproject(float x, float y) const
{
    return to_vec3f(unproject_d(x, y));
}

Vec3d ViewState::unproject_d(double x, double y) const
{
    double nx, ny;
    to_ndc(x, y, nx, ny);
    // NDC depth 0 lies between the clip planes, so the result is a point on the ray through (x,
    // y), not on a visible surface.
    return transform_point(inv_view_projection_d, Vec3d(nx, ny, 0.0));
}

Vec3f ViewState::ray_direction(float x, float y) const
{
    return to_vec3f(ray_direction_d(x, y));
}

Vec3d ViewState::ray_direction_d(double x, double y) const
{
    double nx, ny;
    to_ndc(x, y, nx, ny);
    // Both points relative to the camera, so that the difference keeps its digits far from the
    // origin: the inverse projection gives eye space, the rotation of the inverse modelview turns
    // it into world directions.
    const Vec3d far_eye = transform_point(inv_projection_d, Vec3d(nx, ny, 1.0));
    const Vec3d near_eye = transform_point(inv_projection_d, Vec3d(nx, ny, 0.0));
    const Vec3d e = far_eye - near_eye;
    // Only the upper 3 x 3 part is applied; a direction must not pick up the camera's position.
    const double* m = inv_modelview_d;
    const Vec3d d(m[0] * e[0] + m[4] * e[1] + m[8] * e[2], m[1] * e[0] + m[5] * e[1] + m[9] * e[2],
                  m[2] * e[0] + m[6] * e[1] + m[10] * e[2]);
    const double length = d.norm();
    // Written as a negation so that a NaN length also falls back to the view direction.
    if (!(length > 0.0) || !std::isfinite(length))
        return Vec3d(view_direction[0], view_direction[1], view_direction[2]);
    return d / length;
}

Vec3d ViewState::project(const Vec3d& world) const
{
    // The result is in NDC with y upwards, not the 0..1 window position that unproject takes.
    return transform_point(view_projection_d, world);
}

} // namespace Noxa
