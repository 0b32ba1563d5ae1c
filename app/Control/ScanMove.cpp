/*
 * Drags the moveable scans with the mouse and pre-aligns a single one to an earlier scan. A press
 * fixes the kind of drag, its start point and a snapshot of the transforms; each move meets the
 * same plane or handle with the new view ray and places the scans afresh from their stored poses;
 * the release compares against the snapshot and reports a real move. The next drag continues from
 * the new place only if the owner has stored the poses by then. The pair for pre-alignment is
 * worked out when the marks change, and key and button both rely on it.
 */
#include "app/Control/ScanMove.h"

#include "app/Control/ModeHints.h"
#include "app/Control/ModeScans.h"
#include "app/Control/PreAlign.h"
#include "app/Control/ScanMoveDrag.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/StatusBarInfo.h"
#include "gl/Camera/PickingSource.h"
#include "gl/OpenGL/RegistrationBasePlane.h"

#include <iostream>

namespace Noxa {

ScanMove::ScanMove(ViewState* view_state, PickingSource* splat_picking, ModeScans* scans, HudWidget* hud,
                   RegistrationBasePlane* base_plane)
    : InteractionBase(view_state), m_base_plane(base_plane), m_splat_picking(splat_picking), m_scans(scans),
      m_hud(hud)
{
    refreshHints();
    if (m_hud)
        connect(m_hud->mp_b_auto_align, &QPushButton::clicked, this, &ScanMove::slotPreAlignSingleMoveable);
    refreshHints();
    // Scans may already be marked when the mode starts, so the pair is worked out now instead of
    // at the next change.
    slotScanPosCheckstateChanged();
}

ScanMove::~ScanMove() = default;

void ScanMove::reset()
{
    m_cursor_valid = false;
    // Only the drag is forgotten; the Shift state, the parity and the pre-align pair survive.
    m_drag_kind = DragNone;
    m_dragging = false;
    refreshHints();
}

int ScanMove::dragKindUnderCursor() const
{
    if (!m_view_state || !m_base_plane)
        return DragNone;
    return drag_kind_under_cursor(*m_view_state, *m_base_plane, m_cursor_x, m_cursor_y, m_cursor_valid);
}

void ScanMove::modifiersChanged(int modifier, bool on)
{
    // Tracked during a drag too: as each step starts from the stored poses, pressing Shift midway
    // replaces the shift so far by a turn instead of adding to it.
    if (modifier == Qt::ShiftModifier)
        m_shift_held = on;
}

bool ScanMove::keyPress(int key)
{
    if (key != Qt::Key_A)
        return false;
    std::cout << "slotPreAlignSingleMoveable" << std::endl;
    if (m_moveable_id >= 0 && m_previous_id >= 0)
        preAlign();
    return true;
}

void ScanMove::slotPreAlignSingleMoveable()
{
    std::cout << "slotPreAlignSingleMoveable" << std::endl;
    if (m_moveable_id >= 0 && m_previous_id >= 0)
        preAlign();
}

void ScanMove::slotReset()
{
    reset();
    slotScanPosCheckstateChanged();
}

void ScanMove::slotScanPosCheckstateChanged()
{
    std::cout << "slotScanPosCheckstateChanged" << std::endl;
    m_moveable_id = -1;
    m_previous_id = -1;
    int moveable = 0;
    int last = -1;
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        if (m_scans->isMoveable(id)) {
            ++moveable;
            last = id;
        }
    // Needs exactly one moveable scan with at least one scan before it. Example: of scans 0 to 3
    // only 3 is moveable, 2 is hidden and 1 is shown; the search down from 2 then pairs 3 with 1.
    if (moveable == 1 && last >= 1) {
        for (int id = last - 1; id >= 0; --id)
            if (m_scans->isShown(id)) {
                // Both ids are set together, so either both are valid or both are -1.
                m_previous_id = id;
                m_moveable_id = last;
                break;
            }
    }
    refreshHints();
    emit signalChanged();
}

void ScanMove::mousePress(QMouseEvent* event)
{
    m_drag_kind = dragKindUnderCursor();
    m_dragging = false;
    // Taken before any drag step, as the release can tell a move from a click only against the
    // transforms at the press.
    m_press_transforms = currentTransforms();
    m_pressed = true;
    if (m_cursor_valid && m_base_plane && m_base_plane->defined && m_view_state) {
        const ViewRay ray = view_ray(*m_view_state, m_cursor_x, m_cursor_y);
        if (m_drag_kind == DragHorizontal) {
            Vec3d hit;
            // A ray that misses the plane leaves the drag off, and later moves then change no
            // scan.
            m_dragging = m_base_plane->plane.intersect(ray.origin, ray.direction, hit);
            if (m_dragging)
                m_drag_start = hit;
        } else if (m_drag_kind == DragVertical) {
            Vec3d point;
            m_dragging = vertical_handle_point(ray, m_base_plane->plane.origin, point);
            if (m_dragging)
                m_drag_start = point;
        }
    }
    refreshHints();
}

void ScanMove::mouseMove(float x, float y)
{
    m_cursor_x = x;
    m_cursor_y = y;
    // A reset clears this, so after a release the mouse has to move once before a press can start
    // another drag.
    m_cursor_valid = true;
    if (m_splat_picking)
        m_splat_picking->pick(x, y);
    if (!m_view_state)
        return;
    const ViewRay ray = view_ray(*m_view_state, x, y);
    bool flags_changed = false;
    if (m_base_plane && m_base_plane->defined)
        flags_changed = update_drag_flags(*m_view_state, *m_base_plane);
    // A drag step that moved the scans reports the change; otherwise only changed drag flags do.
    const bool moved = m_dragging && dragStep(ray);
    if (moved || flags_changed)
        emit signalChanged();
}

bool ScanMove::dragStep(const ViewRay& ray)
{
    Pose t;
    if (m_drag_kind == DragHorizontal) {
        Vec3d hit;
        if (!m_base_plane->plane.intersect(ray.origin, ray.direction, hit))
            return false;
        // The turn is about the plane's centre, from the start point to the current hit. Without a
        // centre or a usable turn the scans stay where the last step put them.
        if (m_shift_held) {
            Vec3d centre;
            if (!m_base_plane->project_point(centre) || !turn_about_centre(centre, m_drag_start, hit, t))
                return false;
        } else {
            // Both points lie on the base plane, so the offset does too: start (1, 2, 0) and hit
            // (4, 2, 0) give a shift of (3, 0, 0).
            t = pose_translation(hit - m_drag_start);
        }
    } else if (m_drag_kind == DragVertical && !m_shift_held) {
        Vec3d q;
        if (!vertical_handle_point(ray, m_base_plane->plane.origin, q))
            return false;
        // Only the z difference counts, which keeps the lift vertical: from 1.5 to 2.0 the scans
        // rise by 0.5.
        t = pose_translation(Vec3d(0, 0, q[2] - m_drag_start[2]));
    } else {
        // Shift on the vertical handle also ends here, as a lift has no turning variant.
        return false;
    }
    moveMoveables(t);
    return true;
}

// The comparison is exact, so a drag that ends on the very same transforms counts as a click,
// while a changed number of scans counts as a move.
void ScanMove::mouseRelease(QMouseEvent* event)
{
    // Only a press of this mode can have moved scans; compare with the transforms it saw.
    const bool moved = m_pressed && currentTransforms() != m_press_transforms;
    m_pressed = false;
    m_press_transforms.clear();
    reset();
    refreshHints();
    slotScanPosCheckstateChanged();
    // Sent last, when the drag state is already cleared, so that a slot calling back into the mode
    // finds it idle.
    if (moved)
        emit signalSopChanged();
}

void ScanMove::moveMoveables(const Pose& t)
{
    // The whole offset is applied to the stored pose, so steps don't add up: offsets of 1 and then
    // 3 leave a scan 3 away, not 4.
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        if (m_scans->isMoveable(id))
            m_scans->setTransform(id, pose_multiply(t, m_scans->storedPose(id)));
}

std::vector<Pose> ScanMove::currentTransforms() const
{
    std::vector<Pose> out;
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        out.push_back(m_scans->transform(id));
    return out;
}

int ScanMove::moveableCount() const
{
    int moveable = 0;
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        moveable += m_scans->isMoveable(id) ? 1 : 0;
    return moveable;
}

void ScanMove::preAlign()
{
    // Callers check both ids first; these are set only when the scans' interface exists, so it can
    // be used here without a null test. If neither cloud is loaded, the message names the moveable
    // scan.
    SplatData* moving = m_scans->points(m_moveable_id);
    SplatData* fixed = m_scans->points(m_previous_id);
    if (!moving || !fixed) {
        // A scan still loading (or never shown) has no points to fit a wall to.
        const int missing = moving ? m_previous_id : m_moveable_id;
        std::cout << "Pre-alignment skipped: scan " << missing << " is not loaded" << std::endl;
        show_notice(m_hud, "Pre-alignment needs both scans loaded; show the scans and try again", "Pre align",
                    10000);
        return;
    }
    Pose rotation;
    std::string message;
    if (!pre_align_rotation(*moving, *fixed, m_pre_align_parity, rotation, message)) {
        std::cout << message << std::endl;
        return;
    }
    // Flipped only after a successful fit, so pressing again gives the other of the two solutions:
    // first the plain turn, then the one 180 degrees further, then the plain one again.
    m_pre_align_parity = (m_pre_align_parity + 1) % 2;
    // The result is built on the previous scan's drawn transform, so the moveable scan lands at
    // that scan's position and its own earlier position is dropped.
    m_scans->setTransform(m_moveable_id, pose_multiply(m_scans->transform(m_previous_id), rotation));
    slotScanPosCheckstateChanged();
    std::cout << "preAlignSingleMoveable" << std::endl;
    // With direct connections the poses are stored before the overlay is rebuilt from them.
    emit signalSopChanged();
    emit signalChanged();
}

void ScanMove::refreshHints()
{
    // Hints are cleared and the Auto-align button hidden first, so nothing from an earlier state
    // remains when the pair or the marks are gone.
    clear_hints(m_hud);
    if (m_hud)
        m_hud->slotShowPreAlignNextScan(false);
    if (m_moveable_id >= 0 && m_previous_id >= 0) {
        if (m_hud)
            m_hud->slotShowPreAlignNextScan(true);
        show_hint(m_hud, "Press 'A' to align moveable scan to previous scan", StatusBarInfo::NoModifier,
                  StatusBarInfo::NoMouse, "Pre align");
    }
    if (moveableCount() > 0) {
        show_hint(m_hud, "Move scans horizontal / vertical", StatusBarInfo::NoModifier,
                  StatusBarInfo::LeftMouse);
        show_hint(m_hud, "Switch to rotate around vertical axis", StatusBarInfo::Shift,
                  StatusBarInfo::NoMouse);
        show_hint(m_hud, "Select scans by picking", StatusBarInfo::Ctrl, StatusBarInfo::LeftMouse);
    } else {
        show_hint(m_hud, "To move scans, mark them as moveable", StatusBarInfo::NoModifier,
                  StatusBarInfo::NoMouse);
        show_hint(m_hud, "Look around", StatusBarInfo::NoModifier, StatusBarInfo::RightMouse);
        show_hint(m_hud, "Pan camera", StatusBarInfo::NoModifier, StatusBarInfo::MidMouse);
        show_hint(m_hud, "Set rotation center", StatusBarInfo::NoModifier, StatusBarInfo::DoubleRightMouse);
        show_hint(m_hud, "Select scans by picking", StatusBarInfo::Ctrl, StatusBarInfo::LeftMouse);
    }
}

} // namespace Noxa
