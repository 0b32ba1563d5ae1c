#include "platform/blk360/detail/Call.h"

#include <cstring>
#include <map>
#include <unordered_map>

namespace Noxa {
namespace Blk360 {
namespace detail {

namespace {

constexpr size_t kMaxSequence = size_t(1) << 20; // names kept in order; counts are always exact

thread_local Blk360_Error t_last_error{};

struct Armed
{
    CallFault fault;
    uint64_t succeeded = 0;
    uint64_t failed = 0;

    // Whether this call fails.
    bool fires()
    {
        if (succeeded < fault.after) {
            ++succeeded;
            return false;
        }
        if (failed >= fault.times)
            return false;
        ++failed;
        return true;
    }
};

// Guarded by the library's mutex, which every call holds while it is recorded.
struct CallState
{
    std::vector<const char*> sequence;
    std::unordered_map<std::string, uint64_t> counts;
    std::map<std::string, Armed> injected;
    std::map<std::string, Armed> configured;
};

CallState& state()
{
    static CallState s;
    return s;
}

uint32_t fault_for(const char* name)
{
    CallState& s = state();
    for (auto* faults : {&s.injected, &s.configured}) {
        if (faults->empty())
            continue;
        const auto it = faults->find(name);
        if (it != faults->end() && it->second.fires())
            return it->second.fault.code;
    }
    return 0;
}

} // namespace

void copy_text(char* out, size_t size, const std::string& text)
{
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

Call::Call(const char* name, Need need) : lib(library()), lock(lib.mutex), m_name(name)
{
    t_last_error = Blk360_Error{};
    CallState& s = state();
    if (s.sequence.size() < kMaxSequence)
        s.sequence.push_back(name);
    ++s.counts[name];
    if (need == NeedsApi && lib.api_refs == 0) {
        fail(Blk360_Error_NoApi, "no API object is live");
        return;
    }
    if (const uint32_t code = fault_for(name))
        fail(code, "injected fault");
}

void Call::fail(uint32_t code, const std::string& what)
{
    m_failed = true;
    t_last_error.code = code;
    copy_text(t_last_error.message, sizeof(t_last_error.message), std::string(m_name) + ": " + what);
}

std::shared_ptr<WorkflowObject> Call::workflow(Blk360_Handle h, Kind kind)
{
    std::shared_ptr<WorkflowObject> w = get<WorkflowObject>(h, kind);
    if (w && w->session->status != 0)
        return fail(Blk360_Error_NotConnected, "the session is not connected", nullptr);
    return w;
}

std::shared_ptr<MeasurementObject> Call::measurement(Blk360_Handle h, Kind kind)
{
    std::shared_ptr<MeasurementObject> m = get<MeasurementObject>(h, kind);
    if (m && m->session->status != 0)
        return fail(Blk360_Error_NotConnected, "the session is not connected", nullptr);
    return m;
}

void release_handle(const char* name, Blk360_Handle h, Kind kind)
{
    Call c(name, Call::NeedsNothing);
    if (!c.lib.remove(h, kind) && !c.failed())
        c.fail(Blk360_Error_InvalidHandle, std::string("not a live ") + kind_name(kind) + " handle");
}

Blk360_Handle create_workflow(const char* name, Blk360_Handle session, Kind kind)
{
    Call c(name);
    const auto s = c.failed() ? nullptr : c.get<SessionObject>(session, Kind::Session);
    if (!s)
        return 0;
    if (s->status != 0)
        return c.fail(Blk360_Error_NotConnected, "the session is not connected", 0);
    return c.lib.add(kind, std::make_shared<WorkflowObject>(WorkflowObject{s}));
}

Blk360_EventId register_events(const char* name, Blk360_Handle source, Kind source_kind, Blk360_Handle queue,
                               EventKind kind)
{
    Call c(name);
    if (c.failed() || !c.workflow(source, source_kind) || !c.queue(queue))
        return 0;
    return c.lib.add_registration(queue, source, kind);
}

Blk360_Error last_error()
{
    return t_last_error;
}

std::vector<std::string> recorded_calls()
{
    std::lock_guard<std::mutex> lock(library().mutex);
    return std::vector<std::string>(state().sequence.begin(), state().sequence.end());
}

uint64_t recorded_call_count(const std::string& name)
{
    std::lock_guard<std::mutex> lock(library().mutex);
    const auto it = state().counts.find(name);
    return it == state().counts.end() ? 0 : it->second;
}

void clear_recorded_calls()
{
    std::lock_guard<std::mutex> lock(library().mutex);
    state().sequence.clear();
    state().counts.clear();
}

void inject_call_fault(const std::string& name, const CallFault& fault)
{
    std::lock_guard<std::mutex> lock(library().mutex);
    state().injected[name] = Armed{fault};
}

void clear_injected_call_faults()
{
    std::lock_guard<std::mutex> lock(library().mutex);
    state().injected.clear();
}

void set_configured_call_faults(const std::map<std::string, CallFault>& faults)
{
    state().configured.clear();
    for (const auto& f : faults)
        state().configured[f.first] = Armed{f.second};
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
