#pragma once
// Pre-alignment of one scan to another from their walls: each scan's horizontal slice around its
// own scanner height (-0.25 <= z <= 0.25, scan frame) gets a 2-D line fit, and the turn about the
// vertical that makes the first line parallel to the second is the result. A line has no sign,
// so the turn is ambiguous by 180 degrees; the parity (0 or 1) picks one of the two solutions.

#include "app/Control/ModeMath.h"

#include <string>
#include <vector>

namespace Noxa {

class SplatData;

constexpr float kPreAlignSliceHalfHeight = 0.25f;

// The slice of a cloud as (x, y) points.
std::vector<Vec2f> horizontal_slice(const SplatData& cloud);

// The rotation R (about the vertical through the origin) such that placing the moving scan at
// fixed pose * R makes its wall line parallel to the fixed scan's, turned by a further 180
// degrees when parity is 1. False, with the reason in `message`, when a line cannot be fitted.
bool pre_align_rotation(const SplatData& moving, const SplatData& fixed, int parity, Pose& rotation,
                        std::string& message);

} // namespace Noxa
