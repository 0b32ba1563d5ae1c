#pragma once
// The small fixed-size vectors used for points, normals, colours and grid indices throughout.

#include <OpenMesh/Core/Geometry/VectorT.hh>

namespace Noxa {

using OpenMesh::Vec2d;
using OpenMesh::Vec2f;
using OpenMesh::Vec2i;
using OpenMesh::Vec2uc;
using OpenMesh::Vec2ui;
using OpenMesh::Vec3c;
using OpenMesh::Vec3d;
using OpenMesh::Vec3f;
using OpenMesh::Vec3i;
using OpenMesh::Vec3s;
using OpenMesh::Vec3uc;
using OpenMesh::Vec3ui;
using OpenMesh::Vec3us;
using OpenMesh::Vec4d;
using OpenMesh::Vec4f;
using OpenMesh::Vec4i;
using OpenMesh::Vec4uc;

} // namespace Noxa
