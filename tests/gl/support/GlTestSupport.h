#pragma once
// Helpers of the OpenGL tests. Translation units that use GL include <GL/glew.h> first.

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

namespace Noxa {
namespace Test {

// A current context of the default format (4.5 core in the GL test main) on an offscreen surface,
// registered for the calling thread, with GLEW started.
class GlTestContext
{
public:
    GlTestContext();
    ~GlTestContext();
    QOpenGLContext* context() const { return m_context.get(); }
    QOffscreenSurface* surface() const { return m_surface.get(); }
    bool valid() const;
    // Here, so that tests that include <GL/glew.h> need not include Qt's OpenGL headers after it.
    bool makeCurrent();
    void doneCurrent();

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
};

// A temporary shader folder; files are written plain or as scrambled twins ("<name>c").
class ShaderFolder
{
public:
    ShaderFolder();
    QString path() const; // ends with "/"
    std::string file(const std::string& relative) const;
    void write(const std::string& relative, const std::string& text) const;
    void write_scrambled(const std::string& relative, const std::string& text) const;

private:
    QTemporaryDir m_dir;
};

// Writes raw bytes to a file, making its folder.
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);

// Saves RGBA8 pixels (bottom row first, as GL reads them) as "<build>/screenshots/<name>.png".
void save_screenshot(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height);

// Counts calls of a few GLEW entry points while it lives (and can make one fail). Entry points of
// OpenGL 1.1 (glDeleteTextures ...) are linked directly and cannot be counted.
struct GlCallCounts
{
    int get_uniform_location = 0;
    int uniform1i = 0;
    int uniform1f = 0;
    int uniform2fv = 0;
    int uniform3fv = 0;
    int uniform4fv = 0;
    int uniform_matrix4fv = 0;
    int delete_buffers = 0;
    int delete_vertex_arrays = 0;
    int buffer_data = 0;
    int delete_framebuffers = 0;
    int create_program = 0;
    int create_shader = 0;
};

class GlCallSpy
{
public:
    GlCallSpy();
    ~GlCallSpy();
    GlCallSpy(const GlCallSpy&) = delete;
    GlCallSpy& operator=(const GlCallSpy&) = delete;
    const GlCallCounts& counts() const;
    void reset();
    // glMapBuffer returns null while set, as when the driver runs out of memory.
    void set_map_buffer_fails(bool fails);
};

} // namespace Test
} // namespace Noxa
