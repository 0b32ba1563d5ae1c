#pragma once
// Text to number conversions that report whether the whole text was used, and time-stamp parsing.

#include <cstdint>
#include <string>
#include <string_view>

namespace Noxa {

// Base-10 signed 64-bit integer in the manner of strtoll. On no digits or overflow the result is 0
// and *ok false (with a console line). Otherwise *ok tells whether the whole text was used.
int64_t string_to_int64(const std::string& text, bool* ok = nullptr);

// Floating-point number in the manner of strtod, always with "." as decimal point whatever the
// process locale. No digits or out of range: 0.0 and *ok false.
double string_to_double(const std::string& text, bool* ok = nullptr);

// One whole field of a text file as a finite number, in the C format whatever the process locale
// (a leading "+" is allowed). False, and value untouched, for anything else: no digits, text left
// over, "nan", "inf", out of range. Fast enough for files of millions of lines.
bool parse_number(std::string_view text, double& value);
// What a whole field holds, read as parse_number reads it. Finite: `value` is set. NoFiniteValue:
// written as a number that a double cannot hold ("nan", "inf", or beyond the range of a double,
// either way), `value` untouched. NotANumber: anything else.
enum class NumberField { Finite, NoFiniteValue, NotANumber };
NumberField read_number_field(std::string_view text, double& value);
// The same for a base-10 integer.
bool parse_integer(std::string_view text, int64_t& value);

// A time stamp as milliseconds since the epoch, or local date-and-time text in one of the formats
// "yyyy/MM/dd-hh:mm:ss.zzz", "yyyy/MM/dd-hh:mm:ss", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz".
bool parseTimestamp(const std::string& text, int64_t& msecs_since_epoch);

} // namespace Noxa
