// The renderer base on a 4.5 core context: load map, passes, common uniforms, clip planes through
// the shipped include, the full-screen quad and the image-set uniforms.

#include <GL/glew.h>

#include "gl/OpenGL/ClipPlanes.h"
#include "gl/OpenGL/DrawUtils.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ProgramBinding.h"
#include "gl/OpenGL/Renderer.h"
#include "gl/OpenGL/ShaderFiles.h"
#include "gl/OpenGL/ViewState.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

namespace {

// The vertex shader passes the quad's corners straight through and also uses them as eye x and y.
// Each pixel therefore has a known eye position, whatever matrices the view holds.
const char* kQuadVertex =
    "#version 330 core\nin vec2 Vertex;\nin vec2 TexCoord;\nout vec2 uv;\nout vec3 eye;\n"
    "void main() { uv = TexCoord; eye = vec3(Vertex, -1.0);\n"
    "  gl_Position = vec4(Vertex, 0.0, 1.0); }\n";

// Every uniform enters the colour sum, because the linker may drop an unused one; its location
// would then be -1 and the test could not read it back.
const char* kCommonFragment =
    "#version 330 core\n"
    "uniform vec3 EyeZToDepth;\nuniform mat4 Projection;\nuniform mat4 InvProjection;\n"
    "uniform vec2 ScreenSize;\nuniform vec2 InvScreenSize;\nuniform vec2 NearFar;\n"
    "out vec4 FragColor;\n"
    "void main() { FragColor = vec4(EyeZToDepth, 1.0) + Projection[0] + InvProjection[1]"
    " + vec4(ScreenSize, InvScreenSize) + vec4(NearFar, 0.0, 0.0); }\n";

// The include path is relative to the R folder, so the shipped file has to lie in a sibling
// Include folder, where SetUp puts it. Fragments that survive write alpha 1, which the pixel test
// uses as its mark.
const char* kClipFragment =
    "#version 330 core\n#include \"../Include/ClipPlanes.glsl\"\n"
    "in vec3 eye;\nout vec4 FragColor;\n"
    "void main() { if (is_clipped(eye)) discard; FragColor = vec4(1.0, 0.8, 0.2, 1.0); }\n";

const char* kUvFragment = "#version 330 core\nin vec2 uv;\nout vec4 FragColor;\n"
                          "void main() { FragColor = vec4(uv, 0.0, 1.0); }\n";

// The samplers are declared as plain ints so that they can be summed and read back as unit
// numbers; a real sampler cannot take part in arithmetic.
const char* kImageSetFragment =
    "#version 330 core\nout vec4 FragColor;\n"
    "uniform int ImageStack0, ImageStack1, ImageStack2, ImageStack3, ProjectionsSampler;\n"
    "uniform int nxMatrices, nyMatrices, nTiles, nTilesPerTexture, nxTiles, nyTiles, TileWidth, TileHeight;\n"
    "uniform int LayerWidth, LayerHeight, NImageStacks, NLayerPerStack, TexFormat;\n"
    "uniform int SplatColorTable, SplatColorTableSize;\n"
    "void main() { FragColor = vec4(float(ImageStack0 + ImageStack1 + ImageStack2 + ImageStack3 + "
    "ProjectionsSampler + nxMatrices + nyMatrices + nTiles + nTilesPerTexture + nxTiles + nyTiles + "
    "TileWidth + "
    "TileHeight + LayerWidth + LayerHeight + NImageStacks + NLayerPerStack + TexFormat + SplatColorTable + "
    "SplatColorTableSize)); }\n";

// A renderer with one program per draw mode of the same name.
class TestRenderer : public Renderer
{
public:
    // All five flags start on, including the one for "never", whose source is not valid GLSL. The
    // fixture's initialize() switches that one off before loading.
    TestRenderer()
    {
        for (const char* name : {"common", "clip", "uv", "imageset", "never"})
            add_shader(name, true);
    }
    void Initialize() override
    {
        load_shaders();
        set_initialized(true);
    }
    void load_shaders() override
    {
        // The name in the load map serves as both the draw mode and the shader file name in folder
        // R. The slot is passed by reference, so an entry whose flag is off leaves the program
        // already there in place, or a null pointer if there was none.
        for (const auto& entry : shader_load_map()) {
            ProgramBinding binding{entry.first.c_str(), {{0, "Vertex"}}, {"FragColor"}};
            if (entry.first == "uv") // the other programs have no use for it
                binding.attributes.emplace_back(1, "TexCoord");
            load_bound_program(*this, programs[entry.first], "R", binding);
        }
    }
    void bind(const std::string& mode, const ViewState& view) override
    {
        // The base runs first, so the draw mode is already set when use_program has to report a
        // missing program by that mode. Indexing the map with a mode it lacks adds a null slot,
        // which use_program skips.
        Renderer::bind(mode, view);
        use_program(programs[mode], view);
    }
    // The base's hook, opened for the tests.
    bool use(const std::shared_ptr<GLSL::Program>& program, const ViewState& view)
    {
        return use_program(program, view);
    }

