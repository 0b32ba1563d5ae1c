// The registration base plane's objects and the selection sphere, built and drawn.

#include <GL/glew.h>

#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/OverlayRenderers.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::GlTarget;
using Noxa::Test::pixel_at;

namespace {

const int kSize = 64;

// A vertex of an overlay object in world coordinates: the objects keep their vertices relative to
// the translation of their transform.
Vec3f world(const RenderObject& object, const Vec3f& p)
{
    return p + Vec3f(float(object.transform[12]), float(object.transform[13]), float(object.transform[14]));
}

class BasePlaneTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_gl.valid()); }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A horizontal plane through (1, 2, 3) + offset, or one tilted by 45 degrees about x.
    static void define(RegistrationBasePlane& base, bool tilted, double size,
                       const Vec3d& offset = Vec3d(0, 0, 0))
    {
        const double c = std::sqrt(0.5);
        base.plane.set(Vec3d(1, 2, 3) + offset, Vec3d(1, 0, 0), tilted ? Vec3d(0, c, c) : Vec3d(0, 1, 0),
                       1000, 1000);
        base.defined = true;
        base.set_size(size);
        base.update();
    }

    // Draws the base plane (size 4, second axis highlighted) through (1, 2, 3) + offset, seen from
    // (1, -2, 9) + offset, checks what must be covered and returns the pixels.
    std::vector<uint8_t> drawBasePlane(const Vec3d& offset, const char* screenshot);

    Noxa::Test::GlTestContext m_gl;
    Noxa::Test::InstalledShaders m_shaders;
};

TEST_F(BasePlaneTest, SizeZeroOrUndefinedBuildsNothing)
{
    RegistrationBasePlane base;
    base.set_size(4.0);
    base.update(); // not defined
    EXPECT_TRUE(base.square_object->vertices().empty());
    define(base, false, 0.0); // defined, size 0
    EXPECT_TRUE(base.plane_object->planes().empty());
    EXPECT_EQ(base.plane_object->triangle_count(), 0u);
    EXPECT_TRUE(base.square_object->vertices().empty());
    EXPECT_TRUE(base.corner_object->vertices().empty());
    EXPECT_TRUE(base.axis_object->vertices().empty());
    // set_size alone does not rebuild.
    base.set_size(4.0);
    EXPECT_TRUE(base.axis_object->vertices().empty());
}

TEST_F(BasePlaneTest, ObjectsFollowTheWorldAxesAndTheHighlights)
{
    RegistrationBasePlane base;
    define(base, true, 4.0);
    const std::vector<LineVertex>& axis = base.axis_object->vertices();
    ASSERT_EQ(axis.size(), 2u);
    // o +- (0, 0, s): world z, not the plane's normal
    EXPECT_EQ(world(*base.axis_object, axis[0].position), Vec3f(1, 2, 7));
    EXPECT_EQ(world(*base.axis_object, axis[1].position), Vec3f(1, 2, -1));
    EXPECT_EQ(axis[0].color, Vec4f(1, 1, 1, 0.2f));
    EXPECT_EQ(axis[0].size, 4.f);
    const std::vector<LineVertex>& square = base.square_object->vertices();
    ASSERT_EQ(square.size(), 8u);
    EXPECT_EQ(world(*base.square_object, square[0].position), Vec3f(0, 1, 3)); // P1 = o + (-s/4, -s/4, 0)
    EXPECT_EQ(world(*base.square_object, square[1].position), Vec3f(2, 1, 3));
    EXPECT_EQ(world(*base.square_object, square[7].position), Vec3f(0, 1, 3));
    const std::vector<LineVertex>& corners = base.corner_object->vertices();
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_FLOAT_EQ(corners[2].size, 4.4f);
    // Only the textured plane lies in the tilted plane: two triangles with its normal.
    ASSERT_EQ(base.plane_object->triangle_count(), 2u);
    const std::vector<PlaneVertex> vertices =
        PlaneRenderObject::triangle_vertices(base.plane_object->planes());
    const float c = std::sqrt(0.5f);
    for (const PlaneVertex& v : vertices) {
        EXPECT_NEAR((v.normal - Vec3f(0, -c, c)).norm(), 0.f, 1e-6f);
        EXPECT_EQ(v.color, Vec4f(1, 1, 1, 0.2f));
    }

    base.set_highlight_first_axis(true);
    EXPECT_EQ(base.axis_object->vertices()[0].color, Vec4f(1, 1, 1, 0.6f));
    EXPECT_EQ(base.axis_object->vertices()[0].size, 6.f);
    EXPECT_EQ(base.square_object->vertices()[0].color, Vec4f(1, 1, 1, 0.2f));
    EXPECT_EQ(base.square_object->vertices()[0].size, 4.f);
    base.set_highlight_second_axis(true);
    EXPECT_EQ(base.square_object->vertices()[0].size, 6.f);
    EXPECT_FLOAT_EQ(base.corner_object->vertices()[0].size, 6.6f);
}

TEST_F(BasePlaneTest, ProjectPoint)
{
    RegistrationBasePlane base;
    base.center = Vec3d(5, 5, 5);
    Vec3d out(-1, -1, -1);
    EXPECT_FALSE(base.project_point(out));
    EXPECT_EQ(out, Vec3d(-1, -1, -1));
    define(base, false, 0.0);
    ASSERT_TRUE(base.project_point(out));
    EXPECT_EQ(out, Vec3d(5, 5, 3));
    base.center = Vec3d(-4, 8, 3); // on the plane already
    ASSERT_TRUE(base.project_point(out));
    EXPECT_EQ(out, Vec3d(-4, 8, 3));
}

