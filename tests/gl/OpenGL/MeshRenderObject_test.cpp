// The mesh render object's CPU side: the packed layouts and the arrays an upload flattens a mesh
// into. Without a GL context the upload reports it and keeps the arrays.

#include "gl/OpenGL/MeshRenderObject.h"

#include "base/Utils/ColorConversion.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Noxa;

namespace {

// A triangle with distinct vertex normals and texture coordinates; optionally face colours.
TriMeshd triangle_mesh(bool face_colors)
{
    TriMeshd mesh;
    mesh.request_vertex_texcoords2D();
    if (face_colors)
        mesh.request_face_colors();
    const auto a = mesh.add_vertex(TriMeshd::Point(0, 0, 0));
    const auto b = mesh.add_vertex(TriMeshd::Point(2, 0, 0));
    const auto c = mesh.add_vertex(TriMeshd::Point(0, 3, 0));
    mesh.set_texcoord2D(a, TriMeshd::TexCoord2D(0.f, 0.f));
    mesh.set_texcoord2D(b, TriMeshd::TexCoord2D(1.f, 0.f));
    mesh.set_texcoord2D(c, TriMeshd::TexCoord2D(0.f, 1.f));
    const auto f = mesh.add_face(a, b, c);
    // This must come before the set_normal() calls, because it computes the vertex normals too and
    // would overwrite them. The face normal it leaves is (0, 0, 1), from the counter-clockwise
    // order of a, b and c.
    mesh.update_normals();
    // Vertex normals that differ from the face normal, so the layouts can tell them apart.
    mesh.set_normal(a, TriMeshd::Normal(1, 0, 0));
    mesh.set_normal(b, TriMeshd::Normal(0, 1, 0));
    mesh.set_normal(c, TriMeshd::Normal(0, 0, -1));
    if (face_colors)
        mesh.set_color(f, TriMeshd::Color(10, 20, 30));
    return mesh;
}

// Taking a mesh makes no GL call, so it needs no context and says nothing.
void upload_without_context(MeshRenderObject& object, const TriMeshd& mesh)
{
    Noxa::Test::ConsoleCapture console;
    object.upload_mesh(mesh);
    EXPECT_EQ(console.err(), "");
}

// Copies the bytes instead of casting the pointer, because packed records put floats at unaligned
// offsets: with a stride of 25, the second record starts at byte 25. T must be trivially copyable,
// and the caller keeps offset + sizeof(T) within the array.
template <class T> T read_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, &bytes[offset], sizeof(T));
    return value;
}

TEST(MeshRenderObjectTest, LayoutTableSizesAndOffsets)
{
    struct Attribute
    {
        uint32_t location;
        int32_t components;
        MeshAttributeKind kind;
        uint32_t offset;
    };
    using K = MeshAttributeKind;
    // The records have no padding: each offset is the end of the attribute before it, and the
    // stride is the end of the last one. For "fvntb" that is 12 + 12 + 8 + 1 = 33 bytes, for
    // "fntm" 12 + 8 + 3 * 12 = 56.
    const std::vector<std::tuple<const char*, uint32_t, std::vector<Attribute>>> expected = {
        {"fvnt", 32, {{0, 3, K::Float, 0}, {1, 3, K::Float, 12}, {2, 2, K::Float, 24}}},
        {"fvt", 20, {{0, 3, K::Float, 0}, {1, 2, K::Float, 12}}},
        {"fvnb", 25, {{0, 3, K::Float, 0}, {1, 3, K::Float, 12}, {2, 1, K::IntegerByte, 24}}},
        {"fvntb",
         33,
         {{0, 3, K::Float, 0}, {1, 3, K::Float, 12}, {2, 2, K::Float, 24}, {3, 1, K::IntegerByte, 32}}},
        {"fvnc", 27, {{0, 3, K::Float, 0}, {1, 3, K::Float, 12}, {2, 3, K::NormalizedByte, 24}}},
        {"fvn", 24, {{0, 3, K::Float, 0}, {1, 3, K::Float, 12}}},
        {"fntm",
         56,
         {{0, 3, K::Float, 0},
          {1, 2, K::Float, 12},
          {2, 3, K::Float, 20},
          {3, 3, K::Float, 32},
          {4, 3, K::Float, 44}}},
        {"svn", 24, {{0, 3, K::Float, 0}, {1, 3, K::Float, 12}}},
        {"w", 12, {{0, 3, K::Float, 0}}},
        {"pick",
         36,
         {{0, 3, K::Float, 0}, {1, 3, K::Float, 12}, {2, 2, K::Float, 24}, {3, 4, K::NormalizedByte, 32}}},
    };
    for (const auto& e : expected) {
        const MeshLayout* layout = find_mesh_layout(std::get<0>(e));
        ASSERT_NE(layout, nullptr) << std::get<0>(e);
        EXPECT_EQ(layout->stride, std::get<1>(e)) << std::get<0>(e);
        const std::vector<Attribute>& attributes = std::get<2>(e);
        // Stops the test on a different count, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(layout->attributes.size(), attributes.size()) << std::get<0>(e);
        for (size_t i = 0; i < attributes.size(); ++i) {
            EXPECT_EQ(layout->attributes[i].location, attributes[i].location) << std::get<0>(e) << " " << i;
            EXPECT_EQ(layout->attributes[i].components, attributes[i].components)
                << std::get<0>(e) << " " << i;
            EXPECT_EQ(layout->attributes[i].kind, attributes[i].kind) << std::get<0>(e) << " " << i;
            EXPECT_EQ(layout->attributes[i].offset, attributes[i].offset) << std::get<0>(e) << " " << i;
        }
    }
    // "flat" is the name of a draw mode, not of a layout; a name that is not in the table gives
    // nullptr.
    EXPECT_EQ(find_mesh_layout("flat"), nullptr);
}

