#pragma once
// Used by E57Reader: the property arrays of a scan of many points, with their memory mapped and
// zeroed on all threads (in huge pages where the system offers them), so that reading a scan of
// millions of points does not wait for one thread's page faults and fills. Results are those of
// RangeData::resize and of a get-or-add of the property: new elements are all-zero bytes.

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/SplatCloud/PointProperty.h"
#include "base/SplatCloud/RangeData.h"

namespace Noxa {

// Writes `_zero` bytes into every page of a block of allocated memory, from all threads; with
// `_zero` false one byte per page is enough to map it. Blocks of a few pages are left alone.
void map_pages(void* _block, size_t _bytes, bool _zero);

// Storage for `_count` elements, the part beyond the current ones mapped in advance.
void reserve_mapped(PointPropertyBase& _property, size_t _count);

// RangeData::resize with every property's storage reserved first.
void resize_mapped(RangeData& _scan, size_t _count);

// `_count` elements whose new ones are all-zero bytes.
template <class T> void resize_zeroed(std::vector<T>& _values, size_t _count)
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are zeroed as bytes");
    const size_t old = _values.size();
    if (_count <= old) {
        _values.resize(_count);
        return;
    }
    if constexpr (std::is_trivially_default_constructible_v<T>) {
        // resize fills with zeros on one thread: its pages are mapped first.
        _values.reserve(_count);
        map_pages(_values.data() + old, (_count - old) * sizeof(T), false);
        _values.resize(_count);
    } else {
        // Small vectors are constructed without a write: the zeros are written once, on all threads.
        _values.resize(_count);
        map_pages(_values.data() + old, (_count - old) * sizeof(T), true);
    }
}

// The property of this name and element type; a new one is added with one zero element per point.
template <class T> PropertyHandle get_or_add_mapped(RangeData& _scan, const std::string& _name)
{
    PropertyHandle h = kNoProperty;
    if (_scan.get_property<T>(h, _name))
        return h;
    auto property = std::make_unique<PointPropertyT<T>>(_name);
    resize_zeroed(property->data(), size_t(_scan.num_points()));
    h = PropertyHandle(_scan.properties().insert(std::move(property)));
    _scan.update_handles();
    return h;
}

} // namespace Noxa
