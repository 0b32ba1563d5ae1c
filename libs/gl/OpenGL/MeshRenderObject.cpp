/*
 * Flattens a halfedge triangle mesh into plain arrays and holds a texture image until a draw can
 * give it to GL. New meshes pass through upload_mesh, which fills the arrays and then marks the
 * GPU records as outdated. Image bytes wait behind m_texture_pending until upload_texture_now
 * takes them. Corner arrays share the index 3 * t + i for corner i of the t-th live triangle,
 * while vertex arrays use the mesh's own vertex index.
 */
#include <GL/glew.h>

#include "gl/OpenGL/MeshRenderObject.h"

#include "base/Utils/ColorConversion.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/ImageTexture.h"
#include "gl/OpenGL/MeshRenderObjectGpu.h"

#include <QImage>

#include <iostream>

namespace Noxa {

namespace {

Vec3f to_vec3f(const OpenMesh::Vec3d& v)
{
    return Vec3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// R with T R = P, where row i of T is (u_i, v_i, 1) and row i of P the corner position; T is
// inverted by cofactors. Collinear texture coordinates make T singular and R non-finite.
void texture_to_object(const Vec2f uv[3], const OpenMesh::Vec3d p[3], float out[9])
{
    // With texture coordinates (0,0), (1,0), (0,1), the rows of R come out as p1 - p0, p2 - p0 and
    // p0, so (u, v, 1) R gives back each corner.
    const double t[3][3] = {{uv[0][0], uv[0][1], 1.0}, {uv[1][0], uv[1][1], 1.0}, {uv[2][0], uv[2][1], 1.0}};
    double c[3][3]; // cofactors
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            // Taking the next two rows and columns cyclically gives each cofactor its sign, so no
            // alternating factor is needed.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] = t[r1][k1] * t[r2][k2] - t[r1][k2] * t[r2][k1];
        }
    }
    const double det = t[0][0] * c[0][0] + t[0][1] * c[0][1] + t[0][2] * c[0][2];
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0; // (T^-1 P)[r][k], with T^-1[r][i] = c[i][r] / det
            for (int i = 0; i < 3; ++i)
                sum += c[i][r] / det * p[i][k];
            out[3 * r + k] = static_cast<float>(sum);
        }
    }
}

} // namespace

MeshRenderObject::MeshRenderObject() : m_gpu(std::make_unique<Gpu>())
{
}

MeshRenderObject::~MeshRenderObject() = default;

void MeshRenderObject::upload_mesh(const TriMeshd& mesh)
{
    m_mesh.reset();
    flatten(mesh);
    m_gpu->forget_records();
}

void MeshRenderObject::upload_texture(const TriMeshd& mesh, const QImage& image)
{
    upload_mesh(mesh);
    m_texture_bytes.clear();
    if (image.width() == 0 || image.height() == 0)
        std::cerr << "MeshRenderObject: no valid texture data." << std::endl;
    else
        image_to_rgba_bytes(image, m_texture_bytes);
    m_texture_width = image.width();
    m_texture_height = image.height();
    // Set for an empty image too, so the next draw replaces the former texture instead of keeping
    // it.
    m_texture_pending = true;
}

void MeshRenderObject::set_mesh(const TriMeshdPtr& mesh)
{
    if (mesh)
        upload_mesh(*mesh);
    // Assigned after the upload because upload_mesh resets the pointer. A null mesh changes the
    // pointer alone; the arrays and what is drawn stay as they were.
    m_mesh = mesh;
}

void MeshRenderObject::set_textured_mesh(const TriMeshdPtr& mesh, const QImage& image)
{
    if (mesh)
        upload_texture(*mesh, image);
    m_mesh = mesh;
}

const std::string& MeshRenderObject::layout_name() const
{
    return m_gpu->layout_name;
}

uint32_t MeshRenderObject::texture_id() const
{
    return m_gpu->texture.id;
}

void MeshRenderObject::flatten(const TriMeshd& mesh)
{
    flatten_faces(mesh);
    flatten_vertices_and_edges(mesh);
}

