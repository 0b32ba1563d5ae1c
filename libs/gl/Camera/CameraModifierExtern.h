#pragma once
// A camera modifier that does not navigate: its frame is set from outside, frame by frame, while
// the camera animator flies the camera.

#include "gl/Camera/ModifierBase.h"

namespace Noxa {

class CameraModifierExtern : public CameraModifierBase
{
public:
    explicit CameraModifierExtern(ViewState* view_state) : CameraModifierBase(view_state) {}

    // Keeps the camera and writes the current frame to it.
    bool attach(std::shared_ptr<GLCamera> camera) override;

    // Stores the frame and writes it to the camera.
    void setFrame(const Vec3d& position, const Vec3d& x_axis, const Vec3d& y_axis, const Vec3d& z_axis);
    // Position, the point one unit ahead of the camera and the up axis.
    void getFrame(Vec3d& position, Vec3d& target, Vec3d& up) const;
    // Stores the frame that looks from position towards target with the given up, without writing
    // the camera; the next setFrame or attach does that. Returns false and keeps the previous frame
    // when position and target coincide or up is parallel to the view direction.
    bool setPositionTargetUp(const Vec3d& position, const Vec3d& target, const Vec3d& up);
    // Writes the frame to the camera (when one is attached) and sets the changed flag.
    void applyFrame();

private:
    Vec3d m_position{0.0, 0.0, 0.0};
    Vec3d m_x{1.0, 0.0, 0.0};
    Vec3d m_y{0.0, 1.0, 0.0};
    Vec3d m_z{0.0, 0.0, 1.0};
};

// The camera frame that looks from position towards target with up as near as possible to `up`:
// z = normalize(position - target), x = normalize(up x z), y = z x x. False (outputs untouched)
// when position and target coincide or up is parallel to z.
bool frame_from_position_target_up(const Vec3d& position, const Vec3d& target, const Vec3d& up, Vec3d& x,
                                   Vec3d& y, Vec3d& z);

} // namespace Noxa
