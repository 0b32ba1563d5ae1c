/*
 * Converts doubles and 64-bit integers to text and back with std::to_chars and std::from_chars,
 * which ignore the locale. Both parsers first narrow the text to the part between its blanks and
 * then require the conversion to use up all of it, so "12abc" or an empty text returns false and
 * leaves the output untouched.
 */
#include "e57/NumberText.h"

#include <charconv>
#include <cmath>

namespace Noxa {
namespace E57 {
namespace {

// Trim blanks and one leading '+', which from_chars does not take.
void trimmed(const std::string& s, const char*& b, const char*& e)
{
    b = s.data();
    e = s.data() + s.size();
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\n' || e[-1] == '\r'))
        --e;
    if (b < e && *b == '+')
        ++b;
}

} // namespace

std::string format_double(double _value)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), _value);
    return std::string(buf, r.ptr);
}

std::string format_int(int64_t _value)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof(buf), _value);
    return std::string(buf, r.ptr);
}

bool parse_double(const std::string& _text, double& _out)
{
    const char *b, *e;
    trimmed(_text, b, e);
    if (b == e)
        return false;
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    // The end pointer is tested before the error code because from_chars also moves past a number
    // that is out of range: "1e400" gets to the branch below, while "1.5x" is refused here.
    if (r.ptr != e)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Denormal underflow reads as 0, overflow as infinity with the sign of the text.
        bool neg = *b == '-';
        const char* m = b + (neg ? 1 : 0);
        bool tiny = false;
        // The sign of the exponent separates the two cases: "1e-400" gives 0 and "-1e400" gives
        // minus infinity.
        for (const char* q = m; q < e; ++q)
            if (*q == 'e' || *q == 'E')
                tiny = q + 1 < e && q[1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
        if (neg)
            v = -v;
    } else if (r.ec != std::errc()) {
        return false;
    }
    _out = v;
    return true;
}

bool parse_int(const std::string& _text, int64_t& _out)
{
    const char *b, *e;
    trimmed(_text, b, e);
    if (b == e)
        return false;
    int64_t v = 0;
    auto r = std::from_chars(b, e, v, 10);
    if (r.ec != std::errc() || r.ptr != e)
        return false;
    _out = v;
    return true;
}

} // namespace E57
} // namespace Noxa