// Drawn from above and a little to the side; far from the world origin (a georeferenced plane seen
// by a camera moved as far) it looks the same.
TEST_F(BasePlaneTest, BasePlaneIsDrawn)
{
    const std::vector<uint8_t> near = drawBasePlane(Vec3d(0, 0, 0), "base_plane");
    const std::vector<uint8_t> geo =
        drawBasePlane(Vec3d(512345.0, 5412345.0, 312.0), "base_plane_georeferenced");
    EXPECT_EQ(near, geo);
}

std::vector<uint8_t> BasePlaneTest::drawBasePlane(const Vec3d& offset, const char* screenshot)
{
    RegistrationBasePlane base;
    define(base, false, 4.0, offset);
    base.set_highlight_second_axis(true);
    const ViewState view = Noxa::Test::look_at_view(Vec3d(1, -2, 9) + offset, Vec3d(1, 2, 3) + offset,
                                                    Vec3d(0, 0, 1), 50.0, kSize, kSize);
    PlaneRenderer planes;
    LineRenderer lines;
    VertexRenderer vertices;
    {
        Noxa::Test::ConsoleCapture quiet;
        planes.Initialize();
        lines.Initialize();
        vertices.Initialize();
    }
    GlTarget target(kSize, kSize);
    target.clear();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    planes.bind("plane", view);
    planes.draw(*base.plane_object, view);
    planes.release();
    lines.bind("lines", view);
    lines.draw(*base.square_object, view);
    lines.draw(*base.axis_object, view);
    lines.release();
    vertices.bind("vertex", view);
    vertices.draw(*base.corner_object, view);
    vertices.release();
    glDisable(GL_BLEND);
    const std::vector<uint8_t> pixels = target.pixels();
    Noxa::Test::save_screenshot(screenshot, pixels, kSize, kSize);

    auto window = [&view, &offset](const Vec3d& p) {
        const Vec3d ndc = view.project(p + offset);
        return std::make_pair(int((ndc[0] * 0.5 + 0.5) * kSize), int((ndc[1] * 0.5 + 0.5) * kSize));
    };
    // The centre of the square (the plane and the axis) and a corner point are drawn; the far
    // outside is not.
    const auto centre = window(Vec3d(1.5, 2.5, 3));
    EXPECT_GT(pixel_at(pixels, kSize, centre.first, centre.second).a, 0) << screenshot;
    const auto corner = window(Vec3d(2, 3, 3));
    EXPECT_GT(pixel_at(pixels, kSize, corner.first, corner.second).a, 100) << screenshot;
    EXPECT_EQ(pixel_at(pixels, kSize, 1, 1).a, 0) << screenshot;
    EXPECT_EQ(pixel_at(pixels, kSize, kSize - 2, 1).a, 0) << screenshot;
    return pixels;
}

TEST_F(BasePlaneTest, SelectionSphereRadiusCentreAndDrawing)
{
    SelectionSphere sphere;
    EXPECT_FALSE(sphere.mesh());
    EXPECT_EQ(sphere.transform, RenderObject().transform);
    for (const auto& c :
         std::vector<std::pair<float, float>>{{0.f, 0.01f}, {-3.f, 0.01f}, {0.01f, 0.01f}, {0.02f, 0.02f}}) {
        sphere.set_radius(c.first);
        EXPECT_EQ(sphere.radius(), c.second) << c.first;
    }
    sphere.set_radius(2.f);
    sphere.set_center(Vec3f(1, 2, 3));
    const std::array<double, 16> expected{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}};
    EXPECT_EQ(sphere.transform, expected);
    sphere.set_radius(2.f);
    EXPECT_EQ(sphere.transform, expected); // the centre stays

    auto shared = std::make_shared<SelectionSphere>();
    shared->initialize();
    ASSERT_TRUE(shared->mesh());
    EXPECT_EQ(shared->radius(), 0.15f);
    EXPECT_EQ(shared->color, Vec4f(96.f / 255.f, 151.f / 255.f, 50.f / 255.f, 0.7f));
    shared->set_radius(1.f);
    shared->set_center(Vec3f(1, 0, 0));

    MeshRenderer renderer;
    {
        Noxa::Test::ConsoleCapture quiet;
        renderer.Initialize();
    }
    renderer.set_forward_rendering(1);
    const ViewState view =
        Noxa::Test::look_at_view(Vec3d(0, 0, 6), Vec3d(0, 0, 0), Vec3d(0, 1, 0), 60.0, kSize, kSize);
    GlTarget target(kSize, kSize);
    target.clear();
    glEnable(GL_DEPTH_TEST);
    renderer.bind("smooth", view);
    renderer.draw(shared, view);
    renderer.release();
    glDisable(GL_DEPTH_TEST);
    const std::vector<uint8_t> pixels = target.pixels();
    Noxa::Test::save_screenshot("selection_sphere", pixels, kSize, kSize);
    // Radius 1 at x = 1: covered from about x = 0 to 2 in the world (pixels 32 .. 50).
    int first = -1, last = -1;
    for (int x = 0; x < kSize; ++x) {
        if (pixel_at(pixels, kSize, x, kSize / 2).a > 0) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    EXPECT_NEAR(first, 32, 2);
    EXPECT_NEAR(last, 50, 2);
    EXPECT_LT(pixel_at(pixels, kSize, 41, 32).b, pixel_at(pixels, kSize, 41, 32).g); // green
}

} // namespace
