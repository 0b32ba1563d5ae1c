/*
 * Small conversions for render objects: matrices between float and double, a pure translation as
 * transform, and a QImage as texture bytes.
 */
#include "gl/OpenGL/RenderObject.h"

#include <QImage>

namespace Noxa {

void RenderObject::transform_float(float out[16]) const
{
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(transform[i]);
}

void place_at(RenderObject& object, const Vec3d& anchor)
{
    // Replaces the whole matrix, so a rotation or scale set earlier is lost.
    object.transform = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, anchor[0], anchor[1], anchor[2], 1}};
}

void matrix4f_to_matrix4d(const float in[16], double out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<double>(in[i]);
}

void image_to_rgba_bytes(const QImage& image, std::vector<uint8_t>& out)
{
    out.clear();
    const int w = image.width();
    const int h = image.height();
    // The cast comes first so that the product is formed in size_t rather than overflowing int.
    out.reserve(static_cast<size_t>(4) * w * h);
    // GL takes the bottom row first while QImage counts from the top: in a 2 x 2 image the first
    // four bytes are pixel (0, 1).
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            out.push_back(static_cast<uint8_t>(qRed(p)));
            out.push_back(static_cast<uint8_t>(qGreen(p)));
            out.push_back(static_cast<uint8_t>(qBlue(p)));
            out.push_back(static_cast<uint8_t>(qAlpha(p)));
        }
    }
}

} // namespace Noxa
