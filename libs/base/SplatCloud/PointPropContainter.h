#pragma once
// Owns the properties of one point set in a list of slots. Removing a property empties its slot so
// that the handles (slot indices) of the others stay valid; the next added property reuses the
// first empty slot.

#include "base/SplatCloud/PointProperty.h"

#include <memory>
#include <utility>
#include <vector>

namespace Noxa {

// (own property, other point set's property) of the same name.
using PropertyPairs = std::vector<std::pair<PointPropertyBase*, const PointPropertyBase*>>;

class PointPropContainter
{
public:
    PointPropContainter() = default;
    virtual ~PointPropContainter() = default;

    // Deep copies: the same slots (empty ones included) with cloned properties.
    PointPropContainter(const PointPropContainter& other);
    PointPropContainter& operator=(const PointPropContainter& other);
    PointPropContainter(PointPropContainter&& other) noexcept = default;
    PointPropContainter& operator=(PointPropContainter&& other) noexcept = default;

    // Number of slots, empty ones included.
    size_t size() const { return m_slots.size(); }
    // The property in slot i, or null for an empty slot or an index past the list.
    PointPropertyBase* property(size_t i) { return i < m_slots.size() ? m_slots[i].get() : nullptr; }
    const PointPropertyBase* property(size_t i) const
    {
        return i < m_slots.size() ? m_slots[i].get() : nullptr;
    }

    // Puts `prop` into the first empty slot (appending one when none is empty); returns the slot.
    size_t insert(std::unique_ptr<PointPropertyBase> prop);
    // Deletes the property in slot i (when there is one) and leaves the slot empty.
    void remove(size_t i);

    // The same slots as `other`, each filled slot holding an empty property of the same name and type.
    void copy_properties(const PointPropContainter& other);
    // Deletes every property; the slots stay, empty.
    void clear();
    // Removes the elements of every property; the property set stays.
    void clear_data();
    void resize(size_t count);
    void reserve(size_t count);
    void swap(size_t i, size_t j);
    void permute(const std::vector<size_t>& order);

    // Pairs each own property (in slot order) with the first property of `other` of the same name;
    // when that one has another element type the property gets no pair.
    void match_properties(const PointPropContainter& other, PropertyPairs& pairs);
    // For every pair: copies the other's elements [first, last) onto the own elements from `offset`.
    static void copy_range(size_t first, size_t last, const PropertyPairs& pairs, size_t offset);

private:
    std::vector<std::unique_ptr<PointPropertyBase>> m_slots;
};

} // namespace Noxa
