// GL resource owners, frame buffers, texture layers written by a draw and read back, and buffer
// uploads through a mapping.

#include <GL/glew.h>

#include "base/Utils/ColorConversion.h"
#include "gl/OpenGL/DrawUtils.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ShaderFiles.h"
#include "gl/OpenGL/TextureLayers.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

// Runs the GL resource owners against a real context and checks both GL state and the lines they
// print. The longest test builds a frame buffer from texture layers, draws known ids into it with
// a small shader and reads the id layers back byte by byte. The others cover refused read-backs,
// repeated creation, deletion by scope and uploads through a mapping. The fixture owns the context
// and outlives the objects local to a test body, so their destructors run while it still exists.
// Console captures and call spies count only from where they are declared.
class GLResourcesTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test issues GL calls without
    // a valid context.
    void SetUp() override { ASSERT_TRUE(m_gl.valid()); }
    Noxa::Test::GlTestContext m_gl;
};

// Writes a colour, an object id per half and a per-pixel primitive id.
const char* kPickVertex = "#version 330 core\nin vec2 Vertex;\n"
                          "void main() { gl_Position = vec4(Vertex, 0.0, 1.0); }\n";
// gl_FragCoord lies at pixel centres, so floor gives the column and row. Dividing by 255 makes an
// 8-bit channel store that number itself: pixel (47, 19) has the centre (47.5, 19.5) and is read
// back as the bytes 47 and 19.
const char* kPickFragment = "#version 330 core\n"
                            "uniform vec4 LeftId;\nuniform vec4 RightId;\nuniform float HalfWidth;\n"
                            "out vec4 Color;\nout vec4 ObjectId;\nout vec4 PrimitiveId;\n"
                            "void main() {\n"
                            "  Color = vec4(0.25, 0.5, 1.0, 1.0);\n"
                            "  ObjectId = gl_FragCoord.x < HalfWidth ? LeftId : RightId;\n"
                            "  PrimitiveId = vec4(floor(gl_FragCoord.xy) / 255.0, 0.0, 1.0);\n"
                            "}\n";

