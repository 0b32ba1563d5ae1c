/*
 * Turns cursor moves, clicks and keys into gestures of the lasso, sphere and plane tools.
 * mouseMove refreshes m_current with the position and the picked point; mousePress and
 * mouseRelease stamp it with times and hand it to the active tool, so a click starts no gesture
 * until a move has given a position. Unfinished shapes collect in m_lasso and m_plane, and
 * finished ones go to lassoSelection, sphereSelection or planeSelection, which read the Shift
 * state at that moment. Changing the tool runs reset, which drops the unfinished shape but keeps
 * the points already selected.
 */
#include "app/Control/Cleanup.h"

#include "app/Control/ModeHints.h"
#include "app/Control/ModeScans.h"
#include "app/Control/RuntimeSettings.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/StatusBarInfo.h"
#include "base/Geometry/PolygonBuilding.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataKDTree.h"
#include "gl/Camera/PickingSource.h"
#include "gl/OpenGL/ViewState.h"

#include <QPushButton>

#include <cmath>
#include <iostream>
#include <limits>

namespace Noxa {

Cleanup::Cleanup(ViewState* view_state, PickingSource* picking, ModeScans* scans, HudWidget* hud,
                 MillisecondClock clock)
    : InteractionBase(view_state), m_picking(picking), m_scans(scans), m_hud(hud), m_clock(std::move(clock))
{
    polygon_reset(m_lasso);
    clear_hints(m_hud);
    if (m_hud) {
        m_hud->enable();
        connect(m_hud->mp_b_clear, &QPushButton::clicked, this, &Cleanup::slotSelectionClear);
        connect(m_hud->mp_b_invert, &QPushButton::clicked, this, &Cleanup::slotSelectionInvert);
        connect(m_hud->mp_b_delete, &QPushButton::clicked, this, &Cleanup::slotSelectionDelete);
        // The order must match the values of SelectionMode, since slotSetSelectionMode casts an
        // index of this array to the mode.
        m_tool_buttons = {{m_hud->mp_b_lasso, m_hud->mp_b_sphere, m_hud->mp_b_plane}};
    }
    slotSetSelectionMode(LassoTool);
    double radius = kDefaultRadius;
    // The default is assigned again on failure, so that nothing a failed read may have left in
    // radius is used.
    if (!runtime_settings().getDouble(kRadiusKey, radius))
        radius = kDefaultRadius;
    setRadius(radius);
}

Cleanup::~Cleanup()
{
    // Clearing reaches into the scans, which is why they must outlive the mode.
    slotSelectionClear();
    runtime_settings().setDouble(kRadiusKey, m_radius);
}

void Cleanup::reset()
{
    m_previous.clear();
    m_current.clear();
    polygon_reset(m_lasso);
    m_plane.reset();
    emit signalChanged();
    showHints();
}

void Cleanup::slotSetSelectionMode(SelectionMode _mode)
{
    // The handlers are disconnected before the buttons are set: setChecked emits toggled on a
    // change, which would call this slot again from within itself.
    for (QMetaObject::Connection& c : m_tool_connections)
        disconnect(c);
    for (int i = 0; i < 3; ++i)
        if (m_tool_buttons[i] && i == int(_mode))
            m_tool_buttons[i]->setChecked(true);
    m_selection_mode = _mode;
    for (int i = 0; i < 3; ++i)
        if (m_tool_buttons[i] && i != int(_mode))
            m_tool_buttons[i]->setChecked(false);
    // Any toggle, also the unchecking of the checked button, (re)selects that button's tool, so
    // exactly one tool button stays checked.
    for (int i = 0; i < 3; ++i)
        if (m_tool_buttons[i])
            m_tool_connections[i] = connect(m_tool_buttons[i], &QPushButton::toggled, this,
                                            [this, i](bool) { slotSetSelectionMode(SelectionMode(i)); });
    reset();
}

void Cleanup::slotInvalidateMousePosition()
{
    if (m_picking)
        m_picking->pick(-1.f, -1.f);
    // Without a position, presses and releases start no gesture until the next move. m_previous
    // stays, so a lasso under way can continue.
    m_current.clear();
    emit signalChanged();
}

// The fitted plane and its samples are in world coordinates, so they stay. The signal is sent only
// when a click or a lasso corner was dropped, which spares the overlay a rebuild from here on
// other camera moves.
void Cleanup::slotResetForNewCameraPose()
{
    // The lasso lives in screen space and does not survive a camera move.
    const bool had_something = m_previous.has_position || !m_lasso.points.empty();
    m_current.clear();
    m_previous.clear();
    polygon_reset(m_lasso);
    if (had_something)
        emit signalChanged();
}

void Cleanup::modifiersChanged(int modifier, bool on)
{
    if (modifier == Qt::ShiftModifier)
        m_shift_held = on;
    else if (modifier == Qt::ControlModifier)
        m_control_held = on;
    emit signalChanged();
}

bool Cleanup::keyPress(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        slotSelectionDelete();
        return true;
    case Qt::Key_C:
        slotSelectionClear();
        return true;
    case Qt::Key_I:
        slotSelectionInvert();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return applies a plane only once it is fitted and has been moved. In every other case,
        // also with a fitted plane that was not moved yet, it clears the selection.
        if (m_selection_mode == PlaneTool && m_plane.valid && m_plane.moved)
            applyPlane();
        else
            slotSelectionClear();
        return true;
    default:
        return false;
    }
}

