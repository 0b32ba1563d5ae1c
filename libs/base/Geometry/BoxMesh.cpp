// OpenMesh gives each new vertex an uninitialised default normal, which GCC reports once inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "base/Geometry/BoxMesh.h"

namespace Noxa {

TriMeshdPtr create_box_mesh(const Vec3d& lo, const Vec3d& hi)
{
    auto mesh = std::make_shared<TriMeshd>();
    TriMeshd::VertexHandle v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = mesh->add_vertex(
            TriMeshd::Point(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]));
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces)
        mesh->add_face(v[f[0]], v[f[1]], v[f[2]]);
    mesh->update_normals();
    return mesh;
}

} // namespace Noxa
