#pragma once
// Draws MeshRenderObjects by draw-mode name. bind(mode, view) chooses the program and sets the
// per-frame uniforms; draw(object, view) sets the per-object uniforms and has the object draw the
// vertex layout of the mode:
//
//   mode                    deferred program                    forward program   layout
//   "flat"                  deferred_mesh                       forward_mesh      "fvn"
//   "smooth"                deferred_mesh                       forward_mesh      "svn"
//   "textured"              deferred_mesh_textured              -                 "fvnt"
//   "textured_screen_icon"  deferred_textured_screen_icon       -                 "fvt"
//   "hiddenline"            deferred_mesh_hiddenline            -                 "fvnb"
//   "textured hiddenline"   deferred_mesh_textured_hiddenline   -                 "fvntb"
//   "colored"               deferred_mesh_colored               -                 "fvnc"
//   "wire"                  -                                   -                 "w"
//   "pick_triangles"        mesh_triangle_pick (both)                             pick pass
//   "pick_icons"            mesh_screen_icon_pick (both)                          pick pass
//
// Deferred programs write "FragColor" and "FragNormal" (eye-space unit normal, w = 1) into
// attachments 0 and 1; forward_mesh writes "FragColor" only. The pick programs write the face id
// colour to attachment 0 and the object id colour ("ColorMeshId") to attachment 1.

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
