/*
 * Builds four drawable objects from one plane: a filled rectangle, a square outline, its corner
 * points and an axis line through the origin. update empties and refills all four, and both
 * highlight setters call it, so the objects follow the flags at once; a change to the plane or its
 * size needs a call of update to show.
 */
#include "gl/OpenGL/RegistrationBasePlane.h"

#include "gl/OpenGL/RenderObject.h"

namespace Noxa {

namespace {

// The colour scheme's first colour (white) with the plane's alpha.
Vec4f base_plane_color(bool highlighted)
{
    return Vec4f(1.f, 1.f, 1.f, highlighted ? 0.6f : 0.2f);
}

float base_plane_width(bool highlighted)
{
    return highlighted ? 6.f : 4.f;
}

} // namespace

RegistrationBasePlane::RegistrationBasePlane()
    : plane_object(std::make_shared<PlaneRenderObject>(5)),
      square_object(std::make_shared<LineRenderObject>()),
      corner_object(std::make_shared<VertexRenderObject>()), axis_object(std::make_shared<LineRenderObject>())
{
}

// This flag governs the axis line alone; the second one governs the fill, the square and its
// corners.
void RegistrationBasePlane::set_highlight_first_axis(bool on)
{
    highlight_first = on;
    update();
}

void RegistrationBasePlane::set_highlight_second_axis(bool on)
{
    highlight_second = on;
    update();
}

void RegistrationBasePlane::update()
{
    plane_object->clear();
    square_object->clear();
    corner_object->clear();
    axis_object->clear();
    // Returns with all four objects empty, so an undefined or nearly zero-sized plane shows
    // nothing.
    if (!defined || size < 1e-6)
        return;
    const Vec4f color_a = base_plane_color(highlight_first), color_b = base_plane_color(highlight_second);
    const float width_a = base_plane_width(highlight_first), width_b = base_plane_width(highlight_second);
    // The objects hold their vertices relative to the plane's origin, which their transforms carry
    // in double: a georeferenced plane is drawn relative to the camera like the scans.
    const Vec3d& origin = plane.origin;
    for (RenderObject* object :
         {static_cast<RenderObject*>(plane_object.get()), static_cast<RenderObject*>(square_object.get()),
          static_cast<RenderObject*>(corner_object.get()), static_cast<RenderObject*>(axis_object.get())})
        place_at(*object, origin);
    const Vec3f o(0.f, 0.f, 0.f);
    const float s = static_cast<float>(size);
    const std::vector<LineVertex> axis = {{o + Vec3f(0, 0, s), color_a, width_a},
                                          {o - Vec3f(0, 0, s), color_a, width_a}};
    // With size 4 the corners lie at x and y of 1 or -1, a square of side 2, while the axis runs
    // from z = 4 to z = -4.
    const Vec3f corners[4] = {o + Vec3f(-s / 4, -s / 4, 0), o + Vec3f(s / 4, -s / 4, 0),
                              o + Vec3f(s / 4, s / 4, 0), o + Vec3f(-s / 4, s / 4, 0)};
    std::vector<LineVertex> square, points;
    for (int i = 0; i < 4; ++i) {
        square.push_back({corners[i], color_b, width_b});
        // The modulo closes the square: i = 3 joins corner 3 to corner 0.
        square.push_back({corners[(i + 1) % 4], color_b, width_b});
        points.push_back({corners[i], color_b, 1.1f * width_b});
    }

    PlaneRect rect;
    // Position zero because the object's transform already carries the plane's origin.
    rect.set_position_normal(Vec3d(0, 0, 0), plane.u % plane.v);
    rect.set_frame_from_normal(size / 2, size / 2);
    std::vector<PlaneBorderVertex> border;
    rect.update_border_lines(border);
    for (PlaneBorderVertex& v : border)
        v.color = color_b;

    plane_object->add_plane(rect, border);
    square_object->add_vertices(square);
    corner_object->add_vertices(points);
    axis_object->add_vertices(axis);
}

bool RegistrationBasePlane::project_point(Vec3d& out) const
{
    if (!defined)
        return false;
    const Vec3d n = plane.u % plane.v;
    // Removes the part of center's offset that lies along n, which is exact only for a unit n:
    // with n = (0, 0, 1), the origin at z = 2 and center at z = 5, the result has z = 2.
    out = center - ((center - plane.origin) | n) * n;
    return true;
}

} // namespace Noxa
