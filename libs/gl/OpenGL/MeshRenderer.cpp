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

const std::vector<ProgramBinding>& program_bindings()
{
    static const std::vector<ProgramBinding> bindings = {
        {"deferred_mesh_textured",
         {{0, "Vertex"}, {1, "Normal"}, {2, "TexCoords"}},
         {"FragColor", "FragNormal"}},
        {"deferred_textured_screen_icon", {{0, "Vertex"}, {1, "TexCoords"}}, {"FragColor", "FragNormal"}},
        {"deferred_mesh_hiddenline",
         {{0, "Vertex"}, {1, "Normal"}, {2, "BaryCoord"}},
         {"FragColor", "FragNormal"}},
        {"deferred_mesh_textured_hiddenline",
         {{0, "Vertex"}, {1, "Normal"}, {2, "TexCoords"}, {3, "BaryCoord"}},
         {"FragColor", "FragNormal"}},
        {"deferred_mesh_colored", {{0, "Vertex"}, {1, "Normal"}, {2, "VColor"}}, {"FragColor", "FragNormal"}},
        {"deferred_mesh", {{0, "Vertex"}, {1, "Normal"}}, {"FragColor", "FragNormal"}},
        {"forward_mesh", {{0, "Vertex"}, {1, "Normal"}}, {"FragColor"}},
        {"mesh_triangle_pick",
         {{0, "Vertex"}, {1, "Normal"}, {3, "Color"}},
         {"FragDataColorFace", "FragDataColorMesh"}},
        {"mesh_screen_icon_pick",
         {{0, "Vertex"}, {2, "TexCoords"}, {3, "Color"}},
         {"FragDataColorFace", "FragDataColorMesh"}},
    };
    return bindings;
}

void set_matrices(GLSL::Program& program, const ObjectMatrices& m, const char* normal_name)
{
    program.set_uniform_matrix4fv("ModelView", m.model_view);
    program.set_uniform_matrix4fv("ModelViewProjection", m.model_view_projection);
    program.set_uniform_matrix4fv(normal_name, m.normal);
}

} // namespace

MeshRenderer::MeshRenderer() : Renderer(0)
{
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
    set_initialized(true);
}

void MeshRenderer::load_shaders()
{
    std::shared_ptr<GLSL::Program>* slots[] = {&deferred_mesh_textured,
                                               &deferred_textured_screen_icon,
                                               &deferred_mesh_hiddenline,
                                               &deferred_mesh_textured_hiddenline,
                                               &deferred_mesh_colored,
                                               &deferred_mesh,
                                               &forward_mesh,
                                               &mesh_triangle_pick,
                                               &mesh_screen_icon_pick};
    const std::vector<ProgramBinding>& bindings = program_bindings();
    for (size_t i = 0; i < bindings.size(); ++i)
        load_bound_program(*this, *slots[i], "PolygonRenderer", bindings[i]);
}

std::shared_ptr<GLSL::Program>* MeshRenderer::program_of_mode(const std::string& mode)
{
    if (mode == "pick_triangles")
        return &mesh_triangle_pick;
    if (mode == "pick_icons")
        return &mesh_screen_icon_pick;
    if (forward_rendering()) {
        if (mode == "flat" || mode == "smooth")
            return &forward_mesh;
        std::cout << "[WARNING] Unsupported draw mode for forward mesh rendering." << std::endl;
        return nullptr;
    }
    if (mode == "flat" || mode == "smooth")
        return &deferred_mesh;
    if (mode == "textured")
        return &deferred_mesh_textured;
    if (mode == "textured_screen_icon")
        return &deferred_textured_screen_icon;
    if (mode == "hiddenline")
        return &deferred_mesh_hiddenline;
    if (mode == "textured hiddenline")
        return &deferred_mesh_textured_hiddenline;
    if (mode == "colored")
        return &deferred_mesh_colored;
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
    static const std::map<std::string, std::string> layouts = {
        {"flat", "fvn"},        {"smooth", "svn"},
        {"textured", "fvnt"},   {"textured_screen_icon", "fvt"},
        {"hiddenline", "fvnb"}, {"textured hiddenline", "fvntb"},
        {"colored", "fvnc"},    {"wire", "w"}};
    auto it = layouts.find(mode);
    return it == layouts.end() ? std::string() : it->second;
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
    const std::string layout = layout_of_mode(draw_mode());
    if (layout.empty())
        return;
    object->prepare_layout(layout);
    object->draw();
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

void MeshRenderer::draw_pick(const std::vector<std::shared_ptr<MeshRenderObject>>& objects, FBO* target,
                             const ViewState& view, const std::string& mode)
{
    if (!is_initialized() || !target)
        return;
    bind(mode, view);
    glBindFramebuffer(GL_FRAMEBUFFER, target->id);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    const std::shared_ptr<GLSL::Program>& program = current_program();
    for (const std::shared_ptr<MeshRenderObject>& object : objects) {
        if (!program || !object)
            continue;
        // The pick programs name the normal matrix with a lower-case v.
        set_matrices(*program, object_matrices(view, *object), "InvTransModelview");
        program->set_uniform1f("IconSize", object->icon_size);
        uint8_t r, g, b, a;
        pick_id_to_color(object->id, r, g, b, a);
        program->set_uniform4fv("ColorMeshId", Vec4f(r / 255.f, g / 255.f, b / 255.f, a / 255.f));
        object->draw_pick();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    release();
}

} // namespace Noxa
