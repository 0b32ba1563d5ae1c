#pragma once
// Strict reading of JSON objects for the manifest: every value is checked for its type and range,
// unknown keys are refused, and the first problem is kept with the place it was found
// ("jobs[0].setups[1].raster.width: expected an integer from 1 to 100000").

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <Eigen/Core>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Noxa {
namespace Rtc360 {
namespace detail {

class JsonFields
{
public:
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    bool fail(const std::string& path, const std::string& what);

    static std::string join(const std::string& path, const std::string& key);
    static std::string index(const std::string& path, int i);

    bool only_keys(const QJsonObject& o, const std::string& path, std::initializer_list<const char*> keys);
    bool object(const QJsonValue& v, const std::string& path, QJsonObject& out);
    bool array(const QJsonValue& v, const std::string& path, QJsonArray& out);

    // Optional keys: a missing key leaves `out` unchanged and is no error.
    bool uint_value(const QJsonObject& o, const char* key, const std::string& path, uint64_t lo, uint64_t hi,
                    uint64_t& out);
    bool int_value(const QJsonObject& o, const char* key, const std::string& path, int64_t lo, int64_t hi,
                   int64_t& out);
    bool number(const QJsonObject& o, const char* key, const std::string& path, double lo, double hi,
                double& out);
    bool boolean(const QJsonObject& o, const char* key, const std::string& path, bool& out);
    bool text(const QJsonObject& o, const char* key, const std::string& path, std::string& out);
    bool matrix(const QJsonObject& o, const char* key, const std::string& path, Eigen::Matrix4d& out);
    // `count` finite numbers; with `float_range` each must also fit a 32-bit float, which it is
    // stored as (a larger one would become infinite).
    bool numbers(const QJsonValue& v, const std::string& path, int count, double* out,
                 bool float_range = false);

    // A required key.
    bool require(const QJsonObject& o, const char* key, const std::string& path);

    template <class T>
    bool small_uint(const QJsonObject& o, const char* key, const std::string& path, uint64_t lo, uint64_t hi,
                    T& out)
    {
        uint64_t v = uint64_t(out);
        if (!uint_value(o, key, path, lo, hi, v))
            return false;
        out = T(v);
        return true;
    }

private:
    std::string m_error;
};

// 16 numbers row by row.
QJsonArray matrix_to_json(const Eigen::Matrix4d& m);

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
