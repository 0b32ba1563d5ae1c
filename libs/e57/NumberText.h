#pragma once
// Locale-independent number text for the XML section: never reads or changes the process locale.

#include <cstdint>
#include <string>

namespace Noxa {
namespace E57 {

// Shortest text that reads back to the same double ("1.5", "1e+300").
std::string format_double(double _value);
std::string format_int(int64_t _value);

// Parse the whole text (surrounding blanks allowed); false when it is not one number.
bool parse_double(const std::string& _text, double& _out);
bool parse_int(const std::string& _text, int64_t& _out);

} // namespace E57
} // namespace Noxa
