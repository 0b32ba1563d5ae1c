/*
 * Stores typed values by key and converts them to and from JSON. A setter picks the variant
 * alternative, and the matching getter succeeds only on that same alternative, with no conversion
 * between integers and doubles. toJson() writes the alternative's word beside each value, and
 * fromJson() uses that word to choose how the value is read back. A matrix has no alternative of
 * its own: it is stored as a vector of 16 doubles.
 */
#include "base/Utils/VariantEntryMap.h"

#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

#include <cmath>

namespace Noxa {

namespace {

// Indexed by Value::index(), so the order must follow the alternatives of the variant. fromJson()
// compares against the same words as literals, so a changed word has to change in both places.
const char* const k_type_words[6] = {"int", "intvec", "double", "doublevec", "string", "stringvec"};

// A JSON number as a signed 64-bit integer; anything that is not an integral number gives 0.
int64_t json_to_int64(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const QVariant var = v.toVariant();
    // An integer variant is taken as it is, because a detour through double would round values
    // beyond 2^53.
    if (var.type() == QVariant::LongLong || var.type() == QVariant::Int)
        return var.toLongLong();
    // 3.0 gives 3, while 2.5 and 1e19 give 0. The range is tested before the cast because casting
    // a double that does not fit is undefined behaviour.
    const double d = v.toDouble();
    // 2^63 is exactly representable; anything at or beyond it does not fit
    if (std::isfinite(d) && std::floor(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<int64_t>(d);
    return 0;
}

// A value of another kind gives 0.0 and no error, so one bad number does not stop fromJson().
double json_to_double(const QJsonValue& v)
{
    return v.isDouble() ? v.toDouble() : 0.0;
}

std::string json_to_string(const QJsonValue& v)
{
    return v.isString() ? v.toString().toStdString() : std::string();
}

// The case numbers are the alternative indices, with 5 handled by default. A valueless variant
// would also land in default and make std::get throw, which is why toJson() tests for it first.
QJsonValue to_json_value(const VariantEntryMap::Value& value)
{
    switch (value.index()) {
    case 0:
        // The cast selects the qint64 constructor; where int64_t is long, the plain value would be
        // ambiguous between the numeric overloads.
        return QJsonValue(static_cast<qint64>(std::get<0>(value)));
    case 1: {
        QJsonArray a;
        for (int64_t x : std::get<1>(value))
            a.append(QJsonValue(static_cast<qint64>(x)));
        return a;
    }
    case 2:
        return QJsonValue(std::get<2>(value));
    case 3: {
        QJsonArray a;
        for (double x : std::get<3>(value))
            a.append(x);
        return a;
    }
    case 4:
        return QJsonValue(QString::fromStdString(std::get<4>(value)));
    default: {
        QJsonArray a;
        for (const std::string& x : std::get<5>(value))
            a.append(QString::fromStdString(x));
        return a;
    }
    }
}

} // namespace

bool VariantEntryMap::getInt(const std::string& key, int64_t& out) const
{
    auto it = m_entries.find(key);
    // The index test also keeps std::get from throwing on an entry of another type.
    if (it == m_entries.end() || it->second.index() != 0)
        return false;
    out = std::get<0>(it->second);
    return true;
}

bool VariantEntryMap::getDouble(const std::string& key, double& out) const
{
    auto it = m_entries.find(key);
    // An entry stored by setInt() is refused here, even though its value would convert to double.
    if (it == m_entries.end() || it->second.index() != 2)
        return false;
    out = std::get<2>(it->second);
    return true;
}

bool VariantEntryMap::getString(const std::string& key, std::string& out) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.index() != 4)
        return false;
    out = std::get<4>(it->second);
    return true;
}

bool VariantEntryMap::getStringVec(const std::string& key, std::vector<std::string>& out) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.index() != 5)
        return false;
    out = std::get<5>(it->second);
    return true;
}

bool VariantEntryMap::getMatrix(const std::string& key, Eigen::Matrix4d& out) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.index() != 3)
        return false;
    const std::vector<double>& v = std::get<3>(it->second);
    // Any vector of doubles can sit under this key, so the length is checked before the fixed
    // indexing below.
    if (v.size() != 16)
        return false;
    // Element (r, c) comes from index 4r + c, so the translation is at 3, 7 and 11. Eigen stores
    // Matrix4d by columns, so a plain memory copy would transpose it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = v[4 * r + c];
    return true;
}

