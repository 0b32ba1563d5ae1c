#include "base/Utils/ProcessRuntime.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

using namespace Noxa;

// The tests start this binary again as a child that runs ProcessRuntimeChild.Report only: the
// OpenMP runtime reads its settings when the process is loaded, so they can only be observed in a
// fresh process.
namespace {

const char* const kProbe = "NOXA_PROCESS_RUNTIME_PROBE";

double cpu_ms(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// CPU time the team's second thread uses while the main thread sleeps right after a parallel
// region: it spins through the sleep under an active wait policy, and sleeps under a passive one.
double idle_worker_cpu_ms()
{
    pthread_t worker{};
    bool has_worker = false;
    volatile double sink = 0.0;
#pragma omp parallel num_threads(2)
    {
        double s = 0.0;
        for (int i = 0; i < 100000; ++i)
            s += double(i % 7);
#pragma omp atomic
        sink += s;
        if (omp_get_thread_num() == 1) {
            worker = pthread_self();
            has_worker = true;
        }
    }
    clockid_t clock;
    if (!has_worker || pthread_getcpuclockid(worker, &clock) != 0)
        return 0.0;
    const double before = cpu_ms(clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return cpu_ms(clock) - before;
}

long minor_faults()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Keeps the compiler from dropping writes to memory that is freed unread.
void escape(void* p)
{
    asm volatile("" : : "g"(p) : "memory");
}

// Page faults of writing a 24 MiB block that replaces one of the same size just freed: none when
// the allocator kept the freed block for reuse.
long faults_of_reallocated_block()
{
    const size_t size = size_t(24) << 20;
    char* first = static_cast<char*>(std::malloc(size));
    std::memset(first, 1, size);
    escape(first);
    std::free(first);
    const long before = minor_faults();
    char* second = static_cast<char*>(std::malloc(size));
    std::memset(second, 2, size);
    escape(second);
    const long faults = minor_faults() - before;
    std::free(second);
    return faults;
}

struct ChildReport
{
    int runs = 0;
    char policy[32] = {0};
    double idle_cpu_ms = -1.0;
    long faults_before = -1;
    long faults_after = -1;
};

// Runs the child with the given environment changes ("-NAME" removes NAME) and reads its report.
bool run_child(const std::string& env, ChildReport& report, std::string& output)
{
    char exe[4096] = {0};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) <= 0)
        return false;
    const std::string command = "env -u OMP_WAIT_POLICY -u NOXA_RUNTIME_RESTARTED -u NOXA_PROBE_RUNS " + env +
                                " '" + exe + "' --gtest_filter=ProcessRuntimeChild.Report 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof(line), pipe)) {
        output += line;
        found =
            found ||
            std::sscanf(line, "PROBE runs=%d policy=%31s idle_cpu_ms=%lf faults_before=%ld faults_after=%ld",
                        &report.runs, report.policy, &report.idle_cpu_ms, &report.faults_before,
                        &report.faults_after) == 5;
    }
    return pclose(pipe) == 0 && found;
}

} // namespace

// AddressSanitizer brings its own allocator, which holds freed blocks back in a quarantine: the
// C library's reuse of a freed block is not there to measure.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCLibraryAllocator = false;
#else
constexpr bool kCLibraryAllocator = true;
#endif

TEST(ProcessRuntimeChild, Report)
{
    const char* mode = std::getenv(kProbe);
    if (!mode)
        GTEST_SKIP() << "runs only as the child of the ProcessRuntime tests";
    // Counts the starts of this process image: the restart runs this test again from the top.
    const char* previous = std::getenv("NOXA_PROBE_RUNS");
    const int runs = (previous ? std::atoi(previous) : 0) + 1;
    ASSERT_LE(runs, 3) << "the process keeps restarting";
    setenv("NOXA_PROBE_RUNS", std::to_string(runs).c_str(), 1);

    const long faults_before = faults_of_reallocated_block();
    configure_process_runtime();
    configure_process_runtime(); // a second call changes nothing
    const long faults_after = faults_of_reallocated_block();
    const double idle = idle_worker_cpu_ms();
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    std::printf("PROBE runs=%d policy=%s idle_cpu_ms=%.2f faults_before=%ld faults_after=%ld\n", runs,
                policy ? policy : "unset", idle, faults_before, faults_after);
    std::fflush(stdout);
}

TEST(ProcessRuntime, RestartsOnceWithThreadsThatSleepWhileWaiting)
{
    ChildReport r;
    std::string output;
    ASSERT_TRUE(run_child(std::string(kProbe) + "=1", r, output)) << output;
#if defined(__GNUC__) && !defined(__clang__)
    EXPECT_EQ(r.runs, 2) << output; // libgomp read its settings before main(): started again once
#else
    EXPECT_EQ(r.runs, 1) << output; // LLVM's libomp reads them at its first use: no restart
#endif
    EXPECT_STREQ(r.policy, "PASSIVE");
    // Under libgomp's default policy the waiting thread spins several milliseconds; asleep it uses
    // none.
    EXPECT_LT(r.idle_cpu_ms, 1.0) << "the waiting thread spins";
    // The allocator keeps a freed block for the next one of its size.
    EXPECT_GT(r.faults_before, 1000) << output;
    if (kCLibraryAllocator)
        EXPECT_LT(r.faults_after, 100) << output;
}

TEST(ProcessRuntime, KeepsTheUsersWaitPolicy)
{
    // With an active policy the waiting thread spins while the main thread sleeps: this shows the
    // measurement above can see spinning at all.
    ChildReport r;
    std::string output;
    ASSERT_TRUE(run_child(std::string(kProbe) + "=1 OMP_WAIT_POLICY=ACTIVE", r, output)) << output;
    EXPECT_EQ(r.runs, 1) << output; // no restart
    EXPECT_STREQ(r.policy, "ACTIVE");
    // It spins through all 200 ms when it has a core; a loaded machine still leaves it a share.
    if (omp_get_num_procs() >= 2)
        EXPECT_GT(r.idle_cpu_ms, 5.0) << output;
    if (kCLibraryAllocator)
        EXPECT_LT(r.faults_after, 100) << output;
}
