/*
 * Thin public controls that forward to the library's internal worker count, handle table, call
 * recorder and debugger log, and hold no state of their own. Faults set here are picked up when a
 * later call constructs its detail::Call.
 */
#include "platform/rtc360/Rtc360Simulator.h"

#include "platform/rtc360/detail/Call.h"
#include "platform/rtc360/detail/CallNames.h"
#include "platform/rtc360/detail/Handles.h"
#include "platform/rtc360/detail/ThreadPool.h"

namespace Noxa {
namespace Rtc360 {
namespace Simulator {

int live_thread_count()
{
    return detail::live_worker_count();
}

size_t live_handle_count()
{
    return detail::live_handle_count();
}

std::vector<std::string> live_handle_kinds()
{
    return detail::live_handle_kinds();
}

std::vector<std::string> calls()
{
    return detail::call_recorder().calls();
}

uint64_t call_count(const std::string& name)
{
    return detail::call_recorder().count(name);
}

void clear_calls()
{
    detail::call_recorder().clearCalls();
}

bool inject_fault(const std::string& call, int32_t code, uint64_t after)
{
    // Code 0 is refused because Call takes a fault value of 0 to mean no fault. Refusing unknown
    // names makes a misspelt call show up at once instead of as a fault that never fires.
    if (!detail::is_known_call(call) || code == 0)
        return false;
    detail::call_recorder().inject(call, Platform::CallFaultRule{code, after});
    return true;
}

void clear_injected_faults()
{
    detail::call_recorder().clearInjected();
}

bool is_known_call(const std::string& name)
{
    return detail::is_known_call(name);
}

std::vector<std::string> debugger_output()
{
    return detail::debugger_lines();
}

void clear_debugger_output()
{
    detail::clear_debugger_lines();
}

void reset()
{
    // Live threads and handles are left alone; they go only through their own cancel and release
    // calls.
    clear_calls();
    clear_injected_faults();
    clear_debugger_output();
}

} // namespace Simulator
} // namespace Rtc360
} // namespace Noxa
