#pragma once
// The table of live library objects behind the 64-bit handles. Handles are never reused, so a
// released handle stays invalid.

#include "platform/rtc360/Rtc360Types.h"

#include <memory>
#include <string>
#include <vector>

namespace Noxa {
namespace Rtc360 {
namespace detail {

enum class Kind {
    Api,
    LogSink,
    Policy,
    Cancellation,
    ThreadPool, // owned by its API object; leaves the table with it
    Workflow,
    String,
    UuidEnumerator,
    CircleEnumerator,
    Circle,
    ImageEnumerator,
    Image,
};

const char* kind_name(Kind kind);

Rtc360_Handle add_handle(Kind kind, std::shared_ptr<void> object);
std::shared_ptr<void> find_handle(Rtc360_Handle handle, Kind kind);
// Removes the handle; false when it is not a live handle of that kind.
bool remove_handle(Rtc360_Handle handle, Kind kind);

template <class T> std::shared_ptr<T> find(Rtc360_Handle handle, Kind kind)
{
    return std::static_pointer_cast<T>(find_handle(handle, kind));
}

size_t live_handle_count();
std::vector<std::string> live_handle_kinds();

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
