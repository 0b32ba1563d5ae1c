#pragma once
// The strip that holds the main window's tool box. The tool box keeps its natural width; in a
// window narrower than that the strip scrolls it sideways, so that every button stays reachable
// and the window never has to be wider than the screen. The strip is as high as the tool box, plus
// the scroll bar while one is needed, and hides and shows with the tool box.
//
//   auto* strip = new ToolBoxStrip(central);
//   strip->setToolBox(toolbox);
//   layout->addWidget(strip);

#include <QScrollArea>

namespace Noxa {

class ToolBoxStrip : public QScrollArea
{
public:
    explicit ToolBoxStrip(QWidget* parent = nullptr);

    // Takes the tool box as the scrolled widget and follows its visibility.
    void setToolBox(QWidget* toolbox);

    // True when the strip is narrower than the tool box needs.
    bool scrolls() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int stripHeight() const;
    void keepNaturalWidth();
};

} // namespace Noxa
