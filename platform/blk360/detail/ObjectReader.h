#pragma once
// Strict reading of one JSON object of the configuration: each key is taken once with its type and
// range checked, and finish() refuses the keys nobody took. The first problem is kept, with the
// place it was found ("devices[0].port: expected an integer from 1 to 65535").

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <set>
#include <string>

namespace Noxa {
namespace Blk360 {
namespace detail {

class ObjectReader
{
public:
    // `error` is shared by all readers of one document; a reader whose value is not an object fails.
    ObjectReader(const QJsonValue& value, std::string path, std::string& error);

    bool ok() const { return m_error.empty(); }
    bool has(const char* key) const { return m_object.contains(QLatin1String(key)); }
    // The place of a key, for nested readers and messages.
    std::string at(const char* key) const;
    static std::string item(const std::string& path, int index);
    // Records a problem at `place` (only the first one is kept); returns false.
    bool fail(const std::string& place, const std::string& what);

    // Missing keys leave `out` as it is.
    void integer(const char* key, int64_t lo, int64_t hi, int64_t& out);
    template <class T> void integer(const char* key, int64_t lo, int64_t hi, T& out)
    {
        int64_t v = int64_t(out);
        integer(key, lo, hi, v);
        out = T(v);
    }
    void number(const char* key, double lo, double hi, double& out);
    void flag(const char* key, bool& out);
    // UTF-8 text of at most max_bytes bytes.
    void text(const char* key, size_t max_bytes, std::string& out);
    // `count` finite numbers.
    void numbers(const char* key, int count, double* out);
    // The raw value (undefined when missing), marked as taken.
    QJsonValue take(const char* key);
    // An array value, or an empty array with a problem recorded when the value is not one.
    QJsonArray array(const char* key);
    // A reader of the object under `key` (taken), or of any value at `place`, sharing the error.
    ObjectReader object(const char* key);
    ObjectReader reader(const QJsonValue& value, const std::string& place) const;

    // Refuses keys that were not taken; returns ok().
    bool finish();

private:
    QJsonObject m_object;
    std::string m_path;
    std::string& m_error;
    std::set<QString> m_taken;
};

// Integers of JSON documents are doubles: exact up to 2^53.
constexpr int64_t kJsonIntMax = int64_t(1) << 53;

} // namespace detail
} // namespace Blk360
} // namespace Noxa
