#include "app/Widgets/ToolBoxStrip.h"

#include <QEvent>
#include <QScrollBar>

namespace Noxa {

ToolBoxStrip::ToolBoxStrip(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("mp_scroll_toolbox"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ToolBoxStrip::setToolBox(QWidget* toolbox)
{
    setWidget(toolbox);
    toolbox->installEventFilter(this);
    keepNaturalWidth();
    setVisible(!toolbox->isHidden());
}

void ToolBoxStrip::keepNaturalWidth()
{
    // The strip would otherwise squeeze the tool box to its minimum width (combo boxes showing one
    // letter) before it starts to scroll.
    if (QWidget* toolbox = widget())
        toolbox->setMinimumWidth(toolbox->sizeHint().width());
}

bool ToolBoxStrip::scrolls() const
{
    const QWidget* toolbox = widget();
    return toolbox && toolbox->sizeHint().width() > width();
}

int ToolBoxStrip::stripHeight() const
{
    const QWidget* toolbox = widget();
    if (!toolbox)
        return 0;
    const int bar = scrolls() ? horizontalScrollBar()->sizeHint().height() : 0;
    return toolbox->sizeHint().height() + bar;
}

QSize ToolBoxStrip::sizeHint() const
{
    const QWidget* toolbox = widget();
    return QSize(toolbox ? toolbox->sizeHint().width() : 0, stripHeight());
}

QSize ToolBoxStrip::minimumSizeHint() const
{
    // Any width: the strip scrolls what does not fit.
    return QSize(0, stripHeight());
}

bool ToolBoxStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget()) {
        if (event->type() == QEvent::HideToParent)
            hide();
        else if (event->type() == QEvent::ShowToParent)
            show();
        else if (event->type() == QEvent::LayoutRequest) {
            // The tool box's texts or widgets changed its size.
            keepNaturalWidth();
            updateGeometry();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void ToolBoxStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The scroll bar comes and goes with the width: the height follows.
    updateGeometry();
}

} // namespace Noxa
