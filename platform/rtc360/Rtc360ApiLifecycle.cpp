// Library lifecycle: the API object, log sinks, policy, cancellation and thread pool, strings and
// uuids.

#include "platform/rtc360/Rtc360Api.h"

#include "platform/rtc360/Rtc360Uuid.h"
#include "platform/rtc360/detail/Handles.h"
#include "platform/rtc360/detail/Objects.h"

namespace Noxa {
namespace Rtc360 {

using namespace detail;

namespace {

// Removes a handle of the kind, also when a fault was injected for the call (the fault only
// reports); an unknown handle is the call's error.
void release(Call& call, Rtc360_Handle handle, Kind kind)
{
    const bool removed = remove_handle(handle, kind);
    // A failure already on the call is kept, so an injected fault is not replaced by
    // InvalidHandle.
    if (!removed && !call.failed())
        call.fail(Rtc360_Error_InvalidHandle);
}

} // namespace

Rtc360_Handle Rtc360_Handle_Null()
{
    // Zero is also what the calls that make handles return on failure, so callers can compare
    // against it.
    return 0;
}

int32_t Rtc360_Api_GetLastError()
{
    return last_error();
}

Rtc360_Handle Rtc360_Api_New()
{
    Call call("Rtc360_Api_New");
    if (call.failed())
        return 0;
    auto api = std::make_shared<ApiObject>();
    // The pool gets its handle once, here. It is stored in the API object so that
    // DIRetrieveThreadPool can return it and Rtc360_Api_Release can remove it.
    api->pool_handle = add_handle(Kind::ThreadPool, api->pool);
    return add_handle(Kind::Api, api);
}

void Rtc360_Api_Release(Rtc360_Handle api)
{
    Call call("Rtc360_Api_Release");
    // The pool's handle has to go first, while the API object can still be found through its own
    // handle. A failed call does not stop this, matching the release below. Workflows share
    // ownership of the API object, so it can outlive its handle.
    const auto object = find<ApiObject>(api, Kind::Api);
    if (object)
        remove_handle(object->pool_handle, Kind::ThreadPool);
    release(call, api, Kind::Api);
}

void Rtc360_Api_DIRegisterLogSink(Rtc360_Handle api, Rtc360_Handle sink)
{
    Call call("Rtc360_Api_DIRegisterLogSink");
    if (call.failed())
        return;
    const auto object = find<ApiObject>(api, Kind::Api);
    // A sink of 0 is accepted and clears the registration; any other value must be a live log sink
    // handle, or the present sink stays.
    if (!object || (sink != 0 && !find<LogSinkObject>(sink, Kind::LogSink)))
        return call.fail(Rtc360_Error_InvalidHandle);
    object->sink = sink;
}

Rtc360_Handle Rtc360_Api_DIRetrieveThreadPool(Rtc360_Handle api)
{
    Call call("Rtc360_Api_DIRetrieveThreadPool");
    if (call.failed())
        return 0;
    const auto object = find<ApiObject>(api, Kind::Api);
    // Returns the stored handle and adds none, so repeated calls give the same value and it ends
    // with the API's release.
    return object ? object->pool_handle : call.fail(Rtc360_Error_InvalidHandle, Rtc360_Handle(0));
}

Rtc360_Handle Rtc360_CompositeLogSink_New()
{
    Call call("Rtc360_CompositeLogSink_New");
    // Under an injected fault no object is made, so there is no handle left for the caller to
    // release.
    return call.failed() ? 0 : add_handle(Kind::LogSink, std::make_shared<LogSinkObject>());
}

void Rtc360_CompositeLogSink_AddVisualStudioLogger(Rtc360_Handle sink)
{
    Call call("Rtc360_CompositeLogSink_AddVisualStudioLogger");
    if (call.failed())
        return;
    const auto object = find<LogSinkObject>(sink, Kind::LogSink);
    if (!object)
        return call.fail(Rtc360_Error_InvalidHandle);
    // Only sets a flag, so adding the logger twice is the same as adding it once.
    object->debugger = true;
}

void Rtc360_LogSink_Release(Rtc360_Handle sink)
{
    Call call("Rtc360_LogSink_Release");
    release(call, sink, Kind::LogSink);
}

Rtc360_Handle Rtc360_ThirdPartySystemPolicy_New()
{
    Call call("Rtc360_ThirdPartySystemPolicy_New");
    return call.failed() ? 0 : add_handle(Kind::Policy, std::make_shared<PolicyObject>());
}

void Rtc360_Policy_Release(Rtc360_Handle policy)
{
    Call call("Rtc360_Policy_Release");
    release(call, policy, Kind::Policy);
}

Rtc360_Handle Rtc360_Cancellation_New()
{
    Call call("Rtc360_Cancellation_New");
    return call.failed() ? 0 : add_handle(Kind::Cancellation, std::make_shared<CancellationState>());
}

void Rtc360_Cancellation_Cancel(Rtc360_Handle cancellation)
{
    Call call("Rtc360_Cancellation_Cancel");
    // Looked up without first testing for a failed call, unlike in most calls, because the
    // cancellation has to go ahead even then.
    const auto object = find<CancellationState>(cancellation, Kind::Cancellation);
    if (!object) {
        if (!call.failed())
            call.fail(Rtc360_Error_InvalidHandle);
        return;
    }
    cancel_workers(object); // also under an injected fault: the threads must not outlive a close
}

void Rtc360_Cancellation_Release(Rtc360_Handle cancellation)
{
    Call call("Rtc360_Cancellation_Release");
    release(call, cancellation, Kind::Cancellation);
}

void Rtc360_ThreadPool_AddThread(Rtc360_Handle pool, Rtc360_Handle cancellation)
{
    Call call("Rtc360_ThreadPool_AddThread");
    if (call.failed())
        return;
    const auto p = find<Pool>(pool, Kind::ThreadPool);
    const auto c = find<CancellationState>(cancellation, Kind::Cancellation);
    // Both handles must be live before a worker is started; the error does not tell which one was
    // wrong.
    if (!p || !c)
        return call.fail(Rtc360_Error_InvalidHandle);
    // A refusal by start_worker is reported as Cancelled, to be told apart from a bad handle.
    if (!Pool::start_worker(p, c))
        call.fail(Rtc360_Error_Cancelled);
}

Rtc360_Handle Rtc360_Utf8String_New(const char* utf8)
{
    Call call("Rtc360_Utf8String_New");
    if (call.failed())
        return 0;
    // Refused here because assigning a null pointer to the text would be undefined behaviour.
    if (!utf8)
        return call.fail(Rtc360_Error_InvalidArgument, Rtc360_Handle(0));
    auto s = std::make_shared<StringObject>();
    // Copies up to the terminating zero, so the caller's buffer may go away after the call.
    s->text = utf8;
    return add_handle(Kind::String, s);
}

const char* Rtc360_Utf8String_Data(Rtc360_Handle string)
{
    Call call("Rtc360_Utf8String_Data");
    if (call.failed())
        return nullptr;
    const auto s = find<StringObject>(string, Kind::String);
    // The object outlives this call in the table until the string is released.
    return s ? s->text.c_str() : call.fail(Rtc360_Error_InvalidHandle, static_cast<const char*>(nullptr));
}

void Rtc360_Utf8String_Release(Rtc360_Handle string)
{
    Call call("Rtc360_Utf8String_Release");
    release(call, string, Kind::String);
}

// The result is a string handle like that of Utf8String_New: the caller reads it with
// Utf8String_Data and has to release it.
Rtc360_Handle Rtc360_Uuid_ToString(const Rtc360_Uuid* uuid)
{
    Call call("Rtc360_Uuid_ToString");
    if (call.failed())
        return 0;
    if (!uuid)
        return call.fail(Rtc360_Error_InvalidArgument, Rtc360_Handle(0));
    auto s = std::make_shared<StringObject>();
    s->text = uuid_to_text(*uuid);
    return add_handle(Kind::String, s);
}

} // namespace Rtc360
} // namespace Noxa
