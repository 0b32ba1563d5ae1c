#pragma once
// The geometry of scan drags over the registration base plane: which drag the view allows, which
// drag starts under the cursor, the point on the vertical handle and the turn about the plane's
// centre.

#include "app/Control/ModeMath.h"

namespace Noxa {

class RegistrationBasePlane;
struct ViewState;

enum DragKind : int { DragNone = 0, DragHorizontal = 1, DragVertical = 2 };

// A cursor within this many pixels of the projected vertical handle lifts and lowers.
constexpr double kVerticalHandlePixels = 15.0;
// Views steeper than this allow horizontal drags, views flatter than the second one vertical drags.
constexpr double kHorizontalDragBelowDegrees = 50.0;
constexpr double kVerticalDragAboveDegrees = 40.0;
// A ray closer than this to the vertical cannot grab the vertical handle.
constexpr double kVerticalRayMinDegrees = 5.0;

// Sets the plane's two drag flags from the angle between the camera's viewing axis and the
// vertical (both false for an axis shorter than 0.01); true when either flag changed. The plane
// must be enabled.
bool update_drag_flags(const ViewState& view, RegistrationBasePlane& plane);

// The drag a press at the cursor would start: vertical within 15 pixels of the projected handle
// (the vertical line through the plane's origin) when the vertical flag is set, else horizontal
// when that flag is set. None without a valid cursor or an enabled plane.
int drag_kind_under_cursor(const ViewState& view, const RegistrationBasePlane& plane, float x, float y,
                           bool cursor_valid);

// The point of the vertical axis through `origin` closest to the ray; false when the ray is within
// 5 degrees of the vertical.
bool vertical_handle_point(const ViewRay& ray, const Vec3d& origin, Vec3d& point);

// The turn about the vertical through `centre` that carries the heading of `from` to that of `to`,
// as T(centre) Rz(turn) T(-centre); false when either point lies within 0.01 of the centre.
bool turn_about_centre(const Vec3d& centre, const Vec3d& from, const Vec3d& to, Pose& turn);

} // namespace Noxa
