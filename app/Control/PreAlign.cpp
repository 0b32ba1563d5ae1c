#include "app/Control/PreAlign.h"

#include "base/Geometry/FitPlane.h"
#include "base/SplatCloud/SplatData.h"

#include <algorithm>
#include <cmath>

namespace Noxa {

std::vector<Vec2f> horizontal_slice(const SplatData& cloud)
{
    std::vector<Vec2f> slice;
    for (const Vec3f& p : cloud.points())
        if (p[2] >= -kPreAlignSliceHalfHeight && p[2] <= kPreAlignSliceHalfHeight)
            slice.emplace_back(p[0], p[1]);
    return slice;
}

namespace {

// The unit direction of the slice's best-fitting line. A line's normal and its direction turn
// together about the vertical, so the turn between two directions is the turn between the normals.
bool fit_line(const std::vector<Vec2f>& slice, Vec2f& direction)
{
    Vec2f centroid;
    return fit_plane_to_points(slice, direction, centroid);
}

} // namespace

bool pre_align_rotation(const SplatData& moving, const SplatData& fixed, int parity, Pose& rotation,
                        std::string& message)
{
    const std::vector<Vec2f> slice_a = horizontal_slice(moving);
    const std::vector<Vec2f> slice_b = horizontal_slice(fixed);
    Vec2f a, b;
    if (!fit_line(slice_a, a)) {
        message = "Unable to fit line to move points " + std::to_string(slice_a.size()) + " - " +
                  std::to_string(moving.num_points());
        return false;
    }
    if (!fit_line(slice_b, b)) {
        message = "Unable to fit line to show points " + std::to_string(slice_b.size()) + " - " +
                  std::to_string(fixed.num_points());
        return false;
    }
    const double cross = double(a[0]) * b[1] - double(a[1]) * b[0];
    const double dot = std::max(-1.0, std::min(1.0, double(a[0]) * b[0] + double(a[1]) * b[1]));
    const double angle = std::acos(dot) * 180.0 / M_PI;
    // The axis is +-z; opposite lines (cross 0, angle 180) turn about +z rather than a zero axis.
    Vec3d axis(0, 0, 1);
    if (angle > 0.001 && cross < 0.0)
        axis = Vec3d(0, 0, -1);
    rotation = pose_rotation(axis, angle + parity * 180.0);
    return true;
}

} // namespace Noxa
