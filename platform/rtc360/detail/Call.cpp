/*
 * Keeps the bookkeeping shared by library calls: a last error per thread, and a process-wide call
 * recorder and debugger log.
 */
#include "platform/rtc360/detail/Call.h"

#include <mutex>

namespace Noxa {
namespace Rtc360 {
namespace detail {

namespace {

constexpr size_t kMaxDebuggerLines = 10000;

thread_local int32_t t_last_error = 0;

struct State
{
    std::mutex mutex;
    std::vector<std::string> debugger;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

Call::Call(const char* name) : m_name(name)
{
    // Cleared before the fault check, so an injected code survives and a call that succeeds leaves
    // 0.
    t_last_error = 0;
    call_recorder().record(name);
    if (const int64_t code = call_recorder().fault(name))
        fail(int32_t(code));
}

void Call::fail(int32_t code)
{
    t_last_error = code;
    m_failed = true;
}

int32_t last_error()
{
    return t_last_error;
}

Platform::CallRecorder& call_recorder()
{
    static Platform::CallRecorder recorder;
    return recorder;
}

void append_debugger_output(const std::string& line)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // At 10000 lines the oldest 5000 are dropped in one go, so the costly shift of the remaining
    // lines happens rarely.
    if (s.debugger.size() >= kMaxDebuggerLines)
        s.debugger.erase(s.debugger.begin(), s.debugger.begin() + kMaxDebuggerLines / 2);
    s.debugger.push_back(line);
}

std::vector<std::string> debugger_lines()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The copy is made while the lock is held, so callers can read it while other threads append.
    return s.debugger;
}

void clear_debugger_lines()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.debugger.clear();
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
