#pragma once
// The cleanup mode: the user marks points of the shown scans with selection volumes and deletes
// them. Three tools, chosen with the heads-up Lasso, Sphere and Plane buttons:
//  - lasso: clicks add the corners of a screen polygon, a double click closes it and selects the
//    points that appear inside;
//  - sphere: painting with the left button lays spheres of the mode's radius at the picked points;
//  - plane: clicks collect points, a plane is fitted through them, moved with Control held and
//    applied with Control and a click (or Return): the points behind it are selected.
// With Shift held each tool unselects instead.
//
// Every gesture appends one volume, in the scan's own frame, to the current step of every shown
// and loaded scan and updates its selected bits. Delete turns the selection into removed points and
// each current step into a finished, time-stamped step of the scan's editing list.
//
// The owner connects signalChanged to the overlay rebuild, signalStatusChanged to the redraw,
// signalCleanupPerformed to a CleanupCommit (save the project, then push an undo state), the
// heads-up widget's signalButtonHover to slotInvalidateMousePosition and the scene observer's
// signalPoseChanged to slotResetForNewCameraPose. The mode must be deleted before the scans.

#include "app/Control/CleanupTools.h"
#include "app/Control/InteractionBase.h"
#include "gl/Camera/MillisecondClock.h"

#include <QMetaObject>

#include <array>
#include <memory>
#include <vector>

class QPushButton;

namespace Noxa {

class HudWidget;
class ModeScans;
class PickingSource;
class SelectionBase;

class Cleanup : public InteractionBase
{
    Q_OBJECT

public:
    static constexpr double kDefaultRadius = 0.5;
    static constexpr const char* kRadiusKey = "Cleanup.radius";

    // None of the pointers is owned. The clock gives milliseconds since the epoch (press and
    // release times of the lasso clicks, deletion times of the steps).
    Cleanup(ViewState* view_state, PickingSource* picking, ModeScans* scans, HudWidget* hud,
            MillisecondClock clock = epoch_millisecond_clock());
    // Drops every unfinished selection and keeps the radius for the next use of the mode.
    ~Cleanup() override;

    void reset() override;
    void mouseMove(float x, float y) override;
    void mousePress(QMouseEvent* event) override;
    void mouseRelease(QMouseEvent* event) override;
    void modifiersChanged(int modifier, bool on) override;
    bool keyPress(int key) override;

    // What the overlay builder reads.
    bool shiftHeld() const { return m_shift_held; }
    bool controlHeld() const { return m_control_held; }
    bool buttonDown() const { return m_button_down; }
    SelectionMode selectionMode() const { return m_selection_mode; }
    const ClickRecord& previousClick() const { return m_previous; }
    const ClickRecord& currentClick() const { return m_current; }
    const Polygon2D& lasso() const { return m_lasso; }
    const std::vector<Vec3d>& strokeCentres() const { return m_stroke_centres; }
    const PlaneToolState& planeTool() const { return m_plane; }

signals:
    // The selection or the status bits of some scan changed.
    void signalStatusChanged();
    // At least one point was deleted.
    void signalCleanupPerformed();

public slots:
    void slotInvalidateMousePosition();
    void slotResetForNewCameraPose();

protected slots:
    void slotSelectionClear();
    void slotSelectionInvert();
    void slotSelectionDelete();
    void slotSetSelectionMode(Noxa::SelectionMode _mode);

private:
    // Gestures.
    void lassoDoubleClickTest();
    void laySphere(const Vec3d& centre);
    void addPlaneSample(const Vec3d& centre);
    void applyPlane();
    void showHints();

    // Point selection on every shown and loaded scan.
    std::vector<int> affectedScans() const;
    void lassoSelection(const Polygon2D& lasso);
    void sphereSelection(const Vec3d& centre, float radius);
    void planeSelection();
    // Appends the volume to the scan's current step and combines it with the selection.
    void applyVolume(int id, const std::shared_ptr<SelectionBase>& volume);
    bool volumeInside() const { return !m_shift_held; }
    uint32_t volumeOperator() const;

    bool m_shift_held = false;
    bool m_control_held = false;
    bool m_button_down = false;
    PickingSource* m_picking;
    ModeScans* m_scans;
    HudWidget* m_hud;
    std::array<QPushButton*, 3> m_tool_buttons{{nullptr, nullptr, nullptr}};
    std::array<QMetaObject::Connection, 3> m_tool_connections;
    SelectionMode m_selection_mode = LassoTool;
    ClickRecord m_previous;
    ClickRecord m_current;
    Polygon2D m_lasso;
    std::vector<Vec3d> m_stroke_centres;
    PlaneToolState m_plane;
    MillisecondClock m_clock;
};

} // namespace Noxa
