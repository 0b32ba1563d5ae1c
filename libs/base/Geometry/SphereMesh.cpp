/*
 * Builds spheres by refining an octahedron and then projecting its vertices outwards; the
 * octahedron builder supplies the starting mesh.
 */
#include "base/Geometry/SphereMesh.h"

// OpenMesh's property containers trip a false maybe-uninitialized warning of GCC 12.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <OpenMesh/Tools/Subdivider/Uniform/LoopT.hh>

#include <cmath>

namespace Noxa {

TriMeshdPtr create_octahedron_mesh(float radius)
{
    auto mesh = std::make_shared<TriMeshd>();
    const double r = radius;
    // Places the equator corners at distance r: with r = 1, a is about 0.707 and a² + a² = 1.
    const double a = r / std::sqrt(2.0);
    TriMeshd::VertexHandle v[6] = {
        mesh->add_vertex(TriMeshd::Point(-a, -a, 0)), mesh->add_vertex(TriMeshd::Point(a, -a, 0)),
        mesh->add_vertex(TriMeshd::Point(a, a, 0)),   mesh->add_vertex(TriMeshd::Point(-a, a, 0)),
        mesh->add_vertex(TriMeshd::Point(0, 0, r)),   mesh->add_vertex(TriMeshd::Point(0, 0, -r)),
    };
    const int faces[8][3] = {{1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 1, 4},
                             {3, 2, 5}, {0, 3, 5}, {1, 0, 5}, {2, 1, 5}};
    for (const auto& f : faces)
        mesh->add_face(v[f[0]], v[f[1]], v[f[2]]);
    mesh->update_normals();
    return mesh;
}

TriMeshdPtr create_sphere_mesh(uint64_t subdivisions, float radius)
{
    TriMeshdPtr mesh = create_octahedron_mesh(1.0f);
    if (subdivisions > 0) {
        OpenMesh::Subdivider::Uniform::LoopT<TriMeshd, double> loop;
        loop.attach(*mesh);
        // Three steps give 8 * 4 * 4 * 4 = 512 triangles. The flag lets Loop smoothing move
        // existing vertices too, so even the original corners leave the sphere and need the
        // projection below.
        loop(size_t(subdivisions), true);
        loop.detach();
    }
    for (auto vh : mesh->vertices()) {
        TriMeshd::Point p = mesh->point(vh);
        const double len = p.norm();
        if (len > 0.0)
            mesh->set_point(vh, p / len * double(radius));
    }
    // The normals made with the octahedron no longer match the moved vertices.
    mesh->update_normals();
    return mesh;
}

} // namespace Noxa