    std::map<std::string, std::shared_ptr<GLSL::Program>> programs;
};

// An RGBA8 target of w x h pixels.
struct Target
{
    // The constructor leaves the framebuffer bound and the viewport set, so a test can draw right
    // after creating a target. The clear colour also stays at zero, and later glClear calls in the
    // tests rely on it to give untouched pixels alpha 0.
    Target(int w, int h) : width(w), height(h)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~Target()
    {
        // The tests hold a target as a local variable, so this runs before TearDown and while the
        // fixture's GL context still exists.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
    }
    std::vector<uint8_t> pixels() const
    {
        // The read goes to whichever framebuffer is bound, so this target must still be the
        // current one. Rows come bottom first, and pixel x, y starts at byte (y * width + x) * 4.
        // Four bytes per pixel also fit the default pack alignment, so no row is padded.
        std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    int width, height;
    GLuint texture = 0, fbo = 0;
};

// One pass of the renderer drawing the quad.
void draw_pass(Renderer& renderer, const std::string& mode, const ViewState& view, Quad& quad)
{
    // The quad must be drawn between bind and release, since release unbinds the program.
    renderer.bind(mode, view);
    draw_quad(quad);
    renderer.release();
}

ViewState make_view(double tx, int width, int height)
{
    // The matrices are column-major, so the x translation sits at index 12.
    const double modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, 0, 0, 1};
    const double n = 0.5, f = 50.0;
    // A perspective projection with near 0.5 and far 50: element 10 is about -1.0202 and element
    // 14 about -1.0101. A point at eye z -0.5 gets clip z -0.5 and w 0.5, which is depth -1, the
    // near plane.
    const double projection[16] = {
        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    ViewState view;
    view.set_matrices(modelview, projection, width, height, float(n), float(f), 90.f, 90.f, 0);
    return view;
}

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Everything after this needs a current context; a fatal failure in SetUp also keeps the
        // test body from running.
        ASSERT_TRUE(m_gl.valid());
        // The shader path is set through a free function and outlives the fixture, so the old
        // value is kept here and put back in TearDown.
        m_saved_path = shader_path();
        m_folder.write("R/common.vsh", kQuadVertex);
        m_folder.write("R/common.fsh", kCommonFragment);
        m_folder.write("R/clip.vsh", kQuadVertex);
        m_folder.write("R/clip.fsh", kClipFragment);
        m_folder.write("R/uv.vsh", kQuadVertex);
        m_folder.write("R/uv.fsh", kUvFragment);
        m_folder.write("R/imageset.vsh", kQuadVertex);
        m_folder.write("R/imageset.fsh", kImageSetFragment);
        // This text does not compile and has no fragment shader beside it, so an attempt to load
        // it despite its flag would show up as console errors.
        m_folder.write("R/never.vsh", "not glsl");
        m_folder.write("Include/ClipPlanes.glsl", Noxa::Test::read_bytes(std::string(NOXA_SHADER_SOURCE_DIR) +
                                                                         "/Include/ClipPlanes.glsl"));
        set_shader_path(m_folder.path());
    }
    void TearDown() override
    {
        // The current program is released while the context still exists, because the members are
        // destroyed only after TearDown.
        GLSL::Program::release();
        set_shader_path(m_saved_path);
    }

    void initialize(TestRenderer& renderer)
    {
        Noxa::Test::ConsoleCapture console;
        // All flags go off and four come back on; add_shader on a known name just sets its flag,
        // which leaves "never" disabled.
        renderer.set_all_shaders_enabled(false);
        for (const char* name : {"common", "clip", "uv", "imageset"})
            renderer.add_shader(name, true);
        renderer.Initialize();
        // A fatal assertion in a helper returns from the helper only, so the calling test would
        // still go on after a failure here.
        ASSERT_EQ(console.err(), "");
        ASSERT_EQ(console.out().find("Loading shaders for program: never"), std::string::npos);
        ASSERT_FALSE(renderer.programs["never"]);
    }

