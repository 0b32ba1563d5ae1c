#include "base/Geometry/Frustum.h"

#include <cmath>

namespace Noxa {

std::array<Vec4f, 6> frustum_planes_from_matrix(const float m[16])
{
    // Row i of the column-major matrix.
    auto row = [m](int i) { return Vec4f(m[i], m[4 + i], m[8 + i], m[12 + i]); };
    const Vec4f w = row(3);
    std::array<Vec4f, 6> planes;
    for (int axis = 0; axis < 3; ++axis) {
        const Vec4f r = row(axis);
        planes[size_t(2 * axis)] = -(w + r);     // inside: w + r >= 0
        planes[size_t(2 * axis + 1)] = -(w - r); // inside: w - r >= 0
    }
    for (Vec4f& p : planes) {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (length > 0.f)
            p /= length;
    }
    return planes;
}

} // namespace Noxa
