#include "gl/Viewer/ImageViewTransform.h"

namespace Noxa {

ImageViewTransform::ImageViewTransform()
{
    reset(0, 0);
}

void ImageViewTransform::reset(int width, int height)
{
    m_width = width;
    m_height = height;
    m_quarter_turns = 0;
    const float cx = (width - 1) * 0.5f;
    const float cy = (height - 1) * 0.5f;
    // (x, y) -> (x - cx, cy - y); its inverse (u, v) -> (u + cx, cy - v).
    m_image_to_view << 1.f, 0.f, -cx, 0.f, -1.f, cy, 0.f, 0.f, 1.f;
    m_view_to_image << 1.f, 0.f, cx, 0.f, -1.f, cy, 0.f, 0.f, 1.f;
}

void ImageViewTransform::rotate(int quarterTurns)
{
    // Exact cosine and sine of -k x 90 degrees, so repeated turns leave no rounding behind.
    static const int kCos[4] = {1, 0, -1, 0};
    static const int kSin[4] = {0, -1, 0, 1};
    const int k = ((quarterTurns % 4) + 4) % 4;
    Eigen::Matrix3f r = Eigen::Matrix3f::Identity();
    r(0, 0) = float(kCos[k]);
    r(0, 1) = float(-kSin[k]);
    r(1, 0) = float(kSin[k]);
    r(1, 1) = float(kCos[k]);
    m_image_to_view = r * m_image_to_view;
    m_view_to_image = m_view_to_image * r.transpose();
    m_quarter_turns = (m_quarter_turns + k) % 4;
}

Vec2f ImageViewTransform::toView(const Vec2f& image) const
{
    const Eigen::Vector3f v = m_image_to_view * Eigen::Vector3f(image[0], image[1], 1.f);
    return Vec2f(v.x(), v.y());
}

Vec2f ImageViewTransform::toImage(const Vec2f& view) const
{
    const Eigen::Vector3f p = m_view_to_image * Eigen::Vector3f(view[0], view[1], 1.f);
    return Vec2f(p.x(), p.y());
}

Vec2f ImageViewTransform::viewExtent() const
{
    if (m_quarter_turns % 2 == 1)
        return Vec2f(float(m_height), float(m_width));
    return Vec2f(float(m_width), float(m_height));
}

} // namespace Noxa
