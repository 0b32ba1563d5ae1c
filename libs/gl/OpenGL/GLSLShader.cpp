/*
 * Turns a stage's file into a compiled GL shader: create() picks the stage type, and
 * create_stage() assembles the source through load(), builds the object and compiles it. Only an
 * empty source gives null; a stage that fails to compile is still returned, and linking a program
 * with it then fails. The GL shader lives as long as the shared object that owns it, which a
 * Program keeps for its attached stages.
 */
#include <GL/glew.h>

#include "gl/OpenGL/GLSL.h"

#include <iostream>

namespace Noxa {
namespace GLSL {

Shader::Shader(uint32_t stage, const std::string& path) : m_name(glCreateShader(stage)), m_path(path)
{
}

Shader::~Shader()
{
    if (m_name != 0)
        glDeleteShader(m_name);
    m_name = 0;
}

bool Shader::compile()
{
    glCompileShader(m_name);
    GLint status = GL_FALSE;
    glGetShaderiv(m_name, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;

    // The source is read back from GL, which has joined the lines, so the print shows what the
    // driver was given, inserted text included. Each buffer holds one character less than its
    // size, because GL ends the text with a null; longer text is cut.
    std::vector<char> source(32768, '\0');
    GLsizei length = 0;
    glGetShaderSource(m_name, static_cast<GLsizei>(source.size()), &length, source.data());
    std::cout << "shader source: " << std::endl << std::string(source.data(), length) << std::endl;
    std::vector<char> log(16384, '\0');
    length = 0;
    glGetShaderInfoLog(m_name, static_cast<GLsizei>(log.size()), &length, log.data());
    std::cout << "GLSL compile error:" << std::endl << std::string(log.data(), length) << std::endl;
    return false;
}

template <class Stage>
std::shared_ptr<Stage> Shader::create_stage(const std::string& path, const std::string& inserted,
                                            bool report_failure)
{
    const std::vector<std::string> lines = load(path, inserted);
    if (lines.empty())
        return nullptr;
    auto stage = std::make_shared<Stage>(path);
    std::vector<const GLchar*> strings;
    strings.reserve(lines.size());
    // The pointers refer into `lines`, which must stay unchanged until glShaderSource has copied
    // the text. The null length array tells GL that each string ends at its null character.
    for (const std::string& line : lines)
        strings.push_back(line.c_str());
    glShaderSource(stage->name(), static_cast<GLsizei>(strings.size()), strings.data(), nullptr);
    if (!stage->compile() && report_failure)
        std::cerr << "Shader compile failed: " << path << std::endl;
    return stage;
}

VertexShader::VertexShader(const std::string& path) : Shader(GL_VERTEX_SHADER, path)
{
}
GeometryShader::GeometryShader(const std::string& path) : Shader(GL_GEOMETRY_SHADER, path)
{
}
FragmentShader::FragmentShader(const std::string& path) : Shader(GL_FRAGMENT_SHADER, path)
{
}
ComputeShader::ComputeShader(const std::string& path) : Shader(GL_COMPUTE_SHADER, path)
{
}

std::shared_ptr<VertexShader> VertexShader::create(const std::string& path, const std::string& inserted)
{
    return create_stage<VertexShader>(path, inserted, true);
}

// A geometry stage that does not compile is reported by the driver's log only.
std::shared_ptr<GeometryShader> GeometryShader::create(const std::string& path, const std::string& inserted)
{
    return create_stage<GeometryShader>(path, inserted, false);
}

std::shared_ptr<FragmentShader> FragmentShader::create(const std::string& path, const std::string& inserted)
{
    return create_stage<FragmentShader>(path, inserted, true);
}

std::shared_ptr<ComputeShader> ComputeShader::create(const std::string& path, const std::string& inserted)
{
    return create_stage<ComputeShader>(path, inserted, true);
}

} // namespace GLSL
} // namespace Noxa
