#pragma once
// The triangle mesh type of the drawn shapes: double-precision points and normals.

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <memory>

namespace Noxa {

struct MeshTraitsd : public OpenMesh::DefaultTraits
{
    typedef OpenMesh::Vec3d Point;
    typedef OpenMesh::Vec3d Normal;
    VertexAttributes(OpenMesh::Attributes::Normal);
    FaceAttributes(OpenMesh::Attributes::Normal);
};

typedef OpenMesh::TriMesh_ArrayKernelT<MeshTraitsd> TriMeshd;
typedef std::shared_ptr<TriMeshd> TriMeshdPtr;

} // namespace Noxa
