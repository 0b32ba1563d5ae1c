/*
 * Turns the state of a scan move, cleanup or levelling mode into points, lines, planes, labels and
 * spheres to draw. build_mode_overlays picks the builder by the mode's dynamic type. Each builder
 * clears everything, collects world positions in a local OverlayRecords and passes the lists on
 * with hand_over at its end. All lists of one build share one anchor, fixed by the first position
 * converted, so a position must go through the records exactly once. The selection sphere, the
 * meshes and the labels bypass the records and are set directly.
 */
#include "app/Control/InteractionOverlays.h"

#include "app/Control/Cleanup.h"
#include "app/Control/ScanLevel.h"
#include "app/Control/ScanMove.h"
#include "app/Control/ScanMoveDrag.h"
#include "base/Color/ColorScheme.h"
#include "base/Geometry/SphereMesh.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/PlaneRenderObject.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "gl/OpenGL/RenderObject.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "gl/OpenGL/TextRenderObject.h"
#include "gl/OpenGL/ViewState.h"

#include <QColor>

#include <cmath>

namespace Noxa {

// The local record lists of one build, handed to their objects at its end. The records hold their
// positions relative to an anchor (the first world point of the build), which the filled objects'
// transforms carry in double: overlays far from the world origin are drawn relative to the camera
// as the scans are.
struct OverlayRecords
{
    std::vector<LineVertex> lines_1;
    std::vector<LineVertex> lines_2;
    std::vector<LineVertex> points;
    std::vector<PlaneRectBorder> planes;
    // Holds no meaningful position until anchored is true.
    Vec3d anchor{0.0, 0.0, 0.0};
    bool anchored = false;

