/*
 * Holds settings as text in a map of sections, each a map of keys to values. open parses a file
 * into the map, the getters convert text on demand, and the setters change just the map until
 * write, close, another open or the destructor stores it. Both maps are sorted, so a rewritten
 * file lists sections and keys in sorted order, not in the order they were read. The getters and
 * setters work on the map whether or not a file is open.
 */
#include "base/Utils/INIFile.h"

#include "base/Utils/NumberParsing.h"
#include "platform/system/RegularFileStream.h"
#include "platform/system/ReplacingFile.h"

#include <climits>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace Noxa {

namespace {

const char* const WHITESPACE = " \t\n\v\f\r";

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(WHITESPACE);
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(WHITESPACE);
    return s.substr(b, e - b + 1);
}

} // namespace

INIFile::INIFile(bool read_only) : m_read_only(read_only)
{
}

INIFile::~INIFile()
{
    // Saves pending changes even without close. It does nothing for a closed or read-only object,
    // and a failure here goes unreported.
    write();
}

bool INIFile::open(const std::string& path, bool create)
{
    // The earlier file has to be written while m_path still names it. If the new open then fails,
    // the object stays closed and later writes do nothing.
    if (m_open) {
        write();
        m_open = false;
    }
    if (create) {
        if (m_read_only) {
            std::cerr << "Unable to create File. INIFile in read only mode." << std::endl;
            return false;
        }
        // Replaces the file with an empty one at once, so a path that cannot be written is
        // reported here and not at the first write.
        if (!Platform::replace_file(path, "", 0)) {
            std::cerr << "Unable to create INIFile : " << path << std::endl;
            return false;
        }
        m_open = true;
        m_path = path;
        return m_open;
    }
    Platform::RegularFileStream f(path);
    if (!f.is_open())
        return false;
    m_path = path;
    m_open = parse(f);
    return m_open;
}

void INIFile::close()
{
    write();
    m_open = false;
}

bool INIFile::parse(std::istream& in)
{
    // A separate flag is needed because "[]" is accepted as a section whose name is empty.
    bool in_section = false;
    std::string section;
    int comment_number = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim(raw);
        if (line.empty())
            continue;
        if (line[0] == '#') {
            if (!in_section) {
                std::cout << "INIFile WARNING: Comment out of section might be discarded" << std::endl;
                continue;
            }
            // Strips the whole run of leading # signs: "## note" is kept as " note" and written
            // back as "# note".
            const size_t start = line.find_first_not_of('#');
            const std::string text = start == std::string::npos ? std::string() : line.substr(start);
            // The running number keeps repeated comments apart as map keys. As the key starts with
            // the comment's text, a rewritten comment is placed by that text among the section's
            // entries.
            m_sections[section][text + COMMENT_KEY + std::to_string(comment_number)] = text;
            ++comment_number;
            continue;
        }
        // The name between the brackets is not trimmed. A header alone adds nothing to the map;
        // the section appears with its first entry or comment.
        if (line[0] == '[' && line.back() == ']' && line.size() >= 2) {
            section = line.substr(1, line.size() - 2);
            in_section = true;
            continue;
        }
        // Splits at the first equals sign, so "a=b=c" gives key "a" and value "b=c".
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !in_section)
            continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        // An entry without a key or value is not stored, so the getters report it as missing. A
        // repeated key keeps its last value.
        if (key.empty() || value.empty())
            continue;
        m_sections[section][key] = value;
    }
    return true;
}

bool INIFile::write()
{
    if (!m_open || m_read_only)
        return false;
    std::ostringstream out;
    for (const auto& [name, entries] : m_sections) {
        out << "[" << name << "]\n";
        for (const auto& [key, value] : entries) {
            // Any key containing the marker is written as a comment, so ordinary keys must not
            // contain it.
            if (key.find(COMMENT_KEY) != std::string::npos)
                out << "#" << value << "\n";
            else
                out << key << "=" << value << "\n";
        }
        out << "\n\n";
    }
    // The old file stays whole until the new one is complete.
    const std::string text = out.str();
    return Platform::replace_file(m_path, text.data(), text.size());
}

// Returns a pointer into m_sections, or null. Unlike operator[], the lookup adds no empty section
// or key.
const std::string* INIFile::find(const std::string& section, const std::string& key) const
{
    const auto s = m_sections.find(section);
    if (s == m_sections.end())
        return nullptr;
    const auto e = s->second.find(key);
    return e == s->second.end() ? nullptr : &e->second;
}

bool INIFile::getInt(int& value, const std::string& section, const std::string& key) const
{
    const std::string* text = find(section, key);
    if (!text)
        return false;
    bool ok = false;
    const int64_t v = string_to_int64(*text, &ok);
    // A number beyond int is refused rather than cut to its low 32 bits.
    if (v < INT_MIN || v > INT_MAX) {
        std::cerr << "INIFile: value of " << section << "/" << key << " is out of the int range" << std::endl;
        return false;
    }
    // Assigned even when the conversion failed, so callers must check the result before using
    // value. getDouble behaves the same way.
    value = int(v);
    return ok;
}

bool INIFile::getDouble(double& value, const std::string& section, const std::string& key) const
{
    const std::string* text = find(section, key);
    if (!text)
        return false;
    bool ok = false;
    value = string_to_double(*text, &ok);
    return ok;
}

bool INIFile::getString(std::string& value, const std::string& section, const std::string& key) const
{
    const std::string* text = find(section, key);
    if (!text)
        return false;
    value = *text;
    return true;
}

void INIFile::setInt(const std::string& section, const std::string& key, const int& value)
{
    // Creates the section and the key if they do not exist yet, as the other setters do.
    m_sections[section][key] = std::to_string(value);
}

void INIFile::setDouble(const std::string& section, const std::string& key, const double& value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic()); // always a decimal point
    // Twelve decimals are kept: 0.5 is stored as 0.500000000000, and magnitudes below about 5e-13
    // become zero.
    text << std::fixed << std::setprecision(12) << value;
    m_sections[section][key] = text.str();
}

void INIFile::setString(const std::string& section, const std::string& key, const std::string& value)
{
    m_sections[section][key] = value;
}

bool INIFile::hasSection(const std::string& section) const
{
    return m_sections.count(section) != 0;
}

std::vector<std::string> INIFile::sectionNames() const
{
    std::vector<std::string> names;
    for (const auto& s : m_sections)
        names.push_back(s.first);
    return names;
}

} // namespace Noxa
