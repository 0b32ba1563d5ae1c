#pragma once
// The inside of one import session, shared by the calling thread and the pool threads.

#include "platform/recap/RecapImportSession.h"
#include "platform/recap/RecapProjectFiles.h"
#include "platform/recap/detail/SessionPool.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Noxa {
namespace Recap {

struct RCProjectImportSession::Impl
{
    std::string manifest;    // the project file
    std::string scan_folder; // absolute; the scans' point files
    std::string token;       // begins the names of this session's point files
    RCSessionProgressCallback session_progress = nullptr;
    RCSessionCompletionCallback session_completion = nullptr;

    // Calling thread only.
    bool scan_open = false;
    bool ended = false;
    RCProjectScan open_scan;

    // Shared with the pool threads, under `mutex`.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<RCProjectScan> scans;         // queued, in order
    std::vector<RCScanImportStatus> statuses; // one per queued scan
    std::vector<double> percent;              // one per queued scan
    std::vector<size_t> in_flight;            // scans being processed
    std::vector<std::string> written;         // point files this session wrote
    size_t done = 0;
    bool cancelled = false;
    bool finished = false;
    RCCode final_code = RCCodeFailed;

    // Last member: stopped first.
    detail::SessionPool pool{2};

    // Pool side (detail/SessionWork.cpp).
    void process(size_t index, RCPointBuffer points, RCScanProgressCallback progress,
                 RCScanCompletionCallback completion);
    void finish();
    // Removes this session's point files.
    void remove_written();
};

} // namespace Recap
} // namespace Noxa
