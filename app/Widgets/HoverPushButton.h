#pragma once
// A push button that reports the cursor entering and leaving it.

#include <QPushButton>

namespace Noxa {

class HoverPushButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

signals:
    void hovered();
    void left();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace Noxa
