/*
 * Computes thinned grid sizes and turns a point's angles into degrees, by plain arithmetic without
 * state.
 */
#include "scan/Scanner/RTC/Rtc360ScanGrid.h"

#include <cmath>

namespace Noxa {

uint64_t rtc360_reduced_size(uint64_t n, uint64_t k)
{
    if (k <= 1)
        return n;
    // n = 10, k = 4 gives 2 + 1 = 3, returned as 2.
    const uint64_t kept = n / k + (n % k != 0 ? 1 : 0);
    return kept % 2 == 1 ? kept - 1 : kept;
}

Vec3f rtc360_spherical_point(float c0, float c1, float c2)
{
    const auto angle = [](float c) {
        // c = pi gives -pi/2, wrapped to 270 degrees.
        float a = float(M_PI / 2.0 - double(c));
        if (a < 0.0f)
            a = float(double(a) + 2.0 * M_PI);
        return float(double(a) * 180.0 / M_PI);
    };
    return Vec3f(c2, angle(c0), angle(c1));
}

} // namespace Noxa
