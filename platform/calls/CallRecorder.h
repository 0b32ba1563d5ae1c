#pragma once
// The call log and the call faults of a library stand-in: every call is recorded by name, in order
// and counted, and a fault set for a name makes that call fail with the fault's code once it has
// succeeded `after` times, `times` times in a row. Faults injected by a test are asked before those
// of the stand-in's configuration. Safe to use from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Noxa {
namespace Platform {

struct CallFaultRule
{
    int64_t code = 0; // never 0
    uint64_t after = 0;
    uint64_t times = UINT64_MAX;
};

class CallRecorder
{
public:
    // Records a call of `name` (a string literal: it is kept by address).
    void record(const char* name);
    // The code of the fault that fails this call of `name`, or 0. Each question counts as a call
    // for the faults' `after` and `times`.
    int64_t fault(const std::string& name);

    std::vector<std::string> calls() const;
    uint64_t count(const std::string& name) const;
    void clearCalls();

    void inject(const std::string& name, const CallFaultRule& fault);
    void clearInjected();
    // The faults of the configuration in use; their counts start again.
    void setConfigured(const std::map<std::string, CallFaultRule>& faults);

private:
    struct Armed
    {
        CallFaultRule fault;
        uint64_t succeeded = 0;
        uint64_t failed = 0;
        bool fires();
    };

    mutable std::mutex m_mutex;
    std::vector<const char*> m_sequence; // the first kMaxSequence calls; counts are always exact
    std::unordered_map<std::string, uint64_t> m_counts;
    std::map<std::string, Armed> m_injected;
    std::map<std::string, Armed> m_configured;
};

} // namespace Platform
} // namespace Noxa
