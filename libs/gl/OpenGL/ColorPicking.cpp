/*
 * Turns the ids of a pick into world-space points and normals. picked_record() yields the object
 * and its transform, and picked_primitive_index() selects the element inside it: a point for splat
 * clouds, a face for meshes. The value is read in object coordinates and then transformed. Without
 * a record the queries return false and leave the output untouched.
 */
#include "gl/OpenGL/ColorPicking.h"

#include "base/SplatCloud/SplatData.h"

namespace Noxa {

namespace {

Vec3d to_vec3d(const Vec3f& v)
{
    return Vec3d(v[0], v[1], v[2]);
}

} // namespace

uint64_t SplatCloudColorPicking::primitive_count(const SplatData& cloud) const
{
    return cloud.num_points();
}

bool SplatCloudColorPicking::picked_position_d(Vec3d& out) const
{
    const Record* record = picked_record();
    if (!record)
        return false;
    // The float point is widened before the transform, so the world position is computed in
    // double.
    out = transform_position_d(record->transform, to_vec3d(record->object->point(picked_primitive_index())));
    return true;
}

bool SplatCloudColorPicking::picked_normal(Vec3f& out) const
{
    const Record* record = picked_record();
    // A cloud without normals can still yield a position, so callers must check the two results
    // separately.
    if (!record || !record->object->has_normals())
        return false;
    out = transform_direction(record->transform, to_vec3d(record->object->normal(picked_primitive_index())));
    return true;
}

bool MeshColorPicking::picked_icon_point(Vec3d& point) const
{
    const Record* record = picked_record();
    if (!record)
        return false;
    const TriMeshd& mesh = *record->object;
    const auto he = mesh.halfedge_handle(mesh.face_handle(picked_primitive_index()));
    point = transform_position_d(record->transform, mesh.point(mesh.to_vertex_handle(he)));
    return true;
}

uint64_t MeshColorPicking::primitive_count(const TriMeshd& mesh) const
{
    return mesh.n_faces();
}

bool MeshColorPicking::picked_position_d(Vec3d& out) const
{
    const Record* record = picked_record();
    if (!record)
        return false;
    const TriMeshd& mesh = *record->object;
    // Averages the corners in object coordinates: (0, 0, 0), (3, 0, 0) and (0, 3, 0) give (1, 1,
    // 0). picked_icon_point() returns a single corner instead.
    Vec3d sum(0, 0, 0);
    int corners = 0;
    for (auto vh : mesh.fv_range(mesh.face_handle(picked_primitive_index()))) {
        sum += mesh.point(vh);
        ++corners;
    }
    // Prevents a division by zero when the face yields no vertices.
    if (corners == 0)
        return false;
    out = transform_position_d(record->transform, sum / corners);
    return true;
}

bool MeshColorPicking::picked_normal(Vec3f& out) const
{
    const Record* record = picked_record();
    if (!record)
        return false;
    const TriMeshd& mesh = *record->object;
    // Computed from the face's geometry, so the mesh needs no stored normals.
    const TriMeshd::Normal n = mesh.calc_face_normal(mesh.face_handle(picked_primitive_index()));
    out = transform_direction(record->transform, Vec3d(n[0], n[1], n[2]));
    return true;
}

} // namespace Noxa
