/*
 * Builds the button column, each button in a row of its own, and starts with everything hidden. A
 * mode calls enable() to fit the overlay to its parent and shows single buttons through the slots;
 * disable() hides them again, so the next mode has to show its own set anew. Entering a button
 * goes out as signalButtonHover(), and leaving one hands the keyboard focus to the parent.
 */
#include "app/Widgets/HudWidget.h"

#include "base/Image/ImageFilters.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <iostream>

namespace Noxa {

namespace {

constexpr int kButtonSize = 72;

} // namespace

HudWidget::HudWidget(StatusBar* status_bar, QWidget* parent) : QWidget(parent), m_status_bar(status_bar)
{
    setAttribute(Qt::WA_MouseTracking);
    m_layout = new QVBoxLayout(this);
    // The order of these calls is the order on screen. buttonsInRowOrder() repeats it by hand, so
    // the two must change together.
    mp_b_reset = addButton(":IconReset", "Reset", false);
    mp_b_negate_axis = addButton(":IconAxisFlip", "Negate Axis", true);
    mp_b_accept = addButton(":IconCheck", "Accept", false);
    mp_b_auto_align = addButton(":IconAutoAlignMovableScan", "Auto-align moveable scan (A)", false);
    mp_b_clear = addButton(":IconPointSelectionClear", "Clear current selection (C)", false);
    mp_b_invert = addButton(":IconPointSelectionInvert", "Invert current selection (I)", false);
    mp_b_delete = addButton(":IconPointSelectionDelete", "Delete selected points (Del)", false);
    mp_b_lasso = addButton(":IconPointSelectionLasso", "Select points by drawing a screen lasso", true);
    mp_b_sphere = addButton(":IconPointSelectionSphere", "Select points within a sphere", true);
    mp_b_plane = addButton(":IconPointSelectionPlane", "Select points behind plane", true);
    // Takes up the spare height below the last row, which keeps the buttons packed at the top.
    m_bottom_spacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_layout->addItem(m_bottom_spacer);
    // Has to come last: disable() walks all ten button pointers, which hold no value until
    // addButton() has returned them.
    disable();
}

HoverPushButton* HudWidget::addButton(const QString& icon, const QString& tool_tip, bool checkable)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // The expanding spacer pushes the button to the right edge. Its 556 pixels are a preferred
    // width that can shrink to 0 on a narrow parent.
    row->addItem(new QSpacerItem(556, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_layout->addLayout(row);

    auto* button = new HoverPushButton(this);
    button->setIcon(QIcon(loadPaddedImage(icon, 8, 8, kButtonSize)));
    button->setIconSize(QSize(kButtonSize, kButtonSize));
    button->setContentsMargins(0, 0, 0, 0);
    button->setToolTip(tool_tip);
    // Equal minimum and maximum sizes stop the layout from stretching the button.
    button->setMinimumSize(kButtonSize, kButtonSize);
    button->setMaximumSize(kButtonSize, kButtonSize);
    button->setCheckable(checkable);
    connect(button, &HoverPushButton::hovered, this, &HudWidget::slotButtonHover);
    connect(button, &HoverPushButton::left, this, &HudWidget::slotFocusParent);
    row->addWidget(button, 0);
    return button;
}

std::vector<HoverPushButton*> HudWidget::buttonsInRowOrder() const
{
    return {mp_b_reset,  mp_b_negate_axis, mp_b_accept, mp_b_auto_align, mp_b_clear,
            mp_b_invert, mp_b_delete,      mp_b_lasso,  mp_b_sphere,     mp_b_plane};
}

// The same ten buttons with accept and negate axis swapped, as the header declares them. A button
// missing here would stay visible after disable() and stay connected after disconnectButtons().
std::vector<HoverPushButton*> HudWidget::buttonsInMemberOrder() const
{
    return {mp_b_reset,  mp_b_accept, mp_b_negate_axis, mp_b_auto_align, mp_b_clear,
            mp_b_invert, mp_b_delete, mp_b_lasso,       mp_b_sphere,     mp_b_plane};
}

void HudWidget::enable()
{
    // slotParentResized() does nothing while the overlay is hidden, so its size may be out of date
    // and is set before showing.
    if (parentWidget())
        resize(parentWidget()->size());
    show();
}

void HudWidget::disable()
{
    std::cout << "HUD: disable" << std::endl;
    // Unchecking a checked button emits toggled(), which disconnectButtons() does not cut, so
    // receivers of that signal still hear of it here.
    for (HoverPushButton* b : {mp_b_negate_axis, mp_b_lasso, mp_b_sphere, mp_b_plane})
        b->setChecked(false);
    mp_b_negate_axis->hide();
    for (HoverPushButton* b : buttonsInMemberOrder())
        b->hide();
    hide();
}

void HudWidget::disconnectButtons()
{
    // A null receiver and method match every connection of clicked(). hovered() and left() keep
    // theirs, so the hover signal and the return of focus go on working.
    for (HoverPushButton* b : buttonsInMemberOrder())
        disconnect(b, &QPushButton::clicked, nullptr, nullptr);
}

// This and the slots below may run while the overlay is hidden: the button then appears with the
// next enable().
void HudWidget::slotShowButtonReset(bool _val)
{
    mp_b_reset->setVisible(_val);
}

void HudWidget::slotShowButtonAccept(bool _val)
{
    mp_b_accept->setVisible(_val);
}

void HudWidget::slotShowNegateAxis(bool _val)
{
    mp_b_negate_axis->setVisible(_val);
}

void HudWidget::slotShowPreAlignNextScan(bool _val)
{
    mp_b_auto_align->setVisible(_val);
}

void HudWidget::slotShowButtonCleanupClear(bool _val)
{
    mp_b_clear->setVisible(_val);
}

void HudWidget::slotShowButtonCleanupInvert(bool _val)
{
    mp_b_invert->setVisible(_val);
}

void HudWidget::slotShowButtonCleanupDelete(bool _val)
{
    mp_b_delete->setVisible(_val);
}

void HudWidget::slotShowButtonCleanupLasso(bool _val)
{
    mp_b_lasso->setVisible(_val);
}

void HudWidget::slotShowButtonCleanupSphere(bool _val)
{
    mp_b_sphere->setVisible(_val);
}

void HudWidget::slotShowButtonCleanupPlane(bool _val)
{
    mp_b_plane->setVisible(_val);
}

void HudWidget::slotParentResized()
{
    // isHidden() tells whether the overlay itself was hidden, so it also follows a resize while a
    // parent is not on screen.
    if (!isHidden() && parentWidget())
        resize(parentWidget()->size());
}

void HudWidget::slotButtonHover()
{
    emit signalButtonHover();
}

void HudWidget::slotFocusParent()
{
    if (parentWidget())
        parentWidget()->setFocus(Qt::MouseFocusReason);
}

// Qt offers an ignored mouse event to the parent widget next; accepting it in one of these five
// handlers would end it at the overlay.
void HudWidget::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}

void HudWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->ignore();
}

void HudWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->ignore();
}

void HudWidget::mouseMoveEvent(QMouseEvent* event)
{
    event->ignore();
}

void HudWidget::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

} // namespace Noxa
