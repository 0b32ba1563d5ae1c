#pragma once
// What every RTC360 client operation shares: the failure checks after library calls, copies of
// library strings, and the uuids of the setup an operation is about.

#include "platform/rtc360/Rtc360Types.h"
#include "scan/Scanner/RTC/Rtc360Exception.h"
#include "scan/Scanner/RTC/Rtc360Import.h"

#include <string>

namespace Noxa {
namespace Rtc360Calls {

// Reads the library's last error; on a failure logs "RTC360 Api error: <step> (<code>)" at ERROR
// and throws Rtc360Exception(step).
void check_step(const char* step);
// Reads the library's last error; on a failure logs "RTC360 Api error: <code>" at ERROR and throws
// Rtc360Exception(code).
void check_code();
// Reads the library's last error and logs a failure as check_code() does; returns the code.
int32_t report_code();
// The value of the call just made, after check_code().
template <class T> T checked(T value)
{
    check_code();
    return value;
}

// The text of a UTF-8 string handle, which is released; empty for a null handle or null data.
std::string take_string(Rtc360::Rtc360_Handle string);
// The library's text form of a uuid.
std::string uuid_text(const Rtc360::Rtc360_Uuid& uuid);
// The 16 bytes as a library uuid; std::invalid_argument for another length.
Rtc360::Rtc360_Uuid to_uuid(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> from_uuid(const Rtc360::Rtc360_Uuid& uuid);

// The setup an operation names by job and setup index, with its library uuids.
struct SetupRef
{
    const Rtc360Import::Job* job = nullptr;
    const Rtc360Import::Setup* setup = nullptr;
    Rtc360::Rtc360_Uuid job_uuid{};
    Rtc360::Rtc360_Uuid setup_uuid{};
};
// std::out_of_range when the indices name no setup of the project.
SetupRef find_setup(const Rtc360Import::Project& project, int job, int setup);

// Releases a library object when it goes out of scope, unless it was released before.
class ScopedHandle
{
public:
    using Release = void (*)(Rtc360::Rtc360_Handle);
    ScopedHandle(Rtc360::Rtc360_Handle handle, Release release) : m_handle(handle), m_release(release) {}
    ~ScopedHandle() { release(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    Rtc360::Rtc360_Handle get() const { return m_handle; }
    // Releases it now; the caller may read the last error afterwards.
    void release()
    {
        const Rtc360::Rtc360_Handle h = m_handle;
        m_handle = 0;
        if (h)
            m_release(h);
    }

private:
    Rtc360::Rtc360_Handle m_handle;
    Release m_release;
};

// Switches the workflow's hardware acceleration on when it is supported; returns whether it is.
bool enable_hardware_acceleration(Rtc360::Rtc360_Handle workflow);

} // namespace Rtc360Calls
} // namespace Noxa
