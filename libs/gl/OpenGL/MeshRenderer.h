#pragma once
// Draws MeshRenderObjects by draw-mode name. bind(mode, view) chooses the program and sets the
// per-frame uniforms; draw(object, view) sets the per-object uniforms and has the object draw the
// vertex layout of the mode. The modes, with their deferred and forward programs and layouts, and
// the programs with their attributes and outputs are the two tables in MeshRenderer.cpp.

#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/Renderer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

class FBO;

typedef std::map<int32_t, std::shared_ptr<MeshRenderObject>> MeshRenderObjectMap;

class MeshRenderer : public Renderer
{
public:
    MeshRenderer();
    ~MeshRenderer() override;

    void Initialize() override;
    void load_shaders() override;
    void bind(const std::string& mode, const ViewState& view) override;
    // Binds with the mode, draws every mesh in key order and releases. Nothing for a null or empty
    // map or before Initialize.
    virtual void draw_list(const std::shared_ptr<MeshRenderObjectMap>& meshes, const std::string& mode,
                           const ViewState& view);

    void draw(const std::shared_ptr<MeshRenderObject>& object, const ViewState& view);
    // The colour-id pick pass of the meshes into `target` (neither cleared nor resized here).
    void draw_pick(const std::vector<std::shared_ptr<MeshRenderObject>>& objects, FBO* target,
                   const ViewState& view, const std::string& mode);

    // The layout that a draw in `mode` uses; empty for a mode without one.
    static std::string layout_of_mode(const std::string& mode);

    float LineWidth = 1.f;
    int32_t CullFaces = 0;
    bool ColorCodeFrontAndBack = false;

    std::shared_ptr<GLSL::Program> deferred_mesh_textured;
    std::shared_ptr<GLSL::Program> deferred_mesh;
    std::shared_ptr<GLSL::Program> deferred_mesh_colored;
    std::shared_ptr<GLSL::Program> deferred_mesh_hiddenline;
    std::shared_ptr<GLSL::Program> deferred_mesh_textured_hiddenline;
    std::shared_ptr<GLSL::Program> deferred_textured_screen_icon;
    std::shared_ptr<GLSL::Program> forward_mesh;
    std::shared_ptr<GLSL::Program> mesh_triangle_pick;
    std::shared_ptr<GLSL::Program> mesh_screen_icon_pick;

private:
    // The program of a mode, or null with the warning printed.
    std::shared_ptr<GLSL::Program>* program_of_mode(const std::string& mode);
};

} // namespace Noxa
