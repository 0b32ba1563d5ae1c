/*
 * Takes one colour through a fixed chain: white balance with exposure, gamma, saturation,
 * contrast, the current tone-mapping operator, then the lift and gain grade. Each setter stores
 * its user value and calls recompute(), which turns the user values into the derived fields that
 * apply() reads. Code that writes the balance, exposure, key or any shadow, midtone or highlight
 * field directly must call recompute() before the next apply(). Gamma, saturation, contrast,
 * epsilon and the operator index are read directly by apply().
 */
#include "base/Color/ColorGradingSettings.h"

#include <algorithm>
#include <cmath>

namespace Noxa {

namespace {

// The weights add up to just under 1, so a grey keeps almost exactly its own value as luminance.
float luminance_of(const Vec3f& c)
{
    return float(0.21258623078559555 * double(c[0]) + 0.7151703037034108 * double(c[1]) +
                 0.07220049864333623 * double(c[2]));
}

float mean_of(const Vec3f& v)
{
    return (v[0] + v[1] + v[2]) / 3.0f;
}

} // namespace

ColorGradingSettings::ColorGradingSettings()
{
    operators.push_back(std::make_shared<TOReinhard>());
    operators.push_back(std::make_shared<TOReinhardExtended>());
    operators.push_back(std::make_shared<TOUncharted>());
    operators.push_back(std::make_shared<TOGamma>());
    operators.push_back(std::make_shared<TOFilmic>());
    current_operator_index = operator_index(QStringLiteral("ReinhardExtended"));
    // Needed even with default settings: log_key is initialised to 0, not to log2(0.18).
    recompute();
}

void ColorGradingSettings::recompute()
{
    // One stop is a factor of two: exposure 1 doubles the gains, -1 halves them.
    scaled_white_balance = white_balance * std::pow(2.0f, exposure);
    log_key = std::log2(key);
    const float shadows_mean = mean_of(shadows_color);
    const float midtones_mean = mean_of(midtones_color);
    const float highlights_mean = mean_of(highlights_color);
    for (int c = 0; c < 3; ++c) {
        // Subtracting the mean leaves only the tint of the colour; its overall level comes from
        // the offset. The default (1, 1, 1) gives lift 0 and gain 1.
        lift[c] = shadows_color[c] - shadows_mean + shadows_offset;
        gain[c] = highlights_color[c] - highlights_mean + highlights_offset + 1.0f;
        const float mid = midtones_color[c] - midtones_mean + midtones_offset + 0.5f;
        // q is where 0.5 lies between lift and gain, and the exponent is chosen so that q maps to
        // mid. With lift 0, gain 1 and a midtone offset of 0.1, mid is 0.6 and the exponent about
        // 0.74, since 0.5^0.74 is about 0.6. This needs lift < 0.5 < gain and mid strictly between
        // 0 and 1.
        const float q = (0.5f - lift[c]) / (gain[c] - lift[c]);
        midtone_exponents[c] = 1.0f / (std::log(q) / std::log(mid));
    }
}

Vec3f ColorGradingSettings::apply(const Vec3f& color) const
{
    Vec3f c = color;
    for (int i = 0; i < 3; ++i)
        c[i] *= scaled_white_balance[i];

    const float inv_gamma = 1.0f / gamma;
    if (inv_gamma != 1.0f) // pow(x, 1) is x: skip it on the common path
        for (int i = 0; i < 3; ++i)
            c[i] = std::pow(c[i], inv_gamma);

    const float l = luminance_of(c);
    // Saturation 0 gives grey, 1 keeps the colour, and more than 1 can push a channel below zero.
    for (int i = 0; i < 3; ++i)
        c[i] = l + saturation * (c[i] - l);

    for (int i = 0; i < 3; ++i) {
        // Contrast scales the distance from the key in stops: at contrast 2, a value one stop
        // above the key (0.36) moves to two stops above (0.72). Epsilon keeps the logarithm finite
        // at 0.
        const float y = std::exp2((std::log2(epsilon + c[i]) - log_key) * contrast + log_key) - epsilon;
        c[i] = y > 0.0f ? y : 0.0f; // NaN becomes 0 as well
    }

    if (current_operator_index >= 0 && size_t(current_operator_index) < operators.size() &&
        operators[size_t(current_operator_index)]) {
        c = operators[size_t(current_operator_index)]->apply(c);
    }

    Vec3f out;
    for (int i = 0; i < 3; ++i) {
        float t = midtone_exponents[i] == 1.0f ? c[i] : std::pow(c[i], midtone_exponents[i]);
        // The comparison is false for NaN, so NaN ends up as 0 and gives the plain lift.
        t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
        out[i] = (1.0f - t) * lift[i] + t * gain[i];
    }
    return out;
}

void ColorGradingSettings::set_white_balance(float r, float g, float b)
{
    white_balance = Vec3f(r, g, b);
    recompute();
}

void ColorGradingSettings::set_saturation(float value)
{
    saturation = value;
    recompute();
}

void ColorGradingSettings::set_gamma(float value)
{
    gamma = value;
    recompute();
}

void ColorGradingSettings::set_exposure(float stops)
{
    exposure = stops;
    recompute();
}

void ColorGradingSettings::set_contrast(float value)
{
    contrast = value;
    recompute();
}

void ColorGradingSettings::set_shadows(float offset)
{
    shadows_offset = offset;
    recompute();
}

void ColorGradingSettings::set_midtones(float offset)
{
    midtones_offset = offset;
    recompute();
}

void ColorGradingSettings::set_highlights(float offset)
{
    highlights_offset = offset;
    recompute();
}

std::shared_ptr<TonemapOperatorBase> ColorGradingSettings::operator_at(int32_t index) const
{
    if (index < 0 || size_t(index) >= operators.size())
        return {};
    return operators[size_t(index)];
}

int32_t ColorGradingSettings::operator_index(const QString& name) const
{
    int32_t found = -1;
    for (size_t i = 0; i < operators.size(); ++i)
        if (operators[i] && operators[i]->name == name)
            found = int32_t(i);
    return found;
}

std::shared_ptr<TonemapOperatorBase> ColorGradingSettings::current_operator() const
{
    return operator_at(current_operator_index);
}

} // namespace Noxa
