#pragma once
// What every library call does first: it is recorded in the call log, the calling thread's last
// error is cleared, and a fault injected for it (Simulator::inject_fault) is applied.

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {
namespace Rtc360 {
namespace detail {

class Call
{
public:
    explicit Call(const char* name); // name: a string literal
    const char* name() const { return m_name; }
    // True when an injected fault already failed this call.
    bool failed() const { return m_failed; }

    // Sets the last error; returns `value` for the caller to return.
    template <class T> T fail(int32_t code, T value)
    {
        fail(code);
        return value;
    }
    void fail(int32_t code);

private:
    const char* m_name;
    bool m_failed = false;
};

int32_t last_error();

// Simulator controls (see Rtc360Simulator.h).
std::vector<std::string> recorded_calls();
uint64_t recorded_call_count(const std::string& name);
void clear_recorded_calls();
void inject_call_fault(const std::string& name, int32_t code, uint64_t after);
void clear_injected_call_faults();

// The debugger-output logger's lines ("ERROR: ...", "INFO: ...").
void append_debugger_output(const std::string& line);
std::vector<std::string> debugger_lines();
void clear_debugger_lines();

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