void Cleanup::mouseMove(float x, float y)
{
    if (m_picking)
        m_picking->pick(x, y);
    // This also drops the press time, so a click whose cursor moved before the release goes into
    // m_previous with -1 and cannot begin a double click.
    m_current.clear();
    m_current.position = Vec2f(x, y);
    m_current.has_position = true;
    Vec3d p;
    Vec3f n;
    if (m_view_state && m_picking && m_picking->picked_position_d(p) && m_picking->picked_normal(n)) {
        // The hit of the view ray with the picked splat's tangent plane.
        const ViewRay ray = view_ray(*m_view_state, x, y);
        const Vec3d normal = to_vec3d(n);
        const double dn = dot(ray.direction, normal);
        // A ray almost parallel to the plane gives no point, since the small divisor would throw
        // the hit far away. With the ray from (0, 0, 0) along (0, 0, 1), p at (1, 0, 4) and normal
        // (0, 0, 1), the quotient is 4 and the point (0, 0, 4): on the ray under the cursor, not
        // at p.
        if (std::fabs(dn) > 0.0001) {
            m_current.point = ray.origin + ray.direction * (dot(p - ray.origin, normal) / dn);
            m_current.has_point = true;
        }
    }
    if (m_selection_mode == SphereTool && m_current.has_point && m_button_down)
        laySphere(m_current.point);
    if (m_selection_mode == PlaneTool && m_control_held && m_plane.valid && m_view_state)
        move_plane_tool(m_plane, view_ray(*m_view_state, x, y), m_target_set ? &m_target_d : nullptr);
    showHints();
}

void Cleanup::mousePress(QMouseEvent* event)
{
    m_button_down = true;
    if (!m_current.has_position)
        return;
    m_current.press_time = m_clock();
    m_current.release_time = -1;
    if (m_selection_mode == SphereTool) {
        // laySphere measures its spacing within one stroke only, so a new press may paint over the
        // spheres of the last one.
        m_stroke_centres.clear();
        if (m_current.has_point)
            laySphere(m_current.point);
    } else if (m_selection_mode == PlaneTool) {
        // With Control held a click never adds a sample; it applies the plane or, when the plane
        // is not fitted or not moved, does nothing.
        if (m_control_held) {
            if (m_plane.valid && m_plane.moved)
                applyPlane();
        } else if (m_current.has_point) {
            addPlaneSample(m_current.point);
        }
    }
}

void Cleanup::mouseRelease(QMouseEvent* event)
{
    m_button_down = false;
    if (!m_current.has_position)
        return;
    m_current.release_time = m_clock();
    if (m_selection_mode == LassoTool)
        lassoDoubleClickTest();
    showHints();
}

// A click becomes a corner only when the next one is released, because only then is it known
// whether the two form a double click. For slow clicks at A, B and C and a quick second click at
// C, the second adds A, the third adds B and the last adds C and closes the triangle.
void Cleanup::lassoDoubleClickTest()
{
    const float w = m_view_state ? float(m_view_state->width) : 0.f;
    const float h = m_view_state ? float(m_view_state->height) : 0.f;
    const LassoClick kind = lasso_click_kind(m_current, m_previous, w, h);
    std::cout << lasso_click_line(kind) << std::endl;
    if (kind == LassoClick::DoubleClick) {
        // The double click adds the position of its first click.
        polygon_add_point(m_lasso, m_previous.position);
        if (m_lasso.points.size() >= 3) {
            // The copy lets the lasso and the click records be emptied first, so that an overlay
            // rebuilt on the signals of lassoSelection no longer finds the open lasso.
            const Polygon2D closed = m_lasso;
            polygon_reset(m_lasso);
            m_previous.clear();
            m_current.clear();
            lassoSelection(closed);
        }
        return;
    }
    // Each completed click adds the position of the click before it.
    if (m_previous.has_position)
        polygon_add_point(m_lasso, m_previous.position);
    m_previous = m_current;
    emit signalChanged();
}

