#pragma once
// Single-precision snapshot of the camera that renderers, render objects, picking and level of
// detail read. The scene observer refreshes it with set_matrices whenever the camera changes.
// Matrices are 4 x 4 floats, column-major (OpenGL layout).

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

    ViewState();

    // Stores the camera and computes every derived field. Matrices are column-major doubles.
    void set_matrices(const double modelview[16], const double projection[16], int32_t width, int32_t height,
                      float near_plane, float far_plane, float fov_horizontal, float fov_vertical,
                      int32_t query_index);

    // M x (p, 1) with the homogeneous divide; undivided when w is 0.
    static Vec3f transform_point(const float m[16], const Vec3f& p);

    // The world point at NDC depth 0 under a window position (x, y in [0, 1], y downwards).
    Vec3f unproject(float x, float y) const;

    // Unit direction of the viewing ray through a window position, away from the camera. The view
    // direction when the inverse view-projection gives no direction there.
    Vec3f ray_direction(float x, float y) const;
};

} // namespace Noxa
