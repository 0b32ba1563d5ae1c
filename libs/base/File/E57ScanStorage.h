#pragma once
// Used by E57Reader: the property arrays of a scan of many points, with their memory mapped on all
// threads (in huge pages where the system offers them) before they are zero-filled, so that reading a
// scan of millions of points does not wait for one thread's page faults. Results are those of
// RangeData::resize and a get-or-add of the property.

#include <cstddef>
#include <memory>
#include <string>

#include "base/SplatCloud/PointProperty.h"
#include "base/SplatCloud/RangeData.h"

namespace Noxa {

// Storage for `_count` elements, the part beyond the current ones mapped in advance.
void reserve_mapped(PointPropertyBase& _property, size_t _count);

// RangeData::resize with every property's storage reserved first.
void resize_mapped(RangeData& _scan, size_t _count);

// The property of this name and element type; a new one is added with one zero element per point.
template <class T> PropertyHandle get_or_add_mapped(RangeData& _scan, const std::string& _name)
{
    PropertyHandle h = kNoProperty;
    if (_scan.get_property<T>(h, _name))
        return h;
    auto property = std::make_unique<PointPropertyT<T>>(_name);
    reserve_mapped(*property, size_t(_scan.num_points()));
    property->resize(size_t(_scan.num_points()));
    h = PropertyHandle(_scan.properties().insert(std::move(property)));
    _scan.update_handles();
    return h;
}

} // namespace Noxa
