#pragma once
// Navigation controllers of the scene observer. A modifier receives the viewer's mouse, wheel and
// key events and writes the pose of the camera (camera modifiers) or of the rig (rig modifiers).
//
// Sizes passed with mouse events are the viewer's size in pixels; event positions are widget
// pixels with y downward. The changed flag tells that the pose changed since the flags were last
// cleared; an event a modifier does not handle clears it.

#include "gl/Camera/GLCamera.h"

#include <memory>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace Noxa {

struct ViewState;

// One mouse move as the navigation modifiers read it.
struct MouseMove
{
    int dx = 0; // pixels since the last position
    int dy = 0;
    bool beyond_click = false; // more than 5 px from the last position
    bool right = false;        // buttons held
    bool middle = false;
    bool shift = false; // keyboard modifiers
    bool ctrl = false;
};

// Reads a move relative to the last position (last_x, last_y). False when the position lies
// outside the widget (0..width, 0..height).
bool read_mouse_move(const QMouseEvent* event, int width, int height, int last_x, int last_y,
                     MouseMove& move);

class ModifierBase
{
public:
    explicit ModifierBase(ViewState* view_state) : m_view_state(view_state) {}
    virtual ~ModifierBase() = default;
    ModifierBase(const ModifierBase&) = delete;
    ModifierBase& operator=(const ModifierBase&) = delete;

    virtual void wheel(QWheelEvent* event);
    virtual void mousePress(QMouseEvent* event, int width, int height);
    virtual void mouseMove(QMouseEvent* event, int width, int height);
    virtual void mouseRelease(QMouseEvent* event, int width, int height);
    // True when the modifier consumed the key.
    virtual bool keyPress(QKeyEvent* event);
    virtual bool keyRelease(QKeyEvent* event);
    virtual bool changed() const { return m_changed; }

    void setChanged(bool changed) { m_changed = changed; }

protected:
    ViewState* m_view_state;
    bool m_changed = false;
};

class RigModifierBase : public ModifierBase
{
public:
    using ModifierBase::ModifierBase;

    virtual bool attach(std::shared_ptr<MoveableObject> rig) = 0;
    virtual void update(double dt) {}
    virtual void detach() { m_rig.reset(); }

protected:
    std::shared_ptr<MoveableObject> m_rig;
};

// Keeps the rig at the identity pose.
class RigModifierIdentity : public RigModifierBase
{
public:
    using RigModifierBase::RigModifierBase;
    bool attach(std::shared_ptr<MoveableObject> rig) override;
};

class CameraModifierBase : public ModifierBase
{
public:
    using ModifierBase::ModifierBase;

    virtual bool attach(std::shared_ptr<GLCamera> camera) = 0;
    virtual void update(double dt) {}
    virtual void detach() { m_camera.reset(); }

    const std::shared_ptr<GLCamera>& camera() const { return m_camera; }

protected:
    std::shared_ptr<GLCamera> m_camera;
};

} // namespace Noxa
