// The camera snapshot: derived axes, eye-depth factors, unprojection and viewing rays.

#include "gl/OpenGL/ViewState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

namespace {

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Column-major perspective projection (OpenGL convention).
void perspective(double fov_y_deg, double aspect, double n, double f, double out[16])
{
    const double t = 1.0 / std::tan(fov_y_deg * M_PI / 360.0);
    for (int i = 0; i < 16; ++i)
        out[i] = 0;
    out[0] = t / aspect;
    out[5] = t;
    out[10] = -(f + n) / (f - n);
    out[11] = -1;
    out[14] = -2 * f * n / (f - n);
}

// A camera at `eye` looking at `target` with +z up (world to eye, column-major).
void look_at(const Vec3d& eye, const Vec3d& target, double out[16])
{
    const Vec3d forward = (target - eye).normalized();
    const Vec3d right = (forward % Vec3d(0, 0, 1)).normalized();
    const Vec3d up = right % forward;
    const double rows[3][3] = {
        {right[0], right[1], right[2]}, {up[0], up[1], up[2]}, {-forward[0], -forward[1], -forward[2]}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[4 * c + r] = rows[r][c];
        out[12 + r] = -(rows[r][0] * eye[0] + rows[r][1] * eye[1] + rows[r][2] * eye[2]);
        out[4 * r + 3] = 0;
    }
    out[15] = 1;
}

Vec3d to_vec3d(const Vec3f& v)
{
    return Vec3d(v[0], v[1], v[2]);
}

void expect_near(const Vec3f& a, const Vec3f& b, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i << " of (" << a << ") vs (" << b << ")";
}

TEST(ViewState, IdentityModelviewGivesTheDefaultCameraFrame)
{
    double projection[16];
    perspective(60, 1.5, 0.1, 100, projection);
    ViewState view;
    view.set_matrices(kIdentity, projection, 300, 200, 0.1f, 100.f, 80.f, 60.f, 1);
    expect_near(view.camera_position, Vec3f(0, 0, 0), 0);
    expect_near(view.right, Vec3f(1, 0, 0), 0);
    expect_near(view.up, Vec3f(0, 1, 0), 0);
    expect_near(view.view_direction, Vec3f(0, 0, -1), 0);
    EXPECT_EQ(view.width, 300);
    EXPECT_EQ(view.query_index, 1);
}

TEST(ViewState, CameraFrameFollowsTheModelview)
{
    double modelview[16], projection[16];
    look_at(Vec3d(3, -4, 2), Vec3d(3, 6, 2), modelview);
    perspective(60, 1.0, 0.1, 100, projection);
    ViewState view;
    view.set_matrices(modelview, projection, 100, 100, 0.1f, 100.f, 60.f, 60.f, 0);
    expect_near(view.camera_position, Vec3f(3, -4, 2), 1e-5f);
    expect_near(view.view_direction, Vec3f(0, 1, 0), 1e-6f);
    expect_near(view.up, Vec3f(0, 0, 1), 1e-6f);
    expect_near(view.right, Vec3f(1, 0, 0), 1e-6f);
    // The normal matrix is the transposed inverse modelview.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(view.normal_matrix[4 * c + r], view.inv_modelview[4 * r + c]);
}

struct DepthCase
{
    float near_plane, far_plane, eye_z, depth;
};

TEST(ViewState, EyeDepthFactorsMapNearToZeroAndFarToOne)
{
    const DepthCase cases[] = {
        {0.001f, 1000.f, -0.001f, 0.f}, {0.001f, 1000.f, -1000.f, 1.f}, {1.f, 101.f, -51.f, 0.5f},
        {0.5f, 50.f, -0.5f, 0.f},       {0.5f, 50.f, -50.f, 1.f},
    };
    for (const DepthCase& c : cases) {
        ViewState view;
        view.set_matrices(kIdentity, kIdentity, 1, 1, c.near_plane, c.far_plane, 60.f, 60.f, 0);
        const Vec3f f = view.eye_z_to_depth;
        EXPECT_NEAR(c.eye_z * f[0] + f[1], c.depth, 1e-6)
            << c.near_plane << " " << c.far_plane << " " << c.eye_z;
        EXPECT_EQ(f[2], c.near_plane - c.far_plane);
    }
    ViewState view;
    view.set_matrices(kIdentity, kIdentity, 1, 1, 0.001f, 1000.f, 60.f, 60.f, 0);
    EXPECT_EQ(view.eye_z_to_depth[0], static_cast<float>(1.0 / static_cast<double>(0.001f - 1000.f)));
    EXPECT_EQ(view.eye_z_to_depth[1], 0.001f / (0.001f - 1000.f));

    // Near equal to far: infinite factors, stored as they are.
    view.set_matrices(kIdentity, kIdentity, 1, 1, 2.f, 2.f, 60.f, 60.f, 0);
    EXPECT_TRUE(std::isinf(view.eye_z_to_depth[0]));
    EXPECT_TRUE(std::isinf(view.eye_z_to_depth[1]));
}

// Window positions of world points lead back to rays through those points.
TEST(ViewState, UnprojectionRoundTrips)
{
    double modelview[16], projection[16];
    look_at(Vec3d(1, 2, 1.5), Vec3d(4, 7, 0.5), modelview);
    perspective(50, 16.0 / 9.0, 0.05, 200, projection);
    ViewState view;
    view.set_matrices(modelview, projection, 1600, 900, 0.05f, 200.f, 80.f, 50.f, 0);

    const Vec3f points[] = {Vec3f(4, 7, 0.5), Vec3f(3, 9, 2), Vec3f(6, 8, -0.5), Vec3f(1.2f, 2.5f, 1.4f)};
    for (const Vec3f& p : points) {
        const Vec3f ndc = ViewState::transform_point(view.view_projection, p);
        const float x = (ndc[0] + 1.f) / 2.f;
        const float y = 1.f - (ndc[1] + 1.f) / 2.f;

        const Vec3f on_plane = view.unproject(x, y);
        const Vec3f back = ViewState::transform_point(view.view_projection, on_plane);
        EXPECT_NEAR(back[0], ndc[0], 1e-4);
        EXPECT_NEAR(back[1], ndc[1], 1e-4);
        EXPECT_NEAR(back[2], 0.f, 1e-4);

        const Vec3f d = view.ray_direction(x, y);
        EXPECT_NEAR(d.norm(), 1.f, 1e-6);
        EXPECT_GT(d | (on_plane - view.camera_position), 0.f); // away from the camera
        const Vec3f to_point = p - view.camera_position;
        const Vec3f along = d * (to_point | d);
        EXPECT_LT((to_point - along).norm(), 1e-3f * to_point.norm()) << p;
    }

    // The centre of the window lies on the view axis.
    const Vec3f centre = view.unproject(0.5f, 0.5f);
    const Vec3f offset = centre - view.camera_position;
    EXPECT_LT((offset % view.view_direction).norm(), 1e-4f);
    EXPECT_GT(offset | view.view_direction, 0.f);
}

// A georeferenced camera: the same view moved by a national-grid offset gives the same camera
// position, rays, unprojected points and projections (relative to the offset) in double.
TEST(ViewState, FarFromTheOriginTheDoubleCameraKeepsItsDigits)
{
    const Vec3d offset(512345.0, 5412345.0, 312.0);
    double projection[16];
    perspective(50, 16.0 / 9.0, 0.005, 50, projection);
    ViewState views[2];
    for (int k = 0; k < 2; ++k) {
        double modelview[16];
        look_at(Vec3d(1, 2, 1.5) + offset * k, Vec3d(4, 7, 0.5) + offset * k, modelview);
        views[k].set_matrices(modelview, projection, 1600, 900, 0.005f, 50.f, 80.f, 50.f, 0);
    }
    const ViewState& near = views[0];
    const ViewState& geo = views[1];
    EXPECT_LT((geo.camera_position_d - offset - near.camera_position_d).norm(), 1e-6);
    for (const auto& w : {std::make_pair(0.5, 0.5), std::make_pair(0.1, 0.8), std::make_pair(0.9, 0.2)}) {
        EXPECT_LT((geo.unproject_d(w.first, w.second) - offset - near.unproject_d(w.first, w.second)).norm(),
                  1e-6);
        EXPECT_LT((geo.ray_direction_d(w.first, w.second) - near.ray_direction_d(w.first, w.second)).norm(),
                  1e-9);
    }
    for (const Vec3d& p : {Vec3d(4, 7, 0.5), Vec3d(3, 9, 2), Vec3d(1.2, 2.5, 1.4)})
        EXPECT_LT((geo.project(p + offset) - near.project(p)).norm(), 1e-7) << p;
    // The single-precision copies are as close as floats get there: half a metre.
    EXPECT_LT((to_vec3d(geo.camera_position) - geo.camera_position_d).norm(), 0.5);
}

TEST(ViewState, ZeroWIsNeverDividedBy)
{
    double projection[16];
    perspective(60, 1.0, 0.1, 100, projection);
    ViewState view;
    view.set_matrices(kIdentity, projection, 10, 10, 0.1f, 100.f, 60.f, 60.f, 0);
    // Eye points with z = 0 have w = -z = 0: returned undivided.
    const Vec3f p(2, 3, 0);
    const Vec3f out = ViewState::transform_point(view.projection, p);
    expect_near(out, Vec3f(float(projection[0] * 2), float(projection[5] * 3), float(projection[14])), 1e-6f);

    // A singular projection stays as it is, so its inverse gives w = 0 everywhere: the ray then
    // falls back to the view direction and nothing is infinite or NaN.
    const double zero[16] = {0};
    view.set_matrices(kIdentity, zero, 10, 10, 0.1f, 100.f, 60.f, 60.f, 0);
    for (float v : view.inv_projection)
        EXPECT_EQ(v, 0.f);
    const Vec3f u = view.unproject(0.25f, 0.75f);
    const Vec3f d = view.ray_direction(0.25f, 0.75f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(u[i]));
        EXPECT_TRUE(std::isfinite(d[i]));
    }
    expect_near(d, view.view_direction, 0);
}

} // namespace
