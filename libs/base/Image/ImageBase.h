#pragma once
// Abstract base of the images: a size in pixels.

#include <cstdint>

namespace Noxa {

class ImageBase
{
public:
    ImageBase() = default;
    virtual ~ImageBase() = default;

    virtual void resize(int width, int height) = 0;

    bool is_inside(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }

    int32_t width = 0;
    int32_t height = 0;
};

} // namespace Noxa
