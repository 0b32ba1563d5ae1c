/*
 * Turns a text into an image on the CPU, uploads it as a texture at the next draw and places it as
 * a quad in the scene or on the screen. set_text issues no GL call: it stores bytes and sets flags
 * that draw acts on through upload_pending. build_quads has to run before each draw, because it
 * writes the transform the label is drawn with. The line-aligned variant replaces only this
 * placement step.
 */
#include <GL/glew.h>

#include "gl/OpenGL/TextRenderObject.h"

#include "gl/OpenGL/DrawUtils.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/ImageTexture.h"
#include "gl/OpenGL/ViewState.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace Noxa {

namespace {

// m = m x diag(sx, sy, sz, 1), column-major.
void scale_columns(float m[16], float sx, float sy, float sz)
{
    // The translation column is left alone, so the quad scales about its own centre.
    for (int r = 0; r < 4; ++r) {
        m[r] *= sx;
        m[4 + r] *= sy;
        m[8 + r] *= sz;
    }
}

// Columns x, y, z and the translation p, last row (0, 0, 0, 1).
void set_columns(float m[16], const Vec3f& x, const Vec3f& y, const Vec3f& z, const Vec3f& p)
{
    const Vec3f* columns[4] = {&x, &y, &z, &p};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            m[4 * c + r] = (*columns[c])[r];
        m[4 * c + 3] = c == 3 ? 1.f : 0.f;
    }
}

Vec3f to_float(const Vec3d& v)
{
    return Vec3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

Vec3f normalized(const Vec3f& v)
{
    const float n = v.norm();
    return n > 0.f ? v / n : v;
}

} // namespace

TextRenderObject::TextRenderObject() = default;
TextRenderObject::~TextRenderObject() = default;

void TextRenderObject::create_texture()
{
    m_wants_layer = true;
}

void TextRenderObject::upload_pending()
{
    if (!m_has_layer) {
        glyph_layer = glyphs.add_layer(GL_TEXTURE0, TextureLayers::LAYER_COLOR);
        m_has_layer = true;
    }
    if (m_image_pending) {
        upload_srgb_texture(glyphs.texture(static_cast<uint32_t>(glyph_layer)), image_width, image_height,
                            m_image_bytes);
        m_image_pending = false;
        m_image_bytes.clear();
        m_image_bytes.shrink_to_fit();
    }
}

QImage TextRenderObject::rasterise(const QString& text, const QColor& pen, const QString& family, int32_t n,
                                   int32_t point_size, int32_t weight)
{
    // The same font measures and paints the text, so the image fits the glyphs it holds.
    const QFont font(family, point_size, weight, false);
    const int size = std::max(n, 1);
    QImage measure(size, size, QImage::Format_RGBA8888);
    measure.fill(Qt::transparent);
    QRect bounds;
    {
        QPainter painter(&measure);
        painter.setPen(pen);
        painter.setFont(font);
        bounds = painter.boundingRect(QRect(0, 0, size, size), Qt::TextWordWrap, text);
    }
    // An empty text has empty bounds; the 1 x 1 minimum still gives an image that can be painted
    // and uploaded.
    QImage image(std::max(bounds.width(), 1), std::max(bounds.height(), 1), QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(pen);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, image.width(), image.height()), Qt::TextWordWrap, text);
    return image;
}

void TextRenderObject::set_text(const QString& text, const QColor& pen, const QString& family, int32_t n,
                                int32_t point_size, int32_t weight)
{
    this->text = text;
    const QImage image = rasterise(text, pen, family, n, point_size, weight);
    image_width = image.width();
    image_height = image.height();
    image_to_rgba_bytes(image, m_image_bytes);
    m_wants_layer = true;
    // A second set_text before the next draw replaces the waiting bytes, so only the latest image
    // is uploaded.
    m_image_pending = true;
}

std::array<double, 16> TextRenderObject::placement_base()
{
    // While the transform is still the one last stored, the old base is kept, so the scaling does
    // not pile up: a factor of 0.25 would otherwise become 0.0625 in the second frame. A transform
    // changed by the caller becomes the new base.
    if (!m_built || transform != m_last_built)
        m_base = transform;
    return m_base;
}

void TextRenderObject::store_placement(const float m[16], const Vec3d& origin)
{
    for (int i = 0; i < 16; ++i)
        transform[i] = static_cast<double>(m[i]);
    for (int r = 0; r < 3; ++r)
        transform[12 + r] += origin[r];
    m_last_built = transform;
    m_built = true;
}

