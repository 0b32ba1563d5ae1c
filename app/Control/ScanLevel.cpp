/*
 * Turns hovering and clicking on scan surfaces into one correction that levels the scans. A mouse
 * move stores the surface point under the cursor; a press asks for a height, gathers the cloud
 * points around the stored point into a patch and solves again over the patches collected so far.
 * Accept multiplies the solved correction onto the moveable scans, while a reset drops patches and
 * solution. The solved flag guards Accept and decides which heads-up buttons show, so the hints
 * are refreshed after it changes.
 */
#include "app/Control/ScanLevel.h"

#include "app/Control/ModeHints.h"
#include "app/Control/ModeScans.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/StatusBarInfo.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataKDTree.h"
#include "gl/Camera/PickingSource.h"
#include "gl/OpenGL/ViewState.h"

#include <QInputDialog>

#include <cmath>
#include <iostream>

namespace Noxa {

ScanLevel::HeightAsker ScanLevel::dialogHeightAsker()
{
    return [](double& height) {
        bool ok = false;
        // The height is written on cancel too, so callers must go by the returned flag and not by
        // the value.
        height = QInputDialog::getDouble(nullptr, "Adjust height value", "New z-coordinate (default z = 0)",
                                         0.0, -8848.0, 8848.0, 3, &ok);
        return ok;
    };
}

ScanLevel::ScanLevel(ViewState* view_state, PickingSource* splat_picking, ModeScans* scans, HudWidget* hud,
                     HeightAsker ask_height)
    : InteractionBase(view_state), m_splat_picking(splat_picking), m_scans(scans), m_hud(hud),
      m_ask_height(std::move(ask_height))
{
    emit signalChanged();
    refreshHints();
    if (m_hud) {
        m_hud->enable();
        connect(m_hud->mp_b_reset, &QPushButton::clicked, this, &ScanLevel::slotReset);
        connect(m_hud->mp_b_accept, &QPushButton::clicked, this, &ScanLevel::slotAccept);
        connect(m_hud->mp_b_negate_axis, &QPushButton::clicked, this, &ScanLevel::slotNegateAxis);
    }
    clear_hints(m_hud);
    refreshHints();
}

void ScanLevel::reset()
{
    m_hover_valid = false;
    m_patches.clear();
    // The old correction and reference point stay in memory: the cleared flag marks the correction
    // as unusable, and the next first patch overwrites the point.
    m_solved = false;
    emit signalChanged();
    refreshHints();
}

bool ScanLevel::negateAxisChecked() const
{
    return m_hud && m_hud->mp_b_negate_axis->isChecked();
}

void ScanLevel::mouseMove(float x, float y)
{
    m_hover_valid = false;
    if (m_splat_picking) {
        m_splat_picking->pick(x, y);
        Vec3d p;
        Vec3f n;
        if (m_view_state && m_splat_picking->picked_position_d(p) && m_splat_picking->picked_normal(n)) {
            // The hit of the view ray with the picked splat's tangent plane.
            const ViewRay ray = view_ray(*m_view_state, x, y);
            const Vec3d normal = to_vec3d(n);
            const double nd = dot(normal, ray.direction);
            // A ray almost parallel to the tangent plane would divide by nearly zero and throw the
            // point far away, so it counts as no hit. Example: normal (0, 0, 1), splat at z = 2,
            // camera at z = 10 looking straight down gives nd = -1 and t = -8 / -1 = 8, which
            // lands at z = 2.
            if (std::fabs(nd) > 0.0001) {
                const double t = dot(normal, p - ray.origin) / nd;
                m_hover_point = ray.origin + ray.direction * t;
                m_hover_valid = true;
            }
        }
    }
    refreshHints();
}

bool ScanLevel::collectPatchPoints(int scan_id, std::vector<Vec3d>& points) const
{
    SplatData* cloud = m_scans ? m_scans->points(scan_id) : nullptr;
    if (!cloud)
        return false;
    // The tree is built on the first click into a cloud and reused by later ones.
    if (!cloud->has_kdtree())
        cloud->build_kdtree(10);
    const Pose pose = m_scans->transform(scan_id);
    Pose inverse;
    pose_inverse(pose, inverse);
    // The cloud is stored in the scan's own frame, so the search centre goes there by the inverse
    // pose and the points found come back by the pose. The radius is passed unscaled, which fits a
    // rigid pose.
    const Vec3d local = pose_apply(inverse, m_hover_point);
    std::vector<uint64_t> found;
    if (SplatDataKDTreeT* tree = cloud->kdtree())
        tree->radius_search(float(local[0]), float(local[1]), float(local[2]), found, float(m_radius));
    // A true result means that the cloud was there; the list can still be empty when no point lies
    // within the radius.
    points.clear();
    for (uint64_t i : found)
        points.push_back(pose_apply(pose, to_vec3d(cloud->point(i))));
    return true;
}

void ScanLevel::mousePress(QMouseEvent* event)
{
    if (!m_hover_valid) {
        refreshHints();
        return;
    }
    double height = 0.0;
    if (!m_ask_height || !m_ask_height(height))
        return;
    LevelPatch patch;
    const int scan_id = m_splat_picking ? m_splat_picking->picked_object_id() : -1;
    if (scan_id < 0 || !m_scans || scan_id >= m_scans->count() ||
        !collectPatchPoints(scan_id, patch.points)) {
        // The scan under the cursor is gone or was unloaded while the dialog was open.
        std::cout << "ScanLevel: no loaded scan under the cursor" << std::endl;
        refreshHints();
        return;
    }
    // The first patch fixes the reference point for the whole set; later patches leave it alone
    // until a reset empties the list.
    if (m_patches.empty())
        m_reference_point = m_hover_point;
    patch.centre = m_hover_point;
    patch.radius = float(m_radius);
    patch.target_height = float(height);
    m_patches.push_back(std::move(patch));
    solve();
    refreshHints();
}

void ScanLevel::solve()
{
    // Cleared before the attempt, so a failed solve hides Accept again. The patches stay, and the
    // next click solves with them included.
    m_solved = false;
    if (!solve_level_correction(m_patches, m_reference_point, m_correction))
        return;
    m_solved = true;
    // Printed row by row from column-major storage: row 2, column 3 is element 14, the z
    // translation.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            std::cout << m_correction[4 * column + row] << " ";
        std::cout << "\n";
    }
    std::cout << std::endl;
}

