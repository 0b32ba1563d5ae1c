/*
 * Keeps a call history and decides, call by call, whether a named call should fail. record() fills
 * the sequence and the counts, while fault() advances the fault rules and returns a code; neither
 * touches the other's data. The public methods share one mutex, so related counters and maps
 * change together.
 */
#include "platform/calls/CallRecorder.h"

namespace Noxa {
namespace Platform {

namespace {

constexpr size_t kMaxSequence = size_t(1) << 20;

} // namespace

// With after = 2 and times = 1, calls one and two pass, the third fails and later ones pass again.
// The caller must hold the mutex.
bool CallRecorder::Armed::fires()
{
    if (succeeded < fault.after) {
        ++succeeded;
        return false;
    }
    if (failed >= fault.times)
        return false;
    ++failed;
    return true;
}

void CallRecorder::record(const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sequence.size() < kMaxSequence)
        m_sequence.push_back(name);
    ++m_counts[name];
}

int64_t CallRecorder::fault(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An injected rule that fires returns before the configured rule of that name is asked, so the
    // latter's counters stand still for that call.
    for (auto* faults : {&m_injected, &m_configured}) {
        if (faults->empty())
            continue;
        const auto it = faults->find(name);
        if (it != faults->end() && it->second.fires())
            return it->second.fault.code;
    }
    return 0;
}

std::vector<std::string> CallRecorder::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<std::string>(m_sequence.begin(), m_sequence.end());
}

uint64_t CallRecorder::count(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_counts.find(name);
    return it == m_counts.end() ? 0 : it->second;
}

void CallRecorder::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sequence.clear();
    m_counts.clear();
}

void CallRecorder::inject(const std::string& name, const CallFaultRule& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_injected[name] = Armed{fault};
}

void CallRecorder::clearInjected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_injected.clear();
}

void CallRecorder::setConfigured(const std::map<std::string, CallFaultRule>& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configured.clear();
    for (const auto& f : faults)
        m_configured[f.first] = Armed{f.second};
}

} // namespace Platform
} // namespace Noxa
