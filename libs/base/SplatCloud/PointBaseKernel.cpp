/*
 * Keeps a point count and a property container in step: operations that change the count pass it
 * to the container as well. Changes to the set of properties end in update_handles, the virtual
 * hook through which derived classes look up their handles again. Point removal is built on the
 * virtual swap_points and resize, so overrides of those take part in it.
 */
#include "base/SplatCloud/PointBaseKernel.h"
#include "platform/log/Log.h"

#include <cassert>
#include <utility>

namespace Noxa {

PointBaseKernel::PointBaseKernel()
{
    // During construction this reaches only the base version, so a derived constructor has to
    // resolve its own handles.
    update_handles();
}

PointBaseKernel::~PointBaseKernel()
{
    PointBaseKernel::clear();
}

PointBaseKernel::PointBaseKernel(const PointBaseKernel& other)
    : m_num_points(other.m_num_points), m_props(other.m_props)
{
}

PointBaseKernel& PointBaseKernel::operator=(const PointBaseKernel& other)
{
    if (this == &other)
        return *this;
    m_props = other.m_props;
    m_num_points = other.m_num_points;
    update_handles();
    return *this;
}

PointBaseKernel::PointBaseKernel(PointBaseKernel&& other) noexcept
    : m_num_points(other.m_num_points), m_props(std::move(other.m_props))
{
    // The count is a plain integer that a move leaves unchanged, so it is zeroed by hand to match
    // the emptied container.
    other.m_num_points = 0;
    other.m_props = PointPropContainter();
}

PointBaseKernel& PointBaseKernel::operator=(PointBaseKernel&& other) noexcept
{
    if (this == &other)
        return *this;
    m_props = std::move(other.m_props);
    m_num_points = other.m_num_points;
    other.m_props = PointPropContainter();
    other.m_num_points = 0;
    // Both objects changed their property sets, so both resolve their handles, and only after
    // container and count are final.
    update_handles();
    other.update_handles();
    return *this;
}

void PointBaseKernel::clear()
{
    m_props.clear_data();
    m_num_points = 0;
    update_handles();
}

size_t PointBaseKernel::remove_by_mask(const std::vector<unsigned char>& keep)
{
    const size_t n = m_num_points;
    if (keep.size() < n) {
        NOXA_LOG_S(ERROR) << "remove_by_mask: mask has " << keep.size() << " entries for " << n << " points";
        return 0;
    }
    // Slots below w hold the kept points in order, and slots w to r - 1 hold dropped ones. For
    // keep = 1,0,1,1 the swaps (1,2) and (2,3) bring points 0, 2, 3 to the front; resize(3) then
    // cuts off the dropped point and the result is 1.
    size_t w = 0;
    for (size_t r = 0; r < n; ++r) {
        if (!keep[r])
            continue;
        if (w != r)
            swap_points(w, r);
        ++w;
    }
    resize(w);
    return n - w;
}

void PointBaseKernel::resize(size_t count)
{
    m_props.resize(count);
    m_num_points = count;
}

void PointBaseKernel::reserve(size_t count)
{
    m_props.reserve(count);
}

void PointBaseKernel::swap_points(size_t i, size_t j)
{
    m_props.swap(i, j);
}

void PointBaseKernel::permute(const std::vector<size_t>& order)
{
    m_props.permute(order);
}

void PointBaseKernel::update_handles()
{
}

void PointBaseKernel::remove_property(PropertyHandle& handle)
{
    // The caller's handle is reset before update_handles runs, so an override never sees it naming
    // the deleted property.
    if (handle != kNoProperty)
        m_props.remove(handle);
    handle = kNoProperty;
    update_handles();
}

PointPropertyBase& PointBaseKernel::checked(PropertyHandle handle, const std::type_info& type)
{
    // The check is an assert and disappears under NDEBUG, while property_array casts the result
    // statically; callers must pass a valid handle of the right type.
    PointPropertyBase* p = m_props.property(handle);
    assert(p && p->element_type() == type);
    return *p;
}

void PointBaseKernel::print_properties() const
{
    NOXA_LOG_S(INFO) << "# Properties: " << m_props.size();
    // The size counts slots, and a removed property can leave an empty one, hence the null test.
    for (size_t i = 0; i < m_props.size(); ++i)
        if (const PointPropertyBase* p = m_props.property(i))
            NOXA_LOG_S(INFO) << "\tProperty " << i << ": " << p->name();
}

void PointBaseKernel::copy_properties(const PointBaseKernel& other)
{
    const uint64_t n = m_num_points;
    m_props.copy_properties(other.m_props);
    update_handles(); // derived handles must not point at the deleted properties during resize
    // Sizes the adopted properties to this set's own count: with 10 points here and 500 in the
    // other, each ends up with 10 elements.
    resize(n);
    update_handles();
}

void PointBaseKernel::match_properties(const PointBaseKernel& other, PropertyPairs& pairs)
{
    m_props.match_properties(other.m_props, pairs);
}

void PointBaseKernel::copy_point(size_t destination_index, const PropertyPairs& pairs, size_t source_index)
{
    PointPropContainter::copy_range(source_index, source_index + 1, pairs, destination_index);
}

} // namespace Noxa