TEST(MeshRenderObjectTest, ModesSelectTheirLayouts)
{
    // The names must match exactly: "textured hiddenline" has a layout, the same words without the
    // space give an empty string, as does "pick_triangles".
    const std::vector<std::pair<std::string, std::string>> modes = {
        {"flat", "fvn"},        {"smooth", "svn"},
        {"textured", "fvnt"},   {"textured_screen_icon", "fvt"},
        {"hiddenline", "fvnb"}, {"textured hiddenline", "fvntb"},
        {"colored", "fvnc"},    {"wire", "w"},
        {"pick_triangles", ""}, {"texturedhiddenline", ""}};
    for (const auto& m : modes)
        EXPECT_EQ(MeshRenderer::layout_of_mode(m.first), m.second) << m.first;
}

TEST(MeshRenderObjectTest, CornersCarryFaceNormalFlagsAndWhiteWithoutFaceColours)
{
    MeshRenderObject object;
    upload_without_context(object, triangle_mesh(false));
    // The counts are those of the mesh, not of the flattened arrays: the three edges become six
    // points in "w".
    EXPECT_EQ(object.triangle_count(), 1u);
    EXPECT_EQ(object.vertex_count(), 3u);
    EXPECT_EQ(object.edge_count(), 3u);

    const std::vector<uint8_t> fvnb = object.layout_records(*find_mesh_layout("fvnb"));
    ASSERT_EQ(fvnb.size(), 3u * 25u);
    const std::vector<uint8_t> fvnc = object.layout_records(*find_mesh_layout("fvnc"));
    ASSERT_EQ(fvnc.size(), 3u * 27u);
    const Vec3f face_normal(0, 0, 1);
    const Vec3f positions[3] = {Vec3f(0, 0, 0), Vec3f(2, 0, 0), Vec3f(0, 3, 0)};
    for (size_t k = 0; k < 3; ++k) {
        // Halfedge order starts at the face's own halfedge; the three corners are a rotation of
        // the triangle, whichever corner comes first.
        const Vec3f p = read_at<Vec3f>(fvnb, 25 * k);
        EXPECT_NE(std::find(std::begin(positions), std::end(positions), p), std::end(positions));
        // The normal in the "fv" records is the face's, repeated at each corner, and not one of
        // the vertex normals set in triangle_mesh().
        EXPECT_EQ(read_at<Vec3f>(fvnb, 25 * k + 12), face_normal) << k;
        // The flag byte has one bit per corner position in the triangle: 1, 2 and 4 for k = 0, 1
        // and 2. It follows the order of the corners, not the vertex index.
        EXPECT_EQ(fvnb[25 * k + 24], 1u << k);
        EXPECT_EQ(fvnc[27 * k + 24], 255);
        EXPECT_EQ(fvnc[27 * k + 25], 255);
        EXPECT_EQ(fvnc[27 * k + 26], 255);
    }

    // "svn" holds the vertices in index order with their own normals, and the triangle's indices.
    const std::vector<uint8_t> svn = object.layout_records(*find_mesh_layout("svn"));
    ASSERT_EQ(svn.size(), 3u * 24u);
    // The normal starts 12 bytes into each 24-byte record, so the three reads are at bytes 12, 36
    // and 60. They return the values set by hand, which shows that "svn" does not take the face
    // normal.
    EXPECT_EQ(read_at<Vec3f>(svn, 12), Vec3f(1, 0, 0));
    EXPECT_EQ(read_at<Vec3f>(svn, 24 + 12), Vec3f(0, 1, 0));
    EXPECT_EQ(read_at<Vec3f>(svn, 48 + 12), Vec3f(0, 0, -1));
    // Ties the two forms together: corner k of the flattened array must be the vertex that the
    // k-th index names, whichever corner the face starts with.
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(object.corner_positions()[k], positions[object.triangle_indices()[k]]);

    // Every edge once, as two points.
    EXPECT_EQ(object.layout_records(*find_mesh_layout("w")).size(), 6u * 12u);
    // The corner's pick colour is the face index's.
    uint8_t r, g, b, a;
    // Face 0 is the only face, and the check reads its last corner, so the colour has to reach
    // beyond the first corner of the triangle.
    pick_id_to_color(0, r, g, b, a);
    EXPECT_EQ(object.corner_pick_colors()[2], Vec4uc(r, g, b, a));
}

