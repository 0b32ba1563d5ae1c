/*
 * Does the calculations behind the lasso and plane tools, without access to the scans or the
 * widgets. Clicks are classified from two records, and the plane passes through one
 * PlaneToolState: fit_plane_tool sets its origin and normal, then move_plane_tool slides it by
 * changing only the offset and the moved mark.
 */
#include "app/Control/CleanupTools.h"

#include "base/Geometry/FitPlane.h"
#include "base/Geometry/PolygonBuilding.h"
#include "base/Utils/MatrixUtils.h"

namespace Noxa {

LassoClick lasso_click_kind(const ClickRecord& current, const ClickRecord& previous, float width,
                            float height)
{
    if (!current.has_position || !previous.has_position)
        return LassoClick::PositionMissing;
    // The time runs from the first press to the second release: a press at 1000 and a release at
    // 1499 pass, a release at 1500 does not.
    if (current.release_time - previous.press_time >= kDoubleClickMs)
        return LassoClick::LongInterval;
    const Vec2f size(width, height);
    const Vec2f a(current.position[0] * size[0], current.position[1] * size[1]);
    const Vec2f b(previous.position[0] * size[0], previous.position[1] * size[1]);
    if ((a - b).norm() > kDoubleClickPixels)
        return LassoClick::PixelsFar;
    return LassoClick::DoubleClick;
}

const char* lasso_click_line(LassoClick kind)
{
    switch (kind) {
    case LassoClick::PositionMissing:
        return "double click false: last and candidate pixel not ok";
    case LassoClick::LongInterval:
        return "double click false: long interval";
    case LassoClick::PixelsFar:
        return "double click false: pixels far";
    case LassoClick::DoubleClick:
        break;
    }
    return "double click true";
}

Polygon2D lasso_pixel_polygon(const Polygon2D& lasso, int width, int height)
{
    Polygon2D pixels;
    polygon_reset(pixels);
    for (const Vec2f& v : lasso.points) {
        const double x = double(v[0]) * width;
        // In an 800 x 600 window the vertex (0.5, 0.25) becomes x = 400 and y = 600 - 150 - 1 =
        // 449.
        const double y = double(height) - double(v[1]) * height - 1.0;
        polygon_add_point(pixels, Vec2f(float(x), float(y)));
    }
    return pixels;
}

void PlaneToolState::reset()
{
    samples.clear();
    valid = false;
    moved = false;
}

bool fit_plane_tool(PlaneToolState& plane, std::string& line)
{
    plane.valid = false;
    std::vector<Vec3d> points;
    std::vector<Vec3d> normals;
    for (const PlaneSample& sample : plane.samples) {
        points.insert(points.end(), sample.points.begin(), sample.points.end());
        normals.insert(normals.end(), sample.normals.begin(), sample.normals.end());
    }
    Vec3d normal, centroid;
    if (!fit_plane_to_points(points, normal, centroid, 1.0, 0.0, nullptr))
        return false;
    size_t along = 0, against = 0;
    for (const Vec3d& n : normals)
        (dot(n, normal) > 0.0 ? along : against) += 1;
    // With 3 normals along and 5 against, the normal is flipped; a tie keeps the fitted direction.
    if (along < against)
        normal = -normal;
    plane.origin = centroid;
    plane.normal = normal;
    line = "update_plane: " + std::to_string(points.size()) + " points from " +
           std::to_string(plane.samples.size()) + " spheres.";
    plane.valid = true;
    return true;
}

void move_plane_tool(PlaneToolState& plane, const ViewRay& ray, const Vec3d* target)
{
    const Vec3d n = plane.normal;
    Vec3d base = plane.origin;
    if (target) {
        const Vec3d& t = *target;
        // Projects the target onto the fitted plane: with origin (0, 0, 0), normal (0, 0, 1) and
        // target (2, 3, 5) the base is (2, 3, 0).
        base = t - n * dot(t - plane.origin, n);
    }
    Vec3d on_ray, on_normal;
    closest_points_between_lines(ray.origin, ray.direction, base, n, &on_ray, &on_normal);
    // The offset is measured from the fitted origin, not from the last position, so repeated moves
    // do not add up.
    plane.offset = dot(on_normal - plane.origin, n);
    plane.moved = true;
}

} // namespace Noxa
