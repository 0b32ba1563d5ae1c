#pragma once
// A closed axis-aligned box as a triangle mesh.

#include "base/Geometry/MeshTypes.h"
#include "base/Utils/VectorTypes.h"

namespace Noxa {

// Eight corners from `lo` to `hi`, two outward-facing triangles per face, with normals.
TriMeshdPtr create_box_mesh(const Vec3d& lo, const Vec3d& hi);

} // namespace Noxa
