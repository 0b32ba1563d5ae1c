/*
 * Checks the parsing of memory figures on fixed texts, then the live reading and the tick counter,
 * where only relations between values can be asserted.
 */
#include "platform/system/HighResTimer.h"
#include "platform/system/MemoryStatus.h"

#include <gtest/gtest.h>

using namespace Noxa::Platform;

TEST(MemoryStatus, ParsesProcTexts)
{
    // MemFree differs from MemAvailable here, so the check below shows that MemAvailable wins when
    // both are present.
    const std::string meminfo =
        "MemTotal:       24576000 kB\nMemFree:  100 kB\nMemAvailable:   20480000 kB\n";
    const std::string self = "Name:\ttest\nVmRSS:\t    2048 kB\n";
    MemoryStatus s = parse_memory_status(meminfo, self);
    EXPECT_TRUE(s.valid);
    // Sizes in kB count 1024 bytes: 24576000 kB is 25165824000 bytes, too large for 32 bits, hence
    // the ull.
    EXPECT_EQ(s.total_physical_bytes, 24576000ull * 1024);
    EXPECT_EQ(s.available_physical_bytes, 20480000ull * 1024);
    EXPECT_EQ(s.process_resident_bytes, 2048ull * 1024);
}

TEST(MemoryStatus, FallsBackToFreeAndRejectsGarbage)
{
    // The empty second text shows that a missing resident size does not make the status invalid.
    MemoryStatus old_kernel = parse_memory_status("MemTotal: 1000 kB\nMemFree: 400 kB\n", "");
    EXPECT_TRUE(old_kernel.valid);
    EXPECT_EQ(old_kernel.available_physical_bytes, 400ull * 1024);

    // A key that only starts like the wanted one must not match.
    MemoryStatus garbage = parse_memory_status("MemTotalX: 5 kB\nnonsense\n", "VmRSS: abc\n");
    EXPECT_FALSE(garbage.valid);
    EXPECT_EQ(garbage.process_resident_bytes, 0u);
}

TEST(MemoryStatus, LiveReadingIsPlausible)
{
    MemoryStatus s = read_memory_status();
    ASSERT_TRUE(s.valid);
    EXPECT_GT(s.total_physical_bytes, 0u);
    EXPECT_LE(s.available_physical_bytes, s.total_physical_bytes);
    EXPECT_GT(s.process_resident_bytes, 0u);
    EXPECT_EQ(total_physical_memory_mib(), s.total_physical_bytes >> 20);
}

TEST(HighResTimer, CounterIsMonotonic)
{
    int64_t a = performance_counter();
    Stopwatch w;
    // volatile keeps the compiler from dropping the loop between the two readings.
    volatile double x = 0;
    for (int i = 0; i < 100000; ++i)
        x = x + i;
    int64_t b = performance_counter();
    // Equality is allowed because both readings may fall within one tick.
    EXPECT_GE(b, a);
    EXPECT_GT(performance_frequency(), 0);
    EXPECT_GE(w.elapsed_ms(), 0.0);
}
