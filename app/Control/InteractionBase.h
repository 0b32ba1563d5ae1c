#pragma once
// The base of every interaction mode of the viewer. The viewer feeds a mode normalised cursor
// positions, left-button presses and releases, and keys; presses and releases of Shift, Control
// and Alt that the mode does not take as keys become one modifiersChanged call. signalChanged
// tells the viewer that the mode's overlay must be rebuilt and the scene redrawn.

#include "base/Utils/VectorTypes.h"

#include <QObject>

class QKeyEvent;
class QMouseEvent;

namespace Noxa {

struct ViewState;

class InteractionBase : public QObject
{
    Q_OBJECT

public:
    static constexpr double kDefaultRadius = 0.15;

    // The view state is the scene observer's; not owned.
    explicit InteractionBase(ViewState* view_state);
    ~InteractionBase() override;

    // Hooks of the modes; the base does nothing.
    virtual void reset() {}
    // x and y are the cursor position divided by the viewer's size: 0 to 1, y growing downward.
    virtual void mouseMove(float x, float y) {}
    // Left button only.
    virtual void mousePress(QMouseEvent* event) {}
    virtual void mouseRelease(QMouseEvent* event) {}
    // A Qt modifier flag (Shift, Control or Alt) went on or off.
    virtual void modifiersChanged(int modifier, bool on) {}
    // True when the mode consumed the key.
    virtual bool keyPress(int key) { return false; }

    // keyPress first; a key it does not take is handled here when it is Shift, Control or Alt.
    bool handleKeyPress(const QKeyEvent* event);
    // Only Shift, Control and Alt count.
    bool handleKeyRelease(const QKeyEvent* event);

    // The orbit camera's target; the float form is kept beside the double one.
    void setTarget(const Vec3d& target, bool set);
    void setTarget(const Vec3f& target, bool set);
    void setRadius(double radius) { m_radius = radius; }

    double radius() const { return m_radius; }
    const Vec3f& target() const { return m_target; }
    // The target to the millimetre also far from the world origin.
    const Vec3d& targetDouble() const { return m_target_d; }
    bool targetSet() const { return m_target_set; }
    ViewState* viewState() const { return m_view_state; }

signals:
    void signalChanged();

protected:
    ViewState* m_view_state;
    double m_radius = kDefaultRadius;
    Vec3f m_target{0.f, 0.f, 0.f};
    Vec3d m_target_d{0.0, 0.0, 0.0};
    bool m_target_set = false;

private:
    bool modifierKey(int key, bool on);
};

} // namespace Noxa
