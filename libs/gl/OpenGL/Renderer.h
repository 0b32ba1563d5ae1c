#pragma once
// Base of the scene renderers (splat, mesh, line, vertex, plane). A renderer registers its
// programs in a load map when constructed; the viewer narrows the load flags and calls Initialize
// once its context exists. load_shaders loads through load_bound_program (ProgramBinding.h), which
// honours the load flags. Each pass runs bind(mode, view), the subclass's draws, release():
//
//   void MyRenderer::bind(const std::string& mode, const ViewState& view)
//   {
//       Renderer::bind(mode, view);
//       use_program(m_programs[mode], view); // null or unlinked: one message, nothing current
//   }
//
// Draws skip the pass while current_program() is null.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Noxa {

namespace GLSL {
class Program;
}
class ClipPlanes;
struct ViewState;

class Renderer
{
public:
    explicit Renderer(int32_t forward_rendering = 0);
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Loads the programs and builds the GL objects, then marks the renderer initialised.
    virtual void Initialize() = 0;
    // Loads the programs whose load flag is set.
    virtual void load_shaders() = 0;
    virtual void resize(int32_t width, int32_t height);
    // Stores the mode ("Renderer: not initialized." when Initialize has not run, and goes on).
    virtual void bind(const std::string& mode, const ViewState& view);
    // Ends the pass: releases the current program and forgets it and the mode. Nothing happens
    // without a current program or before Initialize.
    virtual void release();

    void add_shader(const std::string& name, bool load);
    void set_all_shaders_enabled(bool load);
    // The program's load flag; false with a message for a name never added.
    bool shader_enabled(const std::string& name) const;
    const std::map<std::string, bool>& shader_load_map() const { return m_shader_load_map; }

    void set_clip_planes(ClipPlanes* clip_planes) { m_clip_planes = clip_planes; }
    ClipPlanes* clip_planes() const { return m_clip_planes; }
    void set_forward_rendering(int32_t forward) { m_forward_rendering = forward; }
    int32_t forward_rendering() const { return m_forward_rendering; }

    bool is_initialized() const { return m_initialized; }
    const std::string& draw_mode() const { return m_draw_mode; }
    const std::shared_ptr<GLSL::Program>& current_program() const { return m_current_program; }

    // "EyeZToDepth", "Projection", "InvProjection", "ScreenSize", "InvScreenSize", "NearFar".
    static void set_common_uniforms(const std::shared_ptr<GLSL::Program>& program, const ViewState& view);

protected:
    // Makes `program` the pass's current program: binds it, sets the common uniforms and the clip
    // planes. A null or unlinked program leaves no current program, with one message; false.
    bool use_program(const std::shared_ptr<GLSL::Program>& program, const ViewState& view);
    // For a mode that names no program: binds the pass's current program again and sets its common
    // uniforms and clip planes. False when there is none.
    bool reuse_current_program(const ViewState& view);
    void set_initialized(bool initialized) { m_initialized = initialized; }

private:
    std::string m_draw_mode;
    std::shared_ptr<GLSL::Program> m_current_program;
    bool m_initialized = false;
    int32_t m_forward_rendering;
    std::map<std::string, bool> m_shader_load_map;
    ClipPlanes* m_clip_planes = nullptr;
};

} // namespace Noxa
