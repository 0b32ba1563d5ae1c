/*
 * Draws lines, points and planes with one pattern: the constructor registers the shader names,
 * load_shaders fills the program slots, bind picks a slot for the pass, and draw sets the object's
 * uniforms and lets it draw itself. draw takes its program from the state that bind left and does
 * nothing when none is current. Initialize must come before the first pass, since the slots are
 * empty until it has loaded them.
 */
#include "gl/OpenGL/OverlayRenderers.h"

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ProgramBinding.h"
#include "gl/OpenGL/RenderMatrices.h"

namespace Noxa {

namespace {

const char* const kGroup = "PolygonRenderer";

// Point programs share their attribute locations. Output order is draw buffer order, so out1, when
// given, goes to buffer 1.
ProgramBinding point_binding(const char* name, const char* out0, const char* out1 = nullptr)
{
    ProgramBinding b{name, {{0, "Vertex"}, {1, "Color"}, {2, "VertexSize"}}, {out0}};
    if (out1)
        b.outputs.push_back(out1);
    return b;
}

// "ModelView", "BaseColor" and "DepthOffset" of an object on the pass's program.
void set_object_uniforms(GLSL::Program& program, const ObjectMatrices& m, const RenderObject& object)
{
    program.set_uniform_matrix4fv("ModelView", m.model_view);
    program.set_uniform4fv("BaseColor", object.color);
    program.set_uniform1f("DepthOffset", object.depth_offset);
}

} // namespace

OverlayRenderer::OverlayRenderer() : Renderer(1)
{
}

// Loading happens here and not in the constructor, where a virtual call would not reach the
// derived load_shaders.
void OverlayRenderer::Initialize()
{
    load_shaders();
    set_initialized(true);
}

LineRenderer::LineRenderer()
{
    add_shader("lines", true);
}

LineRenderer::~LineRenderer() = default;

void LineRenderer::load_shaders()
{
    // Width is a vertex attribute here, so lines of different widths can share one object.
    load_bound_program(*this, lines, kGroup,
                       {"lines", {{0, "Vertex"}, {1, "Color"}, {2, "LineWidth"}}, {"FragColor"}});
}

void LineRenderer::bind(const std::string& mode, const ViewState& view)
{
    Renderer::bind(mode, view);
    use_program(lines, view);
}

void LineRenderer::draw(LineRenderObject& object, const ViewState& view)
{
    const std::shared_ptr<GLSL::Program>& program = current_program();
    if (!program)
        return;
    set_object_uniforms(*program, object_matrices(view, object), object);
    program->set_uniform1f("Scaling", object.scaling);
    program->set_uniform1f("DashDistance", object.dash_distance);
    object.draw();
}

VertexRenderer::VertexRenderer()
{
    for (const char* name : {"vertex", "vertex_simple", "vertex_threshold", "vertex_pick"})
        add_shader(name, true);
}

VertexRenderer::~VertexRenderer() = default;

void VertexRenderer::load_shaders()
{
    load_bound_program(*this, vertex, kGroup, point_binding("vertex", "FragColor"));
    load_bound_program(*this, vertex_simple, kGroup, point_binding("vertex_simple", "FragColor"));
    load_bound_program(*this, vertex_threshold, kGroup, point_binding("vertex_threshold", "FragColor"));
    // The pick program fills two draw buffers, so it needs a target with two colour attachments.
    load_bound_program(*this, vertex_pick, kGroup,
                       point_binding("vertex_pick", "FragDataColorPrimitive", "FragDataColorObject"));
}

void VertexRenderer::bind(const std::string& mode, const ViewState& view)
{
    Renderer::bind(mode, view);
    if (mode == "vertex")
        use_program(vertex, view);
    else if (mode == "vertex_simple")
        use_program(vertex_simple, view);
    else if (mode == "vertex_threshold")
        use_program(vertex_threshold, view);
    else if (mode == "vertex_pick")
        use_program(vertex_pick, view);
    else
        reuse_current_program(view);
}

void VertexRenderer::draw(VertexRenderObject& object, const ViewState& view)
{
    const std::shared_ptr<GLSL::Program>& program = current_program();
    if (!program)
        return;
    set_object_uniforms(*program, object_matrices(view, object), object);
    program->set_uniform1f("Scaling", object.scaling);
    // Set in each mode, not just in vertex_threshold.
    program->set_uniform4fv("Thresholds", object.thresholds);
    object.draw();
}

PlaneRenderer::PlaneRenderer()
{
    add_shader("plane", true);
    add_shader("plane_depth_clamped", true);
}

PlaneRenderer::~PlaneRenderer() = default;

void PlaneRenderer::load_shaders()
{
    load_bound_program(*this, plane, kGroup,
                       {"plane", {{0, "Vertex"}, {1, "Color"}, {2, "TexCoord"}}, {"FragColor"}});
    // Normal at location 3 is bound for this program alone; PlaneRenderObject feeds all four
    // locations in both modes.
    load_bound_program(*this, plane_depth_clamped, kGroup,
                       {"plane_depth_clamped",
                        {{0, "Vertex"}, {1, "Color"}, {2, "TexCoord"}, {3, "Normal"}},
                        {"FragColor"}});
}

void PlaneRenderer::bind(const std::string& mode, const ViewState& view)
{
    Renderer::bind(mode, view);
    if (mode == "plane")
        use_program(plane, view);
    else if (mode == "plane_depth_clamped")
        use_program(plane_depth_clamped, view);
    else
        reuse_current_program(view);
    const std::shared_ptr<GLSL::Program>& program = current_program();
    if (!program)
        return;
    // Unit 1 must agree with the GL_TEXTURE1 that PlaneRenderObject uses for its grid. The depth
    // and normal textures are not bound here, so a caller whose mode samples them has to put them
    // on units 0 and 2 before drawing.
    program->set_uniform1i("Texture", 1);
    program->set_uniform1i("DepthTexture", 0);
    program->set_uniform1i("NormalTexture", 2);
    // Read once per bind, so a change to the member shows from the next bind on.
    program->set_uniform1i("UnorientedNormals", UnorientedNormals ? 1 : 0);
}

void PlaneRenderer::draw(PlaneRenderObject& object, const ViewState& view)
{
    const std::shared_ptr<GLSL::Program>& program = current_program();
    if (!program)
        return;
    // Computed once because both the shared uniforms and ModelViewProjection need it.
    const ObjectMatrices m = object_matrices(view, object);
    set_object_uniforms(*program, m, object);
    program->set_uniform_matrix4fv("ModelViewProjection", m.model_view_projection);
    object.draw();
}

} // namespace Noxa
