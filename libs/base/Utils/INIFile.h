#pragma once
// A small settings-file store: sections of key = value lines and "#" comment lines, read whole into
// memory, changed there and written back whole. Comments are kept as entries whose key contains
// INIFILE_KEY_COMMENT_ so that they survive a round trip.

#include <map>
#include <string>
#include <vector>

namespace Noxa {

class INIFile
{
public:
    explicit INIFile(bool read_only = false);
    ~INIFile();

    INIFile(const INIFile&) = delete;
    INIFile& operator=(const INIFile&) = delete;

    // Opens (and parses into the sections in memory) or, with create, creates an empty file.
    // A file open before is written back first. Returns whether a file is open afterwards.
    bool open(const std::string& path, bool create = false);
    // Writes the file back and closes it.
    void close();
    // Writes every section to the open file; false when closed, read-only or not writable.
    bool write();

    bool is_open() const { return m_open; }
    bool read_only() const { return m_read_only; }
    const std::string& path() const { return m_path; }

    // Getters leave value untouched and return false when the section or key is missing.
    // A number that does not convert returns false; getInt also refuses values beyond int.
    bool getInt(int& value, const std::string& section, const std::string& key) const;
    bool getDouble(double& value, const std::string& section, const std::string& key) const;
    bool getString(std::string& value, const std::string& section, const std::string& key) const;

    void setInt(const std::string& section, const std::string& key, const int& value);
    void setDouble(const std::string& section, const std::string& key, const double& value);
    void setString(const std::string& section, const std::string& key, const std::string& value);

    bool hasSection(const std::string& section) const;
    std::vector<std::string> sectionNames() const;

    static constexpr const char* COMMENT_KEY = "INIFILE_KEY_COMMENT_";

private:
    bool parse(std::istream& in);
    const std::string* find(const std::string& section, const std::string& key) const;

    std::string m_path;
    bool m_open = false;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
    bool m_read_only = false;
};

} // namespace Noxa
