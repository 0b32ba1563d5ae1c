/*
 * Navigates a camera by a position and a target, with axes, distance, yaw and pitch kept in step
 * with them. Wheel and dolly edit the end points and call updateFromPositionTarget; turning edits
 * the angles and calls updateFromAngles; both then write the camera. The fly-around flag chooses
 * the fixed end: the target while orbiting, the position while looking around. A double right
 * click moves nothing itself: it picks an icon or a surface point and emits signalFlyTo with the
 * current and the wanted pose.
 */
#include "gl/Camera/CameraModifierPositionTarget.h"

#include "gl/OpenGL/ViewState.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace Noxa {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Press time of a click slot that has seen no click: far enough back that no release is near it.
constexpr int64_t kNoClick = std::numeric_limits<int64_t>::min() / 2;

double to_rad(double degrees)
{
    return degrees * kPi / 180.0;
}

double to_deg(double radians)
{
    return radians * 180.0 / kPi;
}

Vec3d to_vec3d(const Vec3f& v)
{
    return Vec3d(v[0], v[1], v[2]);
}

} // namespace

// Lifts a window position in [0, 1] onto a sphere of radius sqrt(0.5) that just reaches the window
// corners. The second component is the depth, so the window centre gives about (0, 0.707, 0).
// Outside the window the result is false and point stays unwritten.
bool arcball_point(float x, float y, Vec3f& point)
{
    if (x < 0.f || x > 1.f || y < 0.f || y > 1.f)
        return false;
    const float dx = x - 0.5f;
    const float dy = 0.5f - y;
    point = Vec3f(dx, std::sqrt(std::max(0.f, 0.5f - dx * dx - dy * dy)), dy);
    return true;
}

// Angles are in degrees: polar from the +z axis, azimuth from +x towards +y in [0, 360]. The
// vector (0, 0.707, 0) gives 90 for both. A zero vector gives zero angles, and one along z gives
// azimuth 0.
void cartesian_to_spherical(const Vec3f& v, double& r, double& azimuth, double& polar)
{
    r = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    azimuth = 0.0;
    polar = 0.0;
    if (r < 1e-12)
        return;
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    polar = to_deg(std::acos(std::clamp(v[2] / r, -1.0, 1.0)));
    const double planar = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1]);
    if (planar < 1e-12)
        return;
    azimuth = std::acos(std::clamp(v[0] / planar, -1.0, 1.0));
    // acos covers only half a turn, so the other half is mirrored: (0, -1, 0) first gives 90
    // degrees and then 270.
    if (v[1] < 0.f)
        azimuth = 2.0 * kPi - azimuth;
    azimuth = to_deg(azimuth);
}

CameraModifierPositionTarget::CameraModifierPositionTarget(ViewState* view_state,
                                                           std::shared_ptr<PickingSource> splat_picking,
                                                           std::shared_ptr<PickingSource> second_picking,
                                                           std::shared_ptr<IconPickingSource> icon_picking)
    : CameraModifierBase(view_state), m_splat_picking(std::move(splat_picking)),
      m_second_picking(std::move(second_picking)), m_icon_picking(std::move(icon_picking)),
      m_clock(epoch_millisecond_clock())
{
    register_vector_meta_types();
    // Half the minimum rather than the minimum itself keeps the subtraction in mouseRelease from
    // overflowing. The difference is huge, so a first click does not pass as a double click.
    m_clicks[0].press = m_clicks[1].press = kNoClick;
}

bool CameraModifierPositionTarget::attach(std::shared_ptr<GLCamera> camera)
{
    m_camera = std::move(camera);
    m_changed = true;
    applyToCamera();
    // Forgets earlier clicks, so that one made before the camera was attached cannot pair with one
    // made after.
    m_clicks[0] = m_clicks[1] = ClickTimes{kNoClick, 0};
    m_click_slot = 0;
    return true;
}

void CameraModifierPositionTarget::setFlyAroundTarget(bool fly_around)
{
    m_fly_around = fly_around;
    emit signalFlyAroundTargetSet(fly_around);
}

void CameraModifierPositionTarget::setPositionTarget(const Vec3d& position, const Vec3d& target)
{
    m_position = position;
    m_target = target;
    updateFromPositionTarget();
}

void CameraModifierPositionTarget::getPositionTargetUp(Vec3d& position, Vec3d& target, Vec3d& up) const
{
    position = m_position;
    target = m_target;
    up = m_up;
}