    static GLint current_program()
    {
        // The start value of -1 tells a query that wrote nothing from 0, which means that no
        // program is current.
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        return current;
    }

    Noxa::Test::GlTestContext m_gl;
    Noxa::Test::ShaderFolder m_folder;
    QString m_saved_path;
};

TEST_F(RendererTest, ReleaseWithoutBindOrBeforeInitializeDoesNothing)
{
    TestRenderer renderer;
    const ViewState view = make_view(0, 8, 8);
    {
        Noxa::Test::ConsoleCapture console;
        // Loading directly, without Initialize, gives the renderer its programs but leaves the
        // initialized flag off. The "never" flag is still on here, so its errors land in the same
        // capture, and the check below searches for its message instead of comparing the whole
        // text.
        renderer.load_shaders();
        renderer.bind("uv", view); // not initialised: reported, and the pass goes on
        EXPECT_NE(console.err().find("Renderer: not initialized.\n"), std::string::npos);
    }
    ASSERT_TRUE(renderer.current_program());
    const GLint bound = current_program();
    EXPECT_EQ(bound, static_cast<GLint>(renderer.programs["uv"]->name()));
    // Before initialization release changes nothing: the GL program stays current and the draw
    // mode stays "uv".
    renderer.release();
    EXPECT_EQ(current_program(), bound);
    EXPECT_EQ(renderer.draw_mode(), "uv");

    TestRenderer fresh;
    initialize(fresh);
    // The program is made current behind the renderer's back. With no pass open, release must
    // leave it alone, although this renderer is initialized.
    glUseProgram(fresh.programs["common"]->name());
    fresh.release();
    EXPECT_EQ(current_program(), static_cast<GLint>(fresh.programs["common"]->name()));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, PassBindsAndReleasesItsProgram)
{
    TestRenderer renderer;
    initialize(renderer);
    ASSERT_TRUE(renderer.is_initialized());
    const ViewState view = make_view(0, 8, 8);

    renderer.bind("uv", view);
    EXPECT_EQ(renderer.draw_mode(), "uv");
    ASSERT_EQ(renderer.current_program(), renderer.programs["uv"]);
    EXPECT_EQ(current_program(), static_cast<GLint>(renderer.programs["uv"]->name()));
    // Ending a pass resets three things together: the current GL program, the draw mode and the
    // renderer's program pointer.
    renderer.release();
    EXPECT_EQ(current_program(), 0);
    EXPECT_EQ(renderer.draw_mode(), "");
    EXPECT_FALSE(renderer.current_program());
}

