#pragma once
// The callbacks the ReCap export hands to the project library. The library calls them from its own
// threads (two at once, also while the job thread goes on) and gives them no user data, so they
// share one process-wide state: the running export's progress object and what they were told.
// Every callback and every access of the job takes the state's one lock.

#include "platform/recap/RecapTypes.h"

#include <string>
#include <utility>
#include <vector>

namespace Noxa {

class ProgressBase;

void recap_session_progress(const Recap::RCIOStatus& status);
void recap_session_completion(Recap::RCCode code, const std::vector<Recap::RCScanImportStatus>& scans);
void recap_scan_progress(const Recap::RCIOStatus& status);
// Advances the running export's progress by one, whatever the scan's code.
void recap_scan_completion(const Recap::RCScanImportStatus& status);

// What the callbacks of one export were told.
struct RecapCallbackResults
{
    size_t completed_scans = 0;
    std::vector<std::pair<std::string, int>> failed_scans; // name and code, in the order reported
    bool session_completed = false;
    int session_code = 0;
};

// Makes one export's progress object known to the callbacks for the life of the scope; at its end
// the shared state is cleared under the lock. Only one export can hold the state: a second scope
// made meanwhile is not active and changes nothing. Destroy the library session before the scope,
// so that no callback can come later.
class RecapCallbackScope
{
public:
    explicit RecapCallbackScope(ProgressBase& progress);
    ~RecapCallbackScope();
    RecapCallbackScope(const RecapCallbackScope&) = delete;
    RecapCallbackScope& operator=(const RecapCallbackScope&) = delete;

    bool active() const { return m_active; }
    RecapCallbackResults results() const;
    // The job's own advance by one, under the same lock as the callbacks'.
    void advance();
    // Waits at most `ms` milliseconds for the session's completion; true once it was reported.
    bool waitForSession(int ms) const;

private:
    bool m_active = false;
};

// Whether any export holds the shared state (for tests: none after a job).
bool recap_callbacks_in_use();

} // namespace Noxa
