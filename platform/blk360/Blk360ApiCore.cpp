// API object, last error, event queues and device discovery.

#include "platform/blk360/Blk360Api.h"

#include "platform/blk360/detail/Call.h"
#include "platform/blk360/detail/Streams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Noxa {
namespace Blk360 {

using namespace detail;

namespace {

// Keeps the count of live API objects, hands out event queues and feeds device discovery into
// them. The first New loads the configuration and starts the producer, and the Release that brings
// the count to zero stops it. Wait blocks on the library's shared condition variable until the
// given queue holds an event, and Pop then takes the front one and signals the same variable.
// Discovery is tied to the queue's handle: Start registers that queue and launches a stream for
// it, and Stop cancels by the same handle.
constexpr uint32_t kMaxQueueCapacity = 1u << 20;

// Longest real time a wait on a queue that no activity can feed takes; negative: no limit.
int64_t wait_limit_ms(const Library& lib)
{
    // The override wins over the configuration; with neither set the result is -1, no limit.
    if (lib.wait_limit_override)
        return *lib.wait_limit_override;
    return lib.config.waitLimitMs ? *lib.config.waitLimitMs : -1;
}

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

} // namespace

void Blk360_Api_New(uint32_t interfaceVersion)
{
    Library& lib = library();
    // Held until the function returns, so a New cannot slip in between the last Release's count
    // reaching zero and its stop_producer().
    std::lock_guard<std::mutex> lifecycle(lib.lifecycle);
    Call c("Blk360_Api_New", Call::NeedsNothing);
    if (c.failed())
        return;
    // Refused before the count is raised, so a caller with the wrong version owes no Release.
    if (interfaceVersion != Blk360_InterfaceVersion)
        return c.fail(Blk360_Error_InterfaceVersion, "interface version " + hex(interfaceVersion) +
                                                         " is not " + hex(Blk360_InterfaceVersion));
    // Later calls share the configuration already loaded. New, New, Release leaves the count at 1
    // and the producer running. A configuration error does not undo the count, so Release is still
    // due after it.
    if (lib.api_refs++ == 0) {
        lib.load_config();
        lib.start_producer();
    }
    // The API object is made without devices when the configuration cannot be used.
    if (!lib.config_error.empty())
        c.fail(Blk360_Error_Configuration, "simulated device configuration " + lib.config_error);
}

void Blk360_Api_Release()
{
    Library& lib = library();
    std::lock_guard<std::mutex> lifecycle(lib.lifecycle);
    {
        Call c("Blk360_Api_Release", Call::NeedsNothing);
        if (lib.api_refs == 0)
            return c.fail(Blk360_Error_NoApi, "no API object is live");
        if (--lib.api_refs > 0)
            return;
        // Wakes threads blocked in Wait, which then see the count at 0 and give up.
        lib.changed.notify_all();
    }
    // Runs after the block has ended the Call and dropped its lock, so a producer that needs that
    // lock can still get it and finish.
    lib.stop_producer();
}

Blk360_Error Blk360_Api_GetLastError()
{
    return last_error();
}

Blk360_Handle Blk360_Handle_Null()
{
    return 0;
}

bool Blk360_Handle_IsNull(Blk360_Handle handle)
{
    return handle == 0;
}

Blk360_Handle Blk360_EventQueue_New(uint32_t capacity)
{
    Call c("Blk360_EventQueue_New");
    if (c.failed())
        return 0;
    if (capacity == 0 || capacity > kMaxQueueCapacity)
        return c.fail(Blk360_Error_InvalidArgument, "capacity " + std::to_string(capacity) + " out of range",
                      0);
    auto q = std::make_shared<QueueObject>();
    q->capacity = capacity;
    return c.lib.add(Kind::Queue, q);
}

// Returns true with the event still queued; Pop removes it. A timeout returns false without
// calling fail().
bool Blk360_EventQueue_Wait(Blk360_Handle queue, uint32_t milliseconds)
{
    using Clock = std::chrono::steady_clock;
    Call c("Blk360_EventQueue_Wait");
    std::shared_ptr<QueueObject> q = c.failed() ? nullptr : c.queue(queue);
    if (!q)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    Clock::time_point silent_deadline = Clock::time_point::max(); // set while nothing can arrive
    // Everything is checked again after each wake-up, because changed is shared by other queues
    // and by Pop, and because the lock was free during the wait. q keeps the object alive even
    // when its handle is gone, hence the handle lookup.
    while (q->events.empty()) {
        if (c.lib.api_refs == 0)
            return c.fail(Blk360_Error_NoApi, "the API object was released while waiting", false);
        if (!c.lib.find<QueueObject>(queue, Kind::Queue))
            return c.fail(Blk360_Error_InvalidHandle, "the queue was released while waiting", false);
        if (c.lib.may_deliver_to(queue)) {
            silent_deadline = Clock::time_point::max();
        } else if (silent_deadline == Clock::time_point::max()) {
            // The short limit runs from the moment the queue falls silent. With 5000 ms asked and
            // a limit of 200, a queue silent from the start gives up after 200 ms; if delivery
            // becomes possible again the limit is lifted.
            const int64_t limit = wait_limit_ms(c.lib);
            const int64_t ms = limit < 0 ? int64_t(milliseconds) : std::min<int64_t>(milliseconds, limit);
            silent_deadline = Clock::now() + std::chrono::milliseconds(ms);
        }
        const Clock::time_point until = std::min(deadline, silent_deadline);
        if (Clock::now() >= until)
            return false;
        c.lib.changed.wait_until(c.lock, until);
    }
    return true;
}

Blk360_Event Blk360_EventQueue_Pop(Blk360_Handle queue)
{
    Call c("Blk360_EventQueue_Pop");
    std::shared_ptr<QueueObject> q = c.failed() ? nullptr : c.queue(queue);
    if (!q)
        return Blk360_Event{};
    if (q->events.empty())
        return c.fail(Blk360_Error_QueueEmpty, "the queue holds no event", Blk360_Event{});
    const Blk360_Event e = q->events.front();
    q->events.pop_front();
    c.lib.changed.notify_all(); // the producer may wait for room
    return e;
}

void Blk360_EventQueue_Release(Blk360_Handle queue)
{
    release_handle("Blk360_EventQueue_Release", queue, Kind::Queue);
}

Blk360_EventId Blk360_DeviceDiscovery_OnError(Blk360_Handle queue)
{
    Call c("Blk360_DeviceDiscovery_OnError");
    if (c.failed() || !c.queue(queue))
        return 0;
    return c.lib.add_registration(queue, queue, EventKind::DiscoveryError);
}

Blk360_EventId Blk360_DeviceDiscovery_Start(Blk360_Handle queue)
{
    Call c("Blk360_DeviceDiscovery_Start");
    if (c.failed() || !c.queue(queue))
        return 0;
    c.lib.cancel_streams_of(queue); // a new discovery replaces a running one
    // Registered before the stream starts, so its first event finds the registration in place.
    const Blk360_EventId id = c.lib.add_registration(queue, queue, EventKind::DeviceFound);
    c.lib.start(discovery_stream(c.lib, queue));
    return id;
}

void Blk360_DeviceDiscovery_Stop(Blk360_Handle queue)
{
    Call c("Blk360_DeviceDiscovery_Stop");
    if (c.failed() || !c.queue(queue))
        return;
    c.lib.cancel_streams_of(queue);
}

} // namespace Blk360
} // namespace Noxa
