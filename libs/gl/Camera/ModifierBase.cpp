/*
 * Turns a mouse event into a movement since the last position, and gives modifiers default
 * handlers that only clear the changed flag.
 */
#include "gl/Camera/ModifierBase.h"

#include <QMouseEvent>

namespace Noxa {

// Returns false and leaves move untouched when the cursor is outside the view; the edges at width
// and height still count as inside.
bool read_mouse_move(const QMouseEvent* event, int width, int height, int last_x, int last_y, MouseMove& move)
{
    const QPoint p = event->pos();
    if (p.x() < 0 || p.x() > width || p.y() < 0 || p.y() > height)
        return false;
    move.dx = p.x() - last_x;
    move.dy = p.y() - last_y;
    // More than 5 pixels from the last position: (3, 4) gives 25 and is not beyond, (4, 4) gives
    // 32 and is.
    move.beyond_click = double(move.dx) * move.dx + double(move.dy) * move.dy > 25.0;
    move.right = event->buttons() & Qt::RightButton;
    move.middle = event->buttons() & Qt::MiddleButton;
    move.shift = event->modifiers() & Qt::ShiftModifier;
    move.ctrl = event->modifiers() & Qt::ControlModifier;
    return true;
}

void ModifierBase::wheel(QWheelEvent*)
{
    m_changed = false;
}

void ModifierBase::mousePress(QMouseEvent*, int, int)
{
    m_changed = false;
}

void ModifierBase::mouseMove(QMouseEvent*, int, int)
{
    m_changed = false;
}

void ModifierBase::mouseRelease(QMouseEvent*, int, int)
{
    m_changed = false;
}

bool ModifierBase::keyPress(QKeyEvent*)
{
    m_changed = false;
    return false;
}

bool ModifierBase::keyRelease(QKeyEvent*)
{
    m_changed = false;
    return false;
}

bool RigModifierIdentity::attach(std::shared_ptr<MoveableObject> rig)
{
    // A null rig is accepted too; any other loses its previous pose here.
    m_rig = std::move(rig);
    if (m_rig)
        m_rig->setTransform(Eigen::Matrix4d::Identity());
    return true;
}

} // namespace Noxa
