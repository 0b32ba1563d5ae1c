/*
 * Wraps a GL program: stages are attached and linked, then uniforms are sent through two layers of
 * cache. A scalar or vector setter turns the name into a location, compares the value with the
 * last one stored for that location and calls GL only when they differ. Linking empties both
 * layers, because locations and values belong to one link. The setters write to whichever program
 * is current in GL, so bind() must have succeeded on this object first, or the caches would record
 * values that this program never received.
 */
#include <GL/glew.h>

#include "gl/OpenGL/GLSL.h"

#include <algorithm>
#include <iostream>

namespace Noxa {
namespace GLSL {

Program::Program(const std::string& label) : m_name(glCreateProgram()), m_label(label)
{
}

// Deleting the program detaches its stages, so it comes before the shader references are dropped.
Program::~Program()
{
    if (m_name != 0)
        glDeleteProgram(m_name);
    m_name = 0;
    m_shaders.clear();
}

void Program::attach(const std::shared_ptr<Shader>& shader)
{
    if (!shader)
        return;
    // GL uses the stage from the next link() on.
    glAttachShader(m_name, shader->name());
    m_shaders.push_back(shader);
}

bool Program::link()
{
    glLinkProgram(m_name);
    GLint status = GL_FALSE;
    glGetProgramiv(m_name, GL_LINK_STATUS, &status);
    m_linked = status == GL_TRUE;
    if (!m_linked)
        std::cerr << "Program could not get linked:" << std::endl;
    GLint log_length = 0;
    glGetProgramiv(m_name, GL_INFO_LOG_LENGTH, &log_length);
    // The length counts the terminating null, so 1 means an empty log; a successful link can have
    // a log too. A 12-character message reports 13, and `written` brings the string back to 12.
    if (log_length > 1) {
        std::string log(static_cast<size_t>(log_length), '\0');
        GLsizei written = 0;
        glGetProgramInfoLog(m_name, log_length, &written, &log[0]);
        log.resize(static_cast<size_t>(written));
        std::cout << "Linker log: " << log << std::endl;
    }
    forget_caches();
    return m_linked;
}

void Program::forget_caches()
{
    m_locations.clear();
    m_ints.clear();
    m_floats.clear();
    m_vec2.clear();
    m_vec3.clear();
    m_vec4.clear();
    m_matrices.clear();
}

bool Program::bind()
{
    // On false the program that was current before stays current, so the caller must skip its
    // uniforms and draws.
    if (!m_linked) {
        std::cerr << "Program not linked, skipped: " << m_label << std::endl;
        return false;
    }
    glUseProgram(m_name);
    return true;
}

void Program::release()
{
    glUseProgram(0);
}

bool Program::check_bound_location(const char* what, const char* name, uint32_t index, int32_t got)
{
    if (got == static_cast<int32_t>(index))
        return true;
    std::cerr << "Error: Could not bind " << what << " location: " << name << " index: " << index
              << " vs. return index: " << got << std::endl;
    return false;
}

void Program::bind_locations(const std::vector<std::pair<uint32_t, const char*>>& attributes,
                             const std::vector<const char*>& outputs)
{
    // GL takes bound locations at the next link, so one link serves all of them.
    for (const auto& a : attributes)
        glBindAttribLocation(m_name, a.first, a.second);
    for (size_t o = 0; o < outputs.size(); ++o)
        glBindFragDataLocation(m_name, static_cast<GLuint>(o), outputs[o]);
    link();
    for (const auto& a : attributes)
        check_bound_location("attrib", a.second, a.first, glGetAttribLocation(m_name, a.second));
    // With outputs {"color", "normal"}, "normal" has to read back as 1, its index in the list.
    for (size_t o = 0; o < outputs.size(); ++o)
        check_bound_location("frag data", outputs[o], static_cast<uint32_t>(o),
                             glGetFragDataLocation(m_name, outputs[o]));
}

int32_t Program::uniform_location(const std::string& uniform)
{
    // This -1 is not cached, so the name is looked up in GL once a link succeeds.
    if (!m_linked)
        return -1; // GL would refuse the query; bind() has reported the program
    auto it = m_locations.find(uniform);
    if (it != m_locations.end())
        return it->second;
    const int32_t location = glGetUniformLocation(m_name, uniform.c_str());
    m_locations.emplace(uniform, location);
    return location;
}

namespace {

// True (and the cache updated) when the value must be sent. NaN != NaN, so NaN is always sent.
template <class T> bool changed(std::map<int32_t, T>& cache, int32_t location, const T& value)
{
    // No entry means nothing was sent since the last link, so a first value goes out even if it is
    // 0. Setting 1.f, 1.f and 0.5f at one location makes two GL calls.
    auto it = cache.find(location);
    if (it != cache.end() && it->second == value)
        return false;
    cache[location] = value;
    return true;
}

} // namespace

void Program::set_uniform1i(const std::string& uniform, int32_t value)
{
    const int32_t location = uniform_location(uniform);
    // A missing uniform stops at the first test, so the value cache gets no entry for -1.
    if (location >= 0 && changed(m_ints, location, value))
        glUniform1i(location, value);
}

void Program::set_uniform1f(const std::string& uniform, float value)
{
    const int32_t location = uniform_location(uniform);
    if (location >= 0 && changed(m_floats, location, value))
        glUniform1f(location, value);
}

void Program::set_uniform2fv(const std::string& uniform, const Vec2f& value)
{
    const int32_t location = uniform_location(uniform);
    if (location >= 0 && changed(m_vec2, location, value))
        glUniform2fv(location, 1, value.data());
}

void Program::set_uniform3fv(const std::string& uniform, const Vec3f& value)
{
    const int32_t location = uniform_location(uniform);
    if (location >= 0 && changed(m_vec3, location, value))
        glUniform3fv(location, 1, value.data());
}

void Program::set_uniform4fv(const std::string& uniform, const Vec4f& value)
{
    const int32_t location = uniform_location(uniform);
    if (location >= 0 && changed(m_vec4, location, value))
        glUniform4fv(location, 1, value.data());
}

namespace {

// The vectors one after another in one float array.
template <class Vec> std::vector<float> flatten(const std::vector<Vec>& values)
{
    // Two Vec3f become the six floats x0 y0 z0 x1 y1 z1, while the count passed to GL stays 2,
    // since it counts vectors.
    std::vector<float> flat;
    flat.reserve(values.size() * Vec::size());
    for (const Vec& v : values)
        flat.insert(flat.end(), v.data(), v.data() + Vec::size());
    return flat;
}

} // namespace

void Program::set_uniform3fv_array(const std::string& uniform, const std::vector<Vec3f>& values)
{
    const int32_t location = uniform_location(uniform);
    // The temporary array lives until the end of the statement, which is enough because GL copies
    // the values during the call.
    if (location >= 0)
        glUniform3fv(location, static_cast<GLsizei>(values.size()), flatten(values).data());
}

void Program::set_uniform4fv_array(const std::string& uniform, const std::vector<Vec4f>& values)
{
    const int32_t location = uniform_location(uniform);
    if (location >= 0)
        glUniform4fv(location, static_cast<GLsizei>(values.size()), flatten(values).data());
}

void Program::set_uniform_matrix4fv(const std::string& uniform, const float matrix[16], bool transpose)
{
    const int32_t location = uniform_location(uniform);
    if (location < 0)
        return;
    std::array<float, 16>& stored = m_matrices[location];
    std::copy(matrix, matrix + 16, stored.begin());
    // Without transpose GL reads the 16 floats column by column, so a translation sits in elements
    // 12 to 14; with it, row by row, in elements 3, 7 and 11.
    glUniformMatrix4fv(location, 1, transpose ? GL_TRUE : GL_FALSE, matrix);
}

} // namespace GLSL
} // namespace Noxa