void Cleanup::laySphere(const Vec3d& centre)
{
    // Along a stroke, spheres are laid at least half a radius apart.
    double nearest = std::numeric_limits<double>::infinity();
    for (const Vec3d& c : m_stroke_centres)
        nearest = std::min(nearest, (c - centre).norm());
    // With radius 0.5 a centre 0.2 from an earlier one is skipped and one 0.25 away is laid. The
    // first centre of a stroke always passes, as nearest is still infinite.
    if (nearest < m_radius / 2.0)
        return;
    m_stroke_centres.push_back(centre);
    sphereSelection(centre, float(m_radius));
}

// Collects the points within the radius around the click from each affected scan and refits the
// plane through the samples of all clicks so far. The search runs in the scan's own frame with the
// radius unscaled, so poses must keep lengths; the points found go back to world coordinates,
// where scans can be mixed.
void Cleanup::addPlaneSample(const Vec3d& centre)
{
    PlaneSample sample;
    for (int id : affectedScans()) {
        SplatData* cloud = m_scans->points(id);
        const Pose pose = m_scans->transform(id);
        Pose inverse;
        pose_inverse(pose, inverse);
        const Vec3d local = pose_apply(inverse, centre);
        if (!cloud->has_kdtree())
            cloud->build_kdtree(10);
        std::vector<uint64_t> found;
        if (SplatDataKDTreeT* tree = cloud->kdtree())
            tree->radius_search(float(local[0]), float(local[1]), float(local[2]), found, float(m_radius));
        const bool has_normals = cloud->has_normals();
        for (uint64_t i : found) {
            sample.points.push_back(pose_apply(pose, to_vec3d(cloud->point(i))));
            // A zero normal stands in when the scan has none, which keeps normals and points the
            // same length.
            const Vec3d n = has_normals ? to_vec3d(cloud->normal(i)) : Vec3d(0, 0, 0);
            sample.normals.push_back(pose_apply_direction(pose, n));
        }
    }
    // The sample is kept even if the fit fails, so that further clicks can add the points still
    // needed.
    m_plane.samples.push_back(std::move(sample));
    std::string line;
    if (fit_plane_tool(m_plane, line)) {
        std::cout << line << std::endl;
        emit signalChanged();
    }
}

void Cleanup::applyPlane()
{
    // The selection reads the plane and must come before the reset. Clearing m_current afterwards
    // means that the next click needs a cursor move first.
    planeSelection();
    m_plane.reset();
    m_previous.clear();
    m_current.clear();
}

void Cleanup::showHints()
{
    if (m_hud) {
        m_hud->slotShowButtonCleanupClear(true);
        m_hud->slotShowButtonCleanupInvert(true);
        m_hud->slotShowButtonCleanupDelete(true);
        m_hud->slotShowButtonCleanupLasso(true);
        m_hud->slotShowButtonCleanupSphere(true);
        m_hud->slotShowButtonCleanupPlane(true);
    }
    clear_hints(m_hud);
    using I = StatusBarInfo;
    switch (m_selection_mode) {
    case LassoTool:
        show_hint(m_hud, "Define a selection lasso. Double-Click to close.", I::NoModifier, I::LeftMouse);
        show_hint(m_hud, "Hold to unselect", I::Shift, I::LeftMouse);
        break;
    case SphereTool:
        show_hint(m_hud, "Select points within the sphere", I::NoModifier, I::LeftMouse);
        show_hint(m_hud, "Change radius of sphere", I::Alt, I::Wheel);
        show_hint(m_hud, "Hold to unselect", I::Shift, I::LeftMouse);
        break;
    case PlaneTool:
        // moved is tested first because a refit keeps it: a plane moved once can be applied
        // directly after more samples were fitted.
        if (m_plane.moved) {
            show_hint(m_hud, "Select points behind plane (Enter)", I::Ctrl, I::LeftMouse);
            show_hint(m_hud, "Hold to unselect", I::Shift, I::LeftMouse);
        } else if (m_plane.valid) {
            show_hint(m_hud, "Move plane back and forth", I::Ctrl, I::NoMouse);
        } else {
            show_hint(m_hud, "Pick some points to define a plane", I::NoModifier, I::LeftMouse);
            show_hint(m_hud, "Change radius of sphere", I::Alt, I::Wheel);
        }
        break;
    }
}

} // namespace Noxa
