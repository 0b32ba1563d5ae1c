/*
 * Keeps the state one render pass shares. The base bind records only the mode; a program becomes
 * current through use_program, which also sends the view's uniforms and the clip planes, and
 * release drops both again. The clip planes are a raw pointer that is not owned, so they must
 * outlive their use here or be set back to null.
 */
#include "gl/OpenGL/Renderer.h"

#include "gl/OpenGL/ClipPlanes.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ViewState.h"

#include <iostream>

namespace Noxa {

Renderer::Renderer(int32_t forward_rendering) : m_forward_rendering(forward_rendering)
{
}

Renderer::~Renderer() = default;

void Renderer::resize(int32_t, int32_t)
{
}

void Renderer::bind(const std::string& mode, const ViewState&)
{
    if (!m_initialized)
        std::cerr << "Renderer: not initialized." << std::endl;
    m_draw_mode = mode;
}

void Renderer::release()
{
    if (!m_initialized || !m_current_program)
        return;
    GLSL::Program::release();
    m_current_program.reset();
    m_draw_mode.clear();
}

void Renderer::add_shader(const std::string& name, bool load)
{
    m_shader_load_map[name] = load;
}

void Renderer::set_all_shaders_enabled(bool load)
{
    // Reaches only names already added; a program added later brings its own flag.
    for (auto& entry : m_shader_load_map)
        entry.second = load;
}

bool Renderer::shader_enabled(const std::string& name) const
{
    // Uses find rather than operator[], which would insert the unknown name and cannot be called
    // on a const map.
    auto it = m_shader_load_map.find(name);
    if (it == m_shader_load_map.end()) {
        std::cerr << "Shader " << name << " not added to shader load map." << std::endl;
        return false;
    }
    return it->second;
}

// Static, so that passes outside this class hierarchy can use it as well. The view needs a
// non-zero size because of the reciprocals: a width of 800 gives 0.00125.
void Renderer::set_common_uniforms(const std::shared_ptr<GLSL::Program>& program, const ViewState& view)
{
    if (!program)
        return;
    const float w = static_cast<float>(view.width);
    const float h = static_cast<float>(view.height);
    program->set_uniform3fv("EyeZToDepth", view.eye_z_to_depth);
    program->set_uniform_matrix4fv("Projection", view.projection, false);
    program->set_uniform_matrix4fv("InvProjection", view.inv_projection, false);
    program->set_uniform2fv("ScreenSize", Vec2f(w, h));
    program->set_uniform2fv("InvScreenSize", Vec2f(1.f / w, 1.f / h));
    program->set_uniform2fv("NearFar", Vec2f(view.near_plane, view.far_plane));
}

bool Renderer::use_program(const std::shared_ptr<GLSL::Program>& program, const ViewState& view)
{
    // Cleared first, so that either failure below leaves no program of an earlier mode for the
    // draws to use.
    m_current_program.reset();
    if (!program) {
        std::cerr << "Renderer: no program for draw mode: " << m_draw_mode << std::endl;
        return false;
    }
    if (!program->bind())
        return false;
    m_current_program = program;
    set_common_uniforms(program, view);
    if (m_clip_planes)
        m_clip_planes->set_uniforms(program, view);
    return true;
}

bool Renderer::reuse_current_program(const ViewState& view)
{
    if (!m_current_program || !m_current_program->bind())
        return false;
    // Sent again because the view may have changed since the program was made current.
    set_common_uniforms(m_current_program, view);
    if (m_clip_planes)
        m_clip_planes->set_uniforms(m_current_program, view);
    return true;
}

} // namespace Noxa