// Turns the id bytes into the 0 to 1 range a shader output uses; writing them to an 8-bit
// normalised target multiplies by 255 again and restores the same bytes.
Vec4f id_color(int id)
{
    uint8_t r, g, b, a;
    pick_id_to_color(id, r, g, b, a);
    return Vec4f(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
}

// Members are destroyed in reverse order, so the frame buffer goes before the textures attached to
// it.
struct PickTargets
{
    TextureLayers layers;
    uint32_t depth = 0, color = 0, object_ids = 0, primitive_ids = 0;
    FBO fbo;
};

TEST_F(GLResourcesTest, IdLayersWrittenByADrawReadBack)
{
    // Both sizes stay below 256 so that a column or row fits one byte, and they differ so that
    // swapped axes would show.
    const int w = 48, h = 20;
    PickTargets t;
    t.depth = t.layers.add_layer(GL_TEXTURE0, TextureLayers::LAYER_DEPTH);
    t.color = t.layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_COLOR);
    t.object_ids = t.layers.add_layer(GL_TEXTURE2, TextureLayers::LAYER_ID);
    t.primitive_ids = t.layers.add_layer(GL_TEXTURE3, TextureLayers::LAYER_ID);
    // Must come before the format query and the attachments, which need textures that have
    // storage.
    t.layers.resize(w, h);

    GLint internal_format = 0;
    glBindTexture(GL_TEXTURE_2D, t.layers.texture(t.object_ids).id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
    // Ids survive only if the bytes are stored exactly, hence plain 8-bit channels with no sRGB
    // conversion.
    EXPECT_EQ(internal_format, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, 0);

    t.fbo.create();
    t.fbo.attach_depth_texture(t.layers.texture(t.depth).id, GL_TEXTURE_2D);
    t.fbo.attach_color_texture(GL_COLOR_ATTACHMENT0, t.layers.texture(t.color).id);
    t.fbo.attach_color_texture(GL_COLOR_ATTACHMENT1, t.layers.texture(t.object_ids).id);
    t.fbo.attach_color_texture(GL_COLOR_ATTACHMENT2, t.layers.texture(t.primitive_ids).id);
    EXPECT_EQ(t.fbo.color_attachments[2], t.layers.texture(t.primitive_ids).id);
    {
        Noxa::Test::ConsoleCapture console;
        // check_status takes no frame buffer, so the one to examine has to be bound first.
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo.id);
        EXPECT_TRUE(FBO::check_status());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(console.out(), "Framebuffer ok\n");
    }

    Noxa::Test::ShaderFolder folder;
    folder.write_scrambled("Pick/pick.vsh", kPickVertex);
    folder.write_scrambled("Pick/pick.fsh", kPickFragment);
    set_shader_path(folder.path());
    std::shared_ptr<GLSL::Program> program;
    {
        Noxa::Test::ConsoleCapture quiet;
        GLSL::load_program(program, "Pick", "pick");
        ASSERT_TRUE(program);
        // The position of a name in the output list is its colour number: Color 0, ObjectId 1,
        // PrimitiveId 2. It has to agree with the order of the draw buffers set below.
        program->bind_locations({{0, "Vertex"}}, {"Color", "ObjectId", "PrimitiveId"});
        EXPECT_EQ(quiet.err(), "");
    }

    t.fbo.clear();
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo.id);
    const GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    // The draw buffer list belongs to the bound frame buffer. A new one draws to attachment 0
    // alone, so without this call neither id layer would be written.
    glDrawBuffers(3, buffers);
    glViewport(0, 0, w, h);
    ASSERT_TRUE(program->bind());
    program->set_uniform4fv("LeftId", id_color(4711));
    // 70000 is above 65535, so a read-back that kept only 16 bits of the id would fail on the
    // right half.
    program->set_uniform4fv("RightId", id_color(70000));
    // The border is at 24, between the centres 23.5 and 24.5, so no pixel sits on it and x < w / 2
    // below picks the same half as the shader.
    program->set_uniform1f("HalfWidth", w / 2.f);
    Quad quad;
    create_quad(quad, true, -1, -1, 1, 1);
    draw_quad(quad);
    GLSL::Program::release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    std::vector<uint8_t> objects, primitives;
    t.layers.get_pick_images(t.object_ids, t.primitive_ids, objects, primitives);
    ASSERT_EQ(objects.size(), size_t(w * h * 4));
    ASSERT_EQ(primitives.size(), size_t(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* o = &objects[(y * w + x) * 4];
            const uint8_t* p = &primitives[(y * w + x) * 4];
            // Starts at a value that is neither expected id, so a decode that leaves it untouched
            // cannot pass.
            int id = -2;
            pick_color_to_id(o[0], o[1], o[2], o[3], id);
            ASSERT_EQ(id, x < w / 2 ? 4711 : 70000) << x << "," << y;
            ASSERT_EQ(p[0], x) << x << "," << y; // bottom row first, as GL stores it
            ASSERT_EQ(p[1], y) << x << "," << y;
        }
    }
    Noxa::Test::save_screenshot("texture_layers_object_ids", objects, w, h);
    Noxa::Test::save_screenshot("texture_layers_primitive_ids", primitives, w, h);
}

