/*
 * Supplies two interchangeable time sources, one following the system's date and time, the other
 * independent of it.
 */
#include "gl/Camera/MillisecondClock.h"

#include <QDateTime>

#include <chrono>

namespace Noxa {

MillisecondClock epoch_millisecond_clock()
{
    return []() { return static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()); };
}

MillisecondClock monotonic_millisecond_clock()
{
    // Only differences between readings mean anything, as the starting point is arbitrary.
    return []() {
        using namespace std::chrono;
        return static_cast<int64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
}

} // namespace Noxa
