// The screen-space passes on a 4.5 core context: ambient occlusion of a corner, texture copies
// with depth, FXAA and the aspect-fitted gamma output.

#include <GL/glew.h>

#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/ScreenSpaceRenderer.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::GlTarget;
using Noxa::Test::pixel_at;

namespace {

// A rectangle p0 p1 p2 p3 (counter-clockwise seen from its front) as two triangles.
TriMeshdPtr rectangle(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3)
{
    // The four corners are shared by two triangles split along the p0-p2 diagonal, both keeping
    // the winding of the arguments. The normals are updated last because they depend on the
    // finished faces.
    auto mesh = std::make_shared<TriMeshd>();
    const auto a = mesh->add_vertex(p0), b = mesh->add_vertex(p1), c = mesh->add_vertex(p2),
               d = mesh->add_vertex(p3);
    mesh->add_face(a, b, c);
    mesh->add_face(a, c, d);
    mesh->update_normals();
    return mesh;
}

class ScreenSpaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid());
        // Holds back what building the shaders prints, so that it can be checked: nothing may go
        // to the error stream, while ordinary output is allowed as long as it has no "ERROR" in
        // it.
        Noxa::Test::ConsoleCapture quiet;
        m_post.Initialize();
        ASSERT_EQ(quiet.err(), "");
        ASSERT_EQ(quiet.out().find("ERROR"), std::string::npos) << quiet.out();
    }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        // OpenGL keeps an error flag until it is read, so this one check also catches an error
        // raised by an earlier call in the test body.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    static std::vector<float> texture_floats(const Texture2D& texture, int width, int height)
    {
        // Four floats per texel, bottom row first: channel c of texel (x, y) is at (y * width + x)
        // * 4 + c. The size has to be that of the texture's level 0, because glGetTexImage writes
        // the whole level whatever the vector can hold.
        std::vector<float> out(static_cast<size_t>(width) * height * 4);
        glBindTexture(GL_TEXTURE_2D, texture.id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }

    // Fills a colour layer with RGBA8 pixels (bottom row first).
    static void upload(const Texture2D& texture, int width, int height, const std::vector<uint8_t>& rgba)
    {
        glBindTexture(GL_TEXTURE_2D, texture.id);
        // Replaces texels in storage that already exists, so the size must fit the texture, and
        // rgba must hold width * height * 4 bytes.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // The order of these members matters: the context is constructed first and destroyed last, so
    // it outlives the renderer that holds GL objects.
    Noxa::Test::GlTestContext m_gl;
    Noxa::Test::InstalledShaders m_shaders;
    ScreenSpaceRenderer m_post;
};

TEST_F(ScreenSpaceTest, AmbientOcclusionDarkensACornerAndLeavesFlatSurfaces)
{
    const int size = 128;
    // A floor (y = 0) meeting a back wall (z = -1) along the x axis, seen from the front above.
    const ViewState view = Noxa::Test::look_at_view(Vec3d(0, 1.5, 3), Vec3d(0, 0.5, -1), Vec3d(0, 1, 0), 60.0,
                                                    size, size, 0.5, 20.0);
    auto floor = std::make_shared<MeshRenderObject>();
    floor->set_mesh(rectangle(Vec3d(-3, 0, 2), Vec3d(3, 0, 2), Vec3d(3, 0, -1), Vec3d(-3, 0, -1)));
    auto wall = std::make_shared<MeshRenderObject>();
    wall->set_mesh(rectangle(Vec3d(-3, 0, -1), Vec3d(3, 0, -1), Vec3d(3, 4, -1), Vec3d(-3, 4, -1)));
    MeshRenderer meshes;
    {
        Noxa::Test::ConsoleCapture quiet;
        meshes.Initialize();
    }
    // The normals are the second layer, which is why the occlusion pass below gets
    // color_texture(1) together with the depth of the same target.
    GlTarget deferred(size, size, {TextureLayers::LAYER_COLOR, TextureLayers::LAYER_NORMAL});
    deferred.clear();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    meshes.bind("flat", view);
    meshes.draw(floor, view);
    meshes.draw(wall, view);
    meshes.release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    m_post.resize(size, size);
    const Texture2D& ao = m_post.ssao(0.5f, deferred.color_texture(1), deferred.depth_texture(), view);
    EXPECT_EQ(&ao, &m_post.ssao_texture());
    const std::vector<float> visibility = texture_floats(ao, size, size);
    // Looks up the visibility, kept in alpha, of the pixel a world point projects to. NDC -1..1
    // maps to 0..128, so 0 gives pixel 64. The point must project inside the screen, since the
    // index is not checked.
    auto at = [&](const Vec3f& world) {
        const Vec3f ndc = ViewState::transform_point(view.view_projection, world);
        const int x = static_cast<int>((ndc[0] * 0.5f + 0.5f) * size);
        const int y = static_cast<int>((ndc[1] * 0.5f + 0.5f) * size);
        return visibility[(static_cast<size_t>(y) * size + x) * 4 + 3];
    };
    // This point floats 0.05 off both surfaces. The view ray through it goes on to meet the wall
    // at a height of about 0.03, so the pixel read shows the wall just above the corner.
    const float crease = at(Vec3f(0, 0.05f, -0.95f));
    const float flat_floor = at(Vec3f(0.5f, 0, 1.2f));
    const float flat_wall = at(Vec3f(-0.5f, 2.2f, -1));
    EXPECT_LT(crease, 0.9f);
    EXPECT_GT(flat_floor, 0.97f);
    EXPECT_GT(flat_wall, 0.97f);
    // The screen's edges stay unoccluded: the top row (the wall) and the bottom row (the floor).
    for (int x = 0; x < size; x += 7) {
        // Row 127 is the top and row 0 the bottom, each sampled at columns 0, 7, ... 126. The
        // column is printed on failure.
        EXPECT_GT(visibility[(static_cast<size_t>(size - 1) * size + x) * 4 + 3], 0.97f) << x;
        EXPECT_GT(visibility[static_cast<size_t>(x) * 4 + 3], 0.97f) << x;
    }

    // The viewer multiplies the scene by it: copy with blending (GL_ZERO, GL_SRC_ALPHA).
    glEnable(GL_BLEND);
    // The source colour is dropped and the target is multiplied by the source alpha: a scene value
    // of 200 under visibility 0.5 becomes 100.
    glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    m_post.copy_texture(deferred.fbo, size, size, ao, 1.f);
    glDisable(GL_BLEND);
    const std::vector<uint8_t> shaded = deferred.pixels(0);
    Noxa::Test::save_screenshot("ssao_corner", shaded, size, size);
    std::vector<uint8_t> grey(visibility.size());
    // One step per texel. The comma joins both assignments into a single statement, so the loop
    // without braces covers the alpha as well. Visibility 0.97 becomes grey 247.
    for (size_t i = 0; i < visibility.size(); i += 4)
        grey[i] = grey[i + 1] = grey[i + 2] = static_cast<uint8_t>(visibility[i + 3] * 255.f),
        grey[i + 3] = 255;
    Noxa::Test::save_screenshot("ssao_visibility", grey, size, size);
}

TEST_F(ScreenSpaceTest, SsaoTargetsFollowTheScale)
{
    m_post.set_ssao_scale(0.5f);
    // The scale is set first, so this resize has to apply it.
    m_post.resize(101, 60);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, m_post.ssao_blur_texture().id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    // 101 * 0.5 = 50.5 is rounded up to 51, not cut to 50. The renderer's own width stays at the
    // full 101.
    EXPECT_EQ(w, 51);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(m_post.width(), 101);
}

TEST_F(ScreenSpaceTest, CopyWithDepthWritesTheSourceDepth)
{
    const int size = 16;
    GlTarget source(size, size, {TextureLayers::LAYER_COLOR});
    source.clear(Vec4f(0.f, 1.f, 0.f, 1.f));
    // A second clear, of depth alone, gives the source a depth that differs from the usual 1.0.
    // The clear value is global state, so it is put back before the target is cleared.
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    GlTarget target(size, size, {TextureLayers::LAYER_COLOR});
    target.clear();
    glEnable(GL_DEPTH_TEST);
    // OpenGL writes depth only while the depth test is enabled. GL_ALWAYS therefore keeps the test
    // on but lets each fragment through, whatever depth the target holds.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    m_post.copy_with_depth(target.fbo, size, size, source.color_texture(0), source.depth_texture(), 0.5f);
    glDepthFunc(GL_LEQUAL);
    EXPECT_EQ(pixel_at(target.pixels(0), size, 8, 8).g, 255);
    // The 0.5 passed to the copy scales the alpha and leaves green alone: 0.5 * 255 = 127.5 is
    // stored as 128.
    EXPECT_EQ(pixel_at(target.pixels(0), size, 8, 8).a, 128);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo.id);
    float depth = 0.f;
    glReadPixels(8, 8, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.25f, 1e-6f);
}

