#pragma once
// Turns a jump of the camera into a short flight: an integer animation from 0 to 1000 with in-out
// quadratic easing, one interpolated pose per step, the last step flagged and followed by
// signalFinished. It never touches a camera; its receivers apply the frames.
//
// Flights run on Qt's animation timer. Tests step a flight exactly by setting the animation's
// current time themselves, without running the event loop.

#include "gl/Camera/VectorMetaTypes.h"

#include <QObject>
#include <QVariant>
#include <QVariantAnimation>

namespace Noxa {

class CameraAnimator : public QObject
{
    Q_OBJECT

public:
    static constexpr int kEndValue = 1000;
    static constexpr int kFlightMs = 400;
    static constexpr int kTurningFlightMs = 800;

    explicit CameraAnimator(QObject* parent = nullptr);

    QVariantAnimation& animation() { return m_animation; }

public slots:
    void slotFlyToPositionTarget(Vec3d _from_position, Vec3d _from_target, Vec3d _to_position,
                                 Vec3d _to_target);
    void slotFlyToPositionTargetFovy(Vec3d _from_position, Vec3d _from_target, double _from_fovy,
                                     Vec3d _to_position, Vec3d _to_target, double _to_fovy);
    // Turns the camera from one orientation to the other along the shorter arc. An end whose
    // position equals its target (or whose up lies along its view line) has no orientation: it takes
    // the other end's, and when neither has one the previous flight's orientations stay.
    void slotFlyToPositionTargetUp(Vec3d _from_position, Vec3d _from_target, Vec3d _from_up,
                                   Vec3d _to_position, Vec3d _to_target, Vec3d _to_up);

signals:
    void signalUpdateFramePositionTarget(Vec3d, Vec3d, bool);
    void signalUpdateFramePositionTargetFovy(Vec3d, Vec3d, double, bool);
    void signalUpdateFramePositionTargetUp(Vec3d, Vec3d, Vec3d, bool);
    void signalFinished();

private slots:
    void slotFlyToPositionTargetNextFrame(QVariant _variant);
    void slotFlyToPositionTargetFovyNextFrame(QVariant _variant);
    void slotFlyToPositionTargetUpNextFrame(QVariant _variant);

private:
    template <typename Handler> void startFlight(Handler handler, int duration_ms);
    // t of a frame in [0, 1] and whether it is the last one.
    double frameParameter(const QVariant& value, bool& last) const;
    void finishFrame(bool last);

    QVariantAnimation m_animation;
    Vec3d m_from_position{0.0, 0.0, 0.0};
    Vec3d m_to_position{0.0, 0.0, 0.0};
    Vec3d m_from_target{0.0, 0.0, 0.0};
    Vec3d m_to_target{0.0, 0.0, 0.0};
    double m_from_fovy = 0.0;
    double m_to_fovy = 0.0;
    double m_from_distance = 0.0;
    double m_to_distance = 0.0;
    Vec4d m_from_orientation{1.0, 0.0, 0.0, 0.0}; // (w, x, y, z)
    Vec4d m_to_orientation{1.0, 0.0, 0.0, 0.0};
};

} // namespace Noxa
