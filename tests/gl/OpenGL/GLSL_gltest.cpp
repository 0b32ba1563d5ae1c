// GLSL programs on a 4.5 core context: loading by stage files, scrambled against plain sources,
// uniform caching, binding of attributes, and programs that did not compile.

#include <GL/glew.h>

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ShaderFiles.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using namespace Noxa;
using Noxa::Test::ShaderFolder;

namespace {

// Checks the whole life of a shader program: stage files are written to a temporary folder or
// taken from the shipped shaders, loaded through the global shader path, linked, bound and fed
// with uniforms. The fixture saves that path and restores it after each test, because loading
// depends on it. Results are read from three sides: the exact console lines, the state GL reports,
// and a call spy that counts what really reached GL. Relinking runs through several tests, since
// it applies new locations but also resets uniform values, so locations have to be bound before
// uniforms are set.
const char* kVertex =
    "#version 330 core\nin vec2 Vertex;\nvoid main() { gl_Position = vec4(Vertex, 0.0, 1.0); }\n";
// Passes each triangle through unchanged, so adding this stage alters the set of attached shaders
// but not the geometry.
const char* kGeometry =
    "#version 330 core\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
    "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; "
    "EmitVertex(); } EndPrimitive(); }\n";
const char* kFragment = "#version 330 core\nout vec4 FragColor;\nvoid main() { FragColor = vec4(1.0); }\n";
// Compute shaders entered core GLSL with version 430, hence the higher version than in the other
// stages.
const char* kCompute = "#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() {}\n";

class GLSLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid());
        m_saved_path = shader_path();
    }
    void TearDown() override
    {
        // A derived fixture can still hold a bound program here. GL only flags a program in use
        // for deletion, so it is released before the members are destroyed.
        GLSL::Program::release();
        set_shader_path(m_saved_path);
    }

    Noxa::Test::GlTestContext m_gl;
    QString m_saved_path;
};

// A multiset keeps duplicates, so a stage attached twice would not compare equal to the expected
// set. The array of eight names is ample for the at most three stages used here.
std::multiset<GLenum> attached_stage_types(const GLSL::Program& program)
{
    GLuint names[8];
    GLsizei count = 0;
    glGetAttachedShaders(program.name(), 8, &count, names);
    std::multiset<GLenum> types;
    for (GLsizei i = 0; i < count; ++i) {
        GLint type = 0;
        glGetShaderiv(names[i], GL_SHADER_TYPE, &type);
        types.insert(static_cast<GLenum>(type));
    }
    return types;
}

// One row of the loading table: the files put in the folder, and what the loader must print,
// return and attach for them. A row that does not load has no stages and no stage lines, only the
// names of the required files that were missing.
struct LoadCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> files; // extension, source
    bool loads;
    std::multiset<GLenum> stages;
    const char* ok_lines;            // the stage lines on standard output
    std::vector<const char*> errors; // extensions named by "ERROR: Could not open file " in order
};

// A compute file decides alone, even next to a full set of render stages. Otherwise the vertex and
// fragment files are required and the geometry file is optional, so its absence is not reported.
// With a required file missing no stage line appears, not even for a stage that is there:
// FragmentOnly prints just the error for .vsh.
const LoadCase kLoadCases[] = {
    {"ComputeOnly", {{".csh", kCompute}}, true, {GL_COMPUTE_SHADER}, "\tCompute Shader  : OK\n", {}},
    {"ComputeWinsOverRenderStages",
     {{".csh", kCompute}, {".vsh", kVertex}, {".gsh", kGeometry}, {".fsh", kFragment}},
     true,
     {GL_COMPUTE_SHADER},
     "\tCompute Shader  : OK\n",
     {}},
    {"VertexFragment",
     {{".vsh", kVertex}, {".fsh", kFragment}},
     true,
     {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER},
     "\tVertex Shader  : OK\n\tFragment Shader: OK\n",
     {}},
    {"VertexGeometryFragment",
     {{".vsh", kVertex}, {".gsh", kGeometry}, {".fsh", kFragment}},
     true,
     {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER},
     "\tVertex Shader  : OK\n\tGeometry Shader: OK\n\tFragment Shader: OK\n",
     {}},
    {"FragmentOnly", {{".fsh", kFragment}}, false, {}, "", {".vsh"}},
    {"VertexAndGeometryOnly", {{".vsh", kVertex}, {".gsh", kGeometry}}, false, {}, "", {".fsh"}},
    {"NoStages", {}, false, {}, "", {".vsh", ".fsh"}},
};

// GLSLTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LoadProgram : public GLSLTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(LoadProgram, ChoosesStagesAndReportsMissingOnes)
{
    const LoadCase& c = GetParam();
    ShaderFolder folder;
    for (const auto& file : c.files)
        folder.write(std::string("Group/prog") + file.first, file.second);
    set_shader_path(folder.path());

    Noxa::Test::ConsoleCapture console;
    // Starts with an existing program so that the failing rows prove the loader resets the pointer
    // to null.
    std::shared_ptr<GLSL::Program> program = std::make_shared<GLSL::Program>();
    GLSL::load_program(program, "Group", "prog");

    const std::string header =
        "Loading shaders for program: prog\nShader path                : " + folder.path().toStdString() +
        "Group\n";
    // The whole output is compared, so an extra or reordered line fails as well.
    EXPECT_EQ(console.out(), header + c.ok_lines);
    std::string expected_errors;
    for (const char* ext : c.errors)
        expected_errors +=
            "ERROR: Could not open file " + folder.file(std::string("Group/prog") + ext) + "\n";
    EXPECT_EQ(console.err(), expected_errors);
    // Fatal on a mismatch, because the checks below dereference the program.
    ASSERT_EQ(program != nullptr, c.loads);
    if (c.loads) {
        EXPECT_TRUE(program->is_linked());
        EXPECT_EQ(attached_stage_types(*program), c.stages);
        EXPECT_EQ(program->shaders().size(), c.stages.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadProgram, ::testing::ValuesIn(kLoadCases),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// The size keeps the gradient within a byte: 63 * 4 = 252 across and 31 * 8 = 248 upwards. It also
// gives one texel per pixel.
struct Rendered
{
    std::vector<uint8_t> pixels;
    int width = 64;
    int height = 32;
};

// Draws a full-screen quad with the shipped "quad" program sampling a gradient texture.
Rendered draw_with_quad_program(GLSL::Program& program)
{
    Rendered r;
    GLuint texture = 0, target = 0, fbo = 0, vao = 0, vbo = 0;
    std::vector<uint8_t> gradient;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            gradient.insert(gradient.end(), {uint8_t(x * 4), uint8_t(y * 8), uint8_t(200), 255});
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.width, r.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 gradient.data());
    // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
    // incomplete. Nearest filtering also hands each pixel its own texel without blending.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.width, r.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, r.width, r.height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // Two triangles with six vertices of four floats each: position x, y and texture coordinate u,
    // v. This gives the stride of 16 bytes and the offset of 8 used below.
    const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));

    // Binds the names to the attribute numbers 0 and 1 set up above. It relinks the program, which
    // resets its uniforms, so it has to precede the set_uniform calls.
    program.bind_locations({{0, "Vertex"}, {1, "TexCoord"}}, {"FragColor"});
    EXPECT_TRUE(program.bind());
    // The target was the last texture bound to unit 0. Without this line the shader would sample
    // the texture it is drawing into, which GL leaves undefined.
    glBindTexture(GL_TEXTURE_2D, texture);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    program.set_uniform_matrix4fv("ModelViewProjection", identity);
    program.set_uniform1i("Texture", 0);
    program.set_uniform1f("alpha", 1.f);
    program.set_uniform1i("copyDepth", 0);
    program.set_uniform1i("GammaCorrection", 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    GLSL::Program::release();

    r.pixels.resize(static_cast<size_t>(r.width) * r.height * 4);
    // Reads from the frame buffer that is still bound, so it must run before the unbinding and
    // deleting below.
    glReadPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, r.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &texture);
    return r;
}

// Describes the active uniforms or attributes as "name:type" strings. A set is used because GL may
// number them differently in two programs; only the content should count. A kind other than
// GL_ACTIVE_UNIFORMS is treated as attributes.
std::set<std::string> active_names(GLuint program, GLenum kind)
{
    GLint count = 0;
    glGetProgramiv(program, kind == GL_ACTIVE_UNIFORMS ? GL_ACTIVE_UNIFORMS : GL_ACTIVE_ATTRIBUTES, &count);
    std::set<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        char name[128];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        if (kind == GL_ACTIVE_UNIFORMS)
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
        else
            glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
        names.insert(std::string(name, length) + ":" + std::to_string(type));
    }
    return names;
}

