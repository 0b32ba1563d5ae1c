/*
 * Gives the GL tests a current offscreen context, a temporary folder for shader files, and file
 * and screenshot output. The context is built in strict order: surface, context, made current, and
 * only then registration and GLEW, which needs a current context. A failed start throws nothing,
 * so a test asks valid() before it draws. Shader files, plain or scrambled, go through
 * write_bytes(), which throws when a write fails.
 */
#include "gl/support/GlTestSupport.h"

#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/ShaderKey.h"
#include "support/StreamCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace Noxa {
namespace Test {

GlTestContext::GlTestContext()
    : m_surface(std::make_unique<QOffscreenSurface>()), m_context(std::make_unique<QOpenGLContext>())
{
    m_surface->create();
    m_context->setFormat(m_surface->format());
    if (!m_context->create() || !m_context->makeCurrent(m_surface.get()))
        return;
    // The registration and GLEW's report of the driver would repeat in every test's output.
    StreamCapture quiet(std::cout);
    register_context(context_registry(), m_context.get(), current_thread_id());
    init_glew(); // GLEW's entry points are process-wide; starting it for each context is harmless
}

GlTestContext::~GlTestContext()
{
    // Released while the surface still exists; the members then go in reverse order of
    // declaration, context before surface.
    if (m_context)
        m_context->doneCurrent();
}

bool GlTestContext::makeCurrent()
{
    return m_context->makeCurrent(m_surface.get());
}

void GlTestContext::doneCurrent()
{
    m_context->doneCurrent();
}

bool GlTestContext::valid() const
{
    // A healthy context still counts as invalid while another one, or none, is current on this
    // thread.
    if (!m_context->isValid() || QOpenGLContext::currentContext() != m_context.get())
        return false;
    const QSurfaceFormat f = m_context->format();
    return f.profile() == QSurfaceFormat::CoreProfile && f.version() >= qMakePair(4, 5);
}

ShaderFolder::ShaderFolder()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
}

QString ShaderFolder::path() const
{
    return m_dir.path() + "/";
}

std::string ShaderFolder::file(const std::string& relative) const
{
    return (path() + QString::fromStdString(relative)).toStdString();
}

void ShaderFolder::write(const std::string& relative, const std::string& text) const
{
    write_bytes(file(relative), text);
}

void ShaderFolder::write_scrambled(const std::string& relative, const std::string& text) const
{
    std::string bytes = text;
    // Scrambling with descramble() relies on the transform being its own inverse.
    descramble(&bytes[0], bytes.size(), shader_key_step());
    write_bytes(file(relative) + "c", bytes);
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string read_bytes(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void save_screenshot(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        // Rows are flipped, since QImage starts at the top: with height 3, y = 0 reads row 2. The
        // cast keeps the offset from overflowing int.
        const uint8_t* row = rgba.data() + static_cast<size_t>(height - 1 - y) * width * 4;
        std::copy(row, row + width * 4, image.scanLine(y));
    }
    QDir().mkpath(NOXA_SCREENSHOT_DIR);
    image.save(QString(NOXA_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png");
}

} // namespace Test
} // namespace Noxa
