/*
 * Gathers what is known about a crash and writes it out as one text report. The signal handler
 * first asks for the backtrace text and then passes it to write_report, which puts a header in
 * front of it, built from the configuration, the signal and the newest run log. Report text goes
 * straight to file descriptors through write_all, so nothing waits in a stream buffer when the
 * process ends.
 */
#include "platform/crash/CrashReport.h"

// The backtrace library resolves function names and source lines through libdw when it is there.
#include <backward.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

namespace Noxa {
namespace Crash {
namespace detail {

namespace {

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A write may take just part of the text, so the loop moves on by the count returned and retries
// when a signal interrupts it. Any other error, or a count of zero, ends it quietly with the rest
// unwritten.
void write_all(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

std::string utc_stamp(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[64];
    std::strftime(buf, sizeof(buf), format, &utc);
    return buf;
}

// Null without a context or on other processor types; stack_trace_text then walks the stack from
// its own position instead.
void* faulting_instruction(void* context)
{
#if defined(__x86_64__)
    return context ? reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP])
                   : nullptr;
#elif defined(__aarch64__)
    return context ? reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc) : nullptr;
#else
    (void)context;
    return nullptr;
#endif
}

std::string report_header(const CrashReportConfig& config, int sig, const siginfo_t* info)
{
    const std::string log = newest_run_log(config.log_folder, config.log_app_name);
    std::ostringstream out;
    out << config.app_name << " " << config.app_version << " crashed\n"
        << "Signal: " << sig << " (" << signal_name(sig) << ")";
    // An abort is raised by software, so it has no faulting address to show.
    if (info && sig != SIGABRT)
        out << ", address " << info->si_addr;
    // CrashReportUploader finds the run log by matching the whole "Log file:" line, so its wording
    // and the line breaks around it must stay in step with that pattern.
    out << "\nTime (UTC): " << utc_stamp("%Y-%m-%d %H:%M:%S") << "\n"
        << "Process: " << ::getpid() << "\n"
        << "Metadata: " << config.metadata_json << "\n"
        << "Log file: " << (log.empty() ? std::string("none") : log) << "\n"
        << "Report address: "
        << (config.report_url.empty() ? std::string("none; this report stays on this machine")
                                      : config.report_url + "; offered at the next start")
        << "\n\n";
    return out.str();
}

} // namespace

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

std::string newest_run_log(const std::string& folder, const std::string& app_name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    const std::string tail = app_name + ".log";
    std::string newest;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Plain string order finds the newest log because the names begin with their start time.
        // The result is a bare file name without the folder.
        if (ends_with(name, tail) && name > newest)
            newest = name;
    }
    ::closedir(dir);
    return newest;
}

std::string stack_trace_text(siginfo_t* info, void* context)
{
    backward::StackTrace trace;
    void* ip = faulting_instruction(context);
    if (ip)
        trace.load_from(ip, 64, context, info ? info->si_addr : nullptr);
    else
        trace.load_here(64, context, info ? info->si_addr : nullptr);
    backward::Printer printer;
    // The text ends up in a file and in log lines, so source snippets and colour codes are turned
    // off.
    printer.snippet = false;
    printer.address = true;
    printer.color_mode = backward::ColorMode::never;
    std::ostringstream out;
    printer.print(trace, out);
    return out.str();
}

std::string write_report(const CrashReportConfig& config, int sig, const siginfo_t* info,
                         const std::string& trace)
{
    const std::string path = config.log_folder + "/" + kReportPrefix + utc_stamp("%Y-%m-%d_%H-%M-%S") + "_" +
                             std::to_string(::getpid()) + "_" + config.app_name + kReportSuffix;
    // O_EXCL makes the open fail on an existing name; the time and process id in the name keep
    // reports apart.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::string text = report_header(config, sig, info) + trace;
    if (fd < 0) {
        write_all(STDERR_FILENO, "Could not write the crash report " + path + "\n" + text);
        return {};
    }
    write_all(fd, text);
    ::fsync(fd);
    ::close(fd);
    write_all(STDERR_FILENO, "Crash report written: " + path + "\n");
    return path;
}

} // namespace detail
} // namespace Crash
} // namespace Noxa
