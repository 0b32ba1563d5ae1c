/*
 * Works out what a drag over the registration base plane may do and turns cursor rays and points
 * into movement. The viewing direction sets two flags on the plane, and the hit test under the
 * cursor reads them, so the flags must be refreshed after the view turns. The other two functions
 * keep no state and return false where their geometry is degenerate.
 */
#include "app/Control/ScanMoveDrag.h"

#include "base/Utils/MatrixUtils.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "gl/OpenGL/ViewState.h"

#include <cmath>

namespace Noxa {

namespace {

// Pixel position of a world point: x from the left, y from the top, pixel centres at .5.
Vec2d to_pixel(const ViewState& view, const Vec3d& p)
{
    const Vec3d ndc = view.project(p);
    return Vec2d((ndc[0] + 1.0) * view.width / 2.0 - 0.5,
                 view.height - (ndc[1] + 1.0) * view.height / 2.0 - 0.5);
}

// Distance of q to the infinite line through a and b (to a when they coincide).
double distance_to_line(const Vec2d& q, const Vec2d& a, const Vec2d& b)
{
    const Vec2d d = b - a;
    const double length = d.norm();
    // Seen along the vertical, the handle's two points fall on one pixel and give no direction to
    // divide by.
    if (length < 1e-8)
        return (q - a).norm();
    // Cross product over length: with d = (0, 10) and q three pixels to the right of a, |0 - 10 *
    // 3| / 10 = 3.
    return std::fabs(d[0] * (q[1] - a[1]) - d[1] * (q[0] - a[0])) / length;
}

double heading_degrees(const Vec3d& v)
{
    const double xy[2] = {v[0], v[1]};
    PolarDegrees polar;
    to_polar_degrees(xy, polar);
    return polar.angle;
}

} // namespace

bool update_drag_flags(const ViewState& view, RegistrationBasePlane& plane)
{
    const bool horizontal_before = plane.horizontal_drag;
    const bool vertical_before = plane.vertical_drag;
    Vec3d axis = to_vec3d(view.view_direction);
    if (axis.norm() < 0.01) {
        plane.horizontal_drag = false;
        plane.vertical_drag = false;
    } else {
        axis.normalize();
        const double angle = angle_to_vertical_degrees(axis);
        // The ranges overlap: 30 degrees sets only the horizontal flag, 45 sets both, 60 only the
        // vertical one.
        plane.horizontal_drag = angle < kHorizontalDragBelowDegrees;
        plane.vertical_drag = angle > kVerticalDragAboveDegrees;
    }
    return horizontal_before != plane.horizontal_drag || vertical_before != plane.vertical_drag;
}

int drag_kind_under_cursor(const ViewState& view, const RegistrationBasePlane& plane, float x, float y,
                           bool cursor_valid)
{
    if (!cursor_valid || !plane.defined)
        return DragNone;
    const Vec3d origin = plane.plane.origin;
    const Vec2d a = to_pixel(view, origin);
    const Vec2d b = to_pixel(view, origin + Vec3d(0, 0, 1));
    const Vec2d cursor(double(x) * view.width, double(y) * view.height);
    // Tested first, so where both flags are set the handle wins near its line and the horizontal
    // drag gets the rest.
    if (distance_to_line(cursor, a, b) < kVerticalHandlePixels && plane.vertical_drag)
        return DragVertical;
    if (plane.horizontal_drag)
        return DragHorizontal;
    return DragNone;
}

bool vertical_handle_point(const ViewRay& ray, const Vec3d& origin, Vec3d& point)
{
    // Written as a negated comparison so that a NaN angle is refused too.
    if (!(angle_to_vertical_degrees(ray.direction) > kVerticalRayMinDegrees))
        return false;
    Vec3d on_ray;
    closest_points_between_lines(ray.origin, ray.direction, origin, Vec3d(0, 0, 1), &on_ray, &point);
    return true;
}

bool turn_about_centre(const Vec3d& centre, const Vec3d& from, const Vec3d& to, Pose& turn)
{
    Vec3d a = from - centre;
    Vec3d b = to - centre;
    if (!(a.norm() > 0.01) || !(b.norm() > 0.01))
        return false;
    a.normalize();
    b.normalize();
    // Needs no wrapping: a difference of -340 degrees is the same rotation as 20.
    const double degrees = heading_degrees(b) - heading_degrees(a);
    turn = pose_multiply(pose_translation(centre),
                         pose_multiply(pose_rotation(Vec3d(0, 0, 1), degrees), pose_translation(-centre)));
    return true;
}

} // namespace Noxa
