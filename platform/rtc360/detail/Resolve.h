#pragma once
// Looking up the objects a call names, setting the call's error when that fails.

#include "platform/rtc360/detail/Handles.h"
#include "platform/rtc360/detail/Objects.h"

namespace Noxa {
namespace Rtc360 {
namespace detail {

struct Target
{
    std::shared_ptr<WorkflowObject> workflow;
    Scope scope;
};

// The mounted workflow behind the handle.
std::shared_ptr<WorkflowObject> mounted_workflow(Call& call, Rtc360_Handle workflow);
// A call about a job or a setup: the workflow, the scope, and the manifest's fault for the call.
bool resolve_job(Call& call, Rtc360_Handle workflow, const Rtc360_Uuid* job, Target& target);
bool resolve_setup(Call& call, Rtc360_Handle workflow, const Rtc360_Uuid* setup, Target& target);

// A call on an object that belongs to a workflow (enumerators, circles, images): the object, and
// the manifest's fault for the call in the object's scope. Null with the call's error set otherwise.
template <class T> std::shared_ptr<T> resolve_object(Call& call, Rtc360_Handle handle, Kind kind)
{
    if (call.failed())
        return nullptr;
    std::shared_ptr<T> object = find<T>(handle, kind);
    if (!object) {
        call.fail(Rtc360_Error_InvalidHandle);
        return nullptr;
    }
    if (const int32_t code = object->workflow->fault(call, object->scope)) {
        call.fail(code);
        return nullptr;
    }
    return object;
}

// Releases an object of a workflow: the handle goes also when a fault reports an error.
template <class T> void release_object(Call& call, Rtc360_Handle handle, Kind kind)
{
    const std::shared_ptr<T> object = find<T>(handle, kind);
    if (!object) {
        if (!call.failed())
            call.fail(Rtc360_Error_InvalidHandle);
        return;
    }
    if (!call.failed())
        if (const int32_t code = object->workflow->fault(call, object->scope))
            call.fail(code);
    remove_handle(handle, kind);
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
