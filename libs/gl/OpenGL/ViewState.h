#pragma once
// Snapshot of the camera that renderers, render objects, picking and level of detail read. The
// scene observer refreshes it with set_matrices whenever the camera changes. Matrices are 4 x 4,
// column-major (OpenGL layout).
//
// The camera is kept in double ("_d" fields) besides the single-precision copies. A georeferenced
// scene lies millions of metres from the world origin, where a float resolves half a metre: world
// positions, the camera position and anything combined with an object's pose go through the
// double fields, and only matrices whose translations are small again (view x model of one object,
// see RenderMatrices.h) are handed to GL as floats. The float fields are exact enough near the
// origin only.

#include "base/Utils/VectorTypes.h"

#include <cstdint>

namespace Noxa {

struct ViewState
{
    float modelview[16];           // world to eye
    float projection[16];          // eye to clip
    float inv_modelview[16];       // eye to world
    float inv_projection[16];      // clip to eye
    float view_projection[16];     // projection x modelview
    float inv_view_projection[16]; // inverse modelview x inverse projection
    float normal_matrix[16];       // transpose of the inverse modelview
    int32_t width = 0;
    int32_t height = 0;
    Vec3f camera_position{0.f, 0.f, 0.f}; // translation column of the inverse modelview
    Vec3f right{1.f, 0.f, 0.f};           // first column of the inverse modelview
    Vec3f up{0.f, 1.f, 0.f};              // second column of the inverse modelview
    Vec3f view_direction{0.f, 0.f, -1.f}; // up x right
    float near_plane = 0.f;
    float far_plane = 0.f;
    // Eye-space z to linear depth (0 at near, 1 at far): z * x + y. The third is near - far.
    Vec3f eye_z_to_depth{0.f, 0.f, 0.f};
    float fov_horizontal = 0.f; // degrees
    float fov_vertical = 0.f;   // degrees
    int32_t query_index = 0;    // which occlusion query of a cell is used, 0 or 1

    // The same camera in double, as set.
    double modelview_d[16];
    double projection_d[16];
    double inv_modelview_d[16];
    double inv_projection_d[16];
    double view_projection_d[16];
    double inv_view_projection_d[16];
    Vec3d camera_position_d{0.0, 0.0, 0.0};

    ViewState();

    // Stores the camera and computes every derived field. Matrices are column-major doubles.
    void set_matrices(const double modelview[16], const double projection[16], int32_t width, int32_t height,
                      float near_plane, float far_plane, float fov_horizontal, float fov_vertical,
                      int32_t query_index);

    // M x (p, 1) with the homogeneous divide; undivided when w is 0.
    static Vec3f transform_point(const float m[16], const Vec3f& p);
    static Vec3d transform_point(const double m[16], const Vec3d& p);

    // The world point at NDC depth 0 under a window position (x, y in [0, 1], y downwards).
    Vec3f unproject(float x, float y) const;
    Vec3d unproject_d(double x, double y) const;

    // Unit direction of the viewing ray through a window position, away from the camera. The view
    // direction when the inverse view-projection gives no direction there.
    Vec3f ray_direction(float x, float y) const;
    Vec3d ray_direction_d(double x, double y) const;

    // Normalised device coordinates of a world point (x and y in [-1, 1] inside the view).
    Vec3d project(const Vec3d& world) const;
};

// out = a x b for column-major 4 x 4 doubles; out may not alias a or b.
void multiply_matrix4d(const double a[16], const double b[16], double out[16]);

} // namespace Noxa
