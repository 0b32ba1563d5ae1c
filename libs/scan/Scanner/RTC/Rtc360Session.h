#pragma once
// One RTC360 library session: the API object with its log sink, a system policy, a cancellation
// with the library's pool threads bound to it, and an import workflow with the project folder
// mounted. The object is the guard of the session: whatever way the operation that made it is left,
// its destructor closes what is still open in the closing order, so the pool threads are stopped
// and joined and every handle is released, exceptions included.
//
// Opening adds the larger of the hardware thread count and 4 threads to the library's pool. A step
// that fails is logged and thrown as Rtc360Exception with the step's text.

#include "platform/rtc360/Rtc360Types.h"

#include <string>

namespace Noxa {

// Pool threads a session adds on a machine with `hardware_threads` hardware threads.
unsigned rtc360_pool_threads(unsigned hardware_threads);

class Rtc360Session
{
public:
    // Opens the session on `mount_folder`; throws Rtc360Exception after closing what was opened.
    explicit Rtc360Session(const std::string& mount_folder);
    // Closes what is still open, reporting nothing.
    ~Rtc360Session();
    Rtc360Session(const Rtc360Session&) = delete;
    Rtc360Session& operator=(const Rtc360Session&) = delete;

    Rtc360::Rtc360_Handle workflow() const { return m_workflow; }

    // The first closing steps: releases the workflow, cancels the pool threads (they are joined
    // before this returns) and releases the policy. A failure of one of them is thrown as
    // Rtc360Exception with its code once the step has run; the rest is closed by close() or the
    // destructor.
    void stopWorkflow();
    // Every closing step still due: stopWorkflow(), then the mount string, the log sink and the API
    // object are released.
    void close();

private:
    void open(const std::string& mount_folder);
    // The closing steps; `report` throws the first failure of the checked steps.
    void closeEngine(bool report);
    void closeApi();

    Rtc360::Rtc360_Handle m_api = 0;
    Rtc360::Rtc360_Handle m_sink = 0;
    Rtc360::Rtc360_Handle m_policy = 0;
    Rtc360::Rtc360_Handle m_cancellation = 0;
    Rtc360::Rtc360_Handle m_workflow = 0;
    Rtc360::Rtc360_Handle m_mount = 0;
    bool m_sink_registered = false;
};

} // namespace Noxa
