/*
 * Loads a program into a slot and binds its locations if it linked; the overload with a renderer
 * asks the load flag first.
 */
#include "gl/OpenGL/ProgramBinding.h"

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/Renderer.h"

namespace Noxa {

void load_bound_program(std::shared_ptr<GLSL::Program>& slot, const QString& group,
                        const ProgramBinding& binding)
{
    GLSL::load_program(slot, group, binding.name);
    // Tests the slot first because loading can leave it null.
    if (!slot || !slot->bind())
        return;
    slot->bind_locations(binding.attributes, binding.outputs);
    GLSL::Program::release();
}

void load_bound_program(const Renderer& renderer, std::shared_ptr<GLSL::Program>& slot, const QString& group,
                        const ProgramBinding& binding)
{
    if (renderer.shader_enabled(binding.name))
        load_bound_program(slot, group, binding);
}

} // namespace Noxa