// A hard black and white staircase edge along the diagonal.
std::vector<uint8_t> staircase(int size)
{
    // Starts out opaque white, then blackens RGB right of the edge. Halving x and y gives steps of
    // two pixels: rows 0 and 1 are black from x = 4, rows 2 and 3 from x = 6.
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x / 2 > y / 2 + 1)
                for (int c = 0; c < 3; ++c)
                    rgba[(static_cast<size_t>(y) * size + x) * 4 + c] = 0;
    return rgba;
}

TEST_F(ScreenSpaceTest, FxaaSoftensEdgesOnlyWhenAsked)
{
    const int size = 32;
    GlTarget source(size, size, {TextureLayers::LAYER_ID}, false);
    GlTarget work(size, size, {TextureLayers::LAYER_COLOR}, false);
    GlTarget target(size, size, {TextureLayers::LAYER_ID}, false);
    const std::vector<uint8_t> edge = staircase(size);
    upload(source.color_texture(0), size, size, edge);

    glViewport(0, 0, size, size);
    // The last argument switches the filter. With 0 the result must match the source byte for
    // byte.
    m_post.apply_fxaa(size, size, target.fbo, source.color_texture(0), work.fbo, work.color_texture(0), 0);
    EXPECT_EQ(target.pixels(0), edge); // a plain copy

    m_post.apply_fxaa(size, size, target.fbo, source.color_texture(0), work.fbo, work.color_texture(0), 1);
    const std::vector<uint8_t> smoothed = target.pixels(0);
    Noxa::Test::save_screenshot("fxaa_before", edge, size, size);
    Noxa::Test::save_screenshot("fxaa_after", smoothed, size, size);
    int intermediate = 0, changed_far = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t v = pixel_at(smoothed, size, x, y).r;
            // In each row the first black pixel lies 3 or 4 columns right of the diagonal, so a
            // band of 5 takes in the edge and its neighbours. Pixels outside it are flat colour
            // and must not change.
            const bool near_edge = std::abs(x - y) <= 5;
            // Values from 21 to 234 are neither of the two source colours, so they count as
            // blended.
            intermediate += (near_edge && v > 20 && v < 235) ? 1 : 0;
            changed_far += (!near_edge && v != pixel_at(edge, size, x, y).r) ? 1 : 0;
        }
    }
    EXPECT_GT(intermediate, 10);
    EXPECT_EQ(changed_far, 0);
}

