#pragma once
// High-resolution performance counter: the time base of progress estimates and timings.

#include <cstdint>

namespace Noxa {
namespace Platform {

// Current value of a monotonic counter in ticks.
int64_t performance_counter();

// Ticks per second of performance_counter(); constant for the life of the process.
int64_t performance_frequency();

// Measures wall-clock time from construction or the last restart().
class Stopwatch
{
public:
    Stopwatch();
    void restart();
    double elapsed_ms() const;
    double elapsed_s() const;

private:
    int64_t m_start;
};

} // namespace Platform
} // namespace Noxa
