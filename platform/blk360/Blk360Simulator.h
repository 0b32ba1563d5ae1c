#pragma once
// Controls of the BLK360 library stand-in for tests: which configuration the next API object uses,
// what the library is doing (producer thread, live handles, the calls made) and faults injected
// into any call. Process-wide and thread-safe.

#include "platform/blk360/Blk360Config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {
namespace Blk360 {
namespace Simulator {

// The configuration the next first Blk360_Api_New uses, instead of the environment's file.
void install_config(const Config& config);
// Back to the environment variable's file (or the default configuration).
void use_environment_config();
// Why the configuration in use could not be read (empty when it could).
std::string config_error();

// Longest real time a wait on a queue that gets no more events takes; negative: the time asked
// for. Overrides the configuration's "waitLimitMs" until cleared with clear_wait_limit().
void set_wait_limit_ms(int64_t ms);
void clear_wait_limit();

// Producer threads running (0 or 1).
int live_thread_count();
// Handles made and not yet released, and their kinds (e.g. "EventQueue") for failure messages.
size_t live_handle_count();
std::vector<std::string> live_handle_kinds();

// Every call's name in order (the first 2^20 after a clear), and the count per name.
std::vector<std::string> calls();
uint64_t call_count(const std::string& name);
void clear_calls();

// The named call fails with `code` (non-zero) once it has succeeded `after` times, `times` times.
// False for an unknown call name or code 0.
bool inject_fault(const std::string& call, uint32_t code, uint64_t after = 0, uint64_t times = UINT64_MAX);
void clear_injected_faults();

// Sets the connection status of every live session (as if the network dropped).
void disconnect_sessions(int32_t status = 1);

// Clears the calls, the injected faults, the wait limit and the installed configuration.
void reset();

} // namespace Simulator
} // namespace Blk360
} // namespace Noxa
