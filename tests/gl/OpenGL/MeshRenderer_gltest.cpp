// Meshes drawn by the mesh renderer in every mode, the one-layout-per-mode rule, the texture, and
// the colour-id pick pass decoded by the mesh picking.

#include <GL/glew.h>

#include "base/Geometry/IconQuadMesh.h"
#include "base/Geometry/SphereMesh.h"
#include "base/Utils/ColorConversion.h"
#include "gl/OpenGL/ColorPicking.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ImageTexture.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <QImage>
#include <QOffscreenSurface>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace Noxa;
using Noxa::Test::GlTarget;
using Noxa::Test::pixel_at;

namespace {

const int kSize = 64;

// The square (-1, -1) - (1, 1) in the z = 0 plane as two triangles facing +z, with texture
// coordinates (0..1) and face colours red and blue.
TriMeshdPtr square_mesh()
{
    auto mesh = std::make_shared<TriMeshd>();
    mesh->request_vertex_texcoords2D();
    mesh->request_face_colors();
    TriMeshd::VertexHandle v[4];
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i] = mesh->add_vertex(TriMeshd::Point(corners[i][0], corners[i][1], 0));
        mesh->set_texcoord2D(
            v[i], TriMeshd::TexCoord2D(float(corners[i][0] * 0.5 + 0.5), float(corners[i][1] * 0.5 + 0.5)));
    }
    mesh->set_color(mesh->add_face(v[0], v[1], v[2]), TriMeshd::Color(255, 0, 0));
    mesh->set_color(mesh->add_face(v[0], v[2], v[3]), TriMeshd::Color(0, 0, 255));
    mesh->update_normals();
    return mesh;
}

// 2 x 2 image: top-left red, top-right green, bottom-left blue, bottom-right white.
QImage quadrant_image()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(255, 255, 255));
    return image;
}

class MeshRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid());
        m_view = Noxa::Test::look_at_view(Vec3d(0, 0, 5), Vec3d(0, 0, 0), Vec3d(0, 1, 0), 60.0, kSize, kSize);
        Noxa::Test::ConsoleCapture console;
        m_renderer.Initialize();
        ASSERT_EQ(console.err(), "");
        ASSERT_EQ(console.out().rfind("MeshRenderer::Initialize\n", 0), 0u);
        ASSERT_EQ(console.out().find("ERROR"), std::string::npos);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
    }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_DEPTH_TEST);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Draws one object in a mode into a colour + normal target; returns the colour pixels.
    std::vector<uint8_t> draw(const std::shared_ptr<MeshRenderObject>& object, const std::string& mode,
                              GlTarget& target)
    {
        target.clear();
        m_renderer.bind(mode, m_view);
        m_renderer.draw(object, m_view);
        m_renderer.release();
        return target.pixels(0);
    }

    Noxa::Test::GlTestContext m_gl;
    Noxa::Test::InstalledShaders m_shaders;
    ViewState m_view;
    MeshRenderer m_renderer;
};

