#pragma once
// Statistics that normalise scanner colours: the brightness factor that brings the bulk of the points to a
// target luminance, per-channel quantile bounds for white balance, and the two-parameter gain model.
//
// Both statistics first narrow ("zoom") their histogram range until the brightest 0.1 % (1 %) of the values
// no longer squeeze the rest into the lowest bins. Values that are not finite take no part.

#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <vector>

namespace Noxa {

// Fractional bin index of quantile q; the last bin index for an empty histogram.
double histogram_quantile(const std::vector<uint64_t>& histogram, double q);
// out[i] = h[0] + ... + h[i]; an empty input leaves out unchanged.
void cumulative_histogram(const std::vector<uint64_t>& histogram, std::vector<uint64_t>& out);

// target / mean luminance of the values between the low and high quantiles; 1 when none can be formed
// (with "Could not perform brightness adjustment" on standard error). Fewer than 5 bins count as 5.
float brightness_scale_factor(const std::vector<float>& luminances, float target, int bins, float low_q,
                              float high_q);

// Per-channel quantile values of the colours below the zoomed maximum. Fewer than 5 bins count as 5.
void rgb_quantile_bounds(const std::vector<Vec3f>& colors, Vec3f& lower, Vec3f& upper, int bins, float low_q,
                         float high_q);

class WhiteBalance
{
public:
    WhiteBalance() = default;
    // (1 + a + b, 1 + a - b, 1 - a + b): a raises red and green against blue, b red and blue against green.
    static Vec3f to_gains(float a, float b);
    // The inverse; gains differing by a common factor give the same a and b. Gains whose green and blue
    // add up to 0 give a = b = 0.
    static void from_gains(const Vec3f& gains, float& a, float& b);
};

} // namespace Noxa