void TextRenderObject::scale_to_image(float m[16], const ViewState& view) const
{
    // In screen space the quad's -1..1 covers the image's pixels. A label in the scene goes
    // through the projection, which already divides x by the aspect ratio: both axes are then
    // measured against the viewport height, so the glyphs keep their proportions.
    const float h = static_cast<float>(view.height);
    const float w = screen_space ? static_cast<float>(view.width) : h;
    // For a 400 x 100 image in a 1600 x 800 viewport the factors are 0.25 and 0.125 in screen
    // space, but 0.5 and 0.125 in the scene.
    scale_columns(m, static_cast<float>(image_width) / w, static_cast<float>(image_height) / h, 1.f);
}

void TextRenderObject::build_quads(const ViewState& view)
{
    const std::array<double, 16> base = placement_base();
    // The translation is split off in double and put back by store_placement.
    const Vec3d origin = screen_space ? Vec3d(0, 0, 0) : Vec3d(base[12], base[13], base[14]);
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(base[i]);
    for (int r = 0; r < 3; ++r)
        m[12 + r] = static_cast<float>(base[12 + r] - origin[r]);
    if (face_camera) {
        // Only the translation of the base survives here; its rotation and scale give way to the
        // camera's axes.
        set_columns(m, view.right, view.up, view.view_direction, Vec3f(m[12], m[13], m[14]));
        if (constant_size) {
            // Growing with the distance cancels the perspective shrinking: at distance 3 the
            // factor is 2, at 6 it is 4.
            const float s = static_cast<float>((view.camera_position_d - origin).norm() / 1.5);
            scale_columns(m, s, s, s);
        }
    }
    scale_to_image(m, view);
    store_placement(m, origin);
}

void TextRenderObject::draw(Quad& quad)
{
    if (hidden || !m_wants_layer)
        return;
    if (!m_has_layer || m_image_pending) {
        if (!has_current_context("TextRenderObject::draw"))
            return;
        // Has to come before the texture lookup, since glyph_layer is no valid handle until the
        // layer exists.
        upload_pending();
    }
    const Texture2D& texture = glyphs.texture(static_cast<uint32_t>(glyph_layer));
    texture.bind();
    draw_quad(quad);
    glBindTexture(GL_TEXTURE_2D, 0);
}

LineAlignedTextRenderObject::LineAlignedTextRenderObject(const Vec3d& a, const Vec3d& b, float offset,
                                                         bool keep_side)
    : a(a), b(b), keep_side(keep_side), offset(offset)
{
}

LineAlignedTextRenderObject::LineAlignedTextRenderObject(const Vec3f& a, const Vec3f& b, float offset,
                                                         bool keep_side)
    : LineAlignedTextRenderObject(Vec3d(a[0], a[1], a[2]), Vec3d(b[0], b[1], b[2]), offset, keep_side)
{
}

// Builds the axes from the line and the direction to the camera: d along the line, n across it, c
// towards the viewer. Unlike the base class it does not read the caller's transform but overwrites
// it.
void LineAlignedTextRenderObject::build_quads(const ViewState& view)
{
    // Worked out relative to the line's middle, which store_placement adds back in double.
    const Vec3d mid_d = (a + b) * 0.5;
    const Vec3f to_camera = to_float(view.camera_position_d - mid_d);
    Vec3f d = normalized(to_float(b - a));
    m_flipped = (d | view.right) < 0.f;
    if (m_flipped)
        d = -d;
    Vec3f c = normalized(to_camera);
    // Zero when the line points straight at the camera or a equals b; the quad then has no area.
    const Vec3f n = normalized(c % d);
    c = normalized(d % n);
    // Uses the depth along the view direction, not the distance the base class takes; a depth of 3
    // gives 2.
    const float s = std::fabs(to_camera | view.view_direction) / 1.5f;
    // Reversing d also reverses n. With keep_side the label follows n, the up direction of its
    // text; without it the -1 cancels the reversal, so the label stays on the same side of the
    // line from a to b.
    const float side = (keep_side || !m_flipped) ? 1.f : -1.f;
    // The gap scales like the text: an offset of 0.06 at s = 2 moves the label 0.12 off the line.
    const Vec3f position = n * (side * s * offset);
    float m[16];
    set_columns(m, d, n, c, position);
    scale_columns(m, s, s, s);
    scale_to_image(m, view);
    store_placement(m, mid_d);
}

} // namespace Noxa
