#pragma once
// A plain viewer for the main window until the application viewer that draws scans takes its
// place: it fills the frame with the background colour and offers the redraw and pick-buffer
// slots the window calls, so the window's code works with either viewer.

#include "gl/Viewer/ViewerBase.h"

namespace Noxa {

class PlaceholderViewer : public ViewerBase
{
    Q_OBJECT

public:
    // The frame's colour (red, green, blue in [0, 1]).
    static constexpr float kBackground[3] = {0.2f, 0.2f, 0.2f};

    explicit PlaceholderViewer(QWidget* host);

    void paintGL() override;
    void reloadShaders() {}
    int paintCount() const { return m_paint_count; }

public slots:
    // Asks the host for a new frame.
    void slotRedrawAll();
    void slotRedrawSoon() { slotRedrawAll(); }
    void slotUpdatePickBuffer() {}
    void slotUpdatePickBufferSoon() {}

private:
    int m_paint_count = 0;
};

} // namespace Noxa
