/*
 * Draws text labels with one shared quad and one program. initialize() has to come first; a frame
 * then calls bind(), draw() per label and release(), since draw() sets uniforms on the program
 * that bind() made current.
 */
#include "gl/OpenGL/TextRenderer.h"

#include "base/Utils/MatrixUtils.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ProgramBinding.h"
#include "gl/OpenGL/RenderMatrices.h"
#include "gl/OpenGL/TextRenderObject.h"
#include "gl/OpenGL/ViewState.h"

namespace Noxa {

TextRenderer::TextRenderer() = default;
TextRenderer::~TextRenderer() = default;

void TextRenderer::initialize()
{
    load_shaders();
    // The quad spans -1..1, the range for which the labels work out their image scaling.
    create_quad(quad, true, -1.f, -1.f, 1.f, 1.f);
}

void TextRenderer::load_shaders()
{
    load_bound_program(program, "PostProcess", {"text", {{0, "Vertex"}}, {"FragColor"}});
}

void TextRenderer::bind()
{
    if (!program || !program->bind())
        return;
    // Unit 0 matches the GL_TEXTURE0 unit on which labels create their glyph layer.
    program->set_uniform1i("Texture", 0);
}

void TextRenderer::draw(const std::shared_ptr<TextRenderObject>& object, const ViewState& view)
{
    if (!program || !program->is_linked() || !object)
        return;
    // Must precede the uniforms, because both branches use the transform it writes.
    object->build_quads(view);
    if (object->screen_space) {
        float model[16];
        object->transform_float(model);
        program->set_uniform_matrix4fv("ModelViewProjection", kIdentity4<float>.data());
        program->set_uniform_matrix4fv("ModelMatrix", model);
    } else {
        // A label in the scene: projection x modelview x placement combined in double, so that a
        // label far from the world origin is placed relative to the camera.
        program->set_uniform_matrix4fv("ModelViewProjection",
                                       object_matrices(view, *object).model_view_projection);
        program->set_uniform_matrix4fv("ModelMatrix", kIdentity4<float>.data());
    }
    object->draw(quad);
    object->after_draw();
}

void TextRenderer::release()
{
    if (program)
        GLSL::Program::release();
}

} // namespace Noxa
