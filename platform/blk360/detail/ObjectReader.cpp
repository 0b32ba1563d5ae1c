/*
 * Checks a JSON configuration object key by key and keeps the first problem in a string that
 * nested readers share by reference. The getters fetch values through take(), which marks the key,
 * so finish() has to run after the last getter or it reports keys that are still to be read. A
 * failed check does not stop the reading: the caller's value normally keeps its default and the
 * problem shows up in ok(). The error string must outlive the readers that refer to it.
 */
#include "platform/blk360/detail/ObjectReader.h"

#include <cmath>

namespace Noxa {
namespace Blk360 {
namespace detail {

ObjectReader::ObjectReader(const QJsonValue& value, std::string path, std::string& error)
    : m_path(std::move(path)), m_error(error)
{
    // On failure m_object stays empty, so later getters see missing keys and leave their outputs
    // alone.
    if (value.isObject())
        m_object = value.toObject();
    else
        fail(m_path, "expected an object");
}

std::string ObjectReader::at(const char* key) const
{
    return m_path.empty() ? std::string(key) : m_path + "." + key;
}

std::string ObjectReader::item(const std::string& path, int index)
{
    return path + "[" + std::to_string(index) + "]";
}

bool ObjectReader::fail(const std::string& place, const std::string& what)
{
    // An empty string means no problem so far, so later failures cannot replace the first.
    if (m_error.empty())
        m_error = (place.empty() ? std::string("configuration") : place) + ": " + what;
    return false;
}

QJsonValue ObjectReader::take(const char* key)
{
    m_taken.insert(QLatin1String(key));
    return m_object.value(QLatin1String(key));
}

void ObjectReader::integer(const char* key, int64_t lo, int64_t hi, int64_t& out)
{
    const QJsonValue v = take(key);
    if (v.isUndefined())
        return;
    const double d = v.isDouble() ? v.toDouble() : std::nan("");
    // NaN stands for a value that is not a number and fails here because it never equals itself.
    // 3.0 passes and 2.5 does not.
    if (!(d == std::floor(d)) || d < double(lo) || d > double(hi)) {
        fail(at(key), "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
        return;
    }
    out = int64_t(d);
}

void ObjectReader::number(const char* key, double lo, double hi, double& out)
{
    const QJsonValue v = take(key);
    if (v.isUndefined())
        return;
    const double d = v.isDouble() ? v.toDouble() : std::nan("");
    // Written as a negated range test so that NaN is refused too.
    if (!(d >= lo && d <= hi)) {
        fail(at(key), "expected a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return;
    }
    out = d;
}

void ObjectReader::flag(const char* key, bool& out)
{
    const QJsonValue v = take(key);
    if (v.isUndefined())
        return;
    if (!v.isBool()) {
        fail(at(key), "expected true or false");
        return;
    }
    out = v.toBool();
}

void ObjectReader::text(const char* key, size_t max_bytes, std::string& out)
{
    const QJsonValue v = take(key);
    if (v.isUndefined())
        return;
    if (!v.isString()) {
        fail(at(key), "expected a string");
        return;
    }
    const std::string s = v.toString().toStdString();
    if (s.size() > max_bytes) {
        fail(at(key), "longer than " + std::to_string(max_bytes) + " bytes");
        return;
    }
    out = s;
}

void ObjectReader::numbers(const char* key, int count, double* out)
{
    const QJsonValue v = take(key);
    if (v.isUndefined())
        return;
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != count) {
        fail(at(key), "expected " + std::to_string(count) + " numbers");
        return;
    }
    // Elements are stored as they pass: if the third is bad, the first two of `out` are already
    // overwritten.
    for (int i = 0; i < count; ++i) {
        const double d = a[i].isDouble() ? a[i].toDouble() : std::nan("");
        if (!std::isfinite(d)) {
            fail(item(at(key), i), "expected a finite number");
            return;
        }
        out[i] = d;
    }
}

QJsonArray ObjectReader::array(const char* key)
{
    const QJsonValue v = take(key);
    if (v.isUndefined())
        return QJsonArray();
    if (!v.isArray())
        fail(at(key), "expected an array");
    return v.toArray();
}

ObjectReader ObjectReader::object(const char* key)
{
    // A missing key arrives as undefined and is recorded as "expected an object", so test optional
    // objects with has() first.
    return ObjectReader(take(key), at(key), m_error);
}

ObjectReader ObjectReader::reader(const QJsonValue& value, const std::string& place) const
{
    return ObjectReader(value, place, m_error);
}

bool ObjectReader::finish()
{
    for (auto it = m_object.begin(); it != m_object.end(); ++it)
        if (!m_taken.count(it.key())) {
            fail(m_path, "unknown key \"" + it.key().toStdString() + "\"");
            break;
        }
    // The error is shared, so a problem found by another reader also makes this false.
    return ok();
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
