/*
 * Carries out the steps shared by the library's calls. Constructing a Call locks the library until
 * the Call is destroyed, clears the thread's last error, logs the name and may already mark the
 * call as failed. The helpers below then look up handles through it, and the first check that
 * fails leaves its text in the last error.
 */
#include "platform/blk360/detail/Call.h"

#include <cstring>

namespace Noxa {
namespace Blk360 {
namespace detail {

namespace {

// One record per thread, so it needs no lock, and a failure on one thread does not overwrite
// another's error.
thread_local Blk360_Error t_last_error{};

} // namespace

// Cuts the text to size - 1 bytes and fills the rest with zeros: "hello" in 4 bytes becomes "hel"
// and a zero. `size` must be at least 1, or size - 1 wraps around.
void copy_text(char* out, size_t size, const std::string& text)
{
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

Call::Call(const char* name, Need need) : lib(library()), lock(lib.mutex), m_name(name)
{
    t_last_error = Blk360_Error{};
    call_recorder().record(name);
    // The call is already logged here, so refused calls count too. Returning now keeps this error
    // and does not ask for an injected fault.
    if (need == NeedsApi && lib.api_refs == 0) {
        fail(Blk360_Error_NoApi, "no API object is live");
        return;
    }
    if (const int64_t code = call_recorder().fault(name))
        fail(uint32_t(code), "injected fault");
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
    // remove() stands first in the condition so that it runs even after an injected fault; that
    // fault's error is then kept.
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
    // The order decides which error is reported: a bad source hides a bad queue. Registering the
    // same pair twice is not refused and gives two ids.
    if (c.failed() || !c.workflow(source, source_kind) || !c.queue(queue))
        return 0;
    return c.lib.add_registration(queue, source, kind);
}

Blk360_Error last_error()
{
    // Reads the record without making a Call, which would clear it first.
    return t_last_error;
}

Platform::CallRecorder& call_recorder()
{
    static Platform::CallRecorder recorder;
    return recorder;
}

Platform::CallFaultRule fault_rule(const CallFault& fault)
{
    return Platform::CallFaultRule{fault.code, fault.after, fault.times};
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