    Vec3d relative(const Vec3d& world)
    {
        // The first call fixes the anchor and returns zero. With (1000, 2000, 5) first, a later
        // (1001, 2000, 7) becomes (1, 0, 2).
        if (!anchored) {
            anchor = world;
            anchored = true;
        }
        return world - anchor;
    }
    // The subtraction runs in double and only the small difference is narrowed; narrowing the
    // world position first would lose detail far from the origin.
    Vec3f local(const Vec3d& world) { return to_vec3f(relative(world)); }
};

namespace {

constexpr int kWhite = ColorScheme::White;
constexpr int kBlack = ColorScheme::Black;
constexpr int kRed = ColorScheme::Highlight;
constexpr int kGreen = ColorScheme::Loaded;

void hand_over(VertexListRenderObject& object, const std::vector<LineVertex>& records, float depth_offset,
               const OverlayRecords& r)
{
    // An empty list may come from a build that never set its anchor, so the object is left alone.
    // The records are appended, which is why the builders start with clear().
    if (records.empty())
        return;
    object.depth_offset = depth_offset;
    place_at(object, r.anchor);
    object.add_vertices(records);
}

void hand_over(PlaneRenderObject& object, const std::vector<PlaneRectBorder>& planes, float depth_offset,
               const OverlayRecords& r)
{
    if (planes.empty())
        return;
    object.depth_offset = depth_offset;
    place_at(object, r.anchor);
    object.add_planes(planes);
}

void add_segment(std::vector<LineVertex>& lines, const Vec3f& a, float width_a, const Vec3f& b, float width_b,
                 const Vec4f& color)
{
    // Two vertices for each segment, with nothing shared between neighbours. The width belongs to
    // the vertex, so the ends can differ, as in the head of the levelling arrow.
    lines.push_back({a, color, width_a});
    lines.push_back({b, color, width_b});
}

// A square of side `size` in the plane through `position` with the normal, framed as plane squares
// are, its border in black at alpha 0.4.
PlaneRectBorder plane_square(const Vec3d& position, const Vec3d& normal, double size)
{
    PlaneRect rect;
    rect.set_position_normal(position, normal);
    // The frame is derived from the normal set just before, and the border lines from the finished
    // frame, so these calls must keep their order.
    rect.set_frame_from_normal(size, size);
    std::vector<PlaneBorderVertex> border;
    rect.update_border_lines(border);
    for (PlaneBorderVertex& v : border)
        v.color = overlay_color(kBlack, 0.4f);
    return PlaneRectBorder(rect, border);
}

void show_sphere(SelectionSphere& sphere, const Vec3d& centre, double radius, const Vec4f& color)
{
    sphere.set_center(centre);
    sphere.set_radius(float(radius));
    sphere.color = color;
    // clear() hides the sphere, so it stays hidden in any build that does not come through here.
    sphere.visible = true;
}

TriMeshd::Point to_point(const Vec3d& v)
{
    return TriMeshd::Point(v[0], v[1], v[2]);
}

// The square of side s centred at p in the plane with the unit normal n, as two triangles. Its
// in-plane axis comes from the world axis along which n is smallest (z before y before x on a tie).
TriMeshd moved_plane_quad(const Vec3d& p, const Vec3d& n, double s)
{
    // Taking the smallest component keeps the chosen axis well away from n. Its square is at most
    // 1/3 for a unit normal, so the projection below is at least about 0.81 long and can be
    // normalised. For n = (0, 0, 1), x and y tie at 0 and y is taken.
    const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    int k = 2;
    if (ax < ay && ax < az)
        k = 0;
    else if (ay <= ax && ay < az)
        k = 1;
    Vec3d e(0, 0, 0);
    e[k] = 1.0;
    // Removes the part of e along n, which is right only for a unit n.
    const Vec3d u = (e - n * n[k]).normalized();
    const Vec3d w = cross(n, u).normalized();
    TriMeshd mesh;
    // The corners run a, b, c, d counter-clockwise seen from the tip of n, so both faces point
    // along n. With n = (0, 0, 1), s = 2 and p = 0 they are (1, -1), (1, 1), (-1, 1) and (-1, -1).
    const auto a = mesh.add_vertex(to_point(p - (u + w) * (s / 2)));
    const auto b = mesh.add_vertex(to_point(p + (u - w) * (s / 2)));
    const auto c = mesh.add_vertex(to_point(p + (u + w) * (s / 2)));
    const auto d = mesh.add_vertex(to_point(p + (w - u) * (s / 2)));
    mesh.add_face(a, b, c);
    mesh.add_face(a, c, d);
    mesh.update_normals();
    return mesh;
}

// The drag overlay: white points and segments from the drag start (and the turning centre) to the
// cursor point k, and a red point at k.
void scan_move_drag_records(const ScanMove& m, const Vec3d& k, OverlayRecords& r)
{
    const Vec4f white = overlay_color(kWhite, 1.f);
    // The first conversion of the build, so the drag start becomes the anchor.
    const Vec3f start = r.local(m.dragStart());
    const Vec3f cursor = r.local(k);
    Vec3d centre;
    // project_point runs last and fills centre; when it fails, the drag is shown as a plain line
    // from the start. Otherwise the two segments leave the centre and enclose the angle turned so
    // far.
    if (m.dragKind() == DragHorizontal && m.shiftHeld() && m.basePlane()->project_point(centre)) {
        const Vec3f c = r.local(centre);
        r.points.push_back({c, white, 6.f});
        r.points.push_back({start, white, 6.f});
        add_segment(r.lines_1, c, 2.f, start, 2.f, white);
        add_segment(r.lines_1, c, 2.f, cursor, 2.f, white);
    } else {
        r.points.push_back({start, white, 6.f});
        add_segment(r.lines_1, start, 2.f, cursor, 2.f, white);
    }
    r.points.push_back({cursor, overlay_color(kRed, 1.f), 8.f});
}

} // namespace

Vec4f overlay_color(int index, float alpha)
{
    const Vec3f c = ColorScheme::to_float(colorScheme().fixed[index]);
    return Vec4f(c[0], c[1], c[2], alpha);
}

QString level_label_text(float target_height, double delta_z)
{
    // Each arg() fills the lowest-numbered marker left, so the target height must come before the
    // difference.
    return QString("z = %1( \u2206z = %2 )").arg(double(target_height), 0, 'f', 3).arg(delta_z, 0, 'f', 3);
}

InteractionOverlays::InteractionOverlays()
    : plane_1(std::make_shared<PlaneRenderObject>(5)), plane_2(std::make_shared<PlaneRenderObject>(5)),
      point_set(std::make_shared<VertexRenderObject>()), line_set_1(std::make_shared<LineRenderObject>()),
      line_set_2(std::make_shared<LineRenderObject>()), selection_sphere(std::make_shared<SelectionSphere>()),
      mesh_1(std::make_shared<MeshRenderObject>()), mesh_2(std::make_shared<MeshRenderObject>())
{
    // Gives a new object the same state that every builder starts from.
    clear();
}

InteractionOverlays::~InteractionOverlays() = default;

void InteractionOverlays::clear()
{
    // The casts give the list one element type, since points and lines are different classes.
    for (VertexListRenderObject* o : {static_cast<VertexListRenderObject*>(point_set.get()),
                                      static_cast<VertexListRenderObject*>(line_set_1.get()),
                                      static_cast<VertexListRenderObject*>(line_set_2.get())})
        o->clear();
    point_set->scaling = 1.f;
    line_set_1->scaling = 1.f;
    line_set_2->scaling = 1.f;
    plane_1->clear();
    plane_2->clear();
    text_list.clear();
    mesh_1->upload_mesh(TriMeshd());
    mesh_2->upload_mesh(TriMeshd());
    selection_sphere->visible = false;
    // buildScanLevel reuses this colour for its hover sphere. Without the reset, a red left by the
    // cleanup tools would show up there.
    selection_sphere->color = overlay_color(kGreen, 0.5f);
}

void InteractionOverlays::buildScanMove(const ScanMove& m)
{
    clear();
    RegistrationBasePlane* plane = m.basePlane();
    if (!plane || !plane->defined)
        return;
    // The highlights belong to the base plane and are not touched by clear(), so they are switched
    // off here on each build before one may be switched on.
    plane->set_highlight_first_axis(false);
    plane->set_highlight_second_axis(false);
    // Before a press, the axis of the drag a press would start is highlighted; during a drag none.
    if (m.dragKind() == DragNone) {
        const int under_cursor = m.dragKindUnderCursor();
        if (under_cursor == DragVertical)
            plane->set_highlight_first_axis(true);
        else if (under_cursor == DragHorizontal)
            plane->set_highlight_second_axis(true);
    }
    // This test has to follow the highlights, which are also wanted when no drag is running.
    if (!m.cursorValid() || !m.viewState() || !m.dragging())
        return;
    // The point k is found anew from the cursor: on the base plane for a horizontal drag, on the
    // vertical handle through the plane's origin for a vertical one. When the ray yields no point,
    // nothing is drawn.
    const ViewRay ray = view_ray(*m.viewState(), m.cursorX(), m.cursorY());
    Vec3d k;
    bool has_k = false;
    if (m.dragKind() == DragHorizontal)
        has_k = plane->plane.intersect(ray.origin, ray.direction, k);
    else if (m.dragKind() == DragVertical)
        has_k = vertical_handle_point(ray, plane->plane.origin, k);
    if (!has_k)
        return;
    OverlayRecords r;
    scan_move_drag_records(m, k, r);
    hand_over(*line_set_1, r.lines_1, 0.1f, r);
    hand_over(*point_set, r.points, 0.06f, r);
}

void InteractionOverlays::buildCleanup(const Cleanup& m)
{
    clear();
    OverlayRecords r;
    const Vec4f tool_color = overlay_color(m.shiftHeld() ? kGreen : kRed, 1.f);
    if (m.selectionMode() == LassoTool) {
        // The outline is closed and follows the cursor.
        std::vector<Vec2f> polygon = m.lasso().points;
        // The polygon is a copy, so the clicks added for display do not enter the mode's own
        // lasso. The previous click goes in before the current one to keep the drawing order.
        if (m.previousClick().has_position)
            polygon.push_back(m.previousClick().position);
        if (m.currentClick().has_position)
            polygon.push_back(m.currentClick().position);
        const ViewState* view = m.viewState();
        for (size_t i = 0; view && i < polygon.size(); ++i) {
            const Vec2f& a = polygon[i];
            // The modulo joins the last point to the first: three points give the segments 0-1,
            // 1-2 and 2-0. A single point gives one segment of zero length.
            const Vec2f& b = polygon[(i + 1) % polygon.size()];
            // C++ does not fix which argument is evaluated first, so either end of the first
            // segment may become the anchor. Both work, as hand_over places the object at
            // whichever was taken.
            add_segment(r.lines_1, r.local(view->unproject_d(a[0], a[1])), 2.f,
                        r.local(view->unproject_d(b[0], b[1])), 2.f, tool_color);
        }
    } else if (m.selectionMode() == SphereTool) {
        // While the cursor has no point on the scene the sphere stays hidden.
        if (m.currentClick().has_point)
            show_sphere(*selection_sphere, m.currentClick().point, m.radius(),
                        overlay_color(m.shiftHeld() ? kGreen : kRed, 0.6f));
    } else {
        // Every selection mode other than lasso and sphere is drawn as the plane tool.
        buildCleanupPlane(m, r);
    }
    hand_over(*line_set_1, r.lines_1, 0.f, r);
    hand_over(*plane_2, r.planes, 0.f, r);
}

void InteractionOverlays::buildCleanupPlane(const Cleanup& m, OverlayRecords& r)
{
    const PlaneToolState& tool = m.planeTool();
    const double s = base_plane_size;
    const Vec3d n = tool.normal;
    const Vec3d p = tool.movedPoint();
    // Holding Control replaces the fitted square and the sampling sphere by the normal line drawn
    // further down.
    if (!m.controlHeld()) {
        // The fitted plane where it was fitted, and the neighbourhood the next click samples.
        if (tool.valid)
            r.planes.push_back(plane_square(r.relative(tool.origin), n, s));
        if (m.currentClick().has_point)
            show_sphere(*selection_sphere, m.currentClick().point, m.radius(), overlay_color(kGreen, 0.6f));
    }
    // The quad and the normal line exist only once the fitted plane has been moved.
    if (!tool.valid || !tool.moved)
        return;
    // The quad is built around zero and put in place by its transform, so its vertices stay small
    // however far p lies from the world origin.
    mesh_1->upload_mesh(moved_plane_quad(Vec3d(0, 0, 0), n, s));
    place_at(*mesh_1, p);
    mesh_1->depth_offset = 0.f;
    mesh_1->color = overlay_color(m.shiftHeld() ? kGreen : kRed, 1.f);
    mesh_1->secondary_color = mesh_1->color;
    if (m.controlHeld()) {
        Vec3d b = p;
        // Slides the line to the foot of the orbit target on the moved plane, keeping it near what
        // the user looks at. With n = (0, 0, 1), p = (0, 0, 2) and t = (5, 1, 7) the distance is 5
        // and b = (5, 1, 2). Without a target the line passes through p.
        if (m.targetSet()) {
            const Vec3d& t = m.targetDouble();
            b = t - n * dot(t - p, n);
        }
        // The line reaches one plane side s to either side of b.
        add_segment(r.lines_1, r.local(b + n * s), 4.f, r.local(b - n * s), 6.f, overlay_color(kWhite, 0.6f));
    }
}

void InteractionOverlays::buildScanLevel(const ScanLevel& m)
{
    clear();
    // The colour passed is the one clear() has just set.
    if (m.hoverValid())
        show_sphere(*selection_sphere, m.hoverPoint(), m.radius(), selection_sphere->color);
    // One sphere per patch, all in one mesh.
    // Relative to the first patch, which the mesh's transform carries.
    const TriMeshdPtr unit = create_sphere_mesh(3, 1.f);
    TriMeshd spheres;
    const Vec3d anchor = m.patches().empty() ? Vec3d(0, 0, 0) : m.patches()[0].centre;
    place_at(*mesh_2, anchor);
    for (const LevelPatch& patch : m.patches()) {
        // Maps vertex numbers of the unit sphere to their copies in the joint mesh, so that the
        // faces can be repeated for each patch. The lookup by v.idx() relies on vertices() running
        // in index order from 0.
        std::vector<TriMeshd::VertexHandle> handles;
        for (auto v : unit->vertices())
            handles.push_back(
                spheres.add_vertex(to_point(patch.centre - anchor + unit->point(v) * patch.radius)));
        for (auto f : unit->faces()) {
            std::vector<TriMeshd::VertexHandle> corners;
            for (auto v : unit->fv_range(f))
                corners.push_back(handles[size_t(v.idx())]);
            spheres.add_face(corners);
        }
    }
    spheres.update_normals();
    // Uploaded also when there are no patches, which leaves the mesh empty.
    mesh_2->upload_mesh(spheres);
    mesh_2->color = overlay_color(kWhite, 0.7f);
    mesh_2->secondary_color = Vec4f(1.f, 1.f, 1.f, 1.f);
    if (!m.solved())
        return;
    OverlayRecords r;
    buildLevelSolution(m, r);
    hand_over(*line_set_1, r.lines_1, 0.1f, r);
    hand_over(*line_set_2, r.lines_2, 0.f, r);
    hand_over(*point_set, r.points, 0.06f, r);
    hand_over(*plane_2, r.planes, 0.05f, r);
}

void InteractionOverlays::buildLevelSolution(const ScanLevel& m, OverlayRecords& r)
{
    const Pose& c = m.correction();
    Pose ci;
    // The correction c leads from the present position to the levelled one. The scans are still
    // shown uncorrected, so everything laid out in levelled coordinates is brought back through
    // ci.
    pose_inverse(c, ci);
    const Vec4f white = overlay_color(kWhite, 1.f);
    double sum_x = 0.0, sum_y = 0.0;
    for (const LevelPatch& patch : m.patches()) {
        const Vec3d q = pose_apply(c, patch.centre);
        // What is left between the levelled height and the target: a patch levelled to 1.25 with a
        // target of 1.5 gives -0.25.
        const double dz = q[2] - double(patch.target_height);
        // Where the new zero height lies under (or over) the patch now.
        const Vec3d f = pose_apply(ci, Vec3d(q[0], q[1], 0.0));
        const Vec3f centre = r.local(patch.centre);
        r.points.push_back({centre, white, 6.f});
        r.points.push_back({r.local(f), white, 6.f});
        add_segment(r.lines_1, centre, 2.f, r.local(f), 2.f, white);
        // The label's line runs from 0.2 above the levelled patch to 0.2 below the zero height,
        // cut to 2 units from the top. A levelled height of 1.25 gives a length of 1.65, left
        // whole; a height of 5 gives 5.4, so e ends at levelled height 3.2.
        const Vec3d g = pose_apply(ci, Vec3d(q[0], q[1], q[2] + 0.2));
        const Vec3d h = pose_apply(ci, Vec3d(q[0], q[1], -0.2));
        const double length = (h - g).norm();
        const Vec3d e = length > 2.0 ? g + (h - g) * (2.0 / length) : h;
        auto label = std::make_shared<LineAlignedTextRenderObject>(e, g, 0.06f, true);
        label->create_texture();
        label->set_text(level_label_text(patch.target_height, dz), QColor(255, 255, 255, 255), "Sans", 512,
                        24, 75);
        text_list.push_back(label);
        sum_x += patch.centre[0];
        sum_y += patch.centre[1];
    }
    // Divides the sums, so there must be at least one patch.
    const double count = double(m.patches().size());
    const Vec3f pp = r.local(pose_apply(ci, Vec3d(sum_x / count, sum_y / count, 0.0)));
    // The third column of ci is the levelled vertical axis seen in present coordinates, and so the
    // normal of the new horizontal plane.
    Vec3f n{float(ci[8]), float(ci[9]), float(ci[10])};
    // pp is already relative to the anchor; sending it through relative() again would subtract the
    // anchor twice.
    r.planes.push_back(plane_square(to_vec3d(pp), to_vec3d(n), base_plane_size));
    // Only the arrow follows Negate Axis; the square stays.
    if (m.negateAxisChecked())
        n = -n;
    // The shaft keeps width 8 up to 1.05 along n; the head narrows from 20 to 1 between there and
    // 1.5.
    add_segment(r.lines_2, pp, 8.f, pp + n * 1.05f, 8.f, white);
    add_segment(r.lines_2, pp + n * 1.05f, 20.f, pp + n * 1.5f, 1.f, white);
}

bool build_mode_overlays(InteractionOverlays& overlays, const InteractionBase& mode)
{
    // dynamic_cast also accepts derived classes, so a mode derived from one of these needs its own
    // test ahead of its base.
    if (auto* move = dynamic_cast<const ScanMove*>(&mode)) {
        overlays.buildScanMove(*move);
        return true;
    }
    if (auto* level = dynamic_cast<const ScanLevel*>(&mode)) {
        overlays.buildScanLevel(*level);
        return true;
    }
    if (auto* cleanup = dynamic_cast<const Cleanup*>(&mode)) {
        overlays.buildCleanup(*cleanup);
        return true;
    }
    return false;
}

} // namespace Noxa