void ScanLevel::slotAccept()
{
    if (!m_solved)
        return;
    Pose c = m_correction;
    if (negateAxisChecked()) {
        // Half a turn about x: y and z change sign.
        Pose flip = pose_identity();
        flip[5] = -1.0;
        flip[10] = -1.0;
        // The flip stands on the left and so acts after the levelling: a point levelled to height
        // 2 ends at -2. Working on a copy keeps the solved correction unflipped.
        c = pose_multiply(flip, c);
    }
    bool any = false;
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        if (m_scans->isMoveable(id)) {
            // The correction acts in project coordinates, hence on the left, and builds on the
            // drawn transform rather than the stored pose.
            m_scans->setTransform(id, pose_multiply(c, m_scans->transform(id)));
            any = true;
        }
    if (!any) {
        // The solution is kept, so the user can mark scans and press Accept again.
        show_notice(m_hud, "Mark some scans as moveable", QString(), 10000);
        return;
    }
    emit signalSopChanged();
    std::cout << "accept" << std::endl;
}

void ScanLevel::slotNegateAxis()
{
    // The button's state is read where it is needed, so toggling it calls for a redraw but no new
    // solve.
    emit signalChanged();
}

void ScanLevel::slotReset()
{
    reset();
}

void ScanLevel::slotInvalidateMousePosition()
{
    // (-1, -1) lies outside the 0 to 1 range of viewer positions, so it names no place in the
    // view.
    if (m_splat_picking)
        m_splat_picking->pick(-1.f, -1.f);
    m_hover_valid = false;
    emit signalChanged();
}

void ScanLevel::slotScanPosCheckstateChanged()
{
    refreshHints();
}

bool ScanLevel::anyMoveable() const
{
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        if (m_scans->isMoveable(id))
            return true;
    return false;
}

void ScanLevel::refreshHints()
{
    if (m_hud) {
        m_hud->slotShowButtonReset(m_solved);
        m_hud->slotShowButtonAccept(m_solved);
        m_hud->slotShowNegateAxis(m_solved);
    }
    clear_hints(m_hud);
    if (anyMoveable())
        show_hint(m_hud, "Pick some points to define a new horizontal plane", StatusBarInfo::NoModifier,
                  StatusBarInfo::NoMouse);
}

} // namespace Noxa
