/*
 * Turns a value into a display colour by scaling it to [0, 1] over the value range and
 * interpolating between the two neighbouring colours of the current map. The constructor registers
 * the built-in maps and then calls select, which copies one definition into boundaries and colors.
 * color() reads these copies, so a change to definitions shows up only after another select.
 * signed_color() needs just the value range; signed_colors is stored, but neither colour method
 * reads it.
 */
#include "base/Utils/HeatMap.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace Noxa {

HeatMap::Definition::Definition(const std::vector<float>& b, const std::vector<Vec3f>& c)
    : boundaries(b), colors(c)
{
}

HeatMap::Definition::Definition(const std::vector<Vec3f>& c) : colors(c)
{
    // Twelve colours get boundaries 0, 1/11, 2/11 and so on up to 1. A single colour gets only the
    // boundary 0, which select refuses because the last one must be 1.
    const size_t n = c.size();
    if (n == 0)
        return;
    boundaries.push_back(0.0f);
    for (size_t i = 1; i + 1 < n; ++i)
        boundaries.push_back(float(i) / float(n - 1));
    if (n > 1)
        boundaries.push_back(1.0f);
}

HeatMap::HeatMap(const float& min, const float& max, const std::string& name)
{
    min_value = min;
    max_value = max;
    // Limits given in reverse are accepted; signed_color relies on min_value <= max_value for its
    // clamp.
    if (min_value > max_value)
        std::swap(min_value, max_value);

    definitions[default_name] =
        Definition({0.0f, 0.5f, 1.0f}, {Vec3f(255, 255, 255), Vec3f(127, 127, 127), Vec3f(0, 0, 0)});
    definitions["Jet"] =
        Definition({0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {Vec3f(0, 0, 255), Vec3f(0, 255, 255), Vec3f(0, 255, 0),
                                                      Vec3f(255, 255, 0), Vec3f(255, 0, 0)});
    definitions["Heat"] =
        Definition({0.0f, 0.5f, 1.0f}, {Vec3f(255, 255, 204), Vec3f(253, 141, 60), Vec3f(128, 0, 38)});
    definitions["YlGnBu"] =
        Definition({0.0f, 0.5f, 1.0f}, {Vec3f(255, 255, 217), Vec3f(65, 182, 196), Vec3f(8, 29, 88)});
    definitions["RdYlBu"] =
        Definition({0.0f, 0.5f, 1.0f}, {Vec3f(215, 48, 39), Vec3f(255, 255, 191), Vec3f(69, 117, 180)});
    definitions["Multi"] =
        Definition({Vec3f(166, 206, 227), Vec3f(31, 120, 180), Vec3f(178, 223, 138), Vec3f(51, 160, 44),
                    Vec3f(251, 154, 153), Vec3f(227, 26, 28), Vec3f(253, 191, 111), Vec3f(255, 127, 0),
                    Vec3f(202, 178, 214), Vec3f(106, 61, 154), Vec3f(255, 255, 153), Vec3f(177, 89, 40)});
    // Must follow the registrations above, because select looks up both the name and the default
    // map in definitions.
    select(name);
}

// The explicit std::string matters: a bare literal would rather convert to bool and pick this same
// constructor again.
HeatMap::HeatMap(float min, float max, bool signed_scheme) : HeatMap(min, max, std::string("Jet"))
{
    signed_colors = signed_scheme;
}

void HeatMap::select(std::string name)
{
    if (name.empty())
        name = default_name;
    auto it = definitions.find(name);
    if (it == definitions.end()) {
        std::cerr << "Unable to set heatmap: " << name << std::endl;
        name = default_name;
        it = definitions.find(name);
    }
    boundaries = it->second.boundaries;
    colors = it->second.colors;

    // The first test that fails supplies the message. The default map is then copied without being
    // tested itself, so its definition has to stay valid.
    const char* problem = nullptr;
    if (boundaries.size() != colors.size())
        problem = " is wrong, number of defined colors must be equal to number of interval boundaries. Using "
                  "default heatmap";
    else if (!std::is_sorted(boundaries.begin(), boundaries.end()))
        problem = " is wrong, interval boundaries must be sorted correctly. Using default heatmap";
    else if (boundaries.empty() || boundaries.front() != 0.0f || boundaries.back() != 1.0f)
        problem = " is wrong, first and last interval boundaries must be 0 and 1. Using default heatmap";
    if (problem) {
        std::cerr << "Heatmap definition of " << name << problem << std::flush;
        const Definition& d = definitions[default_name];
        boundaries = d.boundaries;
        colors = d.colors;
    }
}

namespace {
// Limits t to [0, 1]; NaN goes to 0.
float unit_clamp(float t)
{
    if (!(t > 0.0f))
        return 0.0f;
    return t > 1.0f ? 1.0f : t;
}
} // namespace

Vec3f HeatMap::color(float value) const
{
    // When both limits are equal, a value at or below them ends up at 0 and a larger one at 1, as
    // unit_clamp absorbs the NaN or infinity from the division.
    const float t = unit_clamp((value - min_value) / (max_value - min_value));
    if (boundaries.size() < 2 || colors.size() < boundaries.size())
        return Vec3f(0, 0, 0);
    // Finds the first boundary at or above t, starting at 1 so that i - 1 is valid. In "Jet", t =
    // 0.3 stops at 0.5 with s = 0.2, which gives (0, 1, 0.8).
    size_t i = 1;
    while (i < boundaries.size() && !(boundaries[i] >= t))
        ++i;
    if (i == boundaries.size())
        return Vec3f(0, 0, 0);
    const float s = unit_clamp((t - boundaries[i - 1]) / (boundaries[i] - boundaries[i - 1]));
    return (colors[i - 1] + s * (colors[i] - colors[i - 1])) / 255.0f;
}

Vec3f HeatMap::signed_color(float value) const
{
    // The clamp keeps both ratios within 0 to 1. With a range of -2 to 4, the value -1 gives (0.5,
    // 0.5, 0) and 4 gives (0, 0, 1).
    const float v = std::min(std::max(value, min_value), max_value);
    float red = 0.0f, blue = 0.0f;
    if (v < 0.0f)
        red = min_value == 0.0f ? 0.0f : v / min_value;
    else
        blue = max_value == 0.0f ? 0.0f : v / max_value;
    const float green = float(1.0 - double(red) - double(blue));
    return Vec3f(red, green, blue);
}

} // namespace Noxa
