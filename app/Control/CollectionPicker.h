#pragma once
// Selecting scans by clicking them in the viewer. The picker lives beside the active mode for the
// whole session and sees every cursor move, left click and modifier first. A short click (press to
// release under 250 ms) made without moving the cursor reports the scan under the cursor, a
// scan-position icon taking precedence over a scan point; with Control held the click adds to the
// selection, without it the click replaces the selection.
//
// The owner connects signalSelectionChanged to its selection of scans in the scan tree.

#include "app/Control/InteractionBase.h"
#include "gl/Camera/MillisecondClock.h"

#include <cstdint>

namespace Noxa {

class HudWidget;
class PickingSource;

class CollectionPicker : public InteractionBase
{
    Q_OBJECT

public:
    // A press held this long or longer is no click.
    static constexpr int64_t kClickMs = 250;

    // The pickings are not owned; the clock gives milliseconds (epoch time by default).
    CollectionPicker(ViewState* view_state, PickingSource* splat_picking, PickingSource* icon_picking,
                     HudWidget* hud, MillisecondClock clock = epoch_millisecond_clock());

    void reset() override;
    void mouseMove(float x, float y) override;
    void mousePress(QMouseEvent* event) override;
    void mouseRelease(QMouseEvent* event) override;
    void modifiersChanged(int modifier, bool on) override;

    bool adding() const { return m_adding; }
    bool cursorValid() const { return m_cursor_valid; }
    int hoveredId() const { return m_hovered_id; }

signals:
    // The scan under the click (-1 for none) and whether the click adds to the selection.
    void signalSelectionChanged(int _id, bool _add);

public slots:
    void slotInvalidateMousePosition();

private:
    void resetClickState();

    PickingSource* m_splat_picking;
    PickingSource* m_icon_picking;
    HudWidget* m_hud;
    MillisecondClock m_clock;
    bool m_adding = false;
    Vec2f m_cursor{0.f, 0.f};
    bool m_cursor_valid = false;
    int m_hovered_id = -1;
    int64_t m_press_time = -1;
    int64_t m_release_time = -1;
};

} // namespace Noxa
