// Placeholder until the compressed byte arrays are available.
#include "base/Image/ColorImage.h"

#include <iostream>

namespace Noxa {

bool ColorImage::save_y16uv8(const QString& path, bool verbose, int variant) const
{
    std::cerr << "y16uv8 not available" << std::endl;
    return false;
}

} // namespace Noxa
