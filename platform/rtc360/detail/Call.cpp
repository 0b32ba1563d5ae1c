#include "platform/rtc360/detail/Call.h"

#include "platform/rtc360/Rtc360Manifest.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace Noxa {
namespace Rtc360 {
namespace detail {

namespace {

constexpr size_t kMaxSequence = size_t(1) << 20; // names kept in order; counts are always exact
constexpr size_t kMaxDebuggerLines = 10000;

thread_local int32_t t_last_error = 0;

struct Injected
{
    CallFault fault;
    uint64_t seen = 0;
};

struct State
{
    std::mutex mutex;
    std::vector<const char*> sequence;
    std::unordered_map<std::string, uint64_t> counts;
    std::map<std::string, Injected> injected;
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
    t_last_error = 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.sequence.size() < kMaxSequence)
        s.sequence.push_back(name);
    ++s.counts[name];
    if (s.injected.empty())
        return;
    const auto it = s.injected.find(name);
    if (it == s.injected.end())
        return;
    if (it->second.seen < it->second.fault.after) {
        ++it->second.seen;
        return;
    }
    t_last_error = it->second.fault.code;
    m_failed = true;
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

std::vector<std::string> recorded_calls()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<std::string>(s.sequence.begin(), s.sequence.end());
}

uint64_t recorded_call_count(const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.counts.find(name);
    return it == s.counts.end() ? 0 : it->second;
}

void clear_recorded_calls()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sequence.clear();
    s.counts.clear();
}

void inject_call_fault(const std::string& name, int32_t code, uint64_t after)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injected[name] = Injected{CallFault{code, after}, 0};
}

void clear_injected_call_faults()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injected.clear();
}

void append_debugger_output(const std::string& line)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.debugger.size() >= kMaxDebuggerLines)
        s.debugger.erase(s.debugger.begin(), s.debugger.begin() + kMaxDebuggerLines / 2);
    s.debugger.push_back(line);
}

std::vector<std::string> debugger_lines()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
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
