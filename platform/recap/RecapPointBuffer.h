#pragma once
// The points handed to a scan: a point count, a coordinate type and a set of attributes, each an
// array of one value per point. An attribute is added first (sized to the current count), then
// filled from a buffer of exactly that many values.

#include "platform/recap/RecapTypes.h"

#include <cstdint>

namespace Noxa {
namespace Recap {

enum RCAttributeType : uint32_t {
    RCAttributePosition = 0x1,     // RCVector3T<double>
    RCAttributeColor = 0x2,        // RCVector4T<unsigned char>, red, green, blue, alpha
    RCAttributeIntensity = 0x4,    // unsigned char
    RCAttributeRowIndex = 0x80,    // unsigned int
    RCAttributeColumnIndex = 0x100 // unsigned int
};
// Every attribute the library knows, as a mask.
constexpr uint32_t kAllAttributes = RCAttributePosition | RCAttributeColor | RCAttributeIntensity |
                                    RCAttributeRowIndex | RCAttributeColumnIndex;

enum RCCoordinateType : int32_t {
    RCCoordinateCartesian = 0, // x, y, z
    RCCoordinateSpherical = 1, // range, azimuth, elevation
};

class RCPointBuffer
{
public:
    // False for a type the library does not know.
    bool setCoordinateType(int32_t type);
    int32_t coordinateType() const { return m_coordinate_type; }

    // Sets the point count; every attribute keeps its first values and new ones are zero.
    void resize(size_t n);
    size_t size() const { return m_size; }

    // Adds one attribute (a single bit of RCAttributeType), zero-filled; false for an unknown value.
    // Adding it again keeps its values.
    bool addAttribute(uint32_t attribute);
    bool hasAttribute(uint32_t attribute) const
    {
        return (m_attributes & attribute) == attribute && attribute;
    }
    uint32_t attributes() const { return m_attributes; }

    // Each fills its attribute; false when the attribute was not added or the sizes differ.
    bool setPositions(const RCBuffer<RCVector3T<double>>& values);
    bool setColors(const RCBuffer<RCVector4T<unsigned char>>& values);
    bool setIntensities(const RCBuffer<unsigned char>& values);
    bool setRowIndices(const RCBuffer<unsigned int>& values);
    bool setColumnIndices(const RCBuffer<unsigned int>& values);

    // The values of each attribute; empty when it was not added.
    const RCBuffer<RCVector3T<double>>& positions() const { return m_positions; }
    const RCBuffer<RCVector4T<unsigned char>>& colors() const { return m_colors; }
    const RCBuffer<unsigned char>& intensities() const { return m_intensities; }
    const RCBuffer<unsigned int>& rowIndices() const { return m_rows; }
    const RCBuffer<unsigned int>& columnIndices() const { return m_columns; }

    // Appends the points of `other`, which must have the same attributes and coordinate type.
    bool append(const RCPointBuffer& other);

private:
    template <class T> bool fill(uint32_t attribute, RCBuffer<T>& target, const RCBuffer<T>& values);

    size_t m_size = 0;
    int32_t m_coordinate_type = RCCoordinateCartesian;
    uint32_t m_attributes = 0;
    RCBuffer<RCVector3T<double>> m_positions;
    RCBuffer<RCVector4T<unsigned char>> m_colors;
    RCBuffer<unsigned char> m_intensities;
    RCBuffer<unsigned int> m_rows;
    RCBuffer<unsigned int> m_columns;
};

} // namespace Recap
} // namespace Noxa
