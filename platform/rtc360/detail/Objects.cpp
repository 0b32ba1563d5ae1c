/*
 * Behaviour of the objects behind the handles: log output, configured faults, lookup by uuid and
 * computing circles ahead. Lookups fill a Scope with plain pointers into the workflow's manifest,
 * so a scope is valid only while that manifest lives. The fault lookup then uses the scope to find
 * the entry that applies to a call, and the circle enumerator uses it to feed its pool tasks.
 */
#include "platform/rtc360/detail/Objects.h"

#include "platform/rtc360/Rtc360Uuid.h"
#include "platform/rtc360/detail/Handles.h"

#include <algorithm>
#include <iostream>

namespace Noxa {
namespace Rtc360 {
namespace detail {

Rtc360_Matrix4x4 to_record(const Eigen::Matrix4d& m)
{
    Rtc360_Matrix4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r * 4 + c] = m(r, c);
    return out;
}

void ApiObject::log(bool error, const std::string& text) const
{
    // A sink of 0 matches no handle, because numbering starts higher, so logging is silent until a
    // sink is set and its debugger flag is on.
    const auto s = find<LogSinkObject>(sink.load(), Kind::LogSink);
    if (!s || !s->debugger)
        return;
    append_debugger_output((error ? "ERROR: " : "INFO: ") + text);
    if (error)
        std::cerr << "RTC360 library: " << text << std::endl;
}

// The narrowest scope that names the call decides alone: while its entry is still counting, the
// result is 0 and wider scopes are not consulted. With after = 2 the first two calls return 0 and
// the third and later ones return the code.
int32_t WorkflowObject::fault(const Call& call, const Scope& scope)
{
    const std::map<std::string, CallFault>* blocks[3] = {
        scope.setup ? &scope.setup->faults.calls : nullptr,
        scope.job ? &scope.job->faults.calls : nullptr,
        manifest ? &manifest->faults.calls : nullptr,
    };
    const void* owners[3] = {scope.setup, scope.job, manifest.get()};
    for (int i = 0; i < 3; ++i) {
        if (!blocks[i])
            continue;
        const auto it = blocks[i]->find(call.name());
        if (it == blocks[i]->end())
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keyed by the owning block as well as the name, so two setups with the same fault count
        // separately.
        uint64_t& seen = m_seen[{owners[i], it->first}];
        if (seen < it->second.after) {
            ++seen;
            return 0;
        }
        return it->second.code;
    }
    return 0;
}

bool WorkflowObject::find_job(const Rtc360_Uuid& uuid, Scope& scope) const
{
    for (const ManifestJob& job : manifest->jobs) {
        if (job.uuid == uuid) {
            scope = Scope{&job, nullptr};
            return true;
        }
    }
    return false;
}

// The scope is written only on a match and then carries the enclosing job too, which fault needs
// to fall back from setup to job.
bool WorkflowObject::find_setup(const Rtc360_Uuid& uuid, Scope& scope) const
{
    for (const ManifestJob& job : manifest->jobs) {
        for (const ManifestSetup& setup : job.setups) {
            if (setup.uuid == uuid) {
                scope = Scope{&job, &setup};
                return true;
            }
        }
    }
    return false;
}

// Tasks not yet started are dropped; one already running finishes into its result, which it
// co-owns.
CircleEnumeratorObject::~CircleEnumeratorObject()
{
    for (auto& p : pending)
        p.second.task->drop();
}

void CircleEnumeratorObject::schedule_ahead()
{
    // The map is ordered by circle number, so everything behind the current position sits at the
    // front.
    while (!pending.empty() && int64_t(pending.begin()->first) < index) {
        pending.begin()->second.task->drop();
        pending.erase(pending.begin());
    }
    Pool& pool = *workflow->api->pool;
    // With 3 workers the window is 6: at index 4 of 8 circles this schedules 4 to 7, and at the
    // initial index of -1 it schedules 0 to 4.
    const int64_t window = std::max(2, 2 * pool.worker_count());
    for (int64_t c = std::max<int64_t>(index, 0); c < std::min<int64_t>(index + window, count); ++c) {
        if (pending.count(uint32_t(c)))
            continue;
        Pending p;
        // The outer pointer is a box shared with the task; the inner one stays null until the task
        // has run.
        p.result = std::make_shared<std::shared_ptr<const CircleData>>();
        // The task keeps the workflow (and so the manifest and the site) alive while it runs.
        p.task = pool.submit([wf = workflow, setup = scope.setup, colorized = colorized, c, out = p.result] {
            *out = make_circle(*wf->site, *setup, colorized, uint32_t(c));
        });
        pending.emplace(uint32_t(c), std::move(p));
    }
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
