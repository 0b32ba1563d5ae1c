#include "platform/crash/CrashGuard.h"

#include "platform/crash/CrashReport.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace Noxa {
namespace Crash {

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A handler that blocks (for instance on a lock the crashed code held) is ended by this alarm.
constexpr unsigned kWatchdogSeconds = 20;

// Large enough for the symbol reader that resolves the backtrace.
constexpr size_t kAltStackBytes = 1 << 20;

CrashReportConfig g_config;
std::function<void(const std::string&)> g_receiver;
std::mutex g_receiver_mutex;
std::atomic<bool> g_in_handler{false};

[[noreturn]] void end_by_signal(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // The signal is blocked while its handler runs; unblock it so the default action happens now.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void pass_to_receiver(const std::string& trace)
{
    // try_lock: a crash while the receiver is being replaced must not wait for itself.
    std::unique_lock<std::mutex> lock(g_receiver_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !g_receiver)
        return;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line))
        g_receiver(line);
}

void on_crash(int sig, siginfo_t* info, void* context)
{
    // A second crash while the report is written (or on another thread) ends the process at once.
    if (g_in_handler.exchange(true))
        end_by_signal(sig);
    ::alarm(kWatchdogSeconds);
    const std::string trace = detail::stack_trace_text(info, context);
    detail::write_report(g_config, sig, info, trace);
    pass_to_receiver(trace);
    end_by_signal(sig);
}

} // namespace

bool installCrashReporter(const CrashReportConfig& config)
{
    if (config.log_folder.empty())
        return false;
    g_config = config;
    struct sigaction action = {};
    action.sa_sigaction = &on_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
    return true;
}

void setStackTraceOutput(std::function<void(const std::string&)> receiver)
{
    std::lock_guard<std::mutex> lock(g_receiver_mutex);
    g_receiver = std::move(receiver);
}

void runGuarded(const std::function<void()>& body)
{
    std::unique_ptr<char[]> memory(new char[kAltStackBytes]);
    stack_t stack = {};
    stack.ss_sp = memory.get();
    stack.ss_size = kAltStackBytes;
    stack_t previous = {};
    const bool own_stack = sigaltstack(&stack, &previous) == 0;

    struct Restore
    {
        bool active;
        stack_t previous;
        ~Restore()
        {
            if (active)
                sigaltstack(&previous, nullptr); // the thread's earlier stack, or none
        }
    } restore{own_stack, previous};

    body();
}

} // namespace Crash
} // namespace Noxa
