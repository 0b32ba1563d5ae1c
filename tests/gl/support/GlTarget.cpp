/*
 * Renders into off-screen textures and reads them back, and builds the camera views used for
 * drawing. A GlTarget creates its layers and frame buffer once; clear() or bind() then directs
 * drawing to it, and the read functions return tightly packed RGBA rows that pixel_at and
 * count_covered index. These calls change the bound frame buffer and leave it so, and all need a
 * current GL context with GLEW started.
 */
#include <GL/glew.h>

#include "gl/support/GlTarget.h"

#include "gl/OpenGL/ShaderFiles.h"

#include <cmath>

namespace Noxa {
namespace Test {

GlTarget::GlTarget(int width, int height, const std::vector<uint32_t>& color_types, bool with_depth)
    : width(width), height(height), m_has_depth(with_depth)
{
    // Colour layer i takes texture unit 5 + i and becomes attachment i, while depth uses unit 0.
    // The handles from add_layer are kept, because they index the layers later.
    for (size_t i = 0; i < color_types.size(); ++i)
        m_color.push_back(layers.add_layer(GL_TEXTURE5 + static_cast<uint32_t>(i), color_types[i]));
    if (with_depth)
        m_depth = layers.add_layer(GL_TEXTURE0, TextureLayers::LAYER_DEPTH);
    layers.resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    fbo.create();
    for (size_t i = 0; i < m_color.size(); ++i)
        fbo.attach_color_texture(GL_COLOR_ATTACHMENT0 + static_cast<uint32_t>(i),
                                 layers.texture(m_color[i]).id);
    if (with_depth)
        fbo.attach_depth_texture(layers.texture(m_depth).id, GL_TEXTURE_2D);
    // Leaves unit 0 active, whichever unit the layer set-up selected last.
    glActiveTexture(GL_TEXTURE0);
}

void GlTarget::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
    std::vector<GLenum> buffers;
    for (size_t i = 0; i < m_color.size(); ++i)
        buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    // Without this list a fragment shader's outputs beyond the first would be dropped, as a new
    // frame buffer draws to attachment 0 only.
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    glViewport(0, 0, width, height);
}

void GlTarget::clear(const Vec4f& color) const
{
    bind();
    glClearColor(color[0], color[1], color[2], color[3]);
    glClearDepth(1.0);
    // glClear obeys the depth mask, so an earlier pass that switched depth writes off would
    // otherwise keep the old depths.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | (m_has_depth ? GL_DEPTH_BUFFER_BIT : 0));
}

std::vector<uint8_t> GlTarget::pixels(int attachment) const
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + attachment);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    // Rows must follow each other without padding. At width 3 a row has 12 bytes, which an
    // alignment of 8 would stretch to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// Sets no pack alignment: a pixel takes 16 bytes, a multiple of every alignment GL allows.
std::vector<float> GlTarget::float_pixels(int attachment) const
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + attachment);
    std::vector<float> out(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out.data());
    return out;
}

// An attachment index out of range throws std::out_of_range from at().
const Texture2D& GlTarget::color_texture(int attachment) const
{
    return layers.texture(m_color.at(attachment));
}

const Texture2D& GlTarget::depth_texture() const
{
    return layers.texture(m_depth);
}

// `up` must not be parallel to the viewing direction, or the cross product has no length to
// normalise. In these vectors % is the cross and | the dot product.
ViewState look_at_view(const Vec3d& eye, const Vec3d& target, const Vec3d& up, double fov_y_degrees,
                       int width, int height, double n, double f)
{
    const Vec3d forward = (target - eye).normalized();
    const Vec3d right = (forward % up).normalized();
    const Vec3d true_up = right % forward;
    const Vec3d rows[3] = {right, true_up, -forward};
    double modelview[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int r = 0; r < 3; ++r) {
        // Column-major, as OpenGL expects: row r, column c sits at 4 * c + r. The last column
        // moves the eye to the origin; from (0, 0, 5) toward the origin, element 14 is -5.
        for (int c = 0; c < 3; ++c)
            modelview[4 * c + r] = rows[r][c];
        modelview[12 + r] = -(rows[r] | eye);
    }
    const double aspect = static_cast<double>(width) / height;
    // Dividing by 360 halves the angle and converts it to radians in one step; 90 degrees gives t
    // = 1.
    const double t = 1.0 / std::tan(fov_y_degrees * M_PI / 360.0);
    const double projection[16] = {
        t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    // The aspect scales the tangent, not the angle: 90 degrees at aspect 2 gives about 126.9, not
    // 180.
    const double fov_x = 2.0 * std::atan(std::tan(fov_y_degrees * M_PI / 360.0) * aspect) * 180.0 / M_PI;
    ViewState view;
    view.set_matrices(modelview, projection, width, height, static_cast<float>(n), static_cast<float>(f),
                      static_cast<float>(fov_x), static_cast<float>(fov_y_degrees), 0);
    return view;
}

ViewState room_corner_view(int width, int height)
{
    return look_at_view(Vec3d(-5.0, -3.2, 1.0), Vec3d(2.5, 1.0, -0.6), Vec3d(0, 0, 1), 70.0, width, height,
                        0.1, 50.0);
}

// The current path is saved by the initialiser, before the body replaces it.
InstalledShaders::InstalledShaders() : m_saved(shader_path())
{
    set_shader_path(QString(NOXA_SHADER_OUTPUT_DIR) + "/");
}

InstalledShaders::~InstalledShaders()
{
    set_shader_path(m_saved);
}

Rgba pixel_at(const std::vector<uint8_t>& pixels, int width, int x, int y)
{
    // With width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. The caller keeps x and y
    // inside the image.
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

int count_covered(const std::vector<uint8_t>& pixels, uint8_t alpha)
{
    int n = 0;
    for (size_t i = 3; i < pixels.size(); i += 4)
        n += pixels[i] > alpha ? 1 : 0;
    return n;
}

} // namespace Test
} // namespace Noxa
