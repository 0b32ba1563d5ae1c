#pragma once
// Writes one crash report. Used by the crash guard's signal handler only.

#include "platform/crash/CrashGuard.h"

#include <csignal>
#include <string>

namespace Noxa {
namespace Crash {
namespace detail {

// "SIGSEGV" etc.; "signal" for others.
const char* signal_name(int sig);

// The newest "*<app>.log" of the folder by name (run logs begin with their start time); empty when
// there is none.
std::string newest_run_log(const std::string& folder, const std::string& app_name);

// The backtrace of the crashing thread, starting at the faulting instruction of `context`.
std::string stack_trace_text(siginfo_t* info, void* context);

// Creates the report file (mode 0600, never through a symbolic link, never over an existing file)
// and writes it; returns its path, or an empty string when it could not be made (the report then
// goes to standard error). `trace` is the text of stack_trace_text.
std::string write_report(const CrashReportConfig& config, int sig, const siginfo_t* info,
                         const std::string& trace);

} // namespace detail
} // namespace Crash
} // namespace Noxa
