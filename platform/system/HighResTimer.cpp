/*
 * Presents the steady clock as a nanosecond counter and builds a stopwatch on it.
 * performance_frequency() must match the unit of performance_counter(), because elapsed_ms()
 * divides by it.
 */
#include "platform/system/HighResTimer.h"

#include <chrono>

namespace Noxa {
namespace Platform {

int64_t performance_counter()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t performance_frequency()
{
    return 1000000000;
}

Stopwatch::Stopwatch() : m_start(performance_counter())
{
}

void Stopwatch::restart()
{
    m_start = performance_counter();
}

double Stopwatch::elapsed_ms() const
{
    // For example, 1,500,000 ticks * 1000 / 1,000,000,000 give 1.5 ms.
    return double(performance_counter() - m_start) * 1000.0 / double(performance_frequency());
}

double Stopwatch::elapsed_s() const
{
    return elapsed_ms() / 1000.0;
}

} // namespace Platform
} // namespace Noxa
