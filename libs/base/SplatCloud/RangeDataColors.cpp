// Colours of a structured scan: white balance, brightness, y16uv8 packing, tone mapping to 8-bit display
// colours and grey levels from intensities.

#include "base/Color/ColorGradingSettings.h"
#include "base/Color/ColorStatistics.h"
#include "base/SplatCloud/RangeData.h"
#include "base/Utils/ColorConversion.h"
#include "base/Utils/ParallelThreshold.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <cmath>

namespace Noxa {

namespace {

// Works in place on the colour arrays of one scan. white_balance and auto_brightness measure the
// rgb32 colours of the usable points and rescale just those points. add_y16uv8 packs rgb32, and
// tonemap_colors turns rgb32, or the packed form when rgb32 is absent, into rgb8. Packed or
// display colours made earlier are not refreshed by a later rescale, so corrections belong before
// packing and tone mapping. color_code_intensities fills the same rgb8 array, so whichever of the
// two runs last decides the display colours.
constexpr int kStatisticsBins = 1 << 16;

bool usable(unsigned char status)
{
    // Saturated points still count as usable: status 0x4 masks to 0, while 0x6 leaves 0x2 and is
    // rejected.
    return (status & (RangeData::kStatusInvalid | RangeData::kStatusFiltered | RangeData::kStatusExcluded)) ==
           0;
}

// Calls f(i) for every point of the first n whose status leaves it usable.
template <class F> void for_each_usable(const std::vector<unsigned char>& status, size_t n, F&& f)
{
    // Runs serially in rising index order, so callbacks may append to a vector or change a counter
    // without locking.
    for (size_t i = 0; i < n; ++i)
        if (usable(status[i]))
            f(i);
}

// The colour statistics work on rgb32 colours: without them a scan is skipped with a warning.
bool has_rgb32_colors(const RangeData& scan)
{
    if (scan.has(RangeData::kRGB32))
        return true;
    NOXA_LOG_F(WARNING, "White balance needs rgb32 colors... skip");
    return false;
}

} // namespace

void default_tonemap_settings(ColorGradingSettings& out)
{
    // The reset has to come first: it replaces the whole object and would undo the operator,
    // exposure and saturation set below.
    out = ColorGradingSettings();
    out.current_operator_index = out.operator_index(QStringLiteral("Reinhard"));
    out.set_exposure(1.02f);
    out.set_saturation(1.05f);
}

bool RangeData::add_y16uv8()
{
    if (!has(kRGB32))
        return false;
    // An existing packed array is kept by add_standard and its values are overwritten, so calling
    // this again after a colour change brings it up to date.
    add_standard(kY16UV8);
    const std::vector<Vec3f>& rgb = rgb32();
    std::vector<unsigned int>& packed = y16uv8();
    const long n = long(std::min(rgb.size(), packed.size()));
#pragma omp parallel for schedule(static) if (int64_t(n) >= kParallelMinPoints)
    for (long i = 0; i < n; ++i)
        packed[size_t(i)] = encode_y16uv8(rgb[size_t(i)]);
    return true;
}

void RangeData::white_balance()
{
    if (!has_rgb32_colors(*this))
        return;
    std::vector<Vec3f>& rgb = rgb32();
    const std::vector<unsigned char>& status = status_bits();
    const size_t n = std::min(rgb.size(), status.size());
    size_t count = 0;
    for_each_usable(status, n, [&](size_t) { ++count; });
    std::vector<Vec3f> colors;
    colors.reserve(count);
    for_each_usable(status, n, [&](size_t i) { colors.push_back(rgb[i]); });
    Vec3f lower(0, 0, 0), upper(0, 0, 0);
    rgb_quantile_bounds(colors, lower, upper, kStatisticsBins, 0.0f, 0.85f);
    NOXA_LOG_S(INFO) << "white balance: " << lower[0] << " " << lower[1] << " " << lower[2] << " - "
                     << upper[0] << " " << upper[1] << " " << upper[2];
    // A channel without spread (equal bounds) cannot be stretched: it is left as it is.
    bool stretch[3];
    // An infinite or NaN spread is rejected too, because dividing by it would turn the channel's
    // finite values into 0.
    for (int k = 0; k < 3; ++k)
        stretch[k] = upper[k] - lower[k] != 0.0f && std::isfinite(upper[k] - lower[k]);
    for_each_usable(status, n, [&](size_t i) {
        for (int k = 0; k < 3; ++k) {
            if (!stretch[k])
                continue;
            // Maps lower to 0 and upper to 1. With bounds 0.2 and 0.6, 0.4 becomes 0.5, 0.1
            // becomes -0.25 and is cut to 0, and 1.0 becomes 2.0, as nothing caps the upper end. A
            // NaN fails the comparison below and also becomes 0.
            const float v = (rgb[i][k] - lower[k]) / (upper[k] - lower[k]);
            rgb[i][k] = v > 0.0f ? v : 0.0f;
        }
    });
}

void RangeData::auto_brightness(double target)
{
    if (!has_rgb32_colors(*this))
        return;
    std::vector<Vec3f>& rgb = rgb32();
    const std::vector<unsigned char>& status = status_bits();
    const size_t n = std::min(rgb.size(), status.size());
    std::vector<float> luminances;
    for_each_usable(status, n, [&](size_t i) { luminances.push_back(luminance(rgb[i])); });
    const float factor = brightness_scale_factor(luminances, float(target), kStatisticsBins, 0.01f, 0.99f);
    NOXA_LOG_S(INFO) << "auto brightness. Scaling intensities with factor " << factor;
    // One factor for all three channels keeps their ratios. Unusable points keep their old
    // brightness.
    for_each_usable(status, n, [&](size_t i) { rgb[i] *= factor; });
}

void RangeData::tonemap_colors(const ColorGradingSettings& settings)
{
    const bool hdr = has(kRGB32);
    if (!hdr && !has(kY16UV8))
        return;
    // Must precede rgb8(), which throws while the property is absent. Points of every status get a
    // display colour here, filtered ones included.
    add_standard(kRGB8);
    std::vector<Vec3uc>& out = rgb8();
    const long n = long(out.size());
    const Vec3f* rgb = hdr ? rgb32().data() : nullptr;
    const unsigned int* packed = hdr ? nullptr : y16uv8().data();
#pragma omp parallel for schedule(static) if (int64_t(n) >= kParallelMinPoints)
    for (long i = 0; i < n; ++i) {
        const Vec3f c = rgb ? rgb[i] : decode_y16uv8(packed[i]);
        out[size_t(i)] = to_rgb8(settings.apply(c));
    }
    const auto op = settings.current_operator();
    NOXA_LOG_S(INFO) << "Colors tonemapped: " << (op ? op->name.toStdString() : std::string("none"));
}

bool RangeData::color_code_intensities()
{
    const bool has_float = has(kIntensities);
    if (!has_float && !has(kIntensities8))
        return false;
    add_standard(kRGB8);
    std::vector<Vec3uc>& out = rgb8();
    const long n = long(out.size());
    const float* intensity = has_float ? intensities().data() : nullptr;
    const unsigned char* intensity8 = has_float ? nullptr : intensities8().data();
#pragma omp parallel for schedule(static) if (int64_t(n) >= kParallelMinPoints)
    for (long i = 0; i < n; ++i) {
        unsigned char g;
        if (intensity) {
            const double v = double(intensity[i]) * 255.0 + 0.5;
            // NaN is tested first because it fails both later comparisons and would end up black.
            // The range is checked before the cast, which is undefined for values outside unsigned
            // char. 0.5 gives 127.5 + 0.5 = 128, 1.0 gives 255.5 and is capped at 255, and -0.1
            // gives -25 and becomes 0.
            g = std::isnan(v) ? kUnmeasuredIntensity8
                : v >= 255.0  ? 255
                              : (v > 0.0 ? static_cast<unsigned char>(v) : 0);
        } else {
            g = intensity8[i];
        }
        out[size_t(i)] = Vec3uc(g, g, g);
    }
    NOXA_LOG_F(INFO, "Intensities color coded");
    return true;
}

} // namespace Noxa