void CameraModifierPositionTarget::flyTo(const Vec3d& to_position, const Vec3d& to_target, double to_fovy)
{
    if (!m_camera)
        return;
    // Only requests the flight; the stored position and target stay as they are.
    emit signalFlyTo(m_position, m_target, m_camera->getFovy(), to_position, to_target, to_fovy);
}

void CameraModifierPositionTarget::applyToCamera()
{
    if (!m_camera)
        return;
    m_camera->setPosition(m_position);
    // The camera's third axis points backwards, so the forward vector is negated.
    m_camera->setRotationMatrix(rotation_from_rows(m_right, m_up, -m_forward));
    m_changed = true;
}

bool CameraModifierPositionTarget::updateFromPositionTarget()
{
    const Vec3d d = m_target - m_position;
    const double distance = d.norm();
    // Too close to define a direction. Axes, distance, angles and camera keep their earlier state,
    // while m_position and m_target hold what the caller stored.
    if (distance < 0.001)
        return false;
    const Vec3d forward = d / distance;
    Vec3d right = forward % m_world_up;
    Vec3d up;
    if (right.norm() > 1e-9) {
        right.normalize();
        up = (right % forward).normalized();
    } else {
        // Looking straight up or down: the world up gives no right vector, so the previous one
        // (always horizontal) fixes the turn about the view line.
        up = (m_right % forward).normalized();
        right = (forward % up).normalized();
    }
    m_distance = distance;
    m_forward = forward;
    m_right = right;
    m_up = up;
    // Inverts the formulas of updateFromAngles, so that a later turn continues from this pose.
    // Pitch is 0 looking straight down, 90 level and 180 straight up.
    m_pitch = to_deg(std::atan2(up[2], -forward[2]));
    m_yaw = to_deg(std::atan2(right[1], right[0]));
    m_roll = 0.0;
    applyToCamera();
    return true;
}

void CameraModifierPositionTarget::updateFromAngles()
{
    m_roll = 0.0;
    // Stays clear of the vertical, where the view direction no longer determines a heading. A pose
    // set straight down has pitch 0 and moves to 5 on the next turn.
    m_pitch = std::clamp(m_pitch, 5.0, 175.0);
    const double cy = std::cos(to_rad(m_yaw)), sy = std::sin(to_rad(m_yaw));
    const double cp = std::cos(to_rad(m_pitch)), sp = std::sin(to_rad(m_pitch));
    // Yaw 0 and pitch 90 give right (1, 0, 0), up (0, 0, 1) and forward (0, 1, 0). The right
    // vector has no z part, so the horizon stays level.
    m_right = Vec3d(cy, sy, 0.0);
    m_up = Vec3d(-sy * cp, cy * cp, sp);
    m_forward = Vec3d(-sy * sp, cy * sp, -cp);
    // Orbiting swings the position around the target; looking around swings the target around the
    // position. The distance is the same afterwards in both cases.
    if (m_fly_around)
        m_position = m_target - m_forward * m_distance;
    else
        m_target = m_position + m_forward * m_distance;
    applyToCamera();
}

double CameraModifierPositionTarget::cameraFovy() const
{
    if (m_camera)
        return m_camera->getFovy();
    return m_view_state ? m_view_state->fov_vertical : 0.0;
}

void CameraModifierPositionTarget::wheel(QWheelEvent* event)
{
    const double delta = event->angleDelta().y();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // While looking around, the wheel zooms by field of view: one notch of 120 takes 60 degrees to
    // 58, or to 55 with Shift, within 35 to 100.
    if (!m_fly_around) {
        if (!m_camera)
            return;
        const double fovy = m_camera->getFovy() + delta * (shift ? -5.0 : -2.0) / 120.0;
        m_camera->setFovy(static_cast<float>(std::clamp(fovy, 35.0, 100.0)));
        m_changed = true;
        return;
    }
    const Vec3d d = m_position - m_target;
    const double length = d.norm();
    if (length > 0.099) {
        // While orbiting, one notch takes a distance of 10 to 9.8, or to 8 with Shift, and never
        // below 0.1. The call that follows refreshes m_distance.
        m_position = m_target + d / length * std::max(m_distance - delta * (shift ? 2.0 : 0.2) / 120.0, 0.1);
        updateFromPositionTarget();
    }
}

