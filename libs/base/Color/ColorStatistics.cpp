/*
 * Reduces large sets of luminances or colours to a few normalising numbers by way of histograms.
 * Both statistics find the largest finite value, let zoom() narrow that range, bin the values
 * again with bin_index() and read quantiles or a trimmed mean from the bins. Bin i stands for the
 * value i * max / (bins - 1), and the conversions in both directions must keep to that scale.
 * WhiteBalance is separate arithmetic that converts between two parameters and three gains.
 */
#include "base/Color/ColorStatistics.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Noxa {

namespace {

// Also keeps the divisor bins - 1 above zero.
constexpr int kMinBins = 5;
// The zoom shrinks the range by at least 0.8 per pass; this many passes exhaust any float range.
constexpr int kMaxZoomPasses = 1000;

bool finite(float v)
{
    return std::isfinite(v);
}

// Bin of v for the range [0, max]; -1 when out of range (x <= -1, NaN, or past the last bin).
int64_t bin_index(float v, float max, int bins)
{
    // Adding 0.5 rounds to the nearest bin: with 5 bins and max 1, the value 0.5 gives 2.5 and
    // lands in bin 2, and max itself lands in bin 4.
    const float x = float(bins - 1) * v / max + 0.5f;
    // Written as negated comparisons so that NaN, such as 0 / 0 when max is 0, is rejected too.
    // Results between -1 and 0 truncate to bin 0.
    if (!(x > -1.0f) || !(x < float(bins)))
        return -1;
    const int64_t i = int64_t(x);
    return i > bins - 1 ? -1 : i;
}

// Narrows max until the quantile lies at 80 % of the bins or above; prints each pass.
float zoom(const std::vector<float>& values, float max, int bins, double quantile)
{
    for (int pass = 0; pass<kMaxZoomPasses&& double(bins) * 0.8> 0.0; ++pass) {
        std::vector<uint64_t> h(size_t(bins), 0);
        for (float v : values) {
            const int64_t i = bin_index(v, max, bins);
            // Values outside the range are counted in the last bin, so the quantile still refers
            // to the whole set.
            ++h[size_t(i < 0 ? bins - 1 : i)];
        }
        const double q = histogram_quantile(h, quantile);
        const double qq = q > 0.1 ? q : 0.1;
        // With 100 bins, max 1000 and the quantile at bin 10, the new max is 100. The range
        // shrinks before the stop test, so the final pass narrows it as well. The floor of 0.1
        // above keeps the factor from being zero.
        max = float(double(max) * qq / double(float(bins)));
        std::cout << "Quantil = " << qq / bins << " ( " << qq << ") "
                  << " -> Max luminance: " << max << std::endl;
        if (!(double(bins) * 0.8 > qq))
            break;
    }
    return max;
}

} // namespace

double histogram_quantile(const std::vector<uint64_t>& h, double q)
{
    const size_t bins = h.size();
    uint64_t n = 0;
    for (uint64_t c : h)
        n += c;
    const double x = double(n - 1) * q; // n = 0 wraps to the largest count: no bin holds it
    const double fk = std::floor(x);
    const double f = x - fk;
    if (!(fk >= 0.0) || fk >= double(n))
        return double(bins) - 1.0;
    // k is the zero-based rank of the wanted value and c the count in the bins before i. c never
    // exceeds k inside the loop, so the unsigned k - c cannot wrap.
    const uint64_t k = uint64_t(fk);
    uint64_t c = 0;
    for (size_t i = 0; i < bins; ++i) {
        if (k - c < h[i]) {
            // If rank k is the last one in bin i, the next rank is taken to lie in bin i + 1 and
            // the result is interpolated. For counts {2, 2} and q = 0.5 the position is 1.5, which
            // gives bin 0.5.
            size_t j = (k - c) + 1 >= h[i] ? i + 1 : i;
            if (i + 1 >= bins)
                j = i;
            return (1.0 - f) * double(i) + f * double(j);
        }
        c += h[i];
    }
    return double(bins) - 1.0;
}

void cumulative_histogram(const std::vector<uint64_t>& h, std::vector<uint64_t>& out)
{
    if (h.empty())
        return;
    out.resize(h.size());
    uint64_t sum = 0;
    for (size_t i = 0; i < h.size(); ++i)
        out[i] = sum += h[i];
}

