#pragma once
// The pieces of receiving an RTC360 scan that do not talk to the library: the reduced grid, the
// spherical coordinates of a point, and the fields of a point's flag pack.

#include "base/Utils/VectorTypes.h"

#include <cstdint>

namespace Noxa {

// Columns (n = W circles) or rows (n = H points per circle) kept at reduction factor k >= 1:
// n for k = 1, else ceil(n / k) made even by dropping one.
uint64_t rtc360_reduced_size(uint64_t n, uint64_t k);

// A point of the spherical coordinate format (coordinates 0 and 1 angles in radians, 2 the range)
// as (range, horizontal angle, vertical angle), the angles pi/2 minus the coordinate, within
// [0, 360) degrees.
Vec3f rtc360_spherical_point(float c0, float c1, float c2);

// One field of a flag pack: `size` bits from bit `offset`, read from the pack's byte offset / 8.
struct Rtc360FlagField
{
    uint32_t offset = 0;
    uint32_t size = 0;

    // The field lies within the one byte it is read from, and that byte within a pack of `stride`
    // bytes. A field that does not would read other fields' bits or past the last pack.
    bool fits(uint32_t stride) const { return size >= 1 && offset % 8 + size <= 8 && offset / 8 < stride; }
    uint8_t read(const uint8_t* pack) const
    {
        return uint8_t((pack[offset / 8] >> (offset % 8)) & (0xFFu >> (8 - size)));
    }
};

} // namespace Noxa
