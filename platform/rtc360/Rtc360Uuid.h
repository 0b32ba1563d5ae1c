#pragma once
// Text form of library uuids: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the 16 bytes in order as
// lower-case hexadecimal.

#include "platform/rtc360/Rtc360Types.h"

#include <cstdint>
#include <string>

namespace Noxa {
namespace Rtc360 {

std::string uuid_to_text(const Rtc360_Uuid& uuid);
// Accepts upper- and lower-case digits; false for anything else than the 36-character form.
bool uuid_from_text(const std::string& text, Rtc360_Uuid& uuid);
bool operator==(const Rtc360_Uuid& a, const Rtc360_Uuid& b);
inline bool operator!=(const Rtc360_Uuid& a, const Rtc360_Uuid& b)
{
    return !(a == b);
}

// A random-looking (version 4 layout) uuid that depends only on the seed.
Rtc360_Uuid uuid_from_seed(uint64_t seed);

} // namespace Rtc360
} // namespace Noxa