void CameraModifierPositionTarget::mousePress(QMouseEvent* event, int width, int height)
{
    if (event->button() != Qt::RightButton && event->button() != Qt::MiddleButton)
        return;
    m_moved = false;
    m_clicks[m_click_slot].press = m_clock();
    m_last_x = event->pos().x();
    m_last_y = event->pos().y();
    m_last_on_ball = arcball_point(float(m_last_x) / width, float(m_last_y) / height, m_last_ball);
}

void CameraModifierPositionTarget::mouseMove(QMouseEvent* event, int width, int height)
{
    MouseMove m;
    if (!read_mouse_move(event, width, height, m_last_x, m_last_y, m))
        return;
    // Stays set until the next press or release, so a drag that returns to its starting point
    // still does not count as a click.
    if (m.beyond_click)
        m_moved = true;
    const QPoint p = event->pos();
    Vec3f ball;
    const bool ball_valid = arcball_point(float(p.x()) / width, float(p.y()) / height, ball);
    const double scene_scale = m_camera ? m_camera->navigationScale() : 1.0;

    if (m.right && m.shift && !m.ctrl)
        dolly(m.dy, height, scene_scale);
    // The tests here are separate, not a chain: with middle and right held and no modifier, both
    // pan and turn run.
    if ((m.middle && !m.ctrl && !m.shift) || (m.right && m.ctrl && !m.shift))
        pan(m.dx, m.dy, width, height, scene_scale);
    if (m.right && !m.ctrl && !m.shift)
        turn(ball_valid, ball);

    m_last_x = p.x();
    m_last_y = p.y();
    // The stored point has meaning only while m_last_on_ball is true, which turn checks before
    // using it.
    m_last_ball = ball;
    m_last_on_ball = ball_valid;
}

void CameraModifierPositionTarget::dolly(int dy, int height, double scene_scale)
{
    // A drag over a third of the window height changes the distance by one scene scale: 300 of 900
    // pixels at scale 1 give k = 1.
    const double k = dy * scene_scale * 3.0 / height;
    const Vec3d d = m_position - m_target;
    const double length = d.norm();
    if (length > 0.099) {
        const Vec3d n = d / length;
        if (m_fly_around) {
            m_position = m_target + n * std::max(m_distance + k, 0.1);
        } else {
            // Moving both ends by the same step travels along the view line and keeps their
            // distance.
            m_position += n * k;
            m_target += n * k;
        }
    }
    updateFromPositionTarget();
}

void CameraModifierPositionTarget::pan(int dx, int dy, int width, int height, double scene_scale)
{
    if (m_camera) {
        const double s = std::max(m_distance, 0.1 * scene_scale);
        const double t = std::tan(to_rad(m_camera->getFovy()) / 2.0);
        const double a = static_cast<float>(width) / static_cast<float>(height);
        // Pixels are scaled to the view's size at the target's distance. At 90 degrees and
        // distance 10, 100 of 1000 pixels vertically move both ends by 2 units.
        const Vec3d delta = m_up * (2.0 * dy / height) * t * s - m_right * (2.0 * dx / width) * a * t * s;
        m_position += delta;
        m_target += delta;
        // A common shift leaves axes, distance and angles valid, so nothing has to be derived
        // again.
        applyToCamera();
    }
    emit signalTargetChanged(m_target, false);
}

void CameraModifierPositionTarget::turn(bool ball_valid, const Vec3f& ball)
{
    // A step needs both points on the ball. After the cursor comes back into the window the first
    // move only stores a point, which avoids a jump.
    if (m_last_on_ball && ball_valid) {
        double r, azimuth_last, polar_last, azimuth_now, polar_now;
        cartesian_to_spherical(m_last_ball, r, azimuth_last, polar_last);
        cartesian_to_spherical(ball, r, azimuth_now, polar_now);
        // The ball's depth is never negative, so its azimuth stays within 0 to 180 and the
        // difference cannot wrap at 360. The view turns 1.5 times as far: polar 90 to 80 raises
        // the pitch by 15.
        m_yaw -= 1.5 * (azimuth_last - azimuth_now);
        m_pitch += 1.5 * (polar_last - polar_now);
    }
    updateFromAngles();
    if (!m_fly_around)
        emit signalTargetChanged(m_target, false);
}

