/*
 * Converts uuids between 16 bytes and dashed text, compares them, and derives repeatable ones from
 * seeds.
 */
#include "platform/rtc360/Rtc360Uuid.h"

#include "platform/scene/Noise.h"

#include <cstring>

namespace Noxa {
namespace Rtc360 {

namespace {

bool is_dash_position(size_t i)
{
    // Text positions of the dashes that uuid_to_text puts before bytes 4, 6, 8 and 10; byte 6, for
    // example, follows 12 digits and one dash, so its dash is at 13.
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string uuid_to_text(const Rtc360_Uuid& uuid)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[uuid.bytes[i] >> 4];
        out += digits[uuid.bytes[i] & 0xF];
    }
    return out;
}

bool uuid_from_text(const std::string& text, Rtc360_Uuid& uuid)
{
    if (text.size() != 36)
        return false;
    // Parsed into a local copy, so the caller's uuid stays unchanged when the text is rejected.
    Rtc360_Uuid out{};
    int nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_dash_position(i)) {
            if (text[i] != '-')
                return false;
            continue;
        }
        const int v = hex_value(text[i]);
        if (v < 0)
            return false;
        // The first digit of a pair fills the high half of the byte: "a7" gives 0xA0, then 0xA7.
        // The 32 digits left after four dashes keep the index below 16.
        out.bytes[nibble / 2] = uint8_t(out.bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    uuid = out;
    return true;
}

bool operator==(const Rtc360_Uuid& a, const Rtc360_Uuid& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

Rtc360_Uuid uuid_from_seed(uint64_t seed)
{
    Rtc360_Uuid out{};
    // One input is odd and the other even, so neighbouring seeds share none: seed 1 uses 0x53 and
    // 0x54, seed 2 uses 0x55 and 0x56.
    const uint64_t a = Scene::splitmix64(seed * 2 + 0x51);
    const uint64_t b = Scene::splitmix64(seed * 2 + 0x52);
    for (int i = 0; i < 8; ++i) {
        // Shifting takes the low byte first on any machine, whatever its byte order.
        out.bytes[i] = uint8_t(a >> (8 * i));
        out.bytes[8 + i] = uint8_t(b >> (8 * i));
    }
    out.bytes[6] = uint8_t((out.bytes[6] & 0x0F) | 0x40); // version 4
    out.bytes[8] = uint8_t((out.bytes[8] & 0x3F) | 0x80); // variant 1
    return out;
}

} // namespace Rtc360
} // namespace Noxa