TEST_F(MeshRendererTest, EveryModeDrawsTheSquare)
{
    auto square = std::make_shared<MeshRenderObject>();
    square->set_textured_mesh(square_mesh(), quadrant_image());
    square->color = Vec4f(1, 1, 1, 1);
    square->secondary_color = Vec4f(0, 0, 0, 1);
    m_renderer.LineWidth = 2.f;
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});

    // Pixel (x, y) near the corners of the square: it spans pixels 21..42 (about).
    struct Probe
    {
        int x, y;
    };
    const Probe top_left{25, 38}, bottom_right{38, 25}, centre_edge{32, 32};
    for (const char* mode : {"flat", "smooth", "textured", "hiddenline", "textured hiddenline", "colored"}) {
        const std::vector<uint8_t> pixels = draw(square, mode, target);
        std::string name = std::string("mesh_") + mode;
        std::replace(name.begin(), name.end(), ' ', '_');
        Noxa::Test::save_screenshot(name, pixels, kSize, kSize);
        EXPECT_EQ(pixel_at(pixels, kSize, 2, 2).a, 0) << mode;                     // outside
        EXPECT_EQ(pixel_at(pixels, kSize, top_left.x, top_left.y).a, 255) << mode; // inside
        // The normal target holds the eye-space normal towards the camera.
        const std::vector<float> normals = target.float_pixels(1);
        const size_t i = (static_cast<size_t>(32) * kSize + 32) * 4;
        EXPECT_NEAR(normals[i + 2], 1.f, 1e-3f) << mode;
        EXPECT_NEAR(normals[i + 3], 1.f, 1e-6f) << mode;
    }
    // Textured: the image's top-left red lands at the square's top left (rows flipped on upload).
    const std::vector<uint8_t> textured = draw(square, "textured", target);
    EXPECT_GT(pixel_at(textured, kSize, top_left.x, top_left.y).r, 150);
    EXPECT_LT(pixel_at(textured, kSize, top_left.x, top_left.y).b, 100);
    EXPECT_GT(pixel_at(textured, kSize, bottom_right.x, bottom_right.y).g, 150); // white
    // Coloured: face 0 (lower right half) red, face 1 (upper left half) blue.
    const std::vector<uint8_t> colored = draw(square, "colored", target);
    EXPECT_GT(pixel_at(colored, kSize, bottom_right.x, bottom_right.y).r, 200);
    EXPECT_EQ(pixel_at(colored, kSize, bottom_right.x, bottom_right.y).b, 0);
    EXPECT_GT(pixel_at(colored, kSize, top_left.x, top_left.y).b, 200);
    // Hidden line: the diagonal edge is drawn in the secondary colour (black) inside the white fill.
    const std::vector<uint8_t> hidden = draw(square, "hiddenline", target);
    EXPECT_LT(pixel_at(hidden, kSize, centre_edge.x, centre_edge.y).r, 100);
    EXPECT_GT(pixel_at(hidden, kSize, top_left.x, top_left.y).r, 200);
}

// Objects that show one picture share one texture: an object without its own texture draws the
// shared one as the object that uploaded its own draws it.
TEST_F(MeshRendererTest, ASharedTextureDrawsAsAnOwnOne)
{
    auto own = std::make_shared<MeshRenderObject>();
    own->set_textured_mesh(square_mesh(), quadrant_image());
    auto picture = std::make_shared<Texture2D>(GL_TEXTURE0);
    std::vector<uint8_t> bytes;
    image_to_rgba_bytes(quadrant_image(), bytes);
    picture->create();
    upload_srgb_texture(*picture, quadrant_image().width(), quadrant_image().height(), bytes);
    auto sharing = std::make_shared<MeshRenderObject>();
    sharing->set_mesh(square_mesh());
    sharing->shared_texture = picture;
    EXPECT_EQ(sharing->texture_id(), 0u);
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    const std::vector<uint8_t> expected = draw(own, "textured", target);
    const std::vector<uint8_t> shared = draw(sharing, "textured", target);
    EXPECT_EQ(shared, expected);
    EXPECT_GT(pixel_at(shared, kSize, 25, 38).r, 150); // the picture's red quadrant, not plain white
    EXPECT_LT(pixel_at(shared, kSize, 25, 38).b, 100);
}

