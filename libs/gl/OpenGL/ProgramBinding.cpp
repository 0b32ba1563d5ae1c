#include "gl/OpenGL/ProgramBinding.h"

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/Renderer.h"

namespace Noxa {

void load_bound_program(const Renderer& renderer, std::shared_ptr<GLSL::Program>& slot, const QString& group,
                        const ProgramBinding& binding)
{
    if (!renderer.shader_enabled(binding.name))
        return;
    GLSL::load_program(slot, group, binding.name);
    if (!slot || !slot->bind())
        return;
    for (const auto& a : binding.attributes)
        slot->bind_attrib_location(a.first, a.second);
    for (size_t o = 0; o < binding.outputs.size(); ++o)
        slot->bind_frag_data_location(static_cast<uint32_t>(o), binding.outputs[o]);
    GLSL::Program::release();
}

} // namespace Noxa
