/*
 * Flies the camera by storing two end poses and letting one shared animation drive a frame slot
 * that blends them and emits the result. A public slot fills the from and to members, then calls
 * startFlight with its matching frame slot, so a new flight replaces the ends of the old one.
 * Positions, targets and field of view are blended linearly. A flight with an up vector blends a
 * quaternion and a distance instead, and rebuilds the position from them.
 */
#include "gl/Camera/CameraAnimator.h"

#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/Quaternion.h"

#include <QEasingCurve>

namespace Noxa {

namespace {

// The orientation (rows x, up, z) and distance of a camera at position looking at target.
bool end_orientation(const Vec3d& position, const Vec3d& target, const Vec3d& up, Vec4d& orientation,
                     double& distance)
{
    Vec3d x, y, z;
    // On failure orientation and distance keep what the caller put there, so the caller must
    // preset them.
    if (!frame_from_position_target_up(position, target, up, x, y, z))
        return false;
    matrix_to_quaternion(orientation, rotation_from_rows(x, y, z));
    distance = (position - target).norm();
    return true;
}

Vec3d row_of(const Eigen::Matrix4d& m, int r)
{
    return Vec3d(m(r, 0), m(r, 1), m(r, 2));
}

} // namespace

CameraAnimator::CameraAnimator(QObject* parent) : QObject(parent)
{
    register_vector_meta_types();
}

template <typename Handler> void CameraAnimator::startFlight(Handler handler, int duration_ms)
{
    // Drops the handler of the previous flight. Without this, two frame slots would run on each
    // step and both would read the newly stored ends.
    QObject::disconnect(&m_animation, &QVariantAnimation::valueChanged, nullptr, nullptr);
    // The setters report the value at the animation's current time; set them before the handler is
    // connected, so that the handler only sees the steps of its own flight.
    m_animation.setStartValue(0);
    m_animation.setEndValue(kEndValue);
    m_animation.setDuration(duration_ms);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, handler);
    // A running flight keeps running; its remaining frames go to the new handler.
    m_animation.start(QAbstractAnimation::KeepWhenStopped);
}

double CameraAnimator::frameParameter(const QVariant& value, bool& last) const
{
    const int v = value.toInt();
    // The end value marks the last frame. A value of 250 gives t = 0.25, and 1000 gives t = 1.0
    // with last set, so the final pose is exactly the requested end.
    last = v == m_animation.endValue().toInt();
    return v / double(kEndValue);
}

void CameraAnimator::finishFrame(bool last)
{
    // Callers emit their frame first, so a directly connected receiver has the final pose before
    // it hears that the flight is over.
    if (last)
        emit signalFinished();
}

void CameraAnimator::slotFlyToPositionTarget(Vec3d _from_position, Vec3d _from_target, Vec3d _to_position,
                                             Vec3d _to_target)
{
    m_from_position = _from_position;
    m_from_target = _from_target;
    m_to_position = _to_position;
    m_to_target = _to_target;
    // The ends must be stored before this call, because starting the animation can deliver a frame
    // at once.
    startFlight(&CameraAnimator::slotFlyToPositionTargetNextFrame, kFlightMs);
}

void CameraAnimator::slotFlyToPositionTargetFovy(Vec3d _from_position, Vec3d _from_target, double _from_fovy,
                                                 Vec3d _to_position, Vec3d _to_target, double _to_fovy)
{
    m_from_position = _from_position;
    m_from_target = _from_target;
    m_from_fovy = _from_fovy;
    m_to_position = _to_position;
    m_to_target = _to_target;
    m_to_fovy = _to_fovy;
    startFlight(&CameraAnimator::slotFlyToPositionTargetFovyNextFrame, kFlightMs);
}

void CameraAnimator::slotFlyToPositionTargetUp(Vec3d _from_position, Vec3d _from_target, Vec3d _from_up,
                                               Vec3d _to_position, Vec3d _to_target, Vec3d _to_up)
{
    m_from_target = _from_target;
    m_to_target = _to_target;
    // A failed end_orientation does not write its distance, so without this reset the value of the
    // previous flight would be used.
    m_from_distance = 0.0;
    m_to_distance = 0.0;
    const bool from_ok =
        end_orientation(_from_position, _from_target, _from_up, m_from_orientation, m_from_distance);
    const bool to_ok = end_orientation(_to_position, _to_target, _to_up, m_to_orientation, m_to_distance);
    // Copying the valid orientation makes both ends equal, so the view direction stays constant
    // and only target and distance change.
    if (from_ok && !to_ok)
        m_to_orientation = m_from_orientation;
    else if (to_ok && !from_ok)
        m_from_orientation = m_to_orientation;
    startFlight(&CameraAnimator::slotFlyToPositionTargetUpNextFrame, kTurningFlightMs);
}

void CameraAnimator::slotFlyToPositionTargetNextFrame(QVariant _variant)
{
    bool last = false;
    const double t = frameParameter(_variant, last);
    emit signalUpdateFramePositionTarget((1.0 - t) * m_from_position + t * m_to_position,
                                         (1.0 - t) * m_from_target + t * m_to_target, last);
    finishFrame(last);
}

void CameraAnimator::slotFlyToPositionTargetFovyNextFrame(QVariant _variant)
{
    bool last = false;
    const double t = frameParameter(_variant, last);
    emit signalUpdateFramePositionTargetFovy((1.0 - t) * m_from_position + t * m_to_position,
                                             (1.0 - t) * m_from_target + t * m_to_target,
                                             (1.0 - t) * m_from_fovy + t * m_to_fovy, last);
    finishFrame(last);
}

void CameraAnimator::slotFlyToPositionTargetUpNextFrame(QVariant _variant)
{
    bool last = false;
    const double t = frameParameter(_variant, last);
    const Eigen::Matrix4d r = quaternion_to_matrix(quaternion_slerp(m_from_orientation, m_to_orientation, t));
    const Vec3d target = (1.0 - t) * m_from_target + t * m_to_target;
    const double distance = (1.0 - t) * m_from_distance + t * m_to_distance;
    // Row 2 is the z axis, which points from the target back to the camera. With the target at the
    // origin, distance 5 and row 2 equal to (0, 0, 1), the camera sits at (0, 0, 5).
    emit signalUpdateFramePositionTargetUp(target + distance * row_of(r, 2), target, row_of(r, 1), last);
    finishFrame(last);
}

} // namespace Noxa
