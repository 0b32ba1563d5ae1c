#pragma once
// One triangle mesh on the GPU. Taking a mesh flattens it into per-corner, per-vertex and per-edge
// arrays that stay in memory; no GL call is made then. A draw, with the viewer's context current,
// uploads what changed since the last one (the texture, the interleaved buffer of exactly the
// layout it draws, the pick buffer) and then draws only what those buffers hold:
//
//   auto icon = std::make_shared<MeshRenderObject>();
//   icon->set_mesh(create_sphere_mesh(3, 1.f)); // anywhere on the GUI thread
//   mesh_renderer.bind("flat", view);          // inside the paint
//   mesh_renderer.draw(icon, view);            // icon->draw("fvn"): uploads, then draws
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

// What one record of a layout stands for, and how a draw reads the records.
enum class MeshRecords : uint8_t { Corner, Vertex, Edge };
enum class MeshPrimitive : uint8_t {
    Triangles,        // three corner records a triangle
    IndexedTriangles, // vertex records with the triangles' vertex indices
    Lines,            // two edge records a line
    PickOnly,         // drawn by draw_pick alone
};

struct MeshLayout
{
    const char* name;
    uint32_t stride;
    MeshRecords records;
    MeshPrimitive primitive;
    bool textured; // the draw binds the mesh's texture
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

    // Takes the mesh: flattens it into the arrays, forgets the kept mesh pointer and marks the
    // layout and pick buffers for upload at the next draw. No GL call. The mesh carries face and
    // vertex normals; texture coordinates and face colours are optional.
    void upload_mesh(const TriMeshd& mesh);
    void update(const TriMeshd& mesh) { upload_mesh(mesh); }
    // upload_mesh, then the image (rows flipped to bottom-up) for an sRGB texture made at the next
    // draw. An empty image gives a texture without an image ("no valid texture data").
    void upload_texture(const TriMeshd& mesh, const QImage& image);
    // upload_mesh / upload_texture, then keeps the pointer.
    void set_mesh(const TriMeshdPtr& mesh);
    void set_textured_mesh(const TriMeshdPtr& mesh, const QImage& image);

    // With a context current: uploads the texture when a new one waits, builds the layout buffer
    // when it holds another layout or an older mesh, then draws it. Nothing without triangles;
    // "Unsupported draw mode." for a name that is not a drawn layout.
    void draw(const std::string& layout);
    // With a context current: uploads the pick records when the mesh changed, then draws them as
    // triangles.
    void draw_pick();

    // The interleaved records of a layout from the kept arrays.
    std::vector<uint8_t> layout_records(const MeshLayout& layout) const;
    // Records of a layout: per corner, per vertex or two per edge.
    uint64_t record_count(const MeshLayout& layout) const;

    // The layout the GPU's layout buffer holds; empty before the first draw after a mesh.
    const std::string& layout_name() const;
    const TriMeshdPtr& mesh() const { return m_mesh; }
    uint64_t edge_count() const { return m_edge_count; }
    uint64_t vertex_count() const { return m_vertex_count; }
    uint64_t triangle_count() const { return m_triangle_count; }
    // Per corner, three per triangle in halfedge order.
    const std::vector<Vec3f>& corner_positions() const { return m_corner_positions; }
    const std::vector<Vec4uc>& corner_pick_colors() const { return m_corner_pick_colors; }
    const std::vector<uint32_t>& triangle_indices() const { return m_triangle_indices; }
    // Per mesh vertex.
    const std::vector<Vec3f>& vertex_positions() const { return m_vertex_positions; }
    // The texture's GL name: 0 until a draw has made it.
    uint32_t texture_id() const;

    float icon_size = 0.25f; // "IconSize"

    // When set, drawn in place of the object's own texture: objects that show one picture share one
    // upload (made by whoever owns the picture, inside a draw).
    std::shared_ptr<const Texture2D> shared_texture;

private:
    struct Gpu;

    void flatten(const TriMeshd& mesh);
    void flatten_faces(const TriMeshd& mesh);
    void flatten_vertices_and_edges(const TriMeshd& mesh);
    void upload_texture_now();
    void upload_layout(const MeshLayout& layout);
    void upload_pick();

    // Per corner.
    std::vector<Vec3f> m_corner_positions;
    std::vector<Vec3f> m_corner_normals; // the face normal
    std::vector<Vec2f> m_corner_texcoords;
    std::vector<uint8_t> m_corner_flags; // 1, 2, 4
    std::vector<Vec3uc> m_corner_colors; // face colour, white without face colours
    std::vector<Vec4uc> m_corner_pick_colors;
    std::vector<float> m_corner_matrices; // 9 per corner: rows of R with (u, v, 1) R = p
    std::vector<uint32_t> m_triangle_indices;
    // Per mesh vertex.
    std::vector<Vec3f> m_vertex_positions;
    std::vector<Vec3f> m_vertex_normals;
    std::vector<Vec2f> m_vertex_texcoords;
    std::vector<Vec3uc> m_vertex_colors;
    // Two points per edge.
    std::vector<Vec3f> m_edge_points;

    TriMeshdPtr m_mesh;
    uint64_t m_edge_count = 0;
    uint64_t m_vertex_count = 0;
    uint64_t m_triangle_count = 0;

    // The texture image waiting for the next draw.
    bool m_texture_pending = false;
    int32_t m_texture_width = 0;
    int32_t m_texture_height = 0;
    std::vector<uint8_t> m_texture_bytes;

    std::unique_ptr<Gpu> m_gpu;

    friend struct MeshSourceAccess;
};

} // namespace Noxa
