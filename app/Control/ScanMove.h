#pragma once
// The idle interaction mode: drags the scans marked moveable across the registration base plane
// (horizontal move, Shift-turn about the plane's centre, lift and lower on the vertical handle),
// pre-aligns a single moveable scan to the previous shown scan (key A or the Auto-align button),
// and keeps the status hints and the Auto-align button up to date.
//
// Every drag step recomputes each moveable scan's transform from its stored pose, so a drag is the
// pose at the press plus the whole offset since the press. A release that moved some scan emits
// signalSopChanged; a plain click (no scan moved) emits nothing, so the owner pushes no undo state
// and drops no correspondences for it.
//
// The owner connects signalSopChanged to: store the current poses with an undo state, re-centre the
// base plane, refresh the pick buffer, drop the correspondences; signalChanged to the overlay
// rebuild and redraw; the scan list's moveable and shown changes to slotScanPosCheckstateChanged;
// the heads-up widget's signalButtonHover to slotInvalidateMousePosition.

#include "app/Control/InteractionBase.h"
#include "app/Control/ModeMath.h"

#include <memory>
#include <vector>

namespace Noxa {

class HudWidget;
class ModeScans;
class PickingSource;
class RegistrationBasePlane;

class ScanMove : public InteractionBase
{
    Q_OBJECT

public:
    // None of the pointers is owned. The scans' interface must outlive the mode.
    ScanMove(ViewState* view_state, PickingSource* splat_picking, ModeScans* scans, HudWidget* hud,
             RegistrationBasePlane* base_plane);
    ~ScanMove() override;

    void reset() override;
    void mouseMove(float x, float y) override;
    void mousePress(QMouseEvent* event) override;
    void mouseRelease(QMouseEvent* event) override;
    void modifiersChanged(int modifier, bool on) override;
    // A (65) pre-aligns when possible and is always consumed.
    bool keyPress(int key) override;

    // The drag a press at the current cursor would start (see drag_kind_under_cursor).
    int dragKindUnderCursor() const;

    // What the overlay builder reads.
    RegistrationBasePlane* basePlane() const { return m_base_plane; }
    float cursorX() const { return m_cursor_x; }
    float cursorY() const { return m_cursor_y; }
    bool cursorValid() const { return m_cursor_valid; }
    int dragKind() const { return m_drag_kind; }
    const Vec3d& dragStart() const { return m_drag_start; }
    bool dragging() const { return m_dragging; }
    bool shiftHeld() const { return m_shift_held; }
    int moveableId() const { return m_moveable_id; }
    int previousId() const { return m_previous_id; }
    int preAlignParity() const { return m_pre_align_parity; }

signals:
    void signalSopChanged();

public slots:
    // Nothing to forget in this mode.
    void slotInvalidateMousePosition() {}
    void slotScanPosCheckstateChanged();

protected slots:
    void slotPreAlignSingleMoveable();
    void slotReset();

private:
    void refreshHints();
    int moveableCount() const;
    // Applies T * stored pose to every moveable scan.
    void moveMoveables(const Pose& t);
    // One step of the drag from the stored poses; false when nothing moved (ray missed).
    bool dragStep(const ViewRay& ray);
    void preAlign();
    std::vector<Pose> currentTransforms() const;

    RegistrationBasePlane* m_base_plane;
    float m_cursor_x = 0.f;
    float m_cursor_y = 0.f;
    int m_drag_kind = 0;
    bool m_cursor_valid = false;
    Vec3d m_drag_start{0.0, 0.0, 0.0};
    bool m_dragging = false;
    bool m_shift_held = false;
    PickingSource* m_splat_picking;
    ModeScans* m_scans;
    HudWidget* m_hud;
    int m_moveable_id = -1;
    int m_previous_id = -1;
    int m_pre_align_parity = 0;
    // The transforms at the last press, to tell a move from a plain click.
    std::vector<Pose> m_press_transforms;
    bool m_pressed = false;
};

} // namespace Noxa
