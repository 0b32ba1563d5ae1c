#pragma once
// Helpers of the camera modifier tests: input sent as the viewer sends it, and a pick buffer that
// answers with what the test sets.

#include "gl/Camera/ModifierBase.h"
#include "gl/Camera/PickingSource.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

namespace Noxa {
namespace Test {

// Mouse and wheel input for one modifier in a viewer of a fixed size.
class ModifierInput
{
public:
    ModifierInput(int width, int height) : m_width(width), m_height(height) {}
    void setTarget(ModifierBase* target) { m_target = target; }

    void press(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), button, button, mods);
        m_target->mousePress(&e, m_width, m_height);
    }
    void move(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, buttons, mods);
        m_target->mouseMove(&e, m_width, m_height);
    }
    void release(int x, int y, Qt::MouseButton button)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), button, Qt::NoButton, Qt::NoModifier);
        m_target->mouseRelease(&e, m_width, m_height);
    }
    // Notches of 120; positive turns forward.
    void wheel(int notches, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF centre(m_width / 2, m_height / 2);
        QWheelEvent e(centre, centre, QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        m_target->wheel(&e);
    }

private:
    ModifierBase* m_target = nullptr;
    int m_width;
    int m_height;
};

class FakePicking : public IconPickingSource
{
public:
    void pick(float x, float y) override { picks.push_back(Vec2f(x, y)); }
    int32_t picked_object_id() const override { return hit ? object_id : -1; }
    int32_t picked_primitive_index() const override { return hit ? primitive : -1; }
    bool picked_position(Vec3f& p) const override
    {
        if (hit)
            p = position;
        return hit;
    }
    bool picked_normal(Vec3f& n) const override
    {
        if (hit)
            n = normal;
        return hit;
    }
    bool picked_icon_point(Vec3d& p) const override
    {
        if (hit)
            p = icon_point;
        return hit;
    }

    bool hit = false;
    int32_t object_id = 0;
    int32_t primitive = 0;
    Vec3f position{0.f, 0.f, 0.f};
    Vec3f normal{0.f, 0.f, 1.f};
    Vec3d icon_point{0.0, 0.0, 0.0};
    std::vector<Vec2f> picks;
};

} // namespace Test
} // namespace Noxa
