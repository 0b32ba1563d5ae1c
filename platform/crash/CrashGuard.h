#pragma once
// The crash guard: signal handlers that write a crash report on this machine. A crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) writes "crash_<UTC time>_<pid>_<app>.txt" into the log folder:
// the program, version and build metadata, the signal, the newest run log of the folder and a
// backtrace of the crashing thread. The backtrace lines also go to the stack-trace receiver (the
// program logs them, so they reach the run's log file). Then the process ends by the signal's
// default action, as it would have without the guard.
//
// Nothing is sent from here: the report stays in the folder. Only when a report address is
// configured does the program hand earlier reports to CrashReportUploader at its next start.

#include <functional>
#include <string>

namespace Noxa {
namespace Crash {

struct CrashReportConfig
{
    std::string app_name;      // "TarnellRegister"
    std::string app_version;   // "2.4.3"
    std::string metadata_json; // compact JSON: app, product, revision, version
    std::string report_url;    // empty: no address configured; reports stay on this machine
    std::string log_folder;    // where reports are written; run logs are read from here
    std::string log_app_name;  // run logs are "*<log_app_name>.log"
};

// Installs the handlers for the whole process. False (nothing installed) when the log folder is
// empty. A later call replaces the configuration.
bool installCrashReporter(const CrashReportConfig& config);

// Receives each backtrace line of a crash report, after the report is written.
void setStackTraceOutput(std::function<void(const std::string&)> receiver);

// Runs `body` with an alternate signal stack for the calling thread, so that a stack overflow
// there still reaches the handler.
void runGuarded(const std::function<void()>& body);

// File names of reports: crash_<yyyy-MM-dd_HH-mm-ss>_<pid>_<app>.txt
constexpr const char* kReportPrefix = "crash_";
constexpr const char* kReportSuffix = ".txt";

} // namespace Crash
} // namespace Noxa
