/*
 * Draws meshes in passes, choosing by the mode's name: a table row gives the program for deferred
 * or forward rendering and the vertex layout. Initialize loads the programs into member slots, and
 * no pass draws before it has run. bind makes the mode's program current and sets the uniforms
 * shared by the pass; draw then works on whatever program is current, so the two share state
 * through the base class, not through arguments. draw_list and draw_pick each wrap bind, the
 * objects and release; the pick pass also sets its own framebuffer and GL state.
 */
#include <GL/glew.h>

#include "gl/OpenGL/MeshRenderer.h"

#include "base/Utils/ColorConversion.h"
#include "gl/OpenGL/ClipPlanes.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ProgramBinding.h"
#include "gl/OpenGL/RenderMatrices.h"
#include "gl/OpenGL/ViewState.h"

#include <iostream>

namespace Noxa {

namespace {

using Slot = std::shared_ptr<GLSL::Program> MeshRenderer::*;

// The renderer's programs: where each goes, and its attribute locations and outputs. Deferred
// programs write the colour and the eye-space unit normal (w = 1) to draw buffers 0 and 1, the
// pick programs the face id colour and the object id colour ("ColorMeshId").
const std::vector<ProgramRow<MeshRenderer>>& program_rows()
{
    // Locations differ between programs and must fit the arrays an object feeds: TexCoords is 2 in
    // deferred_mesh_textured but 1 in deferred_textured_screen_icon.
    static const std::vector<ProgramRow<MeshRenderer>> rows = {
        {&MeshRenderer::deferred_mesh_textured,
         {"deferred_mesh_textured",
          {{0, "Vertex"}, {1, "Normal"}, {2, "TexCoords"}},
          {"FragColor", "FragNormal"}}},
        {&MeshRenderer::deferred_textured_screen_icon,
         {"deferred_textured_screen_icon", {{0, "Vertex"}, {1, "TexCoords"}}, {"FragColor", "FragNormal"}}},
        {&MeshRenderer::deferred_mesh_hiddenline,
         {"deferred_mesh_hiddenline",
          {{0, "Vertex"}, {1, "Normal"}, {2, "BaryCoord"}},
          {"FragColor", "FragNormal"}}},
        {&MeshRenderer::deferred_mesh_textured_hiddenline,
         {"deferred_mesh_textured_hiddenline",
          {{0, "Vertex"}, {1, "Normal"}, {2, "TexCoords"}, {3, "BaryCoord"}},
          {"FragColor", "FragNormal"}}},
        {&MeshRenderer::deferred_mesh_colored,
         {"deferred_mesh_colored",
          {{0, "Vertex"}, {1, "Normal"}, {2, "VColor"}},
          {"FragColor", "FragNormal"}}},
        {&MeshRenderer::deferred_mesh,
         {"deferred_mesh", {{0, "Vertex"}, {1, "Normal"}}, {"FragColor", "FragNormal"}}},
        {&MeshRenderer::forward_mesh, {"forward_mesh", {{0, "Vertex"}, {1, "Normal"}}, {"FragColor"}}},
        {&MeshRenderer::mesh_triangle_pick,
         {"mesh_triangle_pick",
          {{0, "Vertex"}, {1, "Normal"}, {3, "Color"}},
          {"FragDataColorFace", "FragDataColorMesh"}}},
        {&MeshRenderer::mesh_screen_icon_pick,
         {"mesh_screen_icon_pick",
          {{0, "Vertex"}, {2, "TexCoords"}, {3, "Color"}},
          {"FragDataColorFace", "FragDataColorMesh"}}},
    };
    return rows;
}

// A draw mode: its program in deferred and in forward rendering (null: none) and the layout the
// objects draw (empty for the pick passes, which draw their pick records).
struct ModeRow
{
    const char* mode;
    Slot deferred;
    Slot forward;
    const char* layout;
};

const ModeRow* find_mode(const std::string& mode)
{
    using M = MeshRenderer;
    // flat and smooth share their programs and differ only in the layout. wire has a layout but no
    // program, so bind prints the warning and the objects are drawn with the program that was
    // current before. The pick rows name one program twice, which makes picking work the same
    // under both kinds of rendering.
    static const ModeRow rows[] = {
        {"flat", &M::deferred_mesh, &M::forward_mesh, "fvn"},
        {"smooth", &M::deferred_mesh, &M::forward_mesh, "svn"},
        {"textured", &M::deferred_mesh_textured, nullptr, "fvnt"},
        {"textured_screen_icon", &M::deferred_textured_screen_icon, nullptr, "fvt"},
        {"hiddenline", &M::deferred_mesh_hiddenline, nullptr, "fvnb"},
        {"textured hiddenline", &M::deferred_mesh_textured_hiddenline, nullptr, "fvntb"},
        {"colored", &M::deferred_mesh_colored, nullptr, "fvnc"},
        {"wire", nullptr, nullptr, "w"},
        {"pick_triangles", &M::mesh_triangle_pick, &M::mesh_triangle_pick, ""},
        {"pick_icons", &M::mesh_screen_icon_pick, &M::mesh_screen_icon_pick, ""},
    };
    for (const ModeRow& row : rows)
        if (mode == row.mode)
            return &row;
    return nullptr;
}

// The normal matrix's uniform name is a parameter because the mesh and pick programs spell it
// differently.
void set_matrices(GLSL::Program& program, const ObjectMatrices& m, const char* normal_name)
{
    program.set_uniform_matrix4fv("ModelView", m.model_view);
    program.set_uniform_matrix4fv("ModelViewProjection", m.model_view_projection);
    program.set_uniform_matrix4fv(normal_name, m.normal);
}

} // namespace

MeshRenderer::MeshRenderer() : Renderer(0)
{
    // The names must match those in program_rows, since loading asks shader_enabled with the row's
    // name.
    for (const char* name :
         {"deferred_mesh_textured", "deferred_mesh_hiddenline", "deferred_mesh_textured_hiddenline",
          "deferred_mesh_colored", "deferred_mesh", "deferred_textured_screen_icon", "forward_mesh_wire",
          "forward_mesh", "mesh_triangle_pick", "mesh_screen_icon_pick"})
        add_shader(name, true);
}

MeshRenderer::~MeshRenderer() = default;

void MeshRenderer::Initialize()
{
    std::cout << "MeshRenderer::Initialize\n";
    load_shaders();
    // Set even when a program failed to load, so draw and draw_pick test the current program as
    // well.
    set_initialized(true);
}

void MeshRenderer::load_shaders()
{
    load_bound_programs(*this, "PolygonRenderer", program_rows());
}

// Returns the address of the slot, so a non-null result only says that the mode has a program
// here; the shared_ptr in it may still be empty.
std::shared_ptr<GLSL::Program>* MeshRenderer::program_of_mode(const std::string& mode)
{
    const ModeRow* row = find_mode(mode);
    const Slot slot = row ? (forward_rendering() ? row->forward : row->deferred) : nullptr;
    if (slot)
        return &(this->*slot);
    if (forward_rendering())
        std::cout << "[WARNING] Unsupported draw mode for forward mesh rendering." << std::endl;
    else
        std::cout << "[WARNING] Unsupported draw mode for deferred mesh rendering." << std::endl;
    return nullptr;
}

void MeshRenderer::bind(const std::string& mode, const ViewState& view)
{
    Renderer::bind(mode, view);
    std::shared_ptr<GLSL::Program>* chosen = program_of_mode(mode);
    if (chosen) {
        use_program(*chosen, view);
    } else {
        reuse_current_program(view); // the per-frame uniforms go to the previous program
    }
    const std::shared_ptr<GLSL::Program>& program = current_program();
    if (!program)
        return;
    program->set_uniform1i("Texture", 0);
    program->set_uniform1f("LineWidth", LineWidth);
    program->set_uniform1i("CullFaces", CullFaces);
    program->set_uniform1i("ColorCodeFrontAndBack", ColorCodeFrontAndBack ? 1 : 0);
}

std::string MeshRenderer::layout_of_mode(const std::string& mode)
{
    const ModeRow* row = find_mode(mode);
    return row ? std::string(row->layout) : std::string();
}

void MeshRenderer::draw(const std::shared_ptr<MeshRenderObject>& object, const ViewState& view)
{
    const std::shared_ptr<GLSL::Program>& program = current_program();
    if (!is_initialized() || !object || !program)
        return;
    const ObjectMatrices m = object_matrices(view, *object);
    program->set_uniform4fv("BaseColor", object->color);
    program->set_uniform4fv("SecondaryBaseColor", object->secondary_color);
    set_matrices(*program, m, "InvTransModelView");
    program->set_uniform1f("DepthOffset", object->depth_offset);
    program->set_uniform1f("IconSize", object->icon_size);
    // Comes from the bound mode, not from the object. Pick modes have an empty layout, so nothing
    // is drawn for them here; draw_pick handles them.
    const std::string layout = layout_of_mode(draw_mode());
    if (layout.empty())
        return;
    object->draw(layout);
}

void MeshRenderer::draw_list(const std::shared_ptr<MeshRenderObjectMap>& meshes, const std::string& mode,
                             const ViewState& view)
{
    if (!meshes || meshes->empty() || !is_initialized())
        return;
    bind(mode, view);
    for (const auto& entry : *meshes)
        draw(entry.second, view);
    release();
}

// Renders ids as colours: attachment 0 gets the face id and attachment 1 the object id. The mode
// should be one of the two pick modes, as only their programs write ids.
void MeshRenderer::draw_pick(const std::vector<std::shared_ptr<MeshRenderObject>>& objects, FBO* target,
                             const ViewState& view, const std::string& mode)
{
    if (!is_initialized() || !target)
        return;
    bind(mode, view);
    glBindFramebuffer(GL_FRAMEBUFFER, target->id);
    glEnable(GL_DEPTH_TEST);
    // Blending would mix an id with the one behind it and yield a third, wrong id.
    glDisable(GL_BLEND);
    // At equal depth the object later in the list wins.
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // Draw buffers are state of the bound framebuffer, so this has to follow glBindFramebuffer.
    glDrawBuffers(2, buffers);
    const std::shared_ptr<GLSL::Program>& program = current_program();
    for (const std::shared_ptr<MeshRenderObject>& object : objects) {
        // Tested inside the loop so that the framebuffer is still unbound and the pass released
        // when there is no program.
        if (!program || !object)
            continue;
        // The pick programs name the normal matrix with a lower-case v.
        set_matrices(*program, object_matrices(view, *object), "InvTransModelview");
        program->set_uniform1f("IconSize", object->icon_size);
        uint8_t r, g, b, a;
        pick_id_to_color(object->id, r, g, b, a);
        // Each id byte becomes a fraction of 255: 51 gives 0.2, which an 8-bit normalised
        // attachment stores as 51 again.
        program->set_uniform4fv("ColorMeshId", Vec4f(r / 255.f, g / 255.f, b / 255.f, a / 255.f));
        object->draw_pick();
    }
    // Returns to the default framebuffer, not to the one bound before the call.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    release();
}

} // namespace Noxa
