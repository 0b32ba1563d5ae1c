/*
 * Key presses and releases both end in modifierKey, which maps the key to its Qt flag, updates the
 * mode through modifiersChanged and only then emits signalChanged, so that listeners rebuild from
 * the new state.
 */
#include "app/Control/InteractionBase.h"

#include <QKeyEvent>

#include <iostream>

namespace Noxa {

InteractionBase::InteractionBase(ViewState* view_state) : m_view_state(view_state)
{
}

InteractionBase::~InteractionBase() = default;

bool InteractionBase::handleKeyPress(const QKeyEvent* event)
{
    // A mode that takes Shift, Control or Alt here gets no modifiersChanged for the press, but
    // still gets one with on = false at the release.
    if (keyPress(event->key()))
        return true;
    return modifierKey(event->key(), true);
}

bool InteractionBase::handleKeyRelease(const QKeyEvent* event)
{
    return modifierKey(event->key(), false);
}

bool InteractionBase::modifierKey(int key, bool on)
{
    int flag = 0;
    const char* name = nullptr;
    switch (key) {
    case Qt::Key_Shift:
        flag = Qt::ShiftModifier;
        name = "Shift";
        break;
    case Qt::Key_Control:
        flag = Qt::ControlModifier;
        name = "Control";
        break;
    case Qt::Key_Alt:
        flag = Qt::AltModifier;
        name = "Alt";
        break;
    default:
        return false;
    }
    modifiersChanged(flag, on);
    emit signalChanged();
    std::cout << name << (on ? " pressed" : " released") << std::endl;
    return true;
}

void InteractionBase::setTarget(const Vec3d& target, bool set)
{
    // Both overloads end here, so the two forms are written together and the float one is derived
    // from the double one.
    m_target_d = target;
    m_target = Vec3f(float(target[0]), float(target[1]), float(target[2]));
    m_target_set = set;
}

void InteractionBase::setTarget(const Vec3f& target, bool set)
{
    setTarget(Vec3d(target[0], target[1], target[2]), set);
}

} // namespace Noxa
