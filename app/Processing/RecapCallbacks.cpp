/*
 * Receives the project library's progress and completion calls, prints them as lines on standard
 * output and records completions in one static state behind a mutex. A RecapCallbackScope claims
 * that state for one export; through it the job copies the results, advances the same progress
 * object and waits for the session's end. A call that arrives while no scope is active still
 * prints and may write to the state, so a new scope resets the results when it takes over.
 */
#include "app/Processing/RecapCallbacks.h"

#include "base/Utils/ProgressBase.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace Noxa {

namespace {

struct SharedState
{
    std::mutex lock;
    std::condition_variable session_done;
    bool in_use = false;
    ProgressBase* progress = nullptr;
    RecapCallbackResults results;
};

// The local static is built on first use, and C++ makes that safe even when two threads come here
// at once.
SharedState& shared()
{
    static SharedState s;
    return s;
}

// One line on standard output: "[" the name left-aligned in 7 characters "] " and the text.
void print_line(const std::string& name, const std::string& text)
{
    std::printf("[%-7s] %s\n", name.c_str(), text.c_str());
    std::fflush(stdout);
}

// Rounds to the nearest whole number, halves away from zero: 42.5 gives "43% processed".
std::string percent_text(double percent)
{
    return std::to_string(int(std::lround(percent))) + "% processed";
}

std::string completion_text(int code)
{
    return std::string(code == Recap::RCCodeOk ? "import is completed" : "import failed") +
           " with return code " + std::to_string(code);
}

// The caller must hold the state's lock: reading current() and writing it back plus one are two
// steps, and two threads interleaving them would lose an advance. Without an active scope there is
// no progress object and nothing happens.
void advance_locked(SharedState& s)
{
    if (s.progress)
        s.progress->update(s.progress->current() + 1);
}

} // namespace

void recap_session_progress(const Recap::RCIOStatus& status)
{
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    print_line("project", percent_text(status.getTotalProgress()));
}

void recap_session_completion(Recap::RCCode code, const std::vector<Recap::RCScanImportStatus>&)
{
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // Set under the lock that waitForSession holds while it tests this flag, so the notification
    // cannot fall between its test and its sleep.
    s.results.session_completed = true;
    s.results.session_code = code;
    print_line("project", completion_text(code));
    s.session_done.notify_all();
}

void recap_scan_progress(const Recap::RCIOStatus& status)
{
    const auto& scans = status.getAllProgress();
    // The line is labelled with one scan's name, so a status that lists no scan or several prints
    // nothing.
    if (scans.size() != 1)
        return;
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    print_line(scans.front().first.str(), percent_text(scans.front().second));
}

void recap_scan_completion(const Recap::RCScanImportStatus& status)
{
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // Failed scans count as completed too: three scans with one failure give 3 here and one entry
    // in failed_scans.
    ++s.results.completed_scans;
    if (status.code != Recap::RCCodeOk)
        s.results.failed_scans.emplace_back(status.scanName.str(), int(status.code));
    print_line(status.scanName.str(), completion_text(status.code));
    advance_locked(s);
}

RecapCallbackScope::RecapCallbackScope(ProgressBase& progress)
{
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // Leaves m_active false, which keeps this scope's destructor from clearing the state of the
    // export that holds it.
    if (s.in_use)
        return;
    s.in_use = true;
    s.progress = &progress;
    s.results = RecapCallbackResults();
    m_active = true;
}

RecapCallbackScope::~RecapCallbackScope()
{
    if (!m_active)
        return;
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    s.in_use = false;
    s.progress = nullptr;
    s.results = RecapCallbackResults();
}

RecapCallbackResults RecapCallbackScope::results() const
{
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // The copy is made under the lock, so the caller can read it while callbacks go on changing
    // the state.
    return m_active ? s.results : RecapCallbackResults();
}

void RecapCallbackScope::advance()
{
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (m_active)
        advance_locked(s);
}

bool RecapCallbackScope::waitForSession(int ms) const
{
    SharedState& s = shared();
    std::unique_lock<std::mutex> guard(s.lock);
    // The predicate is tested before sleeping and after each wake-up, so a completion reported
    // earlier returns at once and a spurious wake-up does not count. An inactive scope also
    // returns at once, with false; after a timeout the result is the predicate's last value.
    return s.session_done.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        return !m_active || s.results.session_completed;
    }) && m_active;
}

bool recap_callbacks_in_use()
{
    SharedState& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.in_use || s.progress != nullptr;
}

} // namespace Noxa