void CameraModifierPositionTarget::mouseRelease(QMouseEvent* event, int width, int height)
{
    if (event->button() != Qt::RightButton)
        return;
    const int64_t now = m_clock();
    m_clicks[m_click_slot].release = now;
    // Measured from the press of the previous click to this release. Presses at 1000 and 1200 with
    // the second release at 1260 give 260.
    const int64_t dt = now - m_clicks[1 - m_click_slot].press;

    const float x = float(event->pos().x()) / width;
    const float y = float(event->pos().y()) / height;
    // Picking comes before the double-click test because flyToPickedSurface reads the results
    // stored in these sources.
    if (m_splat_picking)
        m_splat_picking->pick(x, y);
    if (m_second_picking)
        m_second_picking->pick(x, y);
    if (dt < kDoubleClickMs && !m_moved)
        doubleClick(x, y);

    m_moved = false;
    m_last_on_ball = false;
    // The next press writes the other slot, which preserves this click's press time for
    // comparison.
    m_click_slot = 1 - m_click_slot;
}

void CameraModifierPositionTarget::doubleClick(float x, float y)
{
    // An icon takes precedence over the surface behind it.
    if (flyToIcon(x, y))
        return;
    Vec3d hit;
    if (flyToPickedSurface(x, y, hit))
        emit signalTargetChanged(hit, true);
    else
        emit signalTargetChanged(Vec3d(0.0, 0.0, 0.0), false);
}

bool CameraModifierPositionTarget::flyToIcon(float x, float y)
{
    if (!m_icon_picking)
        return false;
    m_icon_picking->pick(x, y);
    Vec3d p;
    if (!m_icon_picking->picked_icon_point(p))
        return false;
    // The height difference is dropped, so the camera arrives with a level view in its present
    // compass direction.
    const Vec3d d(m_target[0] - m_position[0], m_target[1] - m_position[1], 0.0);
    const double length = d.norm();
    // The icon was hit but no flight is possible. Returning true still ends the double click, so
    // the surface is not tried.
    if (!m_camera || length <= 0.01)
        return true;
    m_fly_around = false;
    emit signalFlyAroundTargetSet(false);
    const double fovy = m_camera->getFovy();
    // Flies to the icon's point itself, with the target one unit ahead and the field of view
    // unchanged.
    emit signalFlyTo(m_position, m_target, fovy, p, p + d / length, fovy);
    // Two consecutive primitives belong to one icon: indices 6 and 7 both give 3.
    const int icon = m_icon_picking->picked_primitive_index() / 2;
    std::cout << "Fly to icon: " << icon << std::endl;
    emit signalFlyToIcon(icon);
    return true;
}

bool CameraModifierPositionTarget::flyToPickedSurface(float x, float y, Vec3d& hit)
{
    PickingSource* source = nullptr;
    const char* label = "Picked Splat: ";
    // The splat pick wins when both sources have one.
    if (m_splat_picking && m_splat_picking->has_pick()) {
        source = m_splat_picking.get();
    } else if (m_second_picking && m_second_picking->has_pick()) {
        source = m_second_picking.get();
        label = "Picked Mesh: ";
    }
    if (!source) {
        std::cout << "Not at valid pos" << std::endl;
        return false;
    }
    Vec3d q;
    Vec3f normal;
    // On this path hit stays unwritten; the caller reads it only after true.
    if (!source->picked_position_d(q) || !source->picked_normal(normal))
        return false;
    const Vec3d m = to_vec3d(normal);
    hit = q;
    if (m_view_state) {
        // Where the view ray meets the tangent plane of the picked point.
        const Vec3d r = m_view_state->ray_direction_d(x, y);
        const Vec3d e = m_view_state->camera_position_d;
        const double mr = m | r;
        // For a ray that grazes the tangent plane the quotient would blow up, so the picked point
        // itself is kept.
        if (std::abs(mr) > 0.0001)
            hit = e + r * (((q - e) | m) / mr);
    }
    // Covers 40 percent of the way to the hit point: from 10 units away the camera ends 6 away,
    // looking at it.
    emit signalFlyTo(m_position, m_target, cameraFovy(), m_position + 0.4 * (hit - m_position), hit, 95.0);
    // From here on drags orbit the target instead of turning the view in place.
    m_fly_around = true;
    emit signalFlyAroundTargetSet(true);
    std::cout << label << hit[0] << " " << hit[1] << " " << hit[2] << std::endl;
    return true;
}

} // namespace Noxa
