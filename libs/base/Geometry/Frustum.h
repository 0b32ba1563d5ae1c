#pragma once
// The six planes of a view frustum, from the matrix that maps points into clip space.

#include "base/Utils/VectorTypes.h"

#include <array>

namespace Noxa {

// Planes (n, d) of the clip-space box -w <= x, y, z <= w under the column-major matrix m, in the
// order left, right, bottom, top, near, far. Normals are unit length and point outwards: a point
// x is inside when n . x + d <= 0 for all six. A plane with a zero normal is (0, 0, 0, d).
std::array<Vec4f, 6> frustum_planes_from_matrix(const float m[16]);

} // namespace Noxa
