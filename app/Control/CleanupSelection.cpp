// The cleanup mode's effect on the scans: every gesture makes one volume per shown and loaded scan,
// in that scan's own frame, appends it to the scan's current step and updates the selected bits at
// once; Clear, Invert and Delete act on the current steps and the bits.

#include "app/Control/Cleanup.h"

#include "app/Control/ModeScans.h"
#include "base/Selection/ClipPlaneSelection.h"
#include "base/Selection/ScreenLassoSelection.h"
#include "base/Selection/SelectionOps.h"
#include "base/Selection/SelectionOpsList.h"
#include "base/Selection/SphereSelection.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataSelection.h"
#include "base/Utils/MatrixUtils.h"
#include "gl/OpenGL/ViewState.h"

#include <iostream>

namespace Noxa {

std::vector<int> Cleanup::affectedScans() const
{
    std::vector<int> ids;
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        if (m_scans->isShown(id) && m_scans->hasDisplay(id) && m_scans->points(id) && m_scans->selection(id))
            ids.push_back(id);
    return ids;
}

uint32_t Cleanup::volumeOperator() const
{
    // Without Shift a volume adds its points; with Shift it takes the points inside it out.
    return m_shift_held ? SelectionBase::Intersection : SelectionBase::Union;
}

void Cleanup::applyVolume(int id, const std::shared_ptr<SelectionBase>& volume)
{
    m_scans->currentStep(id)->ops.push_back(volume);
    bool changed = false;
    m_scans->selection(id)->apply_selection(volume, &changed);
    if (changed)
        m_scans->reupload(id);
}

void Cleanup::lassoSelection(const Polygon2D& lasso)
{
    if (!m_scans || m_scans->count() == 0 || !m_view_state)
        return;
    const int w = m_view_state->width;
    const int h = m_view_state->height;
    const Polygon2D pixels = lasso_pixel_polygon(lasso, w, h);
    std::cout << "screen_lasso_selection with: " << pixels.points.size() << std::endl;
    for (int id : affectedScans()) {
        // The scan's points to clip space, combined in double: the pose and the camera may both
        // lie far from the world origin.
        const Pose pose = m_scans->transform(id);
        double combined[16];
        multiply_matrix4d(m_view_state->view_projection_d, pose.data(), combined);
        std::array<float, 16> m;
        to_float_matrix(m.data(), combined);
        applyVolume(
            id, std::make_shared<ScreenLassoSelection>(pixels, m, w, h, volumeInside(), volumeOperator()));
    }
    emit signalChanged();
    emit signalStatusChanged();
}

void Cleanup::sphereSelection(const Vec3d& centre, float radius)
{
    for (int id : affectedScans()) {
        Pose inverse;
        pose_inverse(m_scans->transform(id), inverse);
        const Vec3f local = to_vec3f(pose_apply(inverse, centre));
        m_scans->currentStep(id)->ops.push_back(
            std::make_shared<SphereSelection>(local, radius, volumeInside(), volumeOperator()));
        // The sphere marks through the neighbour search (points closer than the radius), also
        // points already removed.
        bool changed = false;
        m_scans->selection(id)->select_in_radius(local, radius, !m_shift_held, &changed);
        if (changed)
            m_scans->reupload(id);
    }
    emit signalChanged();
    emit signalStatusChanged();
}

void Cleanup::planeSelection()
{
    if (!m_plane.valid || !m_plane.moved)
        return;
    std::cout << "plane_selection" << std::endl;
    const Vec3d q = m_plane.movedPoint();
    // The clip plane holds the points on its normal's side: turned away from the camera, it
    // selects what lies behind the plane as seen now.
    Vec3d n = m_plane.normal;
    const Vec3d eye = m_view_state ? m_view_state->camera_position_d : Vec3d(0, 0, 0);
    if (dot(q - eye, n) < 0.0)
        n = -n;
    for (int id : affectedScans()) {
        Pose inverse;
        pose_inverse(m_scans->transform(id), inverse);
        const Vec3f local_point = to_vec3f(pose_apply(inverse, q));
        const Vec3f local_normal = to_vec3f(pose_apply_direction(inverse, n));
        applyVolume(id, std::make_shared<ClipPlaneSelection>(local_point, local_normal, volumeInside(),
                                                             volumeOperator()));
    }
    emit signalChanged();
    emit signalStatusChanged();
}

void Cleanup::slotSelectionClear()
{
    for (int id : affectedScans()) {
        m_scans->currentStep(id)->ops.clear();
        bool changed = false;
        m_scans->selection(id)->clear_selection(&changed);
        if (changed)
            m_scans->reupload(id);
    }
    emit signalChanged();
    emit signalStatusChanged();
}

void Cleanup::slotSelectionInvert()
{
    for (int id : affectedScans()) {
        SelectionOps* step = m_scans->currentStep(id);
        // An empty selection is not inverted into a full one.
        if (step->ops.empty())
            continue;
        step->invert();
        m_scans->selection(id)->invert_selection();
        m_scans->reupload(id);
    }
    emit signalChanged();
    emit signalStatusChanged();
}

void Cleanup::slotSelectionDelete()
{
    bool deleted = false;
    for (int id : affectedScans()) {
        bool had_selection = false;
        m_scans->selection(id)->remove_selected(&had_selection);
        SelectionOps* step = m_scans->currentStep(id);
        if (had_selection) {
            SelectionOpsList* list = m_scans->editingList(id);
            list->push_back(*step);
            list->back().timestamp = m_clock();
            m_scans->points(id)->set_status_bit_all(SplatDataBase::kStatusSelected, false);
            m_scans->reupload(id);
            deleted = true;
        }
        step->ops.clear();
    }
    emit signalChanged();
    emit signalStatusChanged();
    if (deleted)
        emit signalCleanupPerformed();
}

} // namespace Noxa
