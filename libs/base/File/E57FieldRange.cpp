/*
 * Finds the value range of an E57 field, either from the limits in the field's own definition or
 * from a separate structure of limits on the scan. Both ways return a default-constructed range
 * when no usable limits are found, so callers need to handle that case.
 */
#include "base/File/E57FieldRange.h"

#include <cfloat>
#include <cstdint>
#include <utility>

namespace Noxa {

E57Range declared_range(const E57::Node& _field)
{
    E57Range r;
    switch (_field.type()) {
    case E57::NodeType::Integer:
        // The full 64-bit span counts as no declaration; narrowing one end is enough to make both
        // count.
        if (_field.integer_minimum() != INT64_MIN || _field.integer_maximum() != INT64_MAX) {
            r.lo = double(_field.integer_minimum());
            r.hi = double(_field.integer_maximum());
        }
        break;
    case E57::NodeType::ScaledInteger:
        // The limits are raw integers and are converted like the values: 0 to 1000 with scale
        // 0.001 and offset 5 gives 5 to 6.
        r.lo = double(_field.integer_minimum()) * _field.scale() + _field.offset();
        r.hi = double(_field.integer_maximum()) * _field.scale() + _field.offset();
        if (r.lo > r.hi) // a negative scale
            std::swap(r.lo, r.hi);
        break;
    case E57::NodeType::Float:
        // The default range of either precision reaches FLT_MAX: no range was declared.
        if (std::abs(_field.float_minimum()) < double(FLT_MAX) &&
            std::abs(_field.float_maximum()) < double(FLT_MAX)) {
            r.lo = _field.float_minimum();
            r.hi = _field.float_maximum();
        }
        break;
    default:
        break;
    }
    return r;
}

bool number_value(const E57::Node& _node, double& _value)
{
    // Lets callers pass the result of find() directly, without testing it first.
    if (!_node)
        return false;
    switch (_node.type()) {
    case E57::NodeType::Integer:
        _value = double(_node.integer_value());
        return true;
    case E57::NodeType::ScaledInteger:
        _value = _node.scaled_value();
        return true;
    case E57::NodeType::Float:
        _value = _node.float_value();
        return true;
    default:
        return false;
    }
}

E57Range stated_range(const E57::Node& _scanNode, const std::string& _limits, const std::string& _minimum,
                      const std::string& _maximum)
{
    E57Range r;
    const E57::Node limits = _scanNode.find(_limits);
    if (!limits || limits.type() != E57::NodeType::Structure)
        return r;
    double lo = 0, hi = 0;
    // Both ends or neither: a lone minimum leaves the range at its default.
    if (number_value(limits.find(_minimum), lo) && number_value(limits.find(_maximum), hi)) {
        r.lo = lo;
        r.hi = hi;
    }
    return r;
}

} // namespace Noxa