TEST_F(ScreenSpaceTest, GammaOutputFitsTheImageAspectRatio)
{
    const int size = 80;
    GlTarget image(16, 16, {TextureLayers::LAYER_COLOR}, false);
    image.clear(Vec4f(0.5f, 0.5f, 0.5f, 1.f));
    GlTarget window(size, size, {TextureLayers::LAYER_ID}, false);

    struct Case
    {
        // The aspect ratio comes from w2 and h2, not from the 16 x 16 texture, and gamma switches
        // the correction on. For 160 x 80 the height is 80 * 80 / 160 = 40, which leaves bars of
        // 20 rows.
        int w2, h2, gamma;
        int x0, y0, x1, y1; // the drawn rectangle, inclusive
        uint8_t grey;
        const char* name;
    };
    const Case cases[] = {
        {160, 80, 0, 0, 20, 79, 59, 128, "gamma_aspect_wide"}, // viewport (0, 20, 80, 40)
        {40, 80, 1, 20, 0, 59, 79, 186, "gamma_aspect_tall"},  // (20, 0, 40, 80), 0.5^(1/2.2)
        {80, 80, 0, 0, 0, 79, 79, 128, "gamma_aspect_same"},
    };
    for (const Case& c : cases) {
        // gamma_correction takes no target, so it draws into the framebuffer left bound here. The
        // red background shows where it did not draw.
        window.clear(Vec4f(1.f, 0.f, 0.f, 1.f));
        m_post.gamma_correction(size, size, c.w2, c.h2, image.color_texture(0), 1.f, c.gamma);
        const std::vector<uint8_t> pixels = window.pixels(0);
        Noxa::Test::save_screenshot(c.name, pixels, size, size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                const Noxa::Test::Rgba p = pixel_at(pixels, size, x, y);
                // The assertions end the test at the first wrong pixel instead of reporting up to
                // 6400 of them. The tolerance of 1 allows for rounding.
                if (inside)
                    ASSERT_NEAR(p.g, c.grey, 1) << c.name << " " << x << "," << y;
                else
                    ASSERT_TRUE(p.r == 255 && p.g == 0) << c.name << " " << x << "," << y;
            }
        }
    }
    // Starts as GL_TRUE so that a query that writes nothing fails the check. TearDown switches
    // depth writes on again.
    GLboolean depth_writes = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_EQ(depth_writes, GL_FALSE); // left off
}

} // namespace