// The build installs only scrambled twins; compiled from them, the shipped program behaves as
// compiled from its plain sources (which include a shared file through "#include").
TEST_F(GLSLTest, ProgramFromScrambledFilesEqualsProgramFromPlainFiles)
{
    const std::string built = std::string(NOXA_SHADER_OUTPUT_DIR) + "/PostProcess/quad.fsh";
    const std::string plain = std::string(NOXA_SHADER_SOURCE_DIR) + "/PostProcess/quad.fsh";
    // With no plain file in the output folder, loading by the plain name below can only succeed
    // through the twin, whose name has an added "c".
    ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(built)));
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(built + "c")));
    EXPECT_NE(Noxa::Test::read_bytes(built + "c"), Noxa::Test::read_bytes(plain));
    EXPECT_NE(Noxa::Test::read_bytes(built + "c").find("#version"), 0u);

    // Same text, but a plain file's final line end gives one more, empty line per file (the
    // stage's own file and its include).
    std::vector<std::string> from_plain = GLSL::Shader::load(plain, "");
    std::vector<std::string> from_scrambled = GLSL::Shader::load(built, "");
    ASSERT_FALSE(from_scrambled.empty());
    EXPECT_EQ(from_plain.size(), from_scrambled.size() + 2);
    // Takes its argument by value, so the loaded lines stay intact. It drops lines that hold
    // nothing but a line end from both sides, leaving the text proper to compare.
    auto without_empty_lines = [](std::vector<std::string> lines) {
        lines.erase(std::remove(lines.begin(), lines.end(), "\n"), lines.end());
        return lines;
    };
    EXPECT_EQ(without_empty_lines(from_plain), without_empty_lines(from_scrambled));

    Noxa::Test::ConsoleCapture console;
    std::shared_ptr<GLSL::Program> a, b;
    // The path is global and read when loading, so it is switched between the two loads to take
    // the same program from each folder.
    set_shader_path(NOXA_SHADER_SOURCE_DIR);
    GLSL::load_program(a, "PostProcess", "quad");
    set_shader_path(NOXA_SHADER_OUTPUT_DIR);
    GLSL::load_program(b, "PostProcess", "quad");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(console.err(), "");
    ASSERT_TRUE(a->is_linked() && b->is_linked());
    // Compares the interfaces first, so that a missing uniform is reported by name and not just as
    // differing pixels.
    EXPECT_EQ(active_names(a->name(), GL_ACTIVE_UNIFORMS), active_names(b->name(), GL_ACTIVE_UNIFORMS));
    EXPECT_EQ(active_names(a->name(), GL_ACTIVE_ATTRIBUTES), active_names(b->name(), GL_ACTIVE_ATTRIBUTES));

    const Rendered ra = draw_with_quad_program(*a);
    const Rendered rb = draw_with_quad_program(*b);
    EXPECT_EQ(ra.pixels, rb.pixels);
    // Gamma-corrected gradient: blue 200 becomes 255 * (200/255)^(1/2.2) = 228.
    EXPECT_NEAR(rb.pixels[2], 228, 1);
    // Opaque alpha shows that gamma correction leaves the fourth channel alone.
    EXPECT_EQ(rb.pixels[3], 255);
    Noxa::Test::save_screenshot("glsl_quad_from_scrambled", rb.pixels, rb.width, rb.height);
}

const char* kUniformVertex = "#version 330 core\nin vec2 Vertex;\nuniform mat4 M;\n"
                             "void main() { gl_Position = M * vec4(Vertex, 0.0, 1.0); }\n";
// Each uniform contributes to the output colour. The GLSL compiler may drop one that does not, and
// its location would then be -1.
const char* kUniformFragment = "#version 330 core\nuniform float f;\nuniform int i;\nuniform vec2 v2;\n"
                               "uniform vec3 v3;\nuniform vec4 v4;\nout vec4 FragColor;\n"
                               "void main() { FragColor = vec4(f + float(i) + v2.x + v3.y + v4.z); }\n";

