#pragma once
// Text labels of the 3D view: the text is rasterised once into a glyph texture with Qt's painter
// and drawn as one textured quad, whose transform is rebuilt at every draw so that it faces the
// camera and keeps about the same size on screen. A LineAlignedTextRenderObject lies along a line
// and beside it, always reading from left to right. The placement is worked out relative to the
// camera; only its translation (in double) holds the world position, so that labels far from the
// world origin stay in place.
//
//   auto label = std::make_shared<LineAlignedTextRenderObject>(a, b, 0.06f, true);
//   label->create_texture();
//   label->set_text("1.25 m", Qt::white, "Sans", 512, 24, 75); // no GL call: the draw uploads
//   text_renderer.bind(); text_renderer.draw(label, view); text_renderer.release();

#include "gl/OpenGL/RenderObject.h"
#include "gl/OpenGL/TextureLayers.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QImage;

namespace Noxa {

struct Quad;
struct ViewState;

class TextRenderObject : public RenderObject
{
public:
    TextRenderObject();
    virtual ~TextRenderObject();
    TextRenderObject(const TextRenderObject&) = delete;
    TextRenderObject& operator=(const TextRenderObject&) = delete;

    // Asks for the glyph layer (unit GL_TEXTURE0); the first draw with a context current makes it.
    virtual void create_texture();
    // Rebuilds the transform for the view (see the class comment).
    virtual void build_quads(const ViewState& view);
    // With a context current: uploads the text image when a new one waits, then draws the quad
    // with the glyph texture unless hidden.
    virtual void draw(Quad& quad);
    // Called by the renderer after draw; does nothing here.
    virtual void after_draw() {}

    // Stores the text and rasterises it into an image of the size of its bounding rectangle
    // within n x n pixels (word-wrapped), in the font (family, point size, weight); the next draw
    // uploads the image (and makes the glyph layer if create_texture was not called).
    void set_text(const QString& text, const QColor& pen, const QString& family, int32_t n,
                  int32_t point_size, int32_t weight);

    // The text image as uploaded: image_width x image_height RGBA8, bottom row first.
    static QImage rasterise(const QString& text, const QColor& pen, const QString& family, int32_t n,
                            int32_t point_size, int32_t weight);

    bool hidden = false;
    QString text;
    uint64_t glyph_layer = 0;
    TextureLayers glyphs;
    bool screen_space = false;
    bool face_camera = true;
    bool constant_size = true;
    int32_t image_width = 512;
    int32_t image_height = 512;

protected:
    // The transform the placement starts from: the caller's own transform, or the one of the last
    // placement when the caller has not changed it since.
    std::array<double, 16> placement_base();
    // Stores a placement, whose translation is relative to `origin`, and remembers it as built.
    void store_placement(const float m[16], const Vec3d& origin);
    // Right-multiplies by the image-size scale: image / viewport per axis in screen space, image /
    // viewport height on both axes in the scene.
    void scale_to_image(float m[16], const ViewState& view) const;

private:
    void upload_pending();

    bool m_wants_layer = false;
    bool m_has_layer = false;
    bool m_image_pending = false;
    std::vector<uint8_t> m_image_bytes; // the text image waiting for the next draw
    bool m_built = false;
    std::array<double, 16> m_base{};
    std::array<double, 16> m_last_built{};
};

class LineAlignedTextRenderObject : public TextRenderObject
{
public:
    LineAlignedTextRenderObject(const Vec3d& a, const Vec3d& b, float offset, bool keep_side);
    LineAlignedTextRenderObject(const Vec3f& a, const Vec3f& b, float offset, bool keep_side);

    void build_quads(const ViewState& view) override;
    // True when the last placement reversed the line's direction to read from left to right.
    bool flipped() const { return m_flipped; }

    Vec3d a;
    Vec3d b;
    bool keep_side;
    float offset;

private:
    bool m_flipped = false;
};

} // namespace Noxa
