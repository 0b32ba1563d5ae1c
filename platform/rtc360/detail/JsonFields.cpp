/*
 * Typed readers that pull values out of JSON objects and check them on the way. A reader returns
 * false on a bad value after passing the place and the reason to fail, which keeps the first
 * message for the whole life of the object. Callers can therefore chain the calls with && or
 * return early and read the error at the end. Readers of optional keys succeed without touching
 * the output when the key is absent, so defaults are set beforehand and necessary keys are checked
 * with require.
 */
#include "platform/rtc360/detail/JsonFields.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace Noxa {
namespace Rtc360 {
namespace detail {

// Returns false so that a reader can report and leave in one statement. Later problems do not
// replace the first one, and an empty path, meaning the top level, is shown as "manifest".
bool JsonFields::fail(const std::string& path, const std::string& what)
{
    if (m_error.empty())
        m_error = (path.empty() ? std::string("manifest") : path) + ": " + what;
    return false;
}

// At the top level the key stands alone, without a leading dot; "jobs[0]" and "uuid" give
// "jobs[0].uuid".
std::string JsonFields::join(const std::string& path, const std::string& key)
{
    return path.empty() ? key : path + "." + key;
}

std::string JsonFields::index(const std::string& path, int i)
{
    return path + "[" + std::to_string(i) + "]";
}

bool JsonFields::only_keys(const QJsonObject& o, const std::string& path,
                           std::initializer_list<const char*> keys)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool known = false;
        for (const char* k : keys)
            known = known || it.key() == QLatin1String(k);
        if (!known)
            return fail(path, "unknown key \"" + it.key().toStdString() + "\"");
    }
    return true;
}

bool JsonFields::object(const QJsonValue& v, const std::string& path, QJsonObject& out)
{
    if (!v.isObject())
        return fail(path, "expected an object");
    out = v.toObject();
    return true;
}

bool JsonFields::array(const QJsonValue& v, const std::string& path, QJsonArray& out)
{
    if (!v.isArray())
        return fail(path, "expected an array");
    out = v.toArray();
    return true;
}

// Checks presence only: a key holding null passes here and is refused later by the typed reader.
bool JsonFields::require(const QJsonObject& o, const char* key, const std::string& path)
{
    if (o.contains(QLatin1String(key)))
        return true;
    return fail(path, std::string("missing \"") + key + "\"");
}

bool JsonFields::uint_value(const QJsonObject& o, const char* key, const std::string& path, uint64_t lo,
                            uint64_t hi, uint64_t& out)
{
    // Starts from the current value so that a missing key, which int_value accepts, writes the
    // same value back.
    int64_t v = int64_t(out);
    // JSON numbers are doubles: integers are exact up to 2^53.
    const uint64_t top = std::min<uint64_t>(hi, uint64_t(1) << 53);
    if (!int_value(o, key, path, int64_t(lo), int64_t(top), v))
        return false;
    out = uint64_t(v);
    return true;
}

bool JsonFields::int_value(const QJsonObject& o, const char* key, const std::string& path, int64_t lo,
                           int64_t hi, int64_t& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    // A value that is not a number becomes NaN, which is unequal to its own floor and so fails the
    // integer test. 3.0 is accepted, while 3.5 and the string "3" are refused.
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !(d == std::floor(d)) || d < double(lo) || d > double(hi))
        return fail(join(path, key),
                    "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
    out = int64_t(d);
    return true;
}

bool JsonFields::number(const QJsonObject& o, const char* key, const std::string& path, double lo, double hi,
                        double& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    const double d = v.toDouble(std::nan(""));
    // Written as a negated range test because NaN fails both comparisons and is refused this way.
    if (!v.isDouble() || !(d >= lo && d <= hi))
        return fail(join(path, key),
                    "expected a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    out = d;
    return true;
}

bool JsonFields::boolean(const QJsonObject& o, const char* key, const std::string& path, bool& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    if (!v.isBool())
        return fail(join(path, key), "expected true or false");
    out = v.toBool();
    return true;
}

bool JsonFields::text(const QJsonObject& o, const char* key, const std::string& path, std::string& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    if (!v.isString())
        return fail(join(path, key), "expected a string");
    out = v.toString().toStdString();
    return true;
}

// Elements are stored as they are checked, so after a failure the first part of out may already be
// overwritten. The value itself is not optional here: an undefined one is refused as not being an
// array.
bool JsonFields::numbers(const QJsonValue& v, const std::string& path, int count, double* out,
                         bool float_range)
{
    if (!v.isArray() || v.toArray().size() != count)
        return fail(path, "expected " + std::to_string(count) + " numbers");
    const QJsonArray a = v.toArray();
    for (int i = 0; i < count; ++i) {
        const double d = a[i].toDouble(std::nan(""));
        if (!a[i].isDouble() || !std::isfinite(d))
            return fail(index(path, i), "expected a finite number");
        if (float_range && std::abs(d) > double(std::numeric_limits<float>::max()))
            return fail(index(path, i), "expected a number within the range of a 32-bit float");
        out[i] = d;
    }
    return true;
}

bool JsonFields::matrix(const QJsonObject& o, const char* key, const std::string& path, Eigen::Matrix4d& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    // Read into a local array first, so a bad element leaves the caller's matrix unchanged.
    double m[16];
    if (!numbers(v, join(path, key), 16, m))
        return false;
    // Copied by index because Eigen stores matrices column by column by default while the JSON
    // lists rows: element 7 goes to row 1, column 3.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = m[r * 4 + c];
    return true;
}

QJsonArray matrix_to_json(const Eigen::Matrix4d& m)
{
    QJsonArray a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a.append(m(r, c));
    return a;
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