TEST_F(RendererTest, NullOrUnlinkedProgramIsSkippedWithOneMessage)
{
    TestRenderer renderer;
    initialize(renderer);
    const ViewState view = make_view(0, 8, 8);
    // Starting from no program means that a current program other than 0 after the bind could only
    // come from the bind itself.
    glUseProgram(0);

    Noxa::Test::ConsoleCapture console;
    renderer.bind("never", view); // its load flag is off: no program
    EXPECT_EQ(console.err(), "Renderer: no program for draw mode: never\n");
    EXPECT_FALSE(renderer.current_program());
    EXPECT_EQ(current_program(), 0);

    console.reset();
    // This program has a name but was never compiled or linked. No draw mode holds it, so it goes
    // in through use().
    auto unlinked = std::make_shared<GLSL::Program>("R/unlinked");
    EXPECT_FALSE(renderer.use(unlinked, view));
    EXPECT_EQ(console.err(), "Program not linked, skipped: R/unlinked\n");
    EXPECT_EQ(current_program(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, LoadMapFlags)
{
    TestRenderer renderer;
    Noxa::Test::ConsoleCapture console;
    // Asking for an unknown name reports it and answers false, but does not add it, as the final
    // count confirms.
    EXPECT_FALSE(renderer.shader_enabled("unknown"));
    EXPECT_EQ(console.err(), "Shader unknown not added to shader load map.\n");
    renderer.set_all_shaders_enabled(false);
    EXPECT_FALSE(renderer.shader_enabled("uv"));
    renderer.add_shader("uv", true);
    renderer.add_shader("extra", false);
    EXPECT_TRUE(renderer.shader_enabled("uv"));
    EXPECT_FALSE(renderer.shader_enabled("extra"));
    // Five names come from the constructor and "extra" is the sixth; adding "uv" again changed its
    // flag without a second entry.
    EXPECT_EQ(renderer.shader_load_map().size(), 6u);
}

// Loading again leaves a program whose load flag is off as it was; its flag back on, it is loaded anew.
TEST_F(RendererTest, ADisabledProgramKeepsItsSlotWhenLoadedAgain)
{
    TestRenderer renderer;
    initialize(renderer);
    const std::shared_ptr<GLSL::Program> uv = renderer.programs["uv"];
    ASSERT_TRUE(uv && uv->is_linked());
    // Location 1 comes from the binding list in load_shaders, so this shows that the attribute was
    // bound before linking took effect.
    EXPECT_EQ(glGetAttribLocation(uv->name(), "TexCoord"), 1);
    Noxa::Test::ConsoleCapture console;
    renderer.add_shader("uv", false);
    renderer.load_shaders();
    EXPECT_EQ(renderer.programs["uv"], uv);
    renderer.add_shader("uv", true);
    renderer.load_shaders();
    ASSERT_TRUE(renderer.programs["uv"]);
    // The local pointer still owns the old program, so the new one cannot reuse its address and
    // the comparison is reliable.
    EXPECT_NE(renderer.programs["uv"], uv);
    EXPECT_EQ(glGetAttribLocation(renderer.programs["uv"]->name(), "TexCoord"), 1);
    EXPECT_EQ(console.err(), "");
}

// A program that does not link is kept (draws skip it) and gets no locations: one line says so.
TEST_F(RendererTest, AProgramThatDoesNotLinkIsNotBound)
{
    m_folder.write("R/unlinked.vsh", kQuadVertex);
    // The function is declared but has no body, which is legal when compiling and fails only at
    // the link step, the case wanted here.
    m_folder.write("R/unlinked.fsh", "#version 330 core\nout vec4 FragColor;\nvoid helper();\n"
                                     "void main() { helper(); FragColor = vec4(1.0); }\n");
    TestRenderer renderer;
    renderer.set_all_shaders_enabled(false);
    renderer.add_shader("unlinked", true);
    Noxa::Test::ConsoleCapture console;
    renderer.Initialize();
    ASSERT_TRUE(renderer.programs["unlinked"]);
    EXPECT_FALSE(renderer.programs["unlinked"]->is_linked());
    EXPECT_EQ(console.err(), "Program could not get linked:\nProgram not linked, skipped: R/unlinked\n");
}

TEST_F(RendererTest, CommonUniformsComeFromTheView)
{
    TestRenderer renderer;
    initialize(renderer);
    // The height of 0 is deliberate: it shows that the inverse screen size is passed on as
    // infinity instead of being replaced.
    const ViewState view = make_view(2.0, 640, 0);
    renderer.bind("common", view);
    const GLuint p = renderer.programs["common"]->name();
    auto get = [p](const char* name, int n) {
        // A mat4 query writes 16 floats, so the buffer always has room for that many and is cut to
        // the wanted length afterwards.
        std::vector<float> v(16, 0.f);
        glGetUniformfv(p, glGetUniformLocation(p, name), v.data());
        v.resize(n);
        return v;
    };
    EXPECT_EQ(get("EyeZToDepth", 3),
              (std::vector<float>{view.eye_z_to_depth[0], view.eye_z_to_depth[1], view.eye_z_to_depth[2]}));
    EXPECT_EQ(get("Projection", 16), std::vector<float>(view.projection, view.projection + 16));
    EXPECT_EQ(get("InvProjection", 16), std::vector<float>(view.inv_projection, view.inv_projection + 16));
    EXPECT_EQ(get("ScreenSize", 2), (std::vector<float>{640.f, 0.f}));
    const std::vector<float> inv = get("InvScreenSize", 2);
    EXPECT_FLOAT_EQ(inv[0], 1.f / 640.f);
    EXPECT_TRUE(std::isinf(inv[1])); // a viewport of height 0 is sent unchanged
    EXPECT_EQ(get("NearFar", 2), (std::vector<float>{0.5f, 50.f}));
    renderer.release();
}

TEST_F(RendererTest, ClipPlanesFollowTheViewInTheShader)
{
    TestRenderer renderer;
    initialize(renderer);
    ClipPlanes planes;
    // The renderer works from the caller's object: the planes are disabled further down and the
    // next pass follows without another call here. The object must therefore outlive the passes
    // that use it.
    renderer.set_clip_planes(&planes);
    ASSERT_TRUE(planes.add(Vec3f(0, 0, 0), Vec3f(1, 0, 0)));  // keeps world x >= 0
    ASSERT_TRUE(planes.add(Vec3f(0, 0, 0), Vec3f(0, -1, 0))); // keeps world y <= 0

    const int w = 32, h = 16;
    Target target(w, h);
    Quad quad;
    create_quad(quad, true, -1, -1, 1, 1);
    // World x 0 lies at eye x 0.5: the camera looks from x = -0.5.
    const ViewState view = make_view(0.5, w, h);
    draw_pass(renderer, "clip", view, quad);
    const std::vector<uint8_t> clipped = target.pixels();
    Noxa::Test::save_screenshot("clip_planes_two_planes", clipped, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Column 23 has its centre at eye x 0.469 and is clipped, while column 24 at 0.531 is
            // kept. Row 7 lies at eye y -0.0625 and is kept, row 8 at 0.0625 is not; row 0 is the
            // bottom one.
            const bool kept = x >= 24 && y < 8; // eye x = (x + 0.5) / 16 - 1 >= 0.5, eye y <= 0
            ASSERT_EQ(clipped[(y * w + x) * 4 + 3], kept ? 255 : 0) << x << "," << y;
        }
    }

    planes.set_enabled(false);
    // Without this clear the pixels kept by the first pass would stay opaque and hide a failure of
    // the second pass.
    glClear(GL_COLOR_BUFFER_BIT);
    draw_pass(renderer, "clip", view, quad);
    const std::vector<uint8_t> unclipped = target.pixels();
    for (size_t i = 3; i < unclipped.size(); i += 4)
        ASSERT_EQ(unclipped[i], 255);
}

TEST_F(RendererTest, ClipPlaneUniformsWhenEmptyOrDisabled)
{
    TestRenderer renderer;
    initialize(renderer);
    const std::shared_ptr<GLSL::Program>& program = renderer.programs["clip"];
    const GLuint p = program->name();
    auto num_planes = [p]() {
        GLint n = -1;
        glGetUniformiv(p, glGetUniformLocation(p, "NumClipPlanes"), &n);
        return n;
    };
    const ViewState view = make_view(0.0, 8, 8);
    ClipPlanes planes;
    // The plane is sent as normal and offset, with the offset equal to minus the dot product of
    // normal and point: -(2 * 1) = -2. The normal keeps its length of 2, and the identity
    // modelview makes eye and world coordinates equal.
    planes.add(Vec3f(0, 0, 1), Vec3f(0, 0, 2));
    planes.set_uniforms(program, view);
    EXPECT_EQ(num_planes(), 1);
    float sent[4] = {0, 0, 0, 0};
    glGetUniformfv(p, glGetUniformLocation(p, "ClipPlanes[0]"), sent);
    EXPECT_EQ(std::vector<float>(sent, sent + 4), (std::vector<float>{0, 0, 2, -2}));

    // Uniforms keep their values in the program, so an empty set has to send a count of 0;
    // otherwise the shader would go on clipping with the old plane.
    planes.clear();
    planes.set_uniforms(program, view);
    EXPECT_EQ(num_planes(), 0);
    // A disabled set counts as empty for the shader even though it holds a plane.
    planes.set_enabled(false);
    planes.add(Vec3f(0, 0, 0), Vec3f(1, 0, 0));
    planes.set_uniforms(program, view);
    EXPECT_EQ(num_planes(), 0);

    Noxa::Test::ConsoleCapture console;
    // A null program is reported and nothing is sent, so no GL error may follow.
    planes.set_uniforms(nullptr, view);
    EXPECT_EQ(console.err(), "ClipPlanes: no program, uniforms not set\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, QuadCoversTheTargetWithTextureCoordinatesZeroToOne)
{
    TestRenderer renderer;
    initialize(renderer);
    const int w = 64, h = 32;
    Target target(w, h);
    Quad quad;
    create_quad(quad, true, -1, -1, 1, 1);
    create_quad(quad, true, -1, -1, 1, 1); // recreating replaces the buffer and vertex array
    draw_pass(renderer, "uv", make_view(0, w, h), quad);
    const std::vector<uint8_t> pixels = target.pixels();
    Noxa::Test::save_screenshot("quad_texture_coordinates", pixels, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &pixels[(y * w + x) * 4];
            // Coordinates are taken at pixel centres: with 64 columns, column 0 gives 0.5 / 64 *
            // 255, about 2, and column 63 gives about 253. The tolerance of 1 covers rounding to 8
            // bits.
            ASSERT_NEAR(p[0], (x + 0.5) / w * 255, 1.0) << x << "," << y;
            ASSERT_NEAR(p[1], (y + 0.5) / h * 255, 1.0) << x << "," << y;
            ASSERT_EQ(p[3], 255);
        }
    }

    // A quad that was never created draws nothing visible and raises no GL error.
    glClear(GL_COLOR_BUFFER_BIT);
    // Drawing creates the missing vertex array on the way, which is why its created flag is
    // expected to be true although create_quad was never called.
    Quad empty;
    draw_pass(renderer, "uv", make_view(0, w, h), empty);
    EXPECT_TRUE(empty.vao.created);
    EXPECT_EQ(target.pixels(), std::vector<uint8_t>(pixels.size(), 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, ImageSetAndColorTableUniforms)
{
    TestRenderer renderer;
    initialize(renderer);
    ProjectedImageSet images;
    images.projections = std::make_shared<Texture>(GL_TEXTURE_2D, GL_TEXTURE8);
    for (int i = 0; i < 4; ++i) {
        // The stacks take units 4 to 7 and the projections unit 8. The uniforms expect the index
        // counted from GL_TEXTURE0, not the GL constant itself.
        images.image_stacks[i] = std::make_shared<Texture>(GL_TEXTURE_2D_ARRAY, GL_TEXTURE4 + i);
        images.image_stacks[i]->create();
    }
    images.tile_width = 11;
    images.tile_height = 12;
    // The tiles per texture have no field of their own here; the expected value is the product of
    // these two, 3 * 5 = 15.
    images.tiles_x = 3;
    images.tiles_y = 5;
    images.tile_count = 13;
    images.matrices_x = 14;
    images.matrices_y = 15;
    images.layer_width = 16;
    images.layer_height = 17;
    images.num_image_stacks = 2;
    images.layers_per_stack = 18;
    images.texture_format = 19;
    ColorTable table;
    table.texture = std::make_shared<Texture2D>(GL_TEXTURE9);
    table.num_entries = 256;

    GLSL::Program& program = *renderer.programs["imageset"];
    // The program is made current before the two setters run, and the values are read back from
    // the program object afterwards.
    ASSERT_TRUE(program.bind());
    set_image_stack_uniforms(images, program);
    set_color_table_uniforms(table, program);
    const std::vector<std::pair<const char*, int>> expected = {
        {"ImageStack0", 4},        {"ImageStack1", 5}, {"ImageStack2", 6},     {"ImageStack3", 7},
        {"ProjectionsSampler", 8}, {"nxMatrices", 14}, {"nyMatrices", 15},     {"nTiles", 13},
        {"nTilesPerTexture", 15},  {"nxTiles", 3},     {"nyTiles", 5},         {"TileWidth", 11},
        {"TileHeight", 12},        {"LayerWidth", 16}, {"LayerHeight", 17},    {"NImageStacks", 2},
        {"NLayerPerStack", 18},    {"TexFormat", 19},  {"SplatColorTable", 9}, {"SplatColorTableSize", 256}};
    for (const auto& e : expected) {
        // A name without a location would leave -1 here, which matches none of the expected
        // values.
        GLint value = -1;
        glGetUniformiv(program.name(), glGetUniformLocation(program.name(), e.first), &value);
        EXPECT_EQ(value, e.second) << e.first;
    }
    GLSL::Program::release();

    // Only the first NImageStacks stacks are bound, each on its unit.
    bind_texture_set(images);
    for (int i = 0; i < 4; ++i) {
        glActiveTexture(GL_TEXTURE4 + i);
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
        // With a stack count of 2, units 4 and 5 hold their textures and units 6 and 7 stay empty,
        // although all four textures exist.
        EXPECT_EQ(bound, i < 2 ? static_cast<GLint>(images.image_stacks[i]->id) : 0) << i;
        // Each unit is emptied after its check, so the next bind_texture_set call starts from
        // clean units.
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    // The count is larger than the array of four stacks, so the loop over them has to stop at the
    // array's end and not at the count.
    images.num_image_stacks = 9; // more than there are: the four are bound, nothing beyond
    bind_texture_set(images);
    // The loop above left another unit active, so the usual default is selected again before the
    // final error check.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
