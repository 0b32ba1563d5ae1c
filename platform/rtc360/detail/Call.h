#pragma once
// What every library call does first: it is recorded in the call log, the calling thread's last
// error is cleared, and a fault injected for it (Simulator::inject_fault) is applied.

#include "platform/calls/CallRecorder.h"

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

// The call log with the faults injected by Simulator::inject_fault (see Rtc360Simulator.h).
Platform::CallRecorder& call_recorder();

// The debugger-output logger's lines ("ERROR: ...", "INFO: ...").
void append_debugger_output(const std::string& line);
std::vector<std::string> debugger_lines();
void clear_debugger_lines();

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
