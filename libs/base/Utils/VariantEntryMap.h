#pragma once
// Typed key-value metadata: the header of a structured scan, the records of the scan-project file,
// registration snapshots. Each entry holds one of six alternatives; the JSON form records the type
// of every entry ({"key": {"type": "int", "value": 1024}, ...}). Qt keeps JSON numbers as doubles,
// so integers round-trip exactly up to 2^53 (time stamps in milliseconds are far below).

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

class QJsonObject;

namespace Noxa {

class VariantEntryMap
{
public:
    // The alternative indices are part of the stored format.
    using Value = std::variant<int64_t,                 // 0 "int"
                               std::vector<int64_t>,    // 1 "intvec"
                               double,                  // 2 "double"
                               std::vector<double>,     // 3 "doublevec"
                               std::string,             // 4 "string"
                               std::vector<std::string> // 5 "stringvec"
                               >;
    using Entries = std::map<std::string, Value>;

    // Getters return false (and leave `out` untouched) for a missing key or another alternative.
    bool getInt(const std::string& key, int64_t& out) const;
    bool getDouble(const std::string& key, double& out) const;
    bool getString(const std::string& key, std::string& out) const;
    bool getStringVec(const std::string& key, std::vector<std::string>& out) const;
    bool getDoubleVec(const std::string& key, std::vector<double>& out) const;
    // A "doublevec" of exactly 16 elements in row order.
    bool getMatrix(const std::string& key, Eigen::Matrix4d& out) const;

    // Setters create the entry or replace the old value whatever its alternative.
    void setInt(const std::string& key, const int64_t& v);
    void setDouble(const std::string& key, const double& v);
    void setString(const std::string& key, const std::string& v);
    void setStringVec(const std::string& key, const std::vector<std::string>& v);
    void setDoubleVec(const std::string& key, const std::vector<double>& v);
    void setMatrix(const std::string& key, const Eigen::Matrix4d& m);

    void remove(const std::string& key);

    bool contains(const std::string& key) const { return m_entries.count(key) != 0; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    const Entries& entries() const { return m_entries; }

    // Adds one member per entry to `out` (members of other names stay).
    bool toJson(QJsonObject& out) const;
    // Replaces the whole content by the entries of `in`; on failure the entries read so far stay.
    bool fromJson(const QJsonObject& in);

    bool operator==(const VariantEntryMap& o) const { return m_entries == o.m_entries; }
    bool operator!=(const VariantEntryMap& o) const { return !(*this == o); }

private:
    Entries m_entries;
};

} // namespace Noxa
