#pragma once
// Maps scalar values to display colours through named piecewise-linear colour maps ("Jet" and
// friends), or through a signed scheme: red below zero, green at zero, blue above.

#include "base/Utils/VectorTypes.h"

#include <map>
#include <string>
#include <vector>

namespace Noxa {

class HeatMap
{
public:
    struct Definition
    {
        Definition() = default;
        Definition(const std::vector<float>& boundaries, const std::vector<Vec3f>& colors);
        // Evenly spaced boundaries from 0 to 1, one per colour.
        explicit Definition(const std::vector<Vec3f>& colors);

        std::vector<float> boundaries; // in [0, 1], not decreasing
        std::vector<Vec3f> colors;     // one per boundary, 0 to 255 units
    };

    HeatMap(const float& min, const float& max, const std::string& name);
    // "Jet", with the signed scheme chosen by `signed_scheme`.
    HeatMap(float min, float max, bool signed_scheme);

    // Selects a named map; unknown or malformed maps fall back to "white to black" with a message.
    void select(std::string name);

    // Colour of a value within [min_value, max_value], components in [0, 1].
    Vec3f color(float value) const;
    // Red for negative values, green at zero, blue for positive ones, components in [0, 1].
    Vec3f signed_color(float value) const;

    float min_value = 0.0f;
    float max_value = 1.0f;
    std::map<std::string, Definition> definitions;
    std::string default_name = "white to black";
    std::vector<float> boundaries;
    std::vector<Vec3f> colors;
    bool signed_colors = false;
};

} // namespace Noxa