TEST(MeshRenderObjectTest, FaceColoursAndTextureToObjectMatrices)
{
    MeshRenderObject object;
    upload_without_context(object, triangle_mesh(true));
    // The colour sits behind position and normal, at byte 24 of each 27-byte record, and is the
    // same at all three corners of the face.
    const std::vector<uint8_t> fvnc = object.layout_records(*find_mesh_layout("fvnc"));
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(read_at<Vec3uc>(fvnc, 27 * k + 24), Vec3uc(10, 20, 30));

    // (u, v, 1) R = p at every corner.
    const std::vector<uint8_t> fntm = object.layout_records(*find_mesh_layout("fntm"));
    ASSERT_EQ(fntm.size(), 3u * 56u);
    for (size_t k = 0; k < 3; ++k) {
        const Vec2f uv = read_at<Vec2f>(fntm, 56 * k + 12);
        // The rows of R follow position and texture coordinate, at bytes 20, 32 and 44. With the
        // coordinates set in triangle_mesh(), they are (2, 0, 0), (0, 3, 0) and (0, 0, 0): the
        // corner with (u, v) = (1, 0) then gives 1 * (2, 0, 0) = (2, 0, 0).
        const Vec3f rows[3] = {read_at<Vec3f>(fntm, 56 * k + 20), read_at<Vec3f>(fntm, 56 * k + 32),
                               read_at<Vec3f>(fntm, 56 * k + 44)};
        const Vec3f p = rows[0] * uv[0] + rows[1] * uv[1] + rows[2];
        // The matrix is the result of float arithmetic, so the distance is compared with a
        // tolerance and not for equality.
        EXPECT_NEAR((p - object.corner_positions()[k]).norm(), 0.f, 1e-5f) << k;
    }
}

TEST(MeshRenderObjectTest, EmptyMeshPreparesNothing)
{
    MeshRenderObject object;
    upload_without_context(object, TriMeshd());
    Noxa::Test::ConsoleCapture console;
    // Both draw calls have to return before any GL work, as this test has no context. The empty
    // layout name shows that draw() did not build "fvn" on the way, and the silent stderr that an
    // empty mesh is not treated as an error.
    object.draw("fvn");
    object.draw_pick();
    EXPECT_EQ(object.layout_name(), ""); // no triangles: nothing built
    EXPECT_EQ(console.err(), "");
}

} // namespace
