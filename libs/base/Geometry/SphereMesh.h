#pragma once
// Sphere meshes for markers and the cleanup sphere: a refined octahedron pushed onto the sphere.

#include "base/Geometry/MeshTypes.h"

#include <cstdint>

namespace Noxa {

// Octahedron with its six corners at distance radius from the origin, faces counter-clockwise
// seen from outside, normals computed.
TriMeshdPtr create_octahedron_mesh(float radius);

// The unit octahedron refined by `subdivisions` Loop steps (each splits every triangle into four),
// every vertex then moved onto the sphere of the radius; normals computed.
TriMeshdPtr create_sphere_mesh(uint64_t subdivisions, float radius);

} // namespace Noxa
