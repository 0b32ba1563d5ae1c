#pragma once
// Text to number conversions that report whether the whole text was used, and time-stamp parsing.

#include <cstdint>
#include <string>

namespace Noxa {

// Base-10 signed 64-bit integer in the manner of strtoll. On no digits or overflow the result is 0
// and *ok false (with a console line). Otherwise *ok tells whether the whole text was used.
int64_t string_to_int64(const std::string& text, bool* ok = nullptr);

// Floating-point number in the manner of strtod, always with "." as decimal point whatever the
// process locale. No digits or out of range: 0.0 and *ok false.
double string_to_double(const std::string& text, bool* ok = nullptr);

// A time stamp as milliseconds since the epoch, or local date-and-time text in one of the formats
// "yyyy/MM/dd-hh:mm:ss.zzz", "yyyy/MM/dd-hh:mm:ss", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz".
bool parseTimestamp(const std::string& text, int64_t& msecs_since_epoch);

} // namespace Noxa
