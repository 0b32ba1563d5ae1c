#pragma once
// Helpers of the main-window tests: a pixel comparison. Header-only.

#include <QImage>

namespace Noxa {
namespace Test {

// Pixels in which two images of one size differ.
inline int differing_pixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace Test
} // namespace Noxa
