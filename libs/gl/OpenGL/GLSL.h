#pragma once
// GLSL shader stages and programs. Programs are created by load_program from the shader folder
// (ShaderFiles.h) and held by shared pointers:
//
//   std::shared_ptr<GLSL::Program> program;
//   GLSL::load_program(program, "PostProcess", "quad");
//   if (program && program->bind()) { program->set_uniform1f("alpha", 1.f); ... program->release(); }
//
// A program caches its uniform locations and the last value sent per location, so callers may set
// every uniform on every draw. All calls need a current GL context.

#include "base/Utils/VectorTypes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Noxa {
namespace GLSL {

// One compiled stage. The GL shader is deleted with the object.
class Shader
{
public:
    virtual ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    uint32_t name() const { return m_name; }
    const std::string& path() const { return m_path; }

    // Compiles; on failure prints the source and the driver's log on standard output.
    bool compile();

    // The complete source of one stage, one element per line, each ending with "\n"; `inserted`
    // goes in as one element after the first line containing "#version". Empty when the file or
    // one of its includes cannot be read.
    static std::vector<std::string> load(const std::string& path, const std::string& inserted);

    // Appends the lines of `path` to `lines`, replacing each `#include "name"` (resolved against
    // the file's folder) by the included file between "#line" markers. `files` lists the files
    // read so far; a file already in it adds nothing.
    static bool expand_includes(std::vector<std::string>& files, std::vector<std::string>& lines,
                                const std::string& path);

protected:
    Shader(uint32_t stage, const std::string& path);
    // Loads, hands the source to GL and compiles. Null when the source is empty.
    template <class Stage>
    static std::shared_ptr<Stage> create_stage(const std::string& path, const std::string& inserted,
                                               bool report_failure);

private:
    uint32_t m_name = 0;
    std::string m_path;
};

class VertexShader : public Shader
{
public:
    static std::shared_ptr<VertexShader> create(const std::string& path, const std::string& inserted);
    explicit VertexShader(const std::string& path);
};

class GeometryShader : public Shader
{
public:
    static std::shared_ptr<GeometryShader> create(const std::string& path, const std::string& inserted);
    explicit GeometryShader(const std::string& path);
};

class FragmentShader : public Shader
{
public:
    static std::shared_ptr<FragmentShader> create(const std::string& path, const std::string& inserted);
    explicit FragmentShader(const std::string& path);
};

class ComputeShader : public Shader
{
public:
    static std::shared_ptr<ComputeShader> create(const std::string& path, const std::string& inserted);
    explicit ComputeShader(const std::string& path);
};

// A linked program with its uniform caches.
class Program
{
public:
    // Creates the GL program; `label` names it in messages ("<group>/<program>").
    explicit Program(const std::string& label = std::string());
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    uint32_t name() const { return m_name; }
    const std::string& label() const { return m_label; }
    bool is_linked() const { return m_linked; }
    const std::vector<std::shared_ptr<Shader>>& shaders() const { return m_shaders; }

    // Attaches a stage and keeps it alive with the program.
    void attach(const std::shared_ptr<Shader>& shader);
    // Links; prints "Program could not get linked:" and the linker log on failure. Every link
    // forgets the cached locations and values (GL resets the uniforms of a relinked program).
    bool link();

    // Makes the program current. An unlinked program is not made current: one message, false.
    bool bind();
    static void release();

    // Binds each attribute to its index and fragment output i to draw buffer i, relinks once and
    // checks every binding: an error line for each that did not take (a name the program does not
    // use reads -1). Renderers call it through load_bound_program (ProgramBinding.h).
    void bind_locations(const std::vector<std::pair<uint32_t, const char*>>& attributes,
                        const std::vector<const char*>& outputs);

    // Cached location; GL is asked once per name (its -1 for a missing uniform is cached too).
    int32_t uniform_location(const std::string& uniform);

    // Setters for the bound program. Scalars and vectors equal to the last value sent are skipped
    // (a NaN component always counts as changed); arrays and matrices are always sent.
    void set_uniform1i(const std::string& uniform, int32_t value);
    void set_uniform1f(const std::string& uniform, float value);
    void set_uniform2fv(const std::string& uniform, const Vec2f& value);
    void set_uniform3fv(const std::string& uniform, const Vec3f& value);
    void set_uniform4fv(const std::string& uniform, const Vec4f& value);
    void set_uniform3fv_array(const std::string& uniform, const std::vector<Vec3f>& values);
    void set_uniform4fv_array(const std::string& uniform, const std::vector<Vec4f>& values);
    void set_uniform_matrix4fv(const std::string& uniform, const float matrix[16], bool transpose = false);

private:
    void forget_caches();
    bool check_bound_location(const char* what, const char* name, uint32_t index, int32_t got);

    std::vector<std::shared_ptr<Shader>> m_shaders;
    uint32_t m_name = 0;
    std::string m_label;
    bool m_linked = false;
    std::map<std::string, int32_t> m_locations;
    std::map<int32_t, int32_t> m_ints;
    std::map<int32_t, float> m_floats;
    std::map<int32_t, Vec2f> m_vec2;
    std::map<int32_t, Vec3f> m_vec3;
    std::map<int32_t, Vec4f> m_vec4;
    std::map<int32_t, std::array<float, 16>> m_matrices;
};

// Loads "<shader folder><group>/<program>" with its stage files: a ".csh" makes a compute program
// (other stages are dropped); otherwise ".vsh" and ".fsh" with an optional ".gsh". A missing
// vertex or fragment stage prints "ERROR: Could not open file <path>" for each (vertex first) and
// leaves `out` null. Compile and link failures are reported and the program is returned anyway.
void load_program(std::shared_ptr<Program>& out, const QString& group, const QString& program,
                  const QString& fragment_insert = QString(), const QString& vertex_insert = QString(),
                  const QString& geometry_insert = QString(), const QString& compute_insert = QString());

} // namespace GLSL
} // namespace Noxa