TEST_F(MeshRendererTest, ScreenIconKeepsItsSizeAndIsPickable)
{
    auto icon = std::make_shared<MeshRenderObject>();
    icon->set_textured_mesh(create_icon_quad_mesh(), quadrant_image());
    icon->id = 41;
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    auto covered_width = [&](float icon_size, const Vec3d& position) {
        icon->icon_size = icon_size;
        icon->transform[12] = position[0];
        icon->transform[13] = position[1];
        icon->transform[14] = position[2];
        const std::vector<uint8_t> pixels = draw(icon, "textured_screen_icon", target);
        int width = 0;
        for (int x = 0; x < kSize; ++x)
            width += pixel_at(pixels, kSize, x, kSize / 2).a > 0 ? 1 : 0;
        return std::make_pair(width, pixels);
    };
    const auto near_icon = covered_width(1.f, Vec3d(0, 0, 0));
    Noxa::Test::save_screenshot("mesh_textured_screen_icon", near_icon.second, kSize, kSize);
    // IconSize 1: a fifth of the viewport's height, so the square quad is about 13 pixels wide.
    EXPECT_NEAR(near_icon.first, 13, 1);
    EXPECT_EQ(covered_width(1.f, Vec3d(0, 0, -20)).first, near_icon.first); // farther away: same size
    EXPECT_NEAR(covered_width(0.5f, Vec3d(0, 0, 0)).first, 6, 1);

    GlTarget pick(kSize, kSize, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    pick.clear();
    m_renderer.draw_pick({icon}, &pick.fbo, m_view, "pick_icons");
    std::vector<uint8_t> faces, objects;
    pick.layers.get_pick_images(0, 1, faces, objects);
    MeshColorPicking picking;
    picking.set_pick_images(kSize, kSize, faces, objects);
    picking.pick(0.5f, 0.5f);
    EXPECT_EQ(picking.picked_object_id(), 41);
    EXPECT_TRUE(picking.picked_primitive_index() == 0 || picking.picked_primitive_index() == 1);
    picking.pick(0.05f, 0.5f);
    EXPECT_EQ(picking.picked_object_id(), -1);
}

TEST_F(MeshRendererTest, FlatAndSmoothShadeASphereDifferently)
{
    auto sphere = std::make_shared<MeshRenderObject>();
    sphere->set_mesh(create_sphere_mesh(1, 1.5f));
    sphere->color = Vec4f(0.9f, 0.8f, 0.3f, 1.f);
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    const std::vector<uint8_t> flat = draw(sphere, "flat", target);
    const std::vector<uint8_t> smooth = draw(sphere, "smooth", target);
    Noxa::Test::save_screenshot("mesh_sphere_flat", flat, kSize, kSize);
    Noxa::Test::save_screenshot("mesh_sphere_smooth", smooth, kSize, kSize);
    EXPECT_EQ(Noxa::Test::count_covered(flat), Noxa::Test::count_covered(smooth));
    // Flat shading keeps one shade per facet, so it has far fewer distinct shades.
    auto shades = [](const std::vector<uint8_t>& pixels) {
        std::set<int> s;
        for (size_t i = 0; i < pixels.size(); i += 4)
            if (pixels[i + 3])
                s.insert(pixels[i]);
        return s.size();
    };
    EXPECT_LT(shades(flat) * 2, shades(smooth));
}

TEST_F(MeshRendererTest, WireDrawsTheEdgesWithThePreviousProgram)
{
    auto square = std::make_shared<MeshRenderObject>();
    square->set_mesh(square_mesh());
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    target.clear();
    m_renderer.bind("flat", m_view); // wire has no program of its own: it keeps this one
    Noxa::Test::ConsoleCapture console;
    m_renderer.bind("wire", m_view);
    EXPECT_EQ(console.out(), "[WARNING] Unsupported draw mode for deferred mesh rendering.\n");
    EXPECT_EQ(m_renderer.current_program(), m_renderer.deferred_mesh);
    m_renderer.draw(square, m_view);
    m_renderer.release();
    EXPECT_EQ(square->layout_name(), "w");
    const std::vector<uint8_t> pixels = target.pixels(0);
    Noxa::Test::save_screenshot("mesh_wire", pixels, kSize, kSize);
    EXPECT_EQ(pixel_at(pixels, kSize, 26, 37).a, 0); // inside a triangle: empty
    int lit = 0;
    for (int x = 0; x < kSize; ++x)
        lit += pixel_at(pixels, kSize, x, x).a > 0 ? 1 : 0; // the diagonal edge
    EXPECT_GT(lit, 15);
}

TEST_F(MeshRendererTest, ALayoutIsBuiltOnceUntilTheModeChanges)
{
    auto square = std::make_shared<MeshRenderObject>();
    square->set_mesh(square_mesh());
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    Noxa::Test::GlCallSpy spy;
    draw(square, "flat", target);
    draw(square, "flat", target);
    EXPECT_EQ(spy.counts().buffer_data, 1);
    draw(square, "smooth", target); // vertex buffer and index buffer
    EXPECT_EQ(spy.counts().buffer_data, 3);
    EXPECT_EQ(square->layout_name(), "svn");
    draw(square, "flat", target);
    EXPECT_EQ(spy.counts().buffer_data, 4);
    // A new upload forgets the layout: the next draw builds again.
    square->set_mesh(square_mesh());
    EXPECT_EQ(square->layout_name(), "");
    const int after_upload = spy.counts().buffer_data;
    draw(square, "flat", target);
    EXPECT_EQ(spy.counts().buffer_data, after_upload + 1);
}

TEST_F(MeshRendererTest, ForwardModeWarningsAndPickPrograms)
{
    m_renderer.set_forward_rendering(1);
    m_renderer.bind("flat", m_view);
    EXPECT_EQ(m_renderer.current_program(), m_renderer.forward_mesh);
    {
        Noxa::Test::ConsoleCapture console;
        m_renderer.bind("textured", m_view);
        EXPECT_EQ(console.out(), "[WARNING] Unsupported draw mode for forward mesh rendering.\n");
    }
    EXPECT_EQ(m_renderer.current_program(), m_renderer.forward_mesh);
    m_renderer.bind("pick_icons", m_view);
    EXPECT_EQ(m_renderer.current_program(), m_renderer.mesh_screen_icon_pick);
    m_renderer.bind("pick_triangles", m_view);
    EXPECT_EQ(m_renderer.current_program(), m_renderer.mesh_triangle_pick);
    m_renderer.release();

    // Forward "smooth" draws into a single colour target.
    auto sphere = std::make_shared<MeshRenderObject>();
    sphere->set_mesh(create_sphere_mesh(2, 1.f));
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_ID});
    const std::vector<uint8_t> pixels = draw(sphere, "smooth", target);
    Noxa::Test::save_screenshot("mesh_forward_smooth", pixels, kSize, kSize);
    EXPECT_EQ(pixel_at(pixels, kSize, 32, 32).a, 255);
    EXPECT_EQ(pixel_at(pixels, kSize, 2, 2).a, 0);
}

