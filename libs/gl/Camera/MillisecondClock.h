#pragma once
// A replaceable time source in milliseconds, so that double clicks and click durations can be
// tested exactly.

#include <cstdint>
#include <functional>

namespace Noxa {

using MillisecondClock = std::function<int64_t()>;

// Milliseconds since the epoch.
MillisecondClock epoch_millisecond_clock();
// Milliseconds of a monotonic counter.
MillisecondClock monotonic_millisecond_clock();

} // namespace Noxa
