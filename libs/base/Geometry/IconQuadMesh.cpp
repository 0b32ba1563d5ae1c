/*
 * Builds a two-triangle quad whose vertices coincide, so only the texture coordinates tell its
 * corners apart.
 */
#include "base/Geometry/IconQuadMesh.h"

namespace Noxa {

TriMeshdPtr create_icon_quad_mesh()
{
    auto mesh = std::make_shared<TriMeshd>();
    // MeshTraitsd does not declare texture coordinates, so they must be requested before
    // set_texcoord2D.
    mesh->request_vertex_texcoords2D();
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    TriMeshd::VertexHandle v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = mesh->add_vertex(TriMeshd::Point(0, 0, 0));
        mesh->set_texcoord2D(v[i], TriMeshd::TexCoord2D(corners[i][0], corners[i][1]));
    }
    mesh->add_face(v[0], v[1], v[2]);
    mesh->add_face(v[0], v[2], v[3]);
    mesh->update_normals();
    return mesh;
}

} // namespace Noxa
