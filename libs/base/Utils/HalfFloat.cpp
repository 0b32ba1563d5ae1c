#include "base/Utils/HalfFloat.h"

#include <array>
#include <cstring>

namespace Noxa {

namespace {

constexpr std::array<uint32_t, 2048> make_mantissa()
{
    std::array<uint32_t, 2048> t{};
    t[0] = 0;
    for (uint32_t i = 1; i < 1024; ++i) {
        // subnormal half: normalise the mantissa and lower the exponent accordingly
        uint32_t m = i << 13;
        uint32_t e = 0;
        while (!(m & 0x00800000u)) {
            e -= 0x00800000u;
            m <<= 1;
        }
        m &= ~0x00800000u;
        e += 0x38800000u;
        t[i] = m | e;
    }
    for (uint32_t i = 1024; i < 2048; ++i)
        t[i] = (i - 1024) << 13;
    return t;
}

constexpr std::array<uint32_t, 64> make_exponent()
{
    std::array<uint32_t, 64> t{};
    t[0] = 0;
    for (uint32_t i = 1; i < 31; ++i)
        t[i] = (i << 23) + 0x38000000u;
    t[31] = 0x7F800000u;
    t[32] = 0x80000000u;
    for (uint32_t i = 33; i < 63; ++i)
        t[i] = 0x80000000u + ((i - 32) << 23) + 0x38000000u;
    t[63] = 0xFF800000u;
    return t;
}

constexpr std::array<uint32_t, 64> make_offset()
{
    std::array<uint32_t, 64> t{};
    for (uint32_t i = 0; i < 64; ++i)
        t[i] = (i == 0 || i == 32) ? 0 : 1024;
    return t;
}

} // namespace

namespace HalfFloatTables {
// Constant initialisation: the tables exist before any code runs, on every thread.
constexpr std::array<uint32_t, 2048> mantissa = make_mantissa();
constexpr std::array<uint32_t, 64> exponent = make_exponent();
constexpr std::array<uint32_t, 64> offset = make_offset();

// A few fixed points of the construction, checked by the compiler.
static_assert(mantissa[1] == 0x33800000u, "2^-24");
static_assert(exponent[15] == 0x3F800000u - 0x00000000u, "2^0 exponent");
static_assert(exponent[47] == 0xBF800000u, "-2^0 exponent");
} // namespace HalfFloatTables

void initHalfFloatTables()
{
}

float half_to_float(uint16_t h)
{
    const uint32_t bits = half_to_float_bits(h);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void half_to_float(const uint16_t* in, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = half_to_float(in[i]);
}

} // namespace Noxa
