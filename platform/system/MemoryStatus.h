#pragma once
// Physical memory of the machine and of this process, as the progress overlay shows it.

#include <cstdint>
#include <string>

namespace Noxa {
namespace Platform {

struct MemoryStatus
{
    uint64_t total_physical_bytes = 0;     // installed memory
    uint64_t available_physical_bytes = 0; // memory a new allocation can still get
    uint64_t process_resident_bytes = 0;   // resident set of this process
    bool valid = false;                    // false when the system could not be asked
};

// Reads the current status from the system.
MemoryStatus read_memory_status();

// Parses the text of /proc/meminfo and /proc/self/status; separate so that it can be tested.
MemoryStatus parse_memory_status(const std::string& meminfo, const std::string& self_status);

// Total and available physical memory in MiB (bytes shifted right by 20); 0 when unknown.
uint64_t total_physical_memory_mib();
uint64_t available_physical_memory_mib();

} // namespace Platform
} // namespace Noxa