// Gives every test a freshly linked and bound program, so its caches start without values from
// another test.
class UniformCache : public GLSLTest
{
protected:
    void SetUp() override
    {
        GLSLTest::SetUp();
        m_folder.write("U/u.vsh", kUniformVertex);
        m_folder.write("U/u.fsh", kUniformFragment);
        set_shader_path(m_folder.path());
        // Lives until the end of SetUp and keeps the loader's lines out of the test output.
        Noxa::Test::ConsoleCapture quiet;
        GLSL::load_program(m_program, "U", "u");
        ASSERT_TRUE(m_program && m_program->bind());
    }

    // Asks GL for the value directly, so it shows what was really sent and not what the program
    // object remembers.
    float gl_float(const char* name)
    {
        float value = 0;
        glGetUniformfv(m_program->name(), glGetUniformLocation(m_program->name(), name), &value);
        return value;
    }

    ShaderFolder m_folder;
    std::shared_ptr<GLSL::Program> m_program;
};

TEST_F(UniformCache, RepeatedScalarsAndVectorsAreNotSentAgain)
{
    // Declared after the program was loaded and bound, so the counts hold only the calls made in
    // this body.
    Noxa::Test::GlCallSpy spy;
    m_program->set_uniform1f("f", 1.5f);
    m_program->set_uniform1f("f", 1.5f);
    m_program->set_uniform1i("i", 3);
    m_program->set_uniform1i("i", 3);
    m_program->set_uniform2fv("v2", Vec2f(1, 2));
    m_program->set_uniform2fv("v2", Vec2f(1, 2));
    m_program->set_uniform3fv("v3", Vec3f(1, 2, 3));
    m_program->set_uniform3fv("v3", Vec3f(1, 2, 3));
    m_program->set_uniform4fv("v4", Vec4f(1, 2, 3, 4));
    m_program->set_uniform4fv("v4", Vec4f(1, 2, 3, 4));
    // Each setter was called twice with equal values, so a count of 1 means that the second call
    // stopped at the cache.
    EXPECT_EQ(spy.counts().uniform1f, 1);
    EXPECT_EQ(spy.counts().uniform1i, 1);
    EXPECT_EQ(spy.counts().uniform2fv, 1);
    EXPECT_EQ(spy.counts().uniform3fv, 1);
    EXPECT_EQ(spy.counts().uniform4fv, 1);

    // One changed component is enough to send the vector.
    m_program->set_uniform4fv("v4", Vec4f(1, 2, 3, 5));
    m_program->set_uniform1f("f", 2.5f);
    EXPECT_EQ(spy.counts().uniform4fv, 2);
    EXPECT_EQ(spy.counts().uniform1f, 2);
    EXPECT_EQ(gl_float("f"), 2.5f);
}

TEST_F(UniformCache, NaNAndMatricesAreAlwaysSent)
{
    Noxa::Test::GlCallSpy spy;
    // NaN is unequal to itself, so comparing it with the remembered value never finds a match and
    // it is sent both times. A single NaN component has the same effect on a vector.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m_program->set_uniform1f("f", nan);
    m_program->set_uniform1f("f", nan);
    m_program->set_uniform3fv("v3", Vec3f(0, nan, 0));
    m_program->set_uniform3fv("v3", Vec3f(0, nan, 0));
    EXPECT_EQ(spy.counts().uniform1f, 2);
    EXPECT_EQ(spy.counts().uniform3fv, 2);
    EXPECT_TRUE(std::isnan(gl_float("f")));

    // Matrices are not compared with an earlier value: the same one set twice reaches GL twice.
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    m_program->set_uniform_matrix4fv("M", m);
    m_program->set_uniform_matrix4fv("M", m);
    EXPECT_EQ(spy.counts().uniform_matrix4fv, 2);
}

TEST_F(UniformCache, MissingUniformIsQueriedOnce)
{
    Noxa::Test::GlCallSpy spy;
    EXPECT_EQ(m_program->uniform_location("not_there"), -1);
    EXPECT_EQ(m_program->uniform_location("not_there"), -1);
    // The remembered -1 serves this call too: no second query, and nothing is sent for a uniform
    // that does not exist.
    m_program->set_uniform1f("not_there", 1.f);
    EXPECT_EQ(spy.counts().get_uniform_location, 1);
    EXPECT_EQ(spy.counts().uniform1f, 0);

    EXPECT_GE(m_program->uniform_location("f"), 0);
    m_program->set_uniform1f("f", 1.f);
    m_program->set_uniform1f("f", 2.f);
    // One query for each of the two names; setting "f" twice reuses the location found before.
    EXPECT_EQ(spy.counts().get_uniform_location, 2);
}

