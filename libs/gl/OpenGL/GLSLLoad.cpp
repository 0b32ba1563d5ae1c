/*
 * Builds a program from stage files that share one base path: each stage is read and compiled on
 * its own, then the ones found are attached to a new program and linked. A stage pointer is null
 * when its source came back empty, not when it failed to compile, so the choice between a compute
 * and a drawing program rests on which sources could be read. The caller's pointer is cleared
 * first and set only after linking.
 */
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ShaderFiles.h"

#include <iostream>

namespace Noxa {
namespace GLSL {

void load_program(std::shared_ptr<Program>& out, const QString& group, const QString& program,
                  const QString& fragment_insert, const QString& vertex_insert,
                  const QString& geometry_insert, const QString& compute_insert)
{
    out.reset();
    const QString folder = shader_path() + group;
    std::cout << "Loading shaders for program: " << program.toStdString() << std::endl;
    std::cout << "Shader path                : " << folder.toStdString() << std::endl;

    // The group follows shader_path() with no separator added; group "PostProcess" and program
    // "quad" give a base ending in "PostProcess/quad", hence "PostProcess/quad.vsh".
    const std::string base = (folder + "/" + program).toStdString();
    const std::string vertex_path = base + ".vsh";
    const std::string geometry_path = base + ".gsh";
    const std::string fragment_path = base + ".fsh";
    const std::string compute_path = base + ".csh";

    // Every stage is attempted, so each one's read and compile messages appear.
    auto geometry = GeometryShader::create(geometry_path, geometry_insert.toStdString());
    auto vertex = VertexShader::create(vertex_path, vertex_insert.toStdString());
    auto fragment = FragmentShader::create(fragment_path, fragment_insert.toStdString());
    auto compute = ComputeShader::create(compute_path, compute_insert.toStdString());

    const std::string label = (group + "/" + program).toStdString();
    if (compute) {
        auto linked = std::make_shared<Program>(label);
        linked->attach(compute);
        linked->link();
        std::cout << "\tCompute Shader  : OK" << std::endl;
        out = linked;
        return;
    }
    if (vertex && fragment) {
        auto linked = std::make_shared<Program>(label);
        linked->attach(vertex);
        if (geometry)
            linked->attach(geometry);
        linked->attach(fragment);
        linked->link();
        // These lines tell that the stage objects exist; a failed compile or link has already
        // printed its own message.
        std::cout << "\tVertex Shader  : OK" << std::endl;
        if (geometry)
            std::cout << "\tGeometry Shader: OK" << std::endl;
        std::cout << "\tFragment Shader: OK" << std::endl;
        out = linked;
        return;
    }
    if (!vertex)
        std::cerr << "ERROR: Could not open file " << vertex_path << std::endl;
    if (!fragment)
        std::cerr << "ERROR: Could not open file " << fragment_path << std::endl;
}

} // namespace GLSL
} // namespace Noxa
