#pragma once
// The point-set base: a point count and the properties of the points. Derived point sets keep
// handles of their standard properties and re-resolve them in update_handles, which runs after
// every change of the property set.
//
// Invariant after every operation: each property holds exactly num_points() elements.

#include "base/SplatCloud/PointPropContainter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {

// A property handle is the index of the property's slot; kNoProperty stands for none.
using PropertyHandle = uint32_t;
constexpr PropertyHandle kNoProperty = 0xFFFFFFFFu;

class PointBaseKernel
{
public:
    PointBaseKernel();
    virtual ~PointBaseKernel();

    // Deep copies (the properties are cloned); a derived class's copy constructor must call its
    // own update_handles, as the base cannot reach it during construction.
    PointBaseKernel(const PointBaseKernel& other);
    PointBaseKernel& operator=(const PointBaseKernel& other);
    // Moves leave the source without points and properties; as with copies, a derived class's move
    // constructor must call update_handles on both objects.
    PointBaseKernel(PointBaseKernel&& other) noexcept;
    PointBaseKernel& operator=(PointBaseKernel&& other) noexcept;

    // The number of points; 64-bit, clouds of billions of points are legal.
    uint64_t num_points() const { return m_num_points; }
    bool empty() const { return m_num_points == 0; }

    // Drops the points; the property set stays.
    virtual void clear();
    // Keeps the points whose keep entry is not 0, in their order; returns the number removed.
    // `keep` needs one entry per point; a shorter one is refused (result 0, nothing changes).
    virtual size_t remove_by_mask(const std::vector<unsigned char>& keep);
    virtual void resize(size_t count);
    virtual void reserve(size_t count);
    virtual void swap_points(size_t i, size_t j);
    // Point i becomes the old point order[i]; the point count stays.
    virtual void permute(const std::vector<size_t>& order);
    virtual void update_handles();

    // Adds a property of element type T in the first empty slot, sized to the point count. Makes
    // no check for an existing property of that name.
    template <class T> void add_property(PropertyHandle& handle, const std::string& name)
    {
        handle = static_cast<PropertyHandle>(m_props.insert(std::make_unique<PointPropertyT<T>>(name)));
        m_props.resize(m_num_points);
        update_handles();
    }

    // Finds the first property with exactly this name and element type T.
    template <class T> bool get_property(PropertyHandle& handle, const std::string& name) const
    {
        for (size_t i = 0; i < m_props.size(); ++i) {
            const PointPropertyBase* p = m_props.property(i);
            if (p && p->name() == name && typeid(*p) == typeid(PointPropertyT<T>)) {
                handle = static_cast<PropertyHandle>(i);
                return true;
            }
        }
        handle = kNoProperty;
        return false;
    }

    // Deletes the property at the handle (if any); the handle becomes kNoProperty.
    void remove_property(PropertyHandle& handle);

    // The typed property at a valid handle of element type T.
    template <class T> PointPropertyT<T>& property_array(PropertyHandle handle)
    {
        return static_cast<PointPropertyT<T>&>(checked(handle, typeid(T)));
    }
    template <class T> const PointPropertyT<T>& property_array(PropertyHandle handle) const
    {
        return static_cast<const PointPropertyT<T>&>(
            const_cast<PointBaseKernel*>(this)->checked(handle, typeid(T)));
    }

    template <class T> T& property(PropertyHandle handle, size_t i) { return property_array<T>(handle)[i]; }
    template <class T> const T& property(PropertyHandle handle, size_t i) const
    {
        return property_array<T>(handle)[i];
    }
    template <class T> void set_property_value(PropertyHandle handle, size_t i, const T& value)
    {
        property_array<T>(handle)[i] = value;
    }

    // "# Properties: <slots>" and one "\tProperty <slot>: <name>" line per filled slot, logged at INFO.
    void print_properties() const;

    // Takes the other's property set (names, types, slots) with num_points() elements each and
    // no copied values.
    void copy_properties(const PointBaseKernel& other);
    void match_properties(const PointBaseKernel& other, PropertyPairs& pairs);
    // Copies point `source_index` of the other point set into point `destination_index`.
    void copy_point(size_t destination_index, const PropertyPairs& pairs, size_t source_index);

    PointPropContainter& properties() { return m_props; }
    const PointPropContainter& properties() const { return m_props; }

protected:
    uint64_t m_num_points = 0;
    PointPropContainter m_props;

private:
    // The property at the handle, asserting that it exists and has element type `type`.
    PointPropertyBase& checked(PropertyHandle handle, const std::type_info& type);
};

} // namespace Noxa
