/*
 * Computes CRC-32C over a byte range, with the SSE4.2 instruction where the running processor
 * offers it and with lookup tables otherwise. Both routines take and return the raw register.
 * crc32c() adds the all-ones start value and the final inversion around either one, so the two
 * give the same result for the same bytes.
 */
#include "e57/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NOXA_E57_HW_CRC 1
#include <nmmintrin.h>
#endif

namespace Noxa {
namespace E57 {
namespace {

using Table = std::array<std::array<uint32_t, 256>, 8>;

Table make_table()
{
    Table t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        t[0][i] = c;
    }
    // t[s][i] is the register left by byte i followed by s zero bytes, so eight lookups can
    // advance a whole word at once.
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

// Portable slicing-by-8.
uint32_t crc_soft(uint32_t crc, const uint8_t* p, size_t n)
{
    static const Table t = make_table();
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= crc; // the word is read little-endian (x86-64, ARM64)
        crc = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^
              t[3][(w >> 32) & 0xFF] ^ t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#ifdef NOXA_E57_HW_CRC
__attribute__((target("sse4.2"))) uint32_t crc_hw(uint32_t crc, const uint8_t* p, size_t n)
{
    uint64_t c = crc;
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        c = _mm_crc32_u64(c, w);
        p += 8;
        n -= 8;
    }
    // The instruction leaves the upper 32 bits zero, so narrowing loses nothing before the last 0
    // to 7 bytes.
    uint32_t c32 = static_cast<uint32_t>(c);
    while (n--)
        c32 = _mm_crc32_u8(c32, *p++);
    return c32;
}

bool has_hw()
{
    static const bool ok = __builtin_cpu_supports("sse4.2");
    return ok;
}
#endif

} // namespace

uint32_t crc32c(const uint8_t* _data, size_t _size)
{
#ifdef NOXA_E57_HW_CRC
    if (has_hw())
        return ~crc_hw(0xFFFFFFFFu, _data, _size);
#endif
    return ~crc_soft(0xFFFFFFFFu, _data, _size);
}

} // namespace E57
} // namespace Noxa
