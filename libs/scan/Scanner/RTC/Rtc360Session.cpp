/*
 * Builds a session's handles in order of dependence and takes them down in two parts: closeEngine
 * ends the workflow, the pool threads and the policy, then closeApi drops the mount string, the
 * log sink and the API object. Each handle is stored in its member before its call is checked, so
 * after a throw the members show what is left to close. A member is zeroed on release, so close()
 * or the destructor can follow stopWorkflow() without releasing twice.
 */
#include "scan/Scanner/RTC/Rtc360Session.h"

#include "platform/rtc360/Rtc360Api.h"
#include "scan/Scanner/RTC/Rtc360Calls.h"

#include <algorithm>
#include <thread>

namespace Noxa {

using namespace Rtc360;
using namespace Rtc360Calls;

unsigned rtc360_pool_threads(unsigned hardware_threads)
{
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 4 covers that
    // case too.
    return std::max(hardware_threads, 4u);
}

Rtc360Session::Rtc360Session(const std::string& mount_folder)
{
    try {
        open(mount_folder);
    } catch (...) {
        // the destructor does not run for a constructor that throws
        closeEngine(false);
        closeApi();
        throw;
    }
}

Rtc360Session::~Rtc360Session()
{
    closeEngine(false);
    closeApi();
}

void Rtc360Session::open(const std::string& mount_folder)
{
    // every call is checked, so that a failure is not hidden by a later call that succeeds
    const char* lifecycle = "ApiLifecycle failed.";
    m_api = Rtc360_Api_New();
    check_step(lifecycle);
    m_sink = Rtc360_CompositeLogSink_New();
    check_step(lifecycle);
    Rtc360_Api_DIRegisterLogSink(m_api, m_sink);
    check_step(lifecycle);
    // Set only after the registration passed its check, so closeApi() detaches the sink only if it
    // was attached.
    m_sink_registered = true;
    Rtc360_CompositeLogSink_AddVisualStudioLogger(m_sink);
    check_step(lifecycle);

    m_policy = Rtc360_ThirdPartySystemPolicy_New();
    check_step("policyHandle failed.");
    m_cancellation = Rtc360_Cancellation_New();
    check_step("threadCancellation failed.");

    // the hardware thread count is read anew for every thread
    for (unsigned added = 0; added < rtc360_pool_threads(std::thread::hardware_concurrency()); ++added) {
        const Rtc360_Handle pool = Rtc360_Api_DIRetrieveThreadPool(m_api);
        Rtc360_ThreadPool_AddThread(pool, m_cancellation);
        check_step("ThreadPool_AddThread failed.");
    }

    m_workflow = Rtc360_ImportWorkflow_New(m_api, m_policy);
    check_step("Creating ImportWorkflow failed.");
    m_mount = Rtc360_Utf8String_New(mount_folder.c_str());
    check_step("Attach Mount failed.");
    Rtc360_ImportWorkflow_AttachMount(m_workflow, m_mount);
    check_step("Attach Mount failed.");
}

void Rtc360Session::stopWorkflow()
{
    closeEngine(true);
}

void Rtc360Session::close()
{
    try {
        closeEngine(true);
    } catch (...) {
        // The API part is released even when an engine step failed; the failure then goes on to
        // the caller.
        closeApi();
        throw;
    }
    closeApi();
}

void Rtc360Session::closeEngine(bool report)
{
    // All three steps run; the first failure is thrown afterwards.
    int32_t first = 0;
    // Has to run directly after the step it judges. With `report` false no code is read, `first`
    // stays 0 and nothing is thrown, as the constructor's handler and the destructor need.
    const auto note = [&]() {
        const int32_t code = report ? report_code() : 0;
        if (!first)
            first = code;
    };
    if (m_workflow) {
        Rtc360_ImportWorkflow_Release(m_workflow);
        m_workflow = 0;
        note();
    }
    if (m_cancellation) {
        // stops and joins the pool threads bound to it
        Rtc360_Cancellation_Cancel(m_cancellation);
        note();
        Rtc360_Cancellation_Release(m_cancellation);
        m_cancellation = 0;
    }
    if (m_policy) {
        Rtc360_Policy_Release(m_policy);
        m_policy = 0;
        note();
    }
    if (first)
        throw Rtc360Exception(first);
}

void Rtc360Session::closeApi()
{
    if (m_mount) {
        Rtc360_Utf8String_Release(m_mount);
        m_mount = 0;
    }
    if (m_sink_registered) {
        // Registering the null handle detaches the sink before it is released; this needs m_api,
        // which therefore goes last.
        Rtc360_Api_DIRegisterLogSink(m_api, Rtc360_Handle_Null());
        m_sink_registered = false;
    }
    if (m_sink) {
        Rtc360_LogSink_Release(m_sink);
        m_sink = 0;
    }
    if (m_api) {
        Rtc360_Api_Release(m_api);
        m_api = 0;
    }
}

} // namespace Noxa
