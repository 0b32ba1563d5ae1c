/*
 * Keeps a top-down camera as a plane, a point (u, v) on it and a height, and turns mouse input
 * into changes of the last two. Dragging and the wheel edit these values and then call
 * applyToCamera, which derives the world pose. The fit methods replace the plane, the point and
 * the height together but leave the camera alone, so applyToCamera or attach has to follow. A
 * short right click only prints the plane point under the cursor.
 */
#include "gl/Camera/CameraModifierImagePlane.h"

#include "gl/OpenGL/ViewState.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Noxa {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Dividing by 360 converts to radians and halves in one step: 90 degrees gives tan(45 degrees) =
// 1.
double half_angle_tan(double fov_degrees)
{
    return std::tan(fov_degrees * kPi / 360.0);
}

} // namespace

CameraModifierImagePlane::CameraModifierImagePlane(ViewState* view_state)
    : CameraModifierBase(view_state), m_clock(monotonic_millisecond_clock())
{
    register_vector_meta_types();
}

bool CameraModifierImagePlane::attach(std::shared_ptr<GLCamera> camera)
{
    m_camera = std::move(camera);
    m_changed = true;
    applyToCamera();
    return true;
}

void CameraModifierImagePlane::applyToCamera()
{
    if (m_camera) {
        m_camera->setPosition(m_plane.plane_to_world(m_uv, m_height));
        m_camera->setRotationMatrix(rotation_from_rows(m_plane.x_axis(), m_plane.y_axis(), m_plane.normal()));
    }
    m_changed = true;
}

void CameraModifierImagePlane::getPositionTargetUp(Vec3d& position, Vec3d& target, Vec3d& up) const
{
    position = m_plane.plane_to_world(m_uv, m_height);
    target = m_plane.plane_to_world(m_uv, 0.0);
    up = m_plane.y_axis();
}

void CameraModifierImagePlane::fitToArea(const Vec3d& x_axis, const Vec3d& y_axis, const Vec3d& centre,
                                         double d)
{
    const double t = half_angle_tan(m_view_state->fov_vertical);
    // A viewport without height would divide by zero, so it counts as square.
    const double a = m_view_state->height > 0 ? double(m_view_state->width) / m_view_state->height : 1.0;
    // At distance d the view reaches t * d up and a * t * d sideways from the centre. With a 90
    // degree field of view, aspect 2 and d = 10 that is 10 and 20.
    const Vec3d half_u = x_axis * (a * t * d);
    const Vec3d half_v = y_axis * (t * d);
    fitRectangle(centre - half_u - half_v, 2.0 * half_u, 2.0 * half_v, centre);
}

void CameraModifierImagePlane::fitRectangle(const Vec3d& corner, const Vec3d& u, const Vec3d& v,
                                            const Vec3d& centre)
{
    if (!m_plane.set_frame_from_corner(corner, u, v, centre))
        return;
    // Must follow set_frame_from_corner, since the centre is expressed in the new plane's
    // coordinates.
    m_plane.world_to_plane(corner + 0.5 * u + 0.5 * v, m_uv);
    // The height at which half the side plus the margin just fills half the field of view. A side
    // of 12 at 90 degrees gives (6 + 4) / 1 = 10; the larger of both results shows the whole
    // rectangle.
    const double hx = (0.5 * u.norm() + 4.0) / half_angle_tan(m_view_state->fov_horizontal);
    const double hy = (0.5 * v.norm() + 4.0) / half_angle_tan(m_view_state->fov_vertical);
    m_height = std::max(hx, hy);
}

void CameraModifierImagePlane::mousePress(QMouseEvent* event, int, int)
{
    m_moved = false;
    m_press_time = m_clock();
    m_last_x = event->pos().x();
    m_last_y = event->pos().y();
}

void CameraModifierImagePlane::mouseMove(QMouseEvent* event, int width, int height)
{
    MouseMove m;
    if (!read_mouse_move(event, width, height, m_last_x, m_last_y, m))
        return;
    if (m.beyond_click)
        m_moved = true;
    const double scene_scale = m_camera ? m_camera->navigationScale() : 1.0;

    if (m.right && m.shift && !m.ctrl) {
        if (m_height > 0.099)
            m_height = std::max(m_height + m.dy * scene_scale * 3.0 / height, 0.1);
        applyToCamera();
    }
    if (m_camera && ((m.middle && !m.ctrl && !m.shift) || (m.right && !m.ctrl && !m.shift))) {
        // The floor keeps panning from slowing to a standstill when the camera is close to the
        // plane.
        const double s = std::max(m_height, 0.1 * scene_scale);
        const double t = half_angle_tan(m_camera->getFovy());
        const double a = static_cast<float>(width) / static_cast<float>(height);
        // Scales pixels by the visible width 2 * a * t * s. At 90 degrees, aspect 2 and height 10
        // that is 40 units, so 100 of 1000 pixels change u by 4.
        m_uv[0] -= 2.0 * m.dx * a * t * s / width;
        m_uv[1] += 2.0 * m.dy * t * s / height;
        applyToCamera();
    }
    m_last_x = event->pos().x();
    m_last_y = event->pos().y();
}

void CameraModifierImagePlane::wheel(QWheelEvent* event)
{
    const double delta = event->angleDelta().y();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // A standard wheel notch is 120, so one notch changes the height by 0.2, or by 2 with Shift,
    // and it stops at 0.1.
    m_height = std::max(m_height - delta * (shift ? 2.0 : 0.2) / 120.0, 0.1);
    applyToCamera();
}

void CameraModifierImagePlane::mouseRelease(QMouseEvent* event, int width, int height)
{
    if (event->button() != Qt::RightButton)
        return;
    m_release_time = m_clock();
    const int64_t duration = m_release_time - m_press_time;
    if (duration >= kClickMs || m_moved)
        return;
    std::cout << "Flyto: " << duration << std::endl;
    const float x = float(event->pos().x()) / width;
    const float y = float(event->pos().y()) / height;
    const Vec3d r = m_view_state->ray_direction_d(x, y);
    const Vec3d e = m_view_state->camera_position_d;
    const double nr = m_plane.normal() | r;
    // The ray runs almost parallel to the plane, so the division below would give a far-off or
    // infinite point.
    if (std::abs(nr) < 0.001)
        return;
    // | is the dot product. A camera 10 above the plane with nr = -1 gets -10 / -1 = 10 steps
    // along the ray.
    const Vec3d hit = e + r * (((m_plane.position() - e) | m_plane.normal()) / nr);
    Vec2d uv;
    m_plane.world_to_plane(hit, uv);
    std::cout << "target: " << uv[0] << " " << uv[1] << std::endl;
}

} // namespace Noxa
