#pragma once
// The mesh of an icon drawn at a point at a fixed size on screen: a quad whose four corners all sit
// at the origin, their texture coordinates (-1..1) spanning it on screen around that point.

#include "base/Geometry/MeshTypes.h"

namespace Noxa {

// Four vertices at (0, 0, 0) with texture coordinates (-1, -1), (1, -1), (1, 1), (-1, 1) and the
// triangles (0, 1, 2) and (0, 2, 3).
TriMeshdPtr create_icon_quad_mesh();

} // namespace Noxa