TEST_F(MeshRendererTest, DrawListWithAnEmptyMapNeitherBindsNorReleases)
{
    glUseProgram(m_renderer.deferred_mesh_textured->name());
    m_renderer.draw_list(std::make_shared<MeshRenderObjectMap>(), "flat", m_view);
    m_renderer.draw_list(nullptr, "flat", m_view);
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), m_renderer.deferred_mesh_textured->name());
    glUseProgram(0);

    auto meshes = std::make_shared<MeshRenderObjectMap>();
    (*meshes)[7] = std::make_shared<MeshRenderObject>();
    (*meshes)[7]->set_mesh(square_mesh());
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    target.clear();
    m_renderer.draw_list(meshes, "flat", m_view);
    EXPECT_FALSE(m_renderer.current_program());
    EXPECT_EQ(pixel_at(target.pixels(0), kSize, 32, 32).a, 255);
}

TEST_F(MeshRendererTest, TextureIsSrgbWithItsRowsFlipped)
{
    auto object = std::make_shared<MeshRenderObject>();
    object->upload_texture(*square_mesh(), quadrant_image());
    EXPECT_EQ(object->texture_id(), 0u); // made by the first draw
    GlTarget target(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    draw(object, "textured", target);
    glBindTexture(GL_TEXTURE_2D, object->texture_id());
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_SRGB8_ALPHA8);
    std::vector<uint8_t> texels(16);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Bottom row first: blue, white, then the image's top row red, green.
    const std::vector<uint8_t> expected = {0,   0, 255, 255, 255, 255, 255, 255,
                                           255, 0, 0,   255, 0,   255, 0,   255};
    EXPECT_EQ(texels, expected);

    Noxa::Test::ConsoleCapture console;
    object->upload_texture(*square_mesh(), QImage());
    EXPECT_EQ(console.err(), "MeshRenderObject: no valid texture data.\n");
    draw(object, "textured", target);
    EXPECT_NE(object->texture_id(), 0u); // still created, without an image
}

