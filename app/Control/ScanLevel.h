#pragma once
// The levelling mode: the user clicks surfaces that should be horizontal, enters the height of
// each such patch, and the mode solves for the tilt and height (LevelOpt) that bring all patches to
// their heights. Accept applies the correction to every moveable scan (turned upside down first
// when Negate Axis is checked) and emits signalSopChanged.
//
// The owner connects signalSopChanged to: store the poses with an undo state (then return to the
// idle mode), re-centre the base plane, refresh the pick buffer; signalChanged to the overlay
// rebuild and redraw; the scan list's moveable and shown changes to slotScanPosCheckstateChanged;
// the heads-up widget's signalButtonHover to slotInvalidateMousePosition.

#include "app/Control/InteractionBase.h"
#include "app/Control/LevelOpt.h"

#include <functional>
#include <vector>

namespace Noxa {

class HudWidget;
class ModeScans;
class PickingSource;

class ScanLevel : public InteractionBase
{
    Q_OBJECT

public:
    // Asks the user for a patch's target height; false when cancelled. The default is the modal
    // dialog "Adjust height value".
    using HeightAsker = std::function<bool(double& height)>;
    static HeightAsker dialogHeightAsker();

    // None of the pointers is owned.
    ScanLevel(ViewState* view_state, PickingSource* splat_picking, ModeScans* scans, HudWidget* hud,
              HeightAsker ask_height = dialogHeightAsker());

    void reset() override;
    void mouseMove(float x, float y) override;
    void mousePress(QMouseEvent* event) override;

    // What the overlay builder reads.
    const Vec3d& hoverPoint() const { return m_hover_point; }
    bool hoverValid() const { return m_hover_valid; }
    const Vec3d& referencePoint() const { return m_reference_point; }
    const Pose& correction() const { return m_correction; }
    bool solved() const { return m_solved; }
    const std::vector<LevelPatch>& patches() const { return m_patches; }
    bool negateAxisChecked() const;

signals:
    void signalSopChanged();

public slots:
    void slotInvalidateMousePosition();
    void slotScanPosCheckstateChanged();

protected slots:
    void slotReset();
    void slotAccept();
    void slotNegateAxis();

private:
    void refreshHints();
    bool anyMoveable() const;
    // The scan points within the radius of the hover point, world coordinates.
    bool collectPatchPoints(int scan_id, std::vector<Vec3d>& points) const;
    void solve();

    Vec3d m_hover_point{0.0, 0.0, 0.0};
    bool m_hover_valid = false;
    Vec3d m_reference_point{0.0, 0.0, 0.0};
    Pose m_correction = pose_identity();
    bool m_solved = false;
    std::vector<LevelPatch> m_patches;
    PickingSource* m_splat_picking;
    ModeScans* m_scans;
    HudWidget* m_hud;
    HeightAsker m_ask_height;
};

} // namespace Noxa
