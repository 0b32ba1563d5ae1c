#pragma once
// The state and geometry of the cleanup mode's three tools: the screen lasso closed by a double
// click, the sphere stroke and the plane fitted through clicked neighbourhoods and moved along its
// normal.

#include "app/Control/ModeMath.h"
#include "base/Geometry/Polygon2D.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {

// The tool: the index of its button among the mode's tool buttons.
enum SelectionMode : int { LassoTool = 0, SphereTool = 1, PlaneTool = 2 };

// One cursor position or click.
struct ClickRecord
{
    Vec2f position{0.f, 0.f}; // normalised viewer coordinates, y downward
    bool has_position = false;
    Vec3d point{0.0, 0.0, 0.0}; // the picked scene point under the cursor, world coordinates
    bool has_point = false;
    int64_t press_time = -1; // milliseconds since the epoch; -1 when none
    int64_t release_time = -1;

    void clear() { *this = ClickRecord(); }
};

// A second click closes the lasso when released within this time after the first press and this
// many pixels (or fewer) from it.
constexpr int64_t kDoubleClickMs = 500;
constexpr double kDoubleClickPixels = 10.0;

enum class LassoClick { PositionMissing, LongInterval, PixelsFar, DoubleClick };

// The double-click test of a released click against the click before it, in a w x h viewport.
LassoClick lasso_click_kind(const ClickRecord& current, const ClickRecord& previous, float width,
                            float height);
// The line the test writes.
const char* lasso_click_line(LassoClick kind);

// Lasso vertices (normalised, y downward) as window pixels with the origin at the bottom left:
// (x w, h - y h - 1).
Polygon2D lasso_pixel_polygon(const Polygon2D& lasso, int width, int height);

// The points (and their normals, not normalised) that one click of the plane tool collected.
struct PlaneSample
{
    std::vector<Vec3d> points; // world coordinates
    std::vector<Vec3d> normals;
};

struct PlaneToolState
{
    std::vector<PlaneSample> samples;
    double offset = 0.0; // distance moved along the normal
    bool valid = false;  // a plane has been fitted
    bool moved = false;  // moved with Control since the last reset
    Vec3d origin{0.0, 0.0, 0.0};
    Vec3d normal{0.0, 0.0, 1.0};

    // Samples removed, valid and moved cleared; the offset stays.
    void reset();
    // The point of the plane that is shown and applied.
    Vec3d movedPoint() const { return origin + normal * offset; }
};

// Fits the plane through all samples' points (centroid and unit normal) and turns the normal to the
// side most sample normals point to. False, with valid cleared and offset and moved kept, when the
// points do not define a plane. `line` gets the report "update_plane: ...".
bool fit_plane_tool(PlaneToolState& plane, std::string& line);

// Moves the plane along its normal to where the view ray passes closest to the normal line through
// the plane's origin (or through the camera target projected onto the plane); sets moved.
void move_plane_tool(PlaneToolState& plane, const ViewRay& ray, const Vec3d* target);

} // namespace Noxa
