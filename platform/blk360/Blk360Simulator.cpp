/*
 * Lets tests steer and inspect the one process-wide Library. State held in the Library is read or
 * written under lib.mutex and the thread count under lib.lifecycle, while the call log and
 * injected faults go through call_recorder() with neither lock taken here. An installed
 * configuration waits until Library::load_config next runs; injected faults and session status act
 * on the running library.
 */
#include "platform/blk360/Blk360Simulator.h"

#include "platform/blk360/detail/Call.h"
#include "platform/blk360/detail/Library.h"

namespace Noxa {
namespace Blk360 {
namespace Simulator {

using detail::Library;
using detail::library;

void install_config(const Config& config)
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.installed = config;
}

void use_environment_config()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.installed.reset();
}

std::string config_error()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.config_error;
}

// Wakes the threads waiting on `changed`, so that they can look at the new limit.
void set_wait_limit_ms(int64_t ms)
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.wait_limit_override = ms;
    lib.changed.notify_all();
}

void clear_wait_limit()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.wait_limit_override.reset();
}

int live_thread_count()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.lifecycle);
    return lib.producer_running() ? 1 : 0;
}

size_t live_handle_count()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.handles.size();
}

std::vector<std::string> live_handle_kinds()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    std::vector<std::string> out;
    for (const auto& h : lib.handles)
        out.push_back(detail::kind_name(h.second.kind));
    return out;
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

// Code 0 is refused because Call takes a fault code of 0 to mean no fault. With after = 2 and
// times = 1, two calls succeed, the third fails and the fourth succeeds again.
bool inject_fault(const std::string& call, uint32_t code, uint64_t after, uint64_t times)
{
    if (code == 0 || !is_library_call(call))
        return false;
    detail::call_recorder().inject(call, detail::fault_rule(CallFault{code, after, times}));
    return true;
}

void clear_injected_faults()
{
    detail::call_recorder().clearInjected();
}

// Handles stay live and running streams go on; a non-zero status makes Call::workflow and
// Call::measurement fail, and 0 lets them succeed again.
void disconnect_sessions(int32_t status)
{
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    for (const auto& h : lib.handles)
        if (h.second.kind == detail::Kind::Session)
            std::static_pointer_cast<detail::SessionObject>(h.second.object)->status = status;
}

// Each step locks for itself, so other threads can run in between. Live handles and the producer
// are left alone.
void reset()
{
    clear_calls();
    clear_injected_faults();
    clear_wait_limit();
    use_environment_config();
}

} // namespace Simulator
} // namespace Blk360
} // namespace Noxa
