/*
 * Emits hovered() or left() before the enter or leave event goes on to QWidget.
 */
#include "app/Widgets/HoverPushButton.h"

namespace Noxa {

void HoverPushButton::enterEvent(QEvent* event)
{
    emit hovered();
    QWidget::enterEvent(event);
}

void HoverPushButton::leaveEvent(QEvent* event)
{
    emit left();
    QWidget::leaveEvent(event);
}

} // namespace Noxa
