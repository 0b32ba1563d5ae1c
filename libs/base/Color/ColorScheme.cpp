/*
 * Fills the shared palette and derives the display colour of each scan from it. colorScheme()
 * builds the one constant instance on first use, and scan_color_hsl() picks a pastel from it and
 * turns its hue. The HSL result is what scan_render_color() expects as its input.
 */
#include "base/Color/ColorScheme.h"

#include "base/Utils/ColorConversion.h"

#include <QColor>

#include <cmath>

namespace Noxa {

namespace {

// Indexed by ColorScheme::Fixed, so the order here must follow that enum.
const RGB8 kFixed[ColorScheme::NumFixed] = {
    {255, 255, 255}, {0, 0, 0},      {18, 18, 18},   {45, 45, 45},   {127, 127, 127}, {240, 20, 10},
    {255, 0, 127},   {42, 130, 218}, {151, 209, 81}, {255, 235, 72}, {249, 54, 68},
};

const char* const kPastels[] = {"#E0FEFE", "#C7CEEA", "#FFDAC1", "#FF9AA2",
                                "#FFFFD8", "#B5EAD7", "#FFB7B2", "#E2F0CB"};

} // namespace

ColorScheme::ColorScheme()
{
    for (int i = 0; i < NumFixed; ++i)
        fixed[i] = kFixed[i];
    for (const char* text : kPastels) {
        const QColor c(text);
        scanColors.push_back({uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
    }
}

Vec3f ColorScheme::to_float(const RGB8& c)
{
    return Vec3f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
}

const ColorScheme& colorScheme()
{
    static const ColorScheme scheme;
    return scheme;
}

Vec3f scan_color_hsl(int scan_id)
{
    const std::vector<RGB8>& pastels = colorScheme().scanColors;
    const int n = int(pastels.size());
    const int id = scan_id < 0 ? 0 : scan_id;
    Vec3f hsl = rgb_to_hsl(ColorScheme::to_float(pastels[size_t(id % n)]));
    // With eight pastels, scan 17 takes pastel 1 with its hue turned by 2 * 0.05 = 0.1; fmod wraps
    // a hue past 1 round to the start.
    hsl[0] = float(std::fmod(double(hsl[0]) + double(id / n) * 0.05, 1.0));
    hsl[1] = 1.0f;
    return hsl;
}

Vec3f scan_render_color(const Vec3f& hsl)
{
    return srgb_to_linear(hsl_to_rgb(hsl));
}

} // namespace Noxa