void MeshRenderObject::flatten_faces(const TriMeshd& mesh)
{
    // The mesh's ranges skip deleted elements. The pick colour carries the face's own index, so
    // that a picked id always names the face of the mesh.
    size_t live = 0;
    // Counted by walking, because n_faces() also includes faces that are marked deleted but not
    // yet collected.
    for (auto fh : mesh.faces()) {
        (void)fh;
        ++live;
    }
    m_triangle_count = live;
    const size_t corners = 3 * live;
    m_corner_positions.assign(corners, Vec3f(0.f));
    m_corner_normals.assign(corners, Vec3f(0.f));
    m_corner_texcoords.assign(corners, Vec2f(0.f));
    m_corner_flags.assign(corners, 0);
    m_corner_colors.assign(corners, Vec3uc(255, 255, 255));
    m_corner_pick_colors.assign(corners, Vec4uc(0, 0, 0, 0));
    m_corner_matrices.assign(9 * corners, 0.f);
    m_triangle_indices.assign(corners, 0);

    size_t t = 0;
    for (auto fh : mesh.faces()) {
        const Vec3f normal =
            mesh.has_face_normals() ? to_vec3f(mesh.normal(fh)) : to_vec3f(mesh.calc_face_normal(fh));
        const Vec3uc color = mesh.has_face_colors() ? Vec3uc(mesh.color(fh)) : Vec3uc(255, 255, 255);
        Vec4uc pick;
        // If faces 0 and 2 are live, the second has t = 1 but its colour encodes 2.
        pick_id_to_color(fh.idx(), pick[0], pick[1], pick[2], pick[3]);
        OpenMesh::Vec3d points[3];
        Vec2f uv[3];
        auto he = mesh.halfedge_handle(fh);
        for (int i = 0; i < 3; ++i, he = mesh.next_halfedge_handle(he)) {
            const auto vh = mesh.to_vertex_handle(he);
            const size_t k = 3 * t + i;
            points[i] = mesh.point(vh);
            uv[i] = mesh.has_vertex_texcoords2D() ? Vec2f(mesh.texcoord2D(vh)) : Vec2f(0.f, 0.f);
            m_corner_positions[k] = to_vec3f(points[i]);
            m_corner_normals[k] = normal;
            m_corner_texcoords[k] = uv[i];
            m_corner_flags[k] = static_cast<uint8_t>(1u << i);
            m_corner_colors[k] = color;
            m_corner_pick_colors[k] = pick;
            // These are the mesh's own vertex indices, so the per-vertex arrays must not be
            // compacted.
            m_triangle_indices[k] = static_cast<uint32_t>(vh.idx());
        }
        float r[9];
        // Without texture coordinates all three pairs are (0,0), which makes the matrix singular;
        // the "fntm" layout therefore needs a mesh that has them.
        texture_to_object(uv, points, r);
        for (int i = 0; i < 3; ++i)
            std::copy(r, r + 9, m_corner_matrices.begin() + 9 * (3 * t + i));
        ++t;
    }
}

void MeshRenderObject::flatten_vertices_and_edges(const TriMeshd& mesh)
{
    // n_vertices() includes deleted vertices, which keeps every idx() in range. Their slots hold
    // the fill values, and no live triangle refers to them.
    m_vertex_count = mesh.n_vertices();
    m_vertex_positions.assign(m_vertex_count, Vec3f(0.f));
    m_vertex_normals.assign(m_vertex_count, Vec3f(0.f));
    m_vertex_texcoords.assign(m_vertex_count, Vec2f(0.f));
    m_vertex_colors.assign(m_vertex_count, Vec3uc(200, 200, 200));
    for (auto vh : mesh.vertices()) {
        const size_t i = static_cast<size_t>(vh.idx());
        m_vertex_positions[i] = to_vec3f(mesh.point(vh));
        if (mesh.has_vertex_normals())
            m_vertex_normals[i] = to_vec3f(mesh.normal(vh));
        if (mesh.has_vertex_texcoords2D())
            m_vertex_texcoords[i] = Vec2f(mesh.texcoord2D(vh));
        if (mesh.has_vertex_colors())
            m_vertex_colors[i] = Vec3uc(mesh.color(vh));
    }
    m_edge_points.clear();
    for (auto eh : mesh.edges()) {
        // The two halfedges of an edge run in opposite directions, so their target vertices are
        // its two ends.
        m_edge_points.push_back(to_vec3f(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(eh, 0)))));
        m_edge_points.push_back(to_vec3f(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(eh, 1)))));
    }
    m_edge_count = m_edge_points.size() / 2;
}

void MeshRenderObject::upload_texture_now()
{
    m_texture_pending = false;
    Texture2D& texture = m_gpu->texture;
    texture.destroy();
    texture.create();
    upload_srgb_texture(texture, m_texture_width, m_texture_height, m_texture_bytes);
    m_texture_bytes.clear();
    // clear() alone would keep the capacity; the image is no longer needed here once it has been
    // uploaded.
    m_texture_bytes.shrink_to_fit();
}

} // namespace Noxa
