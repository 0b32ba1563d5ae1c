/*
 * Recognises short, still clicks and reports the object under them. Each mouseMove picks anew and
 * stores the hovered id, mousePress stores the time, and mouseRelease compares the two times and
 * emits the id. A press or release before the first move, or after an invalidation, is ignored.
 */
#include "app/Control/CollectionPicker.h"

#include "gl/Camera/PickingSource.h"

namespace Noxa {

CollectionPicker::CollectionPicker(ViewState* view_state, PickingSource* splat_picking,
                                   PickingSource* icon_picking, HudWidget* hud, MillisecondClock clock)
    : InteractionBase(view_state), m_splat_picking(splat_picking), m_icon_picking(icon_picking), m_hud(hud),
      m_clock(std::move(clock))
{
    emit signalChanged();
}

void CollectionPicker::resetClickState()
{
    m_cursor_valid = false;
    m_hovered_id = -1;
    m_press_time = -1;
    m_release_time = -1;
}

void CollectionPicker::reset()
{
    resetClickState();
    m_adding = false;
    emit signalChanged();
}

void CollectionPicker::mouseMove(float x, float y)
{
    // Every move forgets the press: a click whose cursor moved never counts.
    resetClickState();
    m_cursor = Vec2f(x, y);
    m_cursor_valid = true;
    if (m_splat_picking)
        m_splat_picking->pick(x, y);
    if (m_icon_picking)
        m_icon_picking->pick(x, y);
    // Both pickings receive the cursor above, but the icon's result wins; without a pick the id
    // stays -1.
    if (m_icon_picking && m_icon_picking->has_pick())
        m_hovered_id = m_icon_picking->picked_object_id();
    else if (m_splat_picking && m_splat_picking->has_pick())
        m_hovered_id = m_splat_picking->picked_object_id();
}

void CollectionPicker::mousePress(QMouseEvent* event)
{
    if (!m_cursor_valid)
        return;
    m_press_time = m_clock();
    m_release_time = -1;
}

void CollectionPicker::mouseRelease(QMouseEvent* event)
{
    if (!m_cursor_valid)
        return;
    m_release_time = m_clock();
    // A press at 1000 and a release at 1249 count as a click, a release at 1250 does not. A click
    // on nothing is reported too, with id -1.
    if (m_press_time >= 0 && m_release_time - m_press_time < kClickMs)
        emit signalSelectionChanged(m_hovered_id, m_adding);
}

void CollectionPicker::modifiersChanged(int modifier, bool on)
{
    if (modifier == Qt::ControlModifier)
        m_adding = on;
}

void CollectionPicker::slotInvalidateMousePosition()
{
    // Unlike reset this keeps m_adding, since Control may still be held when the cursor comes
    // back.
    resetClickState();
    if (m_splat_picking)
        m_splat_picking->pick(-1.f, -1.f);
    if (m_icon_picking)
        m_icon_picking->pick(-1.f, -1.f);
    emit signalChanged();
}

} // namespace Noxa
