#pragma once
// The transparent overlay over the 3D viewer that holds the interaction modes' tool buttons: a
// column of ten 72 x 72 buttons at its top right. The modes show and connect the buttons they
// need; mouse events on the overlay's empty area fall through to the viewer, and the viewer gets
// the keyboard focus back whenever the cursor leaves a button.

#include "app/Widgets/HoverPushButton.h"

#include <QWidget>

class QSpacerItem;
class QVBoxLayout;

namespace Noxa {

class StatusBar;

class HudWidget : public QWidget
{
    Q_OBJECT

public:
    // Built hidden, every button hidden and unchecked. The status bar is not owned; the modes reach
    // it through statusBar().
    HudWidget(StatusBar* status_bar, QWidget* parent);

    // Fills the parent and shows the overlay; the buttons keep their visibility.
    void enable();
    // Unchecks the checkable buttons, hides every button and the overlay.
    void disable();
    // Disconnects every receiver from each button's clicked().
    void disconnectButtons();

    StatusBar* statusBar() const { return m_status_bar; }
    // The ten buttons, top to bottom as they stand in the column.
    std::vector<HoverPushButton*> buttonsInRowOrder() const;

    HoverPushButton* mp_b_reset;
    HoverPushButton* mp_b_accept;
    HoverPushButton* mp_b_negate_axis; // checkable
    HoverPushButton* mp_b_auto_align;
    HoverPushButton* mp_b_clear;
    HoverPushButton* mp_b_invert;
    HoverPushButton* mp_b_delete;
    HoverPushButton* mp_b_lasso;  // checkable
    HoverPushButton* mp_b_sphere; // checkable
    HoverPushButton* mp_b_plane;  // checkable

signals:
    void signalButtonHover();

public slots:
    void slotShowButtonReset(bool _val);
    void slotShowButtonAccept(bool _val);
    void slotShowNegateAxis(bool _val);
    void slotShowPreAlignNextScan(bool _val);
    void slotShowButtonCleanupClear(bool _val);
    void slotShowButtonCleanupInvert(bool _val);
    void slotShowButtonCleanupDelete(bool _val);
    void slotShowButtonCleanupLasso(bool _val);
    void slotShowButtonCleanupSphere(bool _val);
    void slotShowButtonCleanupPlane(bool _val);
    // Follows the parent's size while shown.
    void slotParentResized();
    void slotButtonHover();

private slots:
    void slotFocusParent();

protected:
    // Mouse events on the overlay itself are ignored, so they reach the viewer below.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    HoverPushButton* addButton(const QString& icon, const QString& tool_tip, bool checkable);
    std::vector<HoverPushButton*> buttonsInMemberOrder() const;

    StatusBar* m_status_bar;
    QVBoxLayout* m_layout;
    QSpacerItem* m_bottom_spacer;
};

} // namespace Noxa
