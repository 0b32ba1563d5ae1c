#pragma once
// Poses and view rays as the interaction modes use them. Poses are 4 x 4 doubles, column-major
// (element (r, c) at 4c + r, translation in [12..14]); A * B means A applied after B.

#include "base/Utils/VectorTypes.h"

#include <array>

namespace Noxa {

struct ViewState;

using Pose = std::array<double, 16>;

Pose pose_identity();
Pose pose_multiply(const Pose& a, const Pose& b);
Pose pose_translation(const Vec3d& t);
// Right-handed rotation by `degrees` about the unit axis through the origin.
Pose pose_rotation(const Vec3d& axis, double degrees);
// False, with `out` the unchanged input, for a singular matrix.
bool pose_inverse(const Pose& m, Pose& out);
// M x (p, 1), divided by w unless w is 0.
Vec3d pose_apply(const Pose& m, const Vec3d& p);
// The upper-left 3 x 3 part times d.
Vec3d pose_apply_direction(const Pose& m, const Vec3d& d);
void pose_to_float(const Pose& m, float out[16]);
Vec3d to_vec3d(const Vec3f& v);
Vec3f to_vec3f(const Vec3d& v);

// The view ray through a normalised viewer position (x, y in [0, 1], y downward): from the camera
// position along the unit ray direction of the view state.
struct ViewRay
{
    Vec3d origin{0.0, 0.0, 0.0};
    Vec3d direction{0.0, 0.0, -1.0};
};
ViewRay view_ray(const ViewState& view, float x, float y);

// The angle between a direction and the vertical, acos(min(|z|, 1)) in degrees.
double angle_to_vertical_degrees(const Vec3d& direction);

} // namespace Noxa
