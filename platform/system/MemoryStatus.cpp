/*
 * Picks memory figures out of two /proc texts: read_memory_status() loads them and
 * parse_memory_status() looks up each key through find_kib(). A file that cannot be opened becomes
 * an empty text, so its keys are absent and their fields stay 0. The MiB functions read everything
 * afresh on each call.
 */
#include "platform/system/MemoryStatus.h"

#include <fstream>
#include <sstream>

namespace Noxa {
namespace Platform {

namespace {

std::string read_whole_file(const char* path)
{
    std::ifstream in(path);
    if (!in)
        return std::string();
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Finds "<key>: <number> kB" in a /proc text; returns false when absent.
bool find_kib(const std::string& text, const std::string& key, uint64_t& bytes)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so that a longer key with the same beginning
        // does not match.
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != ':')
            continue;
        std::istringstream fields(line.substr(key.size() + 1));
        uint64_t value = 0;
        std::string unit;
        // A matching line without a number ends the search and leaves bytes as it was.
        if (!(fields >> value))
            return false;
        fields >> unit;
        // 2048 kB become 2,097,152 bytes; a number with another unit or none is taken as it
        // stands.
        bytes = (unit == "kB") ? value * 1024 : value;
        return true;
    }
    return false;
}

} // namespace

MemoryStatus parse_memory_status(const std::string& meminfo, const std::string& self_status)
{
    MemoryStatus s;
    bool has_total = find_kib(meminfo, "MemTotal", s.total_physical_bytes);
    // Older kernels have no MemAvailable; free memory is the closest they offer.
    bool has_avail = find_kib(meminfo, "MemAvailable", s.available_physical_bytes) ||
                     find_kib(meminfo, "MemFree", s.available_physical_bytes);
    // The process figure is optional: without it the field stays 0 and valid is not affected.
    find_kib(self_status, "VmRSS", s.process_resident_bytes);
    s.valid = has_total && has_avail;
    return s;
}

MemoryStatus read_memory_status()
{
    return parse_memory_status(read_whole_file("/proc/meminfo"), read_whole_file("/proc/self/status"));
}

uint64_t total_physical_memory_mib()
{
    return read_memory_status().total_physical_bytes >> 20;
}

uint64_t available_physical_memory_mib()
{
    return read_memory_status().available_physical_bytes >> 20;
}

} // namespace Platform
} // namespace Noxa
