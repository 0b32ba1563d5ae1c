#pragma once
// What every library call does first: it takes the library's lock, is recorded in the call log,
// clears the calling thread's last error, checks that an API object is live (unless the call does
// not need one) and applies a fault injected for it.

#include "platform/blk360/Blk360Config.h"
#include "platform/blk360/detail/Library.h"
#include "platform/calls/CallRecorder.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Noxa {
namespace Blk360 {
namespace detail {

class Call
{
public:
    enum Need { NeedsApi, NeedsNothing };
    explicit Call(const char* name, Need need = NeedsApi); // name: a string literal

    Library& lib;
    std::unique_lock<std::mutex> lock;

    // True when the call has already failed (no API object, injected fault).
    bool failed() const { return m_failed; }
    // Sets the last error ("<call>: <what>"); returns `value` for the caller to return.
    template <class T> T fail(uint32_t code, const std::string& what, T value)
    {
        fail(code, what);
        return value;
    }
    void fail(uint32_t code, const std::string& what);

    // The live object of a handle, or null with Blk360_Error_InvalidHandle.
    template <class T> std::shared_ptr<T> get(Blk360_Handle h, Kind kind)
    {
        std::shared_ptr<T> p = lib.find<T>(h, kind);
        if (!p)
            fail(Blk360_Error_InvalidHandle, std::string("not a live ") + kind_name(kind) + " handle");
        return p;
    }
    // A workflow whose session is connected, or null with the error set.
    std::shared_ptr<WorkflowObject> workflow(Blk360_Handle h, Kind kind);
    // A measurement or point cloud whose session is connected.
    std::shared_ptr<MeasurementObject> measurement(Blk360_Handle h, Kind kind);
    std::shared_ptr<QueueObject> queue(Blk360_Handle h) { return get<QueueObject>(h, Kind::Queue); }

private:
    const char* m_name;
    bool m_failed = false;
};

Blk360_Error last_error();

// The body of every release call: the handle is freed even when an injected fault fails the call.
void release_handle(const char* name, Blk360_Handle h, Kind kind);
// The body of every workflow creation: a workflow of `kind` on a connected session.
Blk360_Handle create_workflow(const char* name, Blk360_Handle session, Kind kind);
// The body of every On... call: registers events of a workflow (of `source_kind`) on a queue.
Blk360_EventId register_events(const char* name, Blk360_Handle source, Kind source_kind, Blk360_Handle queue,
                               EventKind kind);
void copy_text(char* out, size_t size, const std::string& text);

// The call log with the injected faults and those of the configuration (see Blk360Simulator.h).
Platform::CallRecorder& call_recorder();
Platform::CallFaultRule fault_rule(const CallFault& fault);

} // namespace detail
} // namespace Blk360
} // namespace Noxa
