#pragma once
// Exact IEEE 754 binary16 -> binary32 conversion by table lookup.
//
// The three tables are built at compile time, so they are complete before any thread can use them
// and no conversion ever races with their construction.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Noxa {

namespace HalfFloatTables {
extern const std::array<uint32_t, 2048> mantissa;
extern const std::array<uint32_t, 64> exponent;
extern const std::array<uint32_t, 64> offset;
} // namespace HalfFloatTables

// Kept for callers that prepare the tables before a parallel loop; the tables are always ready.
void initHalfFloatTables();

// Float bit pattern of the half h.
inline uint32_t half_to_float_bits(uint16_t h)
{
    using namespace HalfFloatTables;
    return mantissa[offset[h >> 10] + (h & 0x3FF)] + exponent[h >> 10];
}

float half_to_float(uint16_t h);

// Converts n halves into n floats.
void half_to_float(const uint16_t* in, float* out, size_t n);

} // namespace Noxa