// Relinking resets the uniforms in GL, so the caches must not keep the values sent before.
TEST_F(UniformCache, RelinkForgetsCachedValues)
{
    m_program->set_uniform1f("f", 4.f);
    Noxa::Test::ConsoleCapture console;
    m_program->bind_locations({{0, "Vertex"}}, {});
    EXPECT_EQ(console.err(), "");
    ASSERT_TRUE(m_program->bind());
    // GL sets uniforms back to zero at a successful link, so the 4 sent before is gone.
    EXPECT_EQ(gl_float("f"), 0.f);

    Noxa::Test::GlCallSpy spy;
    // The same value as before the relink. A cache that still held 4 would skip the call and leave
    // 0 in GL.
    m_program->set_uniform1f("f", 4.f);
    EXPECT_EQ(spy.counts().uniform1f, 1);
    EXPECT_EQ(gl_float("f"), 4.f);
}

// All locations take at one relink; each name the program does not use gets its own line.
TEST_F(UniformCache, BindingLocationsReportsEachOneThatDidNotTake)
{
    Noxa::Test::ConsoleCapture console;
    // Attribute numbers are given explicitly, while an output takes its place in the list, which
    // is why "Missing" is reported with index 1. Neither unknown name prevents the link or the
    // valid bindings.
    m_program->bind_locations({{3, "Unused"}, {2, "Vertex"}}, {"FragColor", "Missing"});
    EXPECT_EQ(console.err(),
              "Error: Could not bind attrib location: Unused index: 3 vs. return index: -1\n"
              "Error: Could not bind frag data location: Missing index: 1 vs. return index: -1\n");
    EXPECT_TRUE(m_program->is_linked());
    EXPECT_EQ(glGetAttribLocation(m_program->name(), "Vertex"), 2);
    EXPECT_EQ(glGetFragDataLocation(m_program->name(), "FragColor"), 0);

    console.reset();
    // A later call can move an attribute that already had a location, here from 2 to 1.
    m_program->bind_locations({{1, "Vertex"}}, {"FragColor"});
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(glGetAttribLocation(m_program->name(), "Vertex"), 1);
}

// Contrasts with a missing file, which yields a null pointer: a compile error still returns a
// program object, so callers have to rely on is_linked or the result of bind.
TEST_F(GLSLTest, ProgramThatDoesNotCompileIsReturnedButNeverBound)
{
    ShaderFolder folder;
    folder.write("Bad/bad.vsh", kVertex);
    folder.write("Bad/bad.fsh",
                 "#version 330 core\nout vec4 FragColor;\nvoid main() { FragColor = oops; }\n");
    set_shader_path(folder.path());

    Noxa::Test::ConsoleCapture console;
    std::shared_ptr<GLSL::Program> program;
    GLSL::load_program(program, "Bad", "bad");
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->is_linked());
    // Searched for instead of compared in full, because the compiler's own message differs between
    // drivers.
    EXPECT_NE(console.err().find("Shader compile failed: " + folder.file("Bad/bad.fsh") + "\n"),
              std::string::npos);
    EXPECT_NE(console.err().find("Program could not get linked:\n"), std::string::npos);
    EXPECT_NE(console.out().find("GLSL compile error:\n"), std::string::npos);
    EXPECT_NE(console.out().find("shader source: \n#version 330 core\n"), std::string::npos);

    // Clears the current program first, so that the final query can tell whether the refused bind
    // changed it.
    glUseProgram(0);
    console.reset();
    Noxa::Test::GlCallSpy spy;
    EXPECT_FALSE(program->bind());
    // On a program that is not linked the setter must stop before asking for a location, which
    // would raise a GL error.
    program->set_uniform1f("anything", 1.f);
    EXPECT_EQ(console.err(), "Program not linked, skipped: Bad/bad\n");
    EXPECT_EQ(spy.counts().get_uniform_location, 0);
    // Starts at -1 so that the 0 checked below must come from GL.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