void VariantEntryMap::setInt(const std::string& key, const int64_t& v)
{
    m_entries[key] = v;
}
void VariantEntryMap::setDouble(const std::string& key, const double& v)
{
    m_entries[key] = v;
}
void VariantEntryMap::setString(const std::string& key, const std::string& v)
{
    m_entries[key] = v;
}
void VariantEntryMap::setStringVec(const std::string& key, const std::vector<std::string>& v)
{
    m_entries[key] = v;
}

void VariantEntryMap::setMatrix(const std::string& key, const Eigen::Matrix4d& m)
{
    // Uses the same row order as getMatrix(); the two must change together, and with them the
    // matrices already stored.
    std::vector<double> v(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            v[4 * r + c] = m(r, c);
    m_entries[key] = std::move(v);
}

// Removing a missing key does nothing.
void VariantEntryMap::remove(const std::string& key)
{
    m_entries.erase(key);
}

bool VariantEntryMap::toJson(QJsonObject& out) const
{
    for (const auto& [key, value] : m_entries) {
        // A variant loses its value when an assignment throws halfway. Its index is then
        // variant_npos, which would read far outside k_type_words. Entries already added to out
        // stay there when this returns false.
        if (value.valueless_by_exception()) {
            NOXA_LOG_S(ERROR) << "VariantEntryMap: unknown type for key: " << key;
            return false;
        }
        QJsonObject entry;
        entry.insert(QStringLiteral("type"), QString::fromLatin1(k_type_words[value.index()]));
        entry.insert(QStringLiteral("value"), to_json_value(value));
        out.insert(QString::fromStdString(key), entry);
    }
    return true;
}

bool VariantEntryMap::fromJson(const QJsonObject& in)
{
    // The old content goes first, so a failed load does not bring it back.
    m_entries.clear();
    for (auto it = in.begin(); it != in.end(); ++it) {
        // A member that is not an object becomes an empty object here and is reported below as
        // lacking a type or a value.
        const QJsonObject entry = it.value().toObject();
        const std::string key = it.key().toStdString();
        if (!entry.contains(QStringLiteral("type")) || !entry.contains(QStringLiteral("value"))) {
            NOXA_LOG_S(ERROR) << "VariantEntryMap: the entry of key \"" << key
                              << "\" lacks a type or a value";
            return false;
        }
        const QJsonValue type = entry.value(QStringLiteral("type"));
        const QJsonValue value = entry.value(QStringLiteral("value"));
        // A type that is not a string matches none of the words and ends in the error branch.
        const QString word = type.isString() ? type.toString() : QString();
        if (word == QLatin1String("int")) {
            // Only the type word decides success: an "int" whose value is text is stored as 0 and
            // loading goes on.
            m_entries[key] = json_to_int64(value);
        } else if (word == QLatin1String("double")) {
            m_entries[key] = json_to_double(value);
        } else if (word == QLatin1String("string")) {
            m_entries[key] = json_to_string(value);
        } else if (word == QLatin1String("doublevec")) {
            std::vector<double> v;
            // An element that is not a number becomes 0.0 instead of being skipped, so the vector
            // keeps its length and the later elements their positions. A value that is not an
            // array gives an empty vector.
            for (const QJsonValue& x : value.toArray())
                v.push_back(json_to_double(x));
            m_entries[key] = std::move(v);
        } else if (word == QLatin1String("intvec")) {
            std::vector<int64_t> v;
            for (const QJsonValue& x : value.toArray())
                v.push_back(json_to_int64(x));
            m_entries[key] = std::move(v);
        } else if (word == QLatin1String("stringvec")) {
            std::vector<std::string> v;
            for (const QJsonValue& x : value.toArray())
                v.push_back(json_to_string(x));
            m_entries[key] = std::move(v);
        } else {
            // The first unknown word ends the load, so the members after it are not read.
            NOXA_LOG_S(ERROR) << "VariantEntryMap: unknown type for key: " << word.toStdString() << " (key \""
                              << key << "\")";
            return false;
        }
    }
    return true;
}

// Also returns a matrix stored by setMatrix(), as its 16 elements in row order, since both use the
// same alternative.
bool VariantEntryMap::getDoubleVec(const std::string& key, std::vector<double>& out) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || !std::holds_alternative<std::vector<double>>(it->second))
        return false;
    out = std::get<std::vector<double>>(it->second);
    return true;
}

// A vector of exactly 16 elements stored here can be read back through getMatrix() as well.
void VariantEntryMap::setDoubleVec(const std::string& key, const std::vector<double>& v)
{
    m_entries[key] = v;
}

} // namespace Noxa
