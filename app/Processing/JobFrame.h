#pragma once
// The common frame of every background job: how it reports progress and how it ends. A job body
// runs inside Worker::runJob, gets a JobFrame and returns a JobOutcome; the frame turns that (or an
// exception, or a stop request made before the body ran) into exactly one result or error.

#include "app/Processing/JobInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {

class ProgressBase;

// How a job presents itself and which code it fails with.
struct JobTerms
{
    std::string caption;       // "Reading Data", "Export Data", "Preparing Data", ...
    uint64_t total = 0;        // units of work; 0 counts as 1 and never divides
    bool lock_caption = false; // registrations lock their caption against the engine's start()
    int failure_code = 0;      // error code of a thrown exception or a stop request
};

class JobOutcome
{
public:
    static JobOutcome done(int result_code) { return JobOutcome(true, result_code); }
    static JobOutcome failed(int error_code) { return JobOutcome(false, error_code); }
    bool ok() const { return m_ok; }
    int code() const { return m_code; }

private:
    JobOutcome(bool ok, int code) : m_ok(ok), m_code(code) {}
    bool m_ok;
    int m_code;
};

// What a job body sees of its frame.
class JobFrame
{
public:
    JobFrame(ProgressBase& progress, const JobTerms& terms, const JobStop& stop)
        : m_progress(progress), m_terms(terms), m_stop(stop)
    {
    }

    // True once the GUI thread asked the job to stop. Checked between units of work; the body
    // then returns stopped() after leaving its files and the project whole.
    bool stopRequested() const { return m_stop.requested(); }
    JobOutcome stopped() const { return JobOutcome::failed(m_terms.failure_code); }

    // Reports `done` finished units of the current total.
    void advance(uint64_t done);
    // Starts the progress over with a total known only inside the job (e.g. scans counted in files).
    void restart(uint64_t total);

    ProgressBase& progress() { return m_progress; }
    const JobTerms& terms() const { return m_terms; }

    // Lines for the window besides the log: what was done, what was skipped and why. The frame
    // hands them over before the job's result or error.
    void report(const std::string& line) { m_report.push_back(line); }
    // "<what>: <the first line of why>".
    void skipped(const std::string& what, const std::string& why);
    const std::vector<std::string>& reportLines() const { return m_report; }

private:
    ProgressBase& m_progress;
    JobTerms m_terms;
    JobStop m_stop;
    std::vector<std::string> m_report;
};

// The outcome of a job with nothing to do: the message logged, then `outcome`.
JobOutcome nothing_to_do(const char* message, JobOutcome outcome);

// Starts the progress of a job: the caption without lock and start(total, 1, caption), or, for a
// locked caption, the caption with lock and start(total, 1, "").
void start_job_progress(ProgressBase& progress, const JobTerms& terms);

} // namespace Noxa
