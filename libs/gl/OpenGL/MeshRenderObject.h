#pragma once
// One triangle mesh on the GPU. An upload flattens the mesh into per-corner, per-vertex and
// per-edge arrays that stay in memory, and uploads the pick buffer at once; a draw in a mode then
// builds, once, the interleaved buffer of exactly the layout that mode reads:
//
//   auto icon = std::make_shared<MeshRenderObject>();
//   icon->set_mesh(create_sphere_mesh(3, 1.f)); // makes the registered context current itself
//   mesh_renderer.bind("flat", view);          // inside the paint
//   mesh_renderer.draw(icon, view);            // prepare_layout("fvn"), then draw()
//   mesh_renderer.release();
//
// Layouts (packed records; 25, 27 and 33 bytes are the real strides):
//   "fvnt"  position, normal, texture coordinate          per corner, texture bound
//   "fvt"   position, texture coordinate                  per corner, texture bound
//   "fvnb"  position, normal, corner flag (1, 2, 4)        per corner
//   "fvntb" position, normal, texture coordinate, flag     per corner, texture bound
//   "fvnc"  position, normal, face colour (bytes)          per corner
//   "fvn"   position, face normal                          per corner
//   "fntm"  normal, texture coordinate, 3 x 3 texture-to-object rows, per corner, texture bound
//   "svn"   position, vertex normal                        per vertex, indexed
//   "w"     position                                       two per edge, lines
//   "pick"  position, normal, texture coordinate, id colour per corner (the pick buffer)

#include "base/Geometry/MeshTypes.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/RenderObject.h"

#include <memory>
#include <string>
#include <vector>

class QImage;

namespace Noxa {

// Where an attribute's values come from.
enum class MeshSource : uint8_t {
    CornerPosition,
    CornerNormal,
    CornerTexCoord,
    CornerFlag,
    CornerColor,
    CornerPickColor,
    CornerMatrixRow0,
    CornerMatrixRow1,
    CornerMatrixRow2,
    VertexPosition,
    VertexNormal,
    EdgePoint,
};

// How the shader reads an attribute.
enum class MeshAttributeKind : uint8_t { Float, IntegerByte, NormalizedByte };

struct MeshLayoutAttribute
{
    uint32_t location;
    int32_t components;
    MeshAttributeKind kind;
    uint32_t offset;
    MeshSource source;
};

struct MeshLayout
{
    const char* name;
    uint32_t stride;
    std::vector<MeshLayoutAttribute> attributes;
};

// The layout of that name, or null.
const MeshLayout* find_mesh_layout(const std::string& name);

class MeshRenderObject : public RenderObject
{
public:
    MeshRenderObject();
    ~MeshRenderObject();
    MeshRenderObject(const MeshRenderObject&) = delete;
    MeshRenderObject& operator=(const MeshRenderObject&) = delete;

    // Flattens the mesh and uploads the pick buffer; the layout name becomes empty and the kept
    // mesh is released. The mesh carries face and vertex normals; texture coordinates and face
    // colours are optional.
    void upload_mesh(const TriMeshd& mesh);
    void update(const TriMeshd& mesh) { upload_mesh(mesh); }
    // upload_mesh, then an sRGB texture from the image (rows flipped to bottom-up).
    void upload_texture(const TriMeshd& mesh, const QImage& image);
    // upload_mesh / upload_texture, then keeps the pointer.
    void set_mesh(const TriMeshdPtr& mesh);
    void set_textured_mesh(const TriMeshdPtr& mesh, const QImage& image);

    // Makes the layout buffer hold `layout`; nothing when it already does or there are no
    // triangles. An unknown name is stored and leaves no buffer.
    void prepare_layout(const std::string& layout);
    // Draws the current layout ("Unsupported draw mode." for an unknown one).
    void draw();
    // Draws the pick buffer as triangles.
    void draw_pick();

    // The interleaved records of a layout from the kept arrays.
    std::vector<uint8_t> layout_records(const MeshLayout& layout) const;
    // Records of a layout: per corner, per vertex or two per edge.
    uint64_t record_count(const MeshLayout& layout) const;

    const std::string& layout_name() const { return m_layout_name; }
    const TriMeshdPtr& mesh() const { return m_mesh; }
    uint64_t edge_count() const { return m_edge_count; }
    uint64_t vertex_count() const { return m_vertex_count; }
    uint64_t triangle_count() const { return m_triangle_count; }

    float icon_size = 0.25f; // "IconSize"

    // Per corner, three per triangle in halfedge order.
    std::vector<Vec3f> corner_positions;
    std::vector<Vec3f> corner_normals; // the face normal
    std::vector<Vec2f> corner_texcoords;
    std::vector<uint8_t> corner_flags; // 1, 2, 4
    std::vector<Vec3uc> corner_colors; // face colour, white without face colours
    std::vector<Vec4uc> corner_pick_colors;
    std::vector<float> corner_matrices; // 9 per corner: rows of R with (u, v, 1) R = p
    // Per mesh vertex.
    std::vector<Vec3f> vertex_positions;
    std::vector<Vec3f> vertex_normals;
    std::vector<Vec2f> vertex_texcoords;
    std::vector<Vec3uc> vertex_colors;
    // Two points per edge.
    std::vector<Vec3f> edge_points;
    std::vector<uint32_t> triangle_indices;

    ArrayBuffer layout_buffer;
    IndexBuffer index_buffer;
    VertexArrayObject layout_vao;
    ArrayBuffer pick_buffer;
    VertexArrayObject pick_vao;
    Texture2D texture; // GL_TEXTURE0
    // When set, drawn in place of `texture`: objects that show one picture share one upload.
    std::shared_ptr<const Texture2D> shared_texture;

private:
    void flatten(const TriMeshd& mesh);
    void flatten_faces(const TriMeshd& mesh);
    void flatten_vertices_and_edges(const TriMeshd& mesh);
    void upload_pick_buffer();
    void create_texture(const QImage& image);
    // Uploads `records` into `buffer` and points the vertex array's attributes into it.
    static void upload_records(const MeshLayout& layout, const std::vector<uint8_t>& records,
                               ArrayBuffer& buffer, VertexArrayObject& vao);

    std::string m_layout_name;
    TriMeshdPtr m_mesh;
    uint64_t m_edge_count = 0;
    uint64_t m_vertex_count = 0;
    uint64_t m_triangle_count = 0;
};

} // namespace Noxa
