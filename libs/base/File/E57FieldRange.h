#pragma once
// Used by E57FieldReader: the ranges the values of a scan's fields lie in. A field declares one
// (its minimum and maximum); a scan may state one for some fields ("intensityLimits",
// "colorLimits", "cartesianBounds"); failing both, the values read give one. Writers often leave a
// float field at its type's limits: that is no range.

#include <cmath>
#include <limits>
#include <string>

#include "e57/Node.h"

namespace Noxa {

struct E57Range
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();

    // A range values can be scaled by: finite, and not a single value.
    bool usable() const { return std::isfinite(lo) && std::isfinite(hi) && hi > lo; }
    // Widens the range to `_v`; values that are not finite are left out.
    void add(double _v)
    {
        if (std::isfinite(_v)) {
            lo = _v < lo ? _v : lo;
            hi = _v > hi ? _v : hi;
        }
    }
    void add(const E57Range& _r)
    {
        lo = _r.lo < lo ? _r.lo : lo;
        hi = _r.hi > hi ? _r.hi : hi;
    }
};

// The range a prototype field declares, scaled integers in scaled units; not usable when it
// declares none (an integer over the whole 64-bit range, a float at its type's limits).
E57Range declared_range(const E57::Node& _field);

// A number node of any kind (a scaled integer scaled); false for a missing or other node.
bool number_value(const E57::Node& _node, double& _value);

// `_minimum`..`_maximum` of the scan's structure `_limits` ("intensityLimits", "intensityMinimum",
// "intensityMaximum"); not usable when either is missing or they give no range.
E57Range stated_range(const E57::Node& _scanNode, const std::string& _limits, const std::string& _minimum,
                      const std::string& _maximum);

} // namespace Noxa
