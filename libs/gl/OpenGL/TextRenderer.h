#pragma once
// Draws text labels with program "text" of group "PostProcess": per frame bind(), one draw per
// label, release(). Without a loaded program binding and drawing do nothing.

#include "gl/OpenGL/DrawUtils.h"

#include <memory>

namespace Noxa {

namespace GLSL {
class Program;
}
class TextRenderObject;
struct ViewState;

class TextRenderer
{
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Loads the program and builds the quad; the viewer's context must be current.
    void initialize();
    void load_shaders();
    void bind();
    // Places the label for the view and draws it. A screen-space label: "ModelViewProjection" the
    // identity, "ModelMatrix" its transform. A label in the scene: "ModelViewProjection" the view's
    // projection x modelview x its transform (combined in double), "ModelMatrix" the identity.
    void draw(const std::shared_ptr<TextRenderObject>& object, const ViewState& view);
    void release();

    std::shared_ptr<GLSL::Program> program;
    Quad quad;
};

} // namespace Noxa
