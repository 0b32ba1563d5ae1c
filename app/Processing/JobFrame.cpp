#include "app/Processing/JobFrame.h"

#include "base/Utils/ProgressBase.h"

#include <algorithm>

namespace Noxa {

void start_job_progress(ProgressBase& progress, const JobSpec& spec)
{
    const uint64_t total = std::max<uint64_t>(spec.total, 1);
    if (spec.lock_caption) {
        progress.setCaption(spec.caption, true);
        progress.start(total, 1, std::string());
    } else {
        progress.setCaption(std::string(), false);
        progress.start(total, 1, spec.caption);
    }
}

void JobFrame::advance(uint64_t done)
{
    m_progress.update(done);
}

void JobFrame::restart(uint64_t total)
{
    m_spec.total = total;
    start_job_progress(m_progress, m_spec);
}

} // namespace Noxa