// A mesh replaced while no context is current (as the window does before the viewer's first
// paint) draws and picks its new triangles once a context is current, not the old buffer's.
TEST_F(MeshRendererTest, AMeshTakenWithoutAContextDrawsAndPicksItsNewTriangles)
{
    auto object = std::make_shared<MeshRenderObject>();
    object->set_mesh(square_mesh());
    GlTarget colour(kSize, kSize, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    GlTarget pick(kSize, kSize, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    draw(object, "flat", colour);
    m_renderer.draw_pick({object}, &pick.fbo, m_view, "pick_triangles");

    m_gl.doneCurrent();
    {
        Noxa::Test::ConsoleCapture console;
        object->set_mesh(create_sphere_mesh(2, 2.f));
        EXPECT_EQ(console.err(), "");
    }
    ASSERT_TRUE(m_gl.makeCurrent());

    // World (1.7, 0, 0) lies inside the sphere of radius 2 and outside the square of side 2.
    const Vec3f ndc = ViewState::transform_point(m_view.view_projection, Vec3f(1.7f, 0.f, 0.f));
    const int x = static_cast<int>((ndc[0] * 0.5f + 0.5f) * kSize);
    const int y = static_cast<int>((ndc[1] * 0.5f + 0.5f) * kSize);
    const std::vector<uint8_t> pixels = draw(object, "flat", colour);
    Noxa::Test::save_screenshot("mesh_taken_without_context", pixels, kSize, kSize);
    EXPECT_EQ(pixel_at(pixels, kSize, x, y).a, 255);
    EXPECT_EQ(object->layout_name(), "fvn");

    pick.clear();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    object->id = 5;
    m_renderer.draw_pick({object}, &pick.fbo, m_view, "pick_triangles");
    std::vector<uint8_t> faces, objects;
    pick.layers.get_pick_images(0, 1, faces, objects);
    const Noxa::Test::Rgba hit = pixel_at(objects, kSize, x, y);
    int id = -1;
    pick_color_to_id(hit.r, hit.g, hit.b, hit.a, id);
    EXPECT_EQ(id, 5);
}

TEST_F(MeshRendererTest, PickPassDecodesFaceIdPositionAndNormal)
{
    auto square = std::make_shared<MeshRenderObject>();
    const TriMeshdPtr mesh = square_mesh();
    square->set_mesh(mesh);
    square->id = 0; // id 0 is drawn as (0, 0, 0, 2)
    // Moved up by 0.5 and scaled by 2 along y in the world.
    square->transform = {{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0.5, 0, 1}};
    GlTarget pick(kSize, kSize, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    pick.clear();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_renderer.draw_pick({square}, &pick.fbo, m_view, "pick_triangles");
    EXPECT_FALSE(m_renderer.current_program());

    std::vector<uint8_t> faces, objects;
    pick.layers.get_pick_images(0, 1, faces, objects);
    Noxa::Test::save_screenshot("mesh_pick_faces", faces, kSize, kSize);
    MeshColorPicking picking;
    picking.set_object(mesh.get(), square->transform.data(), 0);
    picking.set_pick_images(kSize, kSize, faces, objects);

    // Window position (x, y downwards) of a world point.
    auto window = [this](const Vec3f& p, float& x, float& y) {
        const Vec3f ndc = ViewState::transform_point(m_view.view_projection, p);
        x = ndc[0] * 0.5f + 0.5f;
        y = 0.5f - ndc[1] * 0.5f;
    };
    float x, y;
    window(Vec3f(0.6f, 0.0f, 0.f), x, y); // lower right half of the square: face 0
    picking.pick(x, y);
    EXPECT_EQ(picking.picked_object_id(), 0);
    EXPECT_EQ(picking.picked_primitive_index(), 0);
    window(Vec3f(-0.6f, 2.0f, 0.f), x, y); // upper left half: face 1
    picking.pick(x, y);
    EXPECT_EQ(picking.picked_object_id(), 0);
    ASSERT_EQ(picking.picked_primitive_index(), 1);
    Vec3f position, normal;
    ASSERT_TRUE(picking.picked_position(position));
    ASSERT_TRUE(picking.picked_normal(normal));
    // Face 1 = (-1,-1), (1,1), (-1,1): centroid (-1/3, 1/3) -> world (-1/3, 2/3 + 0.5).
    EXPECT_NEAR((position - Vec3f(-1.f / 3, 2.f / 3 + 0.5f, 0)).norm(), 0.f, 1e-6f);
    EXPECT_NEAR((normal - Vec3f(0, 0, 1)).norm(), 0.f, 1e-6f);

    picking.pick(0.02f, 0.02f); // nothing drawn there
    EXPECT_EQ(picking.picked_object_id(), -1);
    EXPECT_EQ(picking.picked_primitive_index(), -1);
    EXPECT_FALSE(picking.picked_position(position));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
