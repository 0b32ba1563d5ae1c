/*
 * Drives a job's progress display and formats its report lines; starting and restarting share one
 * path, so both treat the caption and an empty total alike.
 */
#include "app/Processing/JobFrame.h"

#include "base/Utils/ProgressBase.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace Noxa {

void start_job_progress(ProgressBase& progress, const JobTerms& terms)
{
    const uint64_t total = std::max<uint64_t>(terms.total, 1);
    if (terms.lock_caption) {
        progress.setCaption(terms.caption, true);
        progress.start(total, 1, std::string());
    } else {
        progress.setCaption(std::string(), false);
        progress.start(total, 1, terms.caption);
    }
}

JobOutcome nothing_to_do(const char* message, JobOutcome outcome)
{
    NOXA_LOG_F(INFO, "%s", message);
    return outcome;
}

void JobFrame::advance(uint64_t done)
{
    m_progress.update(done);
}

void JobFrame::skipped(const std::string& what, const std::string& why)
{
    // Without a line break find() returns npos, and substr() then keeps the whole text.
    const std::string first = why.substr(0, why.find('\n'));
    report(first.empty() ? what : what + ": " + first);
}

void JobFrame::restart(uint64_t total)
{
    // Only the frame's own copy of the terms changes, so the caption and its lock carry over.
    m_terms.total = total;
    start_job_progress(m_progress, m_terms);
}

} // namespace Noxa
