#pragma once
// The attribute locations and fragment outputs of one renderer program, and its loading.

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Noxa {

namespace GLSL {
class Program;
}
class Renderer;

struct ProgramBinding
{
    const char* name;
    std::vector<std::pair<uint32_t, const char*>> attributes;
    std::vector<const char*> outputs; // output i goes to draw buffer i
};

// When the renderer's load flag for the program is set: loads "<group>/<name>" into `slot`, binds
// its attribute locations and outputs and releases it. A disabled program keeps its slot.
void load_bound_program(const Renderer& renderer, std::shared_ptr<GLSL::Program>& slot, const QString& group,
                        const ProgramBinding& binding);

} // namespace Noxa
