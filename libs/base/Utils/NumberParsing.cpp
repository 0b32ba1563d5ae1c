/*
 * Converts text to numbers in two ways. string_to_int64 and string_to_double use the C library, so
 * they skip leading blanks and still return the value of a numeric prefix; the string_view readers
 * use std::from_chars and take a field whole or not at all. parse_number narrows read_number_field
 * to its Finite result, and parseTimestamp tries string_to_int64 before it tries date formats.
 */
#include "base/Utils/NumberParsing.h"

#include <QDateTime>
#include <QString>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <locale.h>

namespace Noxa {

int64_t string_to_int64(const std::string& text, bool* ok)
{
    if (ok)
        *ok = false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would pass for an overflow here.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin) {
        std::cout << "invalid_argument: "
                  << "invalid stoll argument" << std::endl;
        return 0;
    }
    if (errno == ERANGE) {
        std::cout << "exception: "
                  << "stoll argument out of range" << std::endl;
        return 0;
    }
    // Leftover text does not change the result: "12ab" returns 12 with *ok false. A caller that
    // passes no ok cannot tell this from "12".
    if (ok) {
        // an embedded NUL also counts as text that was not used
        *ok = static_cast<size_t>(end - begin) == text.size();
        if (!*ok)
            std::cout << "Not fully processed" << std::endl;
    }
    return static_cast<int64_t>(v);
}

namespace {
locale_t c_locale()
{
    // Created at the first call and kept for the life of the process; the initialisation of a
    // local static is thread-safe.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
} // namespace

double string_to_double(const std::string& text, bool* ok)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = strtod_l(begin, &end, c_locale());
    if (end == begin || errno == ERANGE) {
        if (ok)
            *ok = false;
        return 0.0;
    }
    if (ok)
        *ok = static_cast<size_t>(end - begin) == text.size();
    return v;
}

namespace {
// from_chars takes no leading "+"; a "+" before a sign is still refused below.
std::string_view without_plus(std::string_view text)
{
    // "+5" becomes "5", while "+-5" keeps its plus; stripped, it would be read as -5.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}
} // namespace

NumberField read_number_field(std::string_view text, double& value)
{
    text = without_plus(text);
    double v = 0.0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    // On a range error from_chars still moves ptr past the number, so "1e999" passes this test and
    // is classed below, while "1e999x" is refused here. Empty text leaves ptr at end and is caught
    // by the error code instead.
    if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return NumberField::NotANumber;
    if (r.ec != std::errc() || !std::isfinite(v))
        return NumberField::NoFiniteValue;
    value = v;
    return NumberField::Finite;
}

bool parse_number(std::string_view text, double& value)
{
    return read_number_field(text, value) == NumberField::Finite;
}

bool parse_integer(std::string_view text, int64_t& value)
{
    text = without_plus(text);
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    value = v;
    return true;
}

bool parseTimestamp(const std::string& text, int64_t& msecs_since_epoch)
{
    bool ok = false;
    // The output is written before success is known: "2024/01/02-03:04:05" puts 2024 here with ok
    // false. The value counts only when the function returns true.
    msecs_since_epoch = string_to_int64(text, &ok);
    if (ok)
        return true;
    static const char* const formats[] = {"yyyy/MM/dd-hh:mm:ss.zzz", "yyyy/MM/dd-hh:mm:ss",
                                          "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz"};
    const QString s = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    for (const char* format : formats) {
        // fromString must match the whole text, so a format without milliseconds does not accept
        // text that has them.
        const QDateTime t = QDateTime::fromString(s, QString::fromLatin1(format));
        if (t.isValid()) {
            msecs_since_epoch = t.toMSecsSinceEpoch();
            return true;
        }
    }
    return false;
}

} // namespace Noxa
