#pragma once
// The camera modifier of the top-down view: the camera floats at a height above a point (u, v) of
// its plane and looks straight down the plane's normal, the plane's x axis to the right and its y
// axis up. Right or middle drag pans, Shift + right drag and the wheel change the height.

#include "gl/Camera/MillisecondClock.h"
#include "gl/Camera/ModifierBase.h"
#include "gl/Camera/PlaneRect.h"
#include "gl/Camera/VectorMetaTypes.h"

#include <QObject>

namespace Noxa {

class CameraModifierImagePlane : public QObject, public CameraModifierBase
{
    Q_OBJECT

public:
    // A right click shorter than this without movement reports the plane point under it.
    static constexpr int64_t kClickMs = 120;

    explicit CameraModifierImagePlane(ViewState* view_state);

    void wheel(QWheelEvent* event) override;
    void mousePress(QMouseEvent* event, int width, int height) override;
    void mouseMove(QMouseEvent* event, int width, int height) override;
    void mouseRelease(QMouseEvent* event, int width, int height) override;
    // Keeps the camera and writes the pose to it.
    bool attach(std::shared_ptr<GLCamera> camera) override;

    // Camera at (u, v) and the height above the plane, rows x axis, y axis, normal.
    void applyToCamera();
    // The pose the camera takes: position, the plane point under it and the plane's y axis as up.
    void getPositionTargetUp(Vec3d& position, Vec3d& target, Vec3d& up) const;
    // Fits the view to the rectangle that the current view shows at distance d around centre,
    // spanned by the two axes (the view state's field of view and viewport).
    void fitToArea(const Vec3d& x_axis, const Vec3d& y_axis, const Vec3d& centre, double d);
    // Frames the rectangle corner + [0, 1] U + [0, 1] V around centre, with a margin of 4 on every
    // side. Does not write the camera.
    void fitRectangle(const Vec3d& corner, const Vec3d& u, const Vec3d& v, const Vec3d& centre);

    const PlaneRect& plane() const { return m_plane; }
    Vec2d planePosition() const { return m_uv; }
    double height() const { return m_height; }

    void setClock(MillisecondClock clock) { m_clock = std::move(clock); }

signals:
    // Declared for a receiver that flies the camera to a clicked point; not emitted.
    void signalFlyTo(Vec3d _position, Vec3d _target);

private:
    Vec2d m_uv{0.0, 0.0};
    double m_height = 0.0;
    PlaneRect m_plane;
    int32_t m_last_x = 0;
    int32_t m_last_y = 0;
    int64_t m_press_time = 0;
    int64_t m_release_time = 0;
    bool m_moved = false;
    MillisecondClock m_clock;
};

} // namespace Noxa