TEST_F(GLResourcesTest, OnlyIdLayersCanBeReadBack)
{
    TextureLayers layers;
    const uint32_t color = layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_COLOR);
    const uint32_t ids = layers.add_layer(GL_TEXTURE2, TextureLayers::LAYER_ID);
    const uint32_t depth = layers.add_layer(GL_TEXTURE0, TextureLayers::LAYER_DEPTH);
    layers.resize(8, 4);

    Noxa::Test::ConsoleCapture console;
    for (uint32_t handle : {color, depth}) {
        // Filled beforehand to show that a refused read leaves the caller's data as it was.
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_FALSE(layers.get_layer_data(handle, out));
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_EQ(console.err(),
              "get_layer_data: incompatible input type\nget_layer_data: incompatible input type\n");

    console.reset();
    std::vector<uint8_t> a{9}, b{9};
    // The first call passes a layer of the wrong kind, the second a number that add_layer did not
    // return here. The id handle is valid both times, yet its output must stay unchanged too, so
    // both handles have to be checked before anything is written.
    layers.get_pick_images(ids, color, a, b);
    layers.get_pick_images(ids, 17, a, b);
    EXPECT_EQ(console.err(),
              "Unable to get pick image: Handle invalid\nUnable to get pick image: Handle invalid\n");
    EXPECT_EQ(a, std::vector<uint8_t>{9});
    EXPECT_EQ(b, std::vector<uint8_t>{9});

    std::vector<uint8_t> out;
    EXPECT_TRUE(layers.get_layer_data(ids, out));
    EXPECT_EQ(out.size(), 8u * 4u * 4u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLResourcesTest, ResizeWithoutLayersOnlyStoresTheSize)
{
    TextureLayers layers;
    layers.resize(320, 200);
    EXPECT_EQ(layers.width(), 320u);
    EXPECT_EQ(layers.height(), 200u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLResourcesTest, FrameBufferStatusLinesAndRecreate)
{
    FBO fbo;
    fbo.create();
    const uint32_t name = fbo.id;
    ASSERT_NE(name, 0u);
    Texture2D texture(GL_TEXTURE0);
    texture.create();
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    fbo.attach_color_texture(GL_COLOR_ATTACHMENT3, texture.id);
    EXPECT_EQ(fbo.color_attachments[3], texture.id);

    // A second create keeps the GL name but forgets the recorded attachments.
    fbo.create();
    EXPECT_EQ(fbo.id, name);
    EXPECT_EQ(fbo.color_attachments[3], 0u);

    Noxa::Test::ConsoleCapture console;
    FBO empty;
    empty.create();
    // A frame buffer without any attachment is incomplete by the GL rules, which gives the missing
    // attachment line.
    glBindFramebuffer(GL_FRAMEBUFFER, empty.id);
    EXPECT_FALSE(FBO::check_status());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Slot 8 is refused with a message that carries the raw enum value, not the slot number.
    fbo.attach_color_texture(GL_COLOR_ATTACHMENT0 + 8, texture.id);
    EXPECT_EQ(console.out(), "Framebuffer incomplete, missing attachment\n");
    EXPECT_EQ(console.err(),
              "FBO: colour attachment out of range: " + std::to_string(GL_COLOR_ATTACHMENT0 + 8) + "\n");
}

TEST_F(GLResourcesTest, OwnersDeleteOnlyWhatTheyCreated)
{
    Noxa::Test::GlCallSpy spy;
    {
        ArrayBuffer never_created;
        VertexArrayObject vao_never_created;
    }
    EXPECT_EQ(spy.counts().delete_buffers, 0);
    EXPECT_EQ(spy.counts().delete_vertex_arrays, 0);

    // Kept outside the block so that the name can still be queried after its owner is gone.
    GLuint buffer_name = 0;
    {
        IndexBuffer buffer;
        buffer.create();
        EXPECT_TRUE(buffer.created);
        EXPECT_EQ(buffer.target, static_cast<uint32_t>(GL_ELEMENT_ARRAY_BUFFER));
        buffer_name = buffer.id;
        // Generating a name only reserves it; glIsBuffer reports true once the name has been bound
        // for the first time.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.id);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        EXPECT_TRUE(glIsBuffer(buffer_name));
        VertexArrayObject vao;
        vao.create();
    }
    EXPECT_EQ(spy.counts().delete_buffers, 1);
    EXPECT_EQ(spy.counts().delete_vertex_arrays, 1);
    EXPECT_FALSE(glIsBuffer(buffer_name));
}

TEST_F(GLResourcesTest, MappedUploadFailsWhenTheMapFails)
{
    ArrayBuffer buffer;
    const std::vector<float> values{1.f, 2.f, 3.f, 4.f};
    // The buffer has not been created here, so the upload has to do that itself before it can map
    // anything.
    ASSERT_TRUE(upload_mapped(buffer, values.data(), values.size() * sizeof(float), GL_STATIC_DRAW));
    std::vector<float> back(4, 0.f);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 16, back.data());
    EXPECT_EQ(back, values);

    Noxa::Test::ConsoleCapture console;
    // A buffer that is mapped already cannot be mapped again.
    ASSERT_NE(map_buffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
    EXPECT_EQ(map_buffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
    EXPECT_TRUE(unmap_buffer(GL_ARRAY_BUFFER));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // No buffer bound.
    EXPECT_EQ(map_buffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
    // 1282 is GL_INVALID_OPERATION, which GL raises both for mapping a mapped buffer and for
    // mapping with no buffer bound.
    EXPECT_EQ(console.err(), "glMapBuffer failed, GL error: 1282\nglMapBuffer failed, GL error: 1282\n");

    // An upload whose map fails reports false and leaves the buffer unbound from the mapping.
    Noxa::Test::GlCallSpy spy;
    // The failure is simulated by the spy, so GL itself records no error and the message below
    // ends in 0.
    spy.set_map_buffer_fails(true);
    console.reset();
    EXPECT_FALSE(upload_mapped(buffer, values.data(), 16, GL_STATIC_DRAW));
    EXPECT_EQ(console.err(), "glMapBuffer failed, GL error: 0\n");
    spy.set_map_buffer_fails(false);
    // Uploading to the same buffer again shows that the failed attempt did not leave it in an
    // unusable state.
    EXPECT_TRUE(upload_mapped(buffer, values.data(), 16, GL_STATIC_DRAW));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace
