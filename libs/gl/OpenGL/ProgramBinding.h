#pragma once
// How every renderer loads a program: "<group>/<name>" from the shader folder (GLSL::load_program),
// then its attribute locations and fragment outputs bound with one relink:
//
//   const ProgramBinding binding{"text", {{0, "Vertex"}}, {"FragColor"}};
//   load_bound_program(program, "PostProcess", binding);
//
// A renderer with a load map (Renderer::add_shader) passes itself, so that a program whose load
// flag is off is not loaded; a table of such programs goes through load_bound_programs.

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

// Loads "<group>/<binding.name>" into `slot` (null when a stage file is missing). A program that
// linked is bound, gets its locations (Program::bind_locations) and is released; one that did not
// link is reported by Program::bind and left as it is.
void load_bound_program(std::shared_ptr<GLSL::Program>& slot, const QString& group,
                        const ProgramBinding& binding);
// The same when the renderer's load flag for the program is set. A disabled program keeps its slot.
void load_bound_program(const Renderer& renderer, std::shared_ptr<GLSL::Program>& slot, const QString& group,
                        const ProgramBinding& binding);

// A program of a renderer: the member that holds it and how it is bound.
template <class Owner> struct ProgramRow
{
    std::shared_ptr<GLSL::Program> Owner::*slot;
    ProgramBinding binding;
};

// load_bound_program for each row in order, under the renderer's load flags.
template <class Owner>
void load_bound_programs(Owner& renderer, const QString& group, const std::vector<ProgramRow<Owner>>& rows)
{
    for (const ProgramRow<Owner>& row : rows)
        load_bound_program(renderer, renderer.*row.slot, group, row.binding);
}

} // namespace Noxa