float brightness_scale_factor(const std::vector<float>& luminances, float target, int bins, float low_q,
                              float high_q)
{
    bins = std::max(bins, kMinBins);
    std::vector<float> values;
    values.reserve(luminances.size());
    for (float v : luminances)
        if (finite(v))
            values.push_back(v);

    float max = values.empty() ? 0.0f : values[0];
    for (float v : values)
        max = std::max(max, v);
    max = zoom(values, max, bins, 0.999);

    std::vector<uint64_t> h(size_t(bins), 0), c;
    for (float v : values) {
        const int64_t i = bin_index(v, max, bins);
        ++h[size_t(i < 0 ? bins - 1 : i)];
    }
    cumulative_histogram(h, c);
    const double n = double(values.size());
    int lo = 0;
    // lo becomes the first bin whose cumulative share reaches low_q, hi the last whose share does
    // not exceed high_q. The last bin has share 1, so any high_q below 1 leaves it out, together
    // with the out-of-range values collected there.
    while (lo<bins&& double(low_q)> double(c[size_t(lo)]) / n)
        ++lo;
    int hi = bins - 1;
    while (hi >= 0 && double(c[size_t(hi)]) / n > double(high_q))
        --hi;
    if (!values.empty() && lo < bins && hi >= 0 && lo <= hi) {
        double sum = 0.0, m = 0.0;
        for (int i = lo; i <= hi; ++i) {
            sum += double(h[size_t(i)]) * (double(i) * double(max) / double(bins - 1));
            m += double(h[size_t(i)]);
        }
        if (m != 0.0) {
            const double average = sum / m;
            std::cout << "Average luminance: " << average << std::endl;
            return float(double(target) / average);
        }
    }
    std::cerr << "Could not perform brightness adjustment" << std::endl;
    return 1.0f;
}

void rgb_quantile_bounds(const std::vector<Vec3f>& colors, Vec3f& lower, Vec3f& upper, int bins, float low_q,
                         float high_q)
{
    bins = std::max(bins, kMinBins);
    std::vector<float> largest;
    largest.reserve(colors.size());
    float max = 0.0f;
    for (const Vec3f& c : colors) {
        const float m = std::max(c[0], std::max(c[1], c[2]));
        if (!finite(m))
            continue;
        largest.push_back(m);
        max = std::max(max, m);
    }
    max = zoom(largest, max, bins, 0.99);
    // Swapping with a temporary frees the memory before the per-channel passes; clear() would keep
    // the capacity.
    std::vector<float>().swap(largest);

    for (int ch = 0; ch < 3; ++ch) {
        std::vector<uint64_t> h(size_t(bins), 0);
        for (const Vec3f& c : colors) {
            const int64_t i = bin_index(c[ch], max, bins);
            // Unlike in brightness_scale_factor(), values out of range are dropped here, not added
            // to the last bin.
            if (i >= 0)
                ++h[size_t(i)];
        }
        const double lq = histogram_quantile(h, low_q);
        const double hq = histogram_quantile(h, high_q);
        std::cout << ch << ": quantil low : " << lq << std::endl;
        std::cout << ch << ": quantil high: " << hq << std::endl;
        lower[ch] = float(lq) * max / float(bins - 1);
        upper[ch] = float(hq) * max / float(bins - 1);
    }
    std::cout << "RGB min / max " << lower[0] << " " << lower[1] << " " << lower[2] << " / " << upper[0]
              << " " << upper[1] << " " << upper[2] << " max luminance: " << max << std::endl;
}

// For example, a = 0.2 and b = 0 give (1.2, 1.2, 0.8).
Vec3f WhiteBalance::to_gains(float a, float b)
{
    const double h = 0.5;
    const double r = 2.0 * (h + 0.5 * a + 0.5 * b);
    const double g = 2.0 * (h + 0.5 * a - 0.5 * b);
    const double bl = 2.0 * (h - 0.5 * a + 0.5 * b);
    return Vec3f(float(r), float(g), float(bl));
}

void WhiteBalance::from_gains(const Vec3f& gains, float& a, float& b)
{
    // Green and blue from to_gains() add up to 2 for any a and b, so dividing by their sum removes
    // a common factor.
    const double sum = double(gains[1]) + double(gains[2]);
    if (sum == 0.0 || !std::isfinite(sum)) {
        a = b = 0.0f;
        return;
    }
    // Scale onto the plane through h = (0.5, 0.5, 0.5) spanned by U and V.
    const double d[3] = {gains[0] / sum - 0.5, gains[1] / sum - 0.5, gains[2] / sum - 0.5};
    // U and V are not perpendicular, so the projections mix both parameters: p = (3a - b) / 4 and
    // s = (3b - a) / 4. The lines below solve that pair. Gains (2.4, 2.4, 1.6) give p = 0.15 and s
    // = -0.05, hence b = 0 and a = 0.2.
    const double p = 0.5 * d[0] + 0.5 * d[1] - 0.5 * d[2]; // D . U
    const double s = 0.5 * d[0] - 0.5 * d[1] + 0.5 * d[2]; // D . V
    const double bb = (12.0 * s + 4.0 * p) / 8.0;
    b = float(bb);
    a = float(3.0 * bb - 4.0 * s);
}

} // namespace Noxa
