/*
 * Keeps the arrays of a point buffer in step: an added attribute has exactly `m_size` values, and
 * one not added stays empty. Adding an attribute goes through resize to get its length, the
 * setters share one length check in fill, and append joins two buffers of the same layout.
 */
#include "platform/recap/RecapPointBuffer.h"

namespace Noxa {
namespace Recap {

namespace {

template <class T> void append_values(RCBuffer<T>& to, const RCBuffer<T>& from)
{
    to.values().insert(to.values().end(), from.values().begin(), from.values().end());
}

} // namespace

// Changes only how the positions are to be read; stored values are not converted.
bool RCPointBuffer::setCoordinateType(int32_t type)
{
    if (type != RCCoordinateCartesian && type != RCCoordinateSpherical)
        return false;
    m_coordinate_type = type;
    return true;
}

void RCPointBuffer::resize(size_t n)
{
    m_size = n;
    if (hasAttribute(RCAttributePosition))
        m_positions.resize(n);
    if (hasAttribute(RCAttributeColor))
        m_colors.resize(n);
    if (hasAttribute(RCAttributeIntensity))
        m_intensities.resize(n);
    if (hasAttribute(RCAttributeRowIndex))
        m_rows.resize(n);
    if (hasAttribute(RCAttributeColumnIndex))
        m_columns.resize(n);
}

// 0x6 is refused because 6 & 5 leaves 4, so it has two bits; 0x8 is a single bit but not a known
// one.
bool RCPointBuffer::addAttribute(uint32_t attribute)
{
    // exactly one known bit
    if (attribute == 0 || (attribute & (attribute - 1)) != 0 || (attribute & kAllAttributes) == 0)
        return false;
    // The bit must be set before resize, which skips attributes that are not marked as added.
    m_attributes |= attribute;
    resize(m_size);
    return true;
}

template <class T>
bool RCPointBuffer::fill(uint32_t attribute, RCBuffer<T>& target, const RCBuffer<T>& values)
{
    if (!hasAttribute(attribute) || values.size() != m_size)
        return false;
    target = values;
    return true;
}

bool RCPointBuffer::setPositions(const RCBuffer<RCVector3T<double>>& values)
{
    return fill(RCAttributePosition, m_positions, values);
}

bool RCPointBuffer::setColors(const RCBuffer<RCVector4T<unsigned char>>& values)
{
    return fill(RCAttributeColor, m_colors, values);
}

bool RCPointBuffer::setIntensities(const RCBuffer<unsigned char>& values)
{
    return fill(RCAttributeIntensity, m_intensities, values);
}

bool RCPointBuffer::setRowIndices(const RCBuffer<unsigned int>& values)
{
    return fill(RCAttributeRowIndex, m_rows, values);
}

bool RCPointBuffer::setColumnIndices(const RCBuffer<unsigned int>& values)
{
    return fill(RCAttributeColumnIndex, m_columns, values);
}

bool RCPointBuffer::append(const RCPointBuffer& other)
{
    // With equal masks an attribute is present in both or empty in both, so the five appends need
    // no checks of their own and the lengths stay equal.
    if (other.m_attributes != m_attributes || other.m_coordinate_type != m_coordinate_type)
        return false;
    append_values(m_positions, other.m_positions);
    append_values(m_colors, other.m_colors);
    append_values(m_intensities, other.m_intensities);
    append_values(m_rows, other.m_rows);
    append_values(m_columns, other.m_columns);
    m_size += other.m_size;
    return true;
}

} // namespace Recap
} // namespace Noxa
