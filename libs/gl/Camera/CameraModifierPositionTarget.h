#pragma once
// The everyday orbit navigation: a camera defined by a position and a target point.
//
// Right drag turns the view (around the position, or around the target while fly-around is on),
// middle drag or Ctrl + right drag pans, Shift + right drag moves along the view line, the wheel
// zooms by field of view (by distance while flying around), and a right double click flies to the
// clicked point or scan-position icon through signalFlyTo.

#include "gl/Camera/MillisecondClock.h"
#include "gl/Camera/ModifierBase.h"
#include "gl/Camera/PickingSource.h"
#include "gl/Camera/VectorMetaTypes.h"

#include <QObject>

#include <array>

namespace Noxa {

class CameraModifierPositionTarget : public QObject, public CameraModifierBase
{
    Q_OBJECT

public:
    // A second click whose release comes sooner than this after the first press is a double click.
    static constexpr int64_t kDoubleClickMs = 500;

    CameraModifierPositionTarget(ViewState* view_state, std::shared_ptr<PickingSource> splat_picking,
                                 std::shared_ptr<PickingSource> second_picking,
                                 std::shared_ptr<IconPickingSource> icon_picking);

    void wheel(QWheelEvent* event) override;
    void mousePress(QMouseEvent* event, int width, int height) override;
    void mouseMove(QMouseEvent* event, int width, int height) override;
    void mouseRelease(QMouseEvent* event, int width, int height) override;
    // Keeps the camera, writes the current frame to it and forgets earlier clicks.
    bool attach(std::shared_ptr<GLCamera> camera) override;

    void setFlyAroundTarget(bool fly_around);
    bool flyAroundTarget() const { return m_fly_around; }
    // Stores both points and rebuilds the frame from them (see updateFromPositionTarget).
    void setPositionTarget(const Vec3d& position, const Vec3d& target);
    void getPositionTargetUp(Vec3d& position, Vec3d& target, Vec3d& up) const;
    // With a camera attached, emits signalFlyTo from the current pose to the given one.
    void flyTo(const Vec3d& to_position, const Vec3d& to_target, double to_fovy);
    // Writes position and frame to the camera (rows right, up, -forward) and sets the changed flag.
    void applyToCamera();

    double pitch() const { return m_pitch; }
    double yaw() const { return m_yaw; }
    double distance() const { return m_distance; }

    void setClock(MillisecondClock clock) { m_clock = std::move(clock); }

signals:
    void signalFlyTo(Vec3d _from_position, Vec3d _from_target, double _from_fovy, Vec3d _to_position,
                     Vec3d _to_target, double _to_fovy);
    void signalFlyToIcon(int _iconId);
    void signalTargetChanged(Vec3d _target, bool _show);
    void signalFlyAroundTargetSet(bool);

private:
    struct ClickTimes
    {
        int64_t press = 0;
        int64_t release = 0;
    };

    // Rebuilds the frame and the angles from position and target. False, with frame and camera
    // unchanged, when the two points lie closer than 0.001.
    bool updateFromPositionTarget();
    // Rebuilds the frame from yaw and pitch (pitch clamped to [5, 175]) and moves the position
    // (flying around) or the target.
    void updateFromAngles();
    void dolly(int dy, int height, double scene_scale);
    void pan(int dx, int dy, int width, int height, double scene_scale);
    void turn(bool ball_valid, const Vec3f& ball);
    void doubleClick(float x, float y);
    // True when an icon was hit (whether or not a flight could start).
    bool flyToIcon(float x, float y);
    bool flyToPickedSurface(float x, float y, Vec3d& hit);
    double cameraFovy() const;

    Vec3d m_target{0.0, 0.0, 0.0};
    Vec3d m_position{0.0, 0.0, 0.0};
    Vec3d m_world_up{0.0, 0.0, 1.0};
    double m_distance = 0.0;
    Vec3d m_forward{0.0, 1.0, 0.0};
    Vec3d m_right{1.0, 0.0, 0.0};
    Vec3d m_up{0.0, 0.0, 1.0};
    double m_pitch = 0.0; // degrees from straight down: 0 down, 90 horizontal, 180 up
    double m_yaw = 0.0;   // degrees about the world z axis
    double m_roll = 0.0;
    bool m_fly_around = false;
    int32_t m_last_x = 0;
    int32_t m_last_y = 0;
    Vec3f m_last_ball{0.f, 0.f, 0.f};
    bool m_last_on_ball = false;
    std::array<ClickTimes, 2> m_clicks{};
    int32_t m_click_slot = 0;
    bool m_moved = true;
    std::shared_ptr<PickingSource> m_splat_picking;
    std::shared_ptr<PickingSource> m_second_picking;
    std::shared_ptr<IconPickingSource> m_icon_picking;
    MillisecondClock m_clock;
};

// The point of the arcball (radius squared 0.5 around the viewer centre) under a normalised
// position (x, y in [0, 1], y downward): (x - 0.5, depth towards the viewer, 0.5 - y). False
// outside [0, 1].
bool arcball_point(float x, float y, Vec3f& point);

// Length, azimuth about z and polar angle from +z of v, the angles in degrees; both 0 for a
// vector shorter than 1e-12.
void cartesian_to_spherical(const Vec3f& v, double& r, double& azimuth, double& polar);

} // namespace Noxa
