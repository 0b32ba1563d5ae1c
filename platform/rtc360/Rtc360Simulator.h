#pragma once
// Controls of the RTC360 library stand-in for tests: what the library is doing (live threads and
// handles, the calls made) and faults injected into any call, also those made before a project is
// mounted (the manifest's fault blocks cover the calls after the mount). Process-wide and
// thread-safe.

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {
namespace Rtc360 {
namespace Simulator {

// Pool threads started by Rtc360_ThreadPool_AddThread and not yet stopped by their cancellation.
int live_thread_count();
// Handles made and not yet released (a live API object counts twice: itself and its thread pool).
size_t live_handle_count();
// Their kinds, e.g. "Cancellation", "Utf8String", for a readable failure message.
std::vector<std::string> live_handle_kinds();

// Every call's name in order (the first 2^20 calls after a clear), and the count per name.
std::vector<std::string> calls();
uint64_t call_count(const std::string& name);
void clear_calls();

// The named call fails with `code` (non-zero) once it has succeeded `after` times. A failing release
// or cancel call still frees or cancels its object. False for an unknown call name.
bool inject_fault(const std::string& call, int32_t code, uint64_t after = 0);
void clear_injected_faults();
bool is_known_call(const std::string& name);

// Lines of the debugger-output logger ("INFO: ...", "ERROR: ..."), e.g. why a mount failed.
std::vector<std::string> debugger_output();
void clear_debugger_output();

// Clears the calls, the injected faults and the debugger output.
void reset();

} // namespace Simulator
} // namespace Rtc360
} // namespace Noxa
