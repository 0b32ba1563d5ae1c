// The BLK360 client's life cycle, its error and session checks, device discovery and the device's
// identity, battery and storage.

#include "scan/Scanner/BLK/Blk360Import.h"

#include "platform/log/Log.h"
#include "scan/Scanner/BLK/Blk360Handles.h"

#include <iostream>
#include <sstream>

namespace Noxa {

using namespace Blk360;
using namespace Blk360Calls;

// Wraps the device library's handle-based calls, where a failure shows only in the library's last
// error, in methods that return false. The constructor starts the library, connect() finds a
// device and stores its handle in m_session, and the operations that talk to the device go through
// checkSessionLocked() first, so connect() must come before them. Library errors pass through
// checkError(), and the client's own mostly through fail() or failLogged(); these end in
// noteFailure(), which keeps the reason in m_error. The mutex is recursive because methods that
// hold it call checkError(), which locks it again.
Blk360Import::PanoramaImageInfo&
Blk360Import::PanoramaImageInfo::operator=(PanoramaImageInfo&& other) noexcept
{
    // Without this test a self-move would release the image and leave the object empty.
    if (this != &other) {
        reset(other.m_image);
        // The source gives up the handle, so its destructor does not release the image a second
        // time.
        other.m_image = 0;
    }
    return *this;
}

Blk360Import::PanoramaImageInfo::~PanoramaImageInfo()
{
    reset();
}

// The old image is released before the new handle is stored. The new handle must therefore not be
// the one already held; 0 just empties the object.
void Blk360Import::PanoramaImageInfo::reset(Blk360_Handle image)
{
    if (m_image) {
        Blk360_Image_Release(m_image);
        std::cout << "imageHandle released" << std::endl;
    }
    m_image = image;
}

Blk360Import::Blk360Import()
{
    std::cout << "Initializing BLK360 Library" << std::endl;
    Blk360_Api_New(Blk360_InterfaceVersion);
    if (Blk360_Api_GetLastError().code != 0) {
        checkError();
        NOXA_LOG_F(ERROR, "Error initializing BLK360 Api");
        return;
    }
    // Set only after a successful start, so the destructor never releases a library that did not
    // start.
    m_api = true;
}

Blk360Import::~Blk360Import()
{
    // The session goes first, because releasing it is itself a library call and needs the library
    // still running.
    if (m_session)
        Blk360_Session_Release(m_session);
    if (m_api)
        Blk360_Api_Release();
    std::cout << "BLK360 Library released" << std::endl;
}

// True means failure, the opposite of most methods here. The message also becomes the reason in
// m_error, so a check inside a running operation explains it to lastError().
bool Blk360Import::checkError()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Blk360_Error e = Blk360_Api_GetLastError();
    if (e.code == 0)
        return false;
    fail(field_text(e.message));
    return true;
}

// Returns a copy made under the lock, so the text stays valid while another thread starts a new
// operation.
std::string Blk360Import::lastError()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_error;
}

// Takes no lock itself; the caller must already hold m_mutex. Without this call a reason from an
// earlier operation would remain.
void Blk360Import::beginOperation()
{
    m_error.clear();
}

bool Blk360Import::noteFailure(const std::string& why)
{
    // Keeps the first line only: "Timeout\ndetails" becomes "Timeout". Without a line break find()
    // returns npos and substr() takes the whole text.
    m_error = why.substr(0, why.find('\n'));
    return false;
}

bool Blk360Import::fail(const std::string& why)
{
    std::cerr << why << std::endl;
    return noteFailure(why);
}

bool Blk360Import::failLogged(const std::string& why)
{
    // The text goes in as an argument, not as the format, so a percent sign in a device message is
    // printed as it is.
    NOXA_LOG_F(ERROR, "%s", why.c_str());
    return noteFailure(why);
}

bool Blk360Import::checkSession()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return checkSessionLocked();
}

// The caller must hold m_mutex. A status of 0 counts as connected; any other status or a library
// error leads to a single reconnect, after which the status is asked again, since the reconnect
// call succeeding is not taken as proof.
bool Blk360Import::checkSessionLocked()
{
    if (!m_session)
        return fail("No session handle. Call connect first.");
    const int32_t status = Blk360_Session_GetConnectionStatus(m_session);
    if (!checkError() && status == 0)
        return true;
    Blk360_Session_Reconnect(m_session);
    if (checkError())
        return false;
    const int32_t again = Blk360_Session_GetConnectionStatus(m_session);
    if (!checkError() && again == 0)
        return true;
    return fail("Valid session handle. Reconnect was tried, but connection status not ok");
}

// Both failures return 0, but the reason differs: the library's own message when the call failed,
// `missing` when it succeeded without finding the scan.
Blk360_Handle Blk360Import::findMeasurement(Blk360_Handle workflow, uint64_t scanId,
                                            const std::string& missing)
{
    const Blk360_Handle m = Blk360_DataManipulationWorkflow_GetMeasurementByScanId(workflow, scanId);
    if (checkError())
        return 0;
    if (!m)
        fail(missing);
    return m;
}

// Tells only that a session handle is held and asks the device nothing; checkSession() tests the
// connection itself.
bool Blk360Import::isConnected()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_session != 0;
}

namespace {

void print_device(const Blk360_DeviceFoundEvent& d)
{
    std::cout << "Found a BLK360!\n"
              << "\tDevice name: " << field_text(d.name) << "\n"
              << "\tSerial no:   " << field_text(d.serial) << "\n"
              << "\tIP (v4):     " << field_text(d.ipv4) << "\n"
              << "\tIP (v6):     " << field_text(d.ipv6) << "\n"
              << "\tPort:        " << d.port << std::endl;
}

} // namespace

bool Blk360Import::connect()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Scoped queue(Blk360_EventQueue_New(15), Blk360_EventQueue_Release);
    if (checkError())
        return false;
    // Subscribed before discovery starts, so that an error raised right at the start also reaches
    // the queue.
    const Blk360_EventId errorId = Blk360_DeviceDiscovery_OnError(queue.get());
    if (checkError())
        return false;
    std::cout << "Starting device discovery" << std::endl;
    const Blk360_EventId foundId = Blk360_DeviceDiscovery_Start(queue.get());
    if (checkError())
        return false;

    bool found = false;
    Blk360_DeviceFoundEvent device{};
    // The time limit applies to each wait, not to the whole search: a discovery error event is
    // printed and the next wait starts with the full time again.
    while (!found && Blk360_EventQueue_Wait(queue.get(), kDiscoveryWaitMs)) {
        const Blk360_Event e = Blk360_EventQueue_Pop(queue.get());
        if (checkError()) {
            Blk360_DeviceDiscovery_Stop(queue.get());
            return false;
        }
        if (e.id == foundId) {
            device = as<Blk360_DeviceFoundEvent>(e);
            print_device(device);
            found = true; // the first device found wins
        } else if (e.id == errorId) {
            std::cout << "Received an error event!\n\t"
                      << field_text(as<Blk360_DiscoveryErrorEvent>(e).message) << std::endl;
        }
    }
    if (checkError()) { // a wait that failed
        Blk360_DeviceDiscovery_Stop(queue.get());
        return false;
    }
    // Reached both with a device and after a timeout; discovery is stopped in either case before
    // the result is judged.
    Blk360_DeviceDiscovery_Stop(queue.get());
    if (checkError())
        return false;
    queue.reset();
    if (checkError())
        return false;
    if (!found) {
        std::cerr << "No device found" << std::endl;
        return false;
    }
    // The IPv4 text is preferred; IPv6 is used only when the device reported no IPv4.
    const std::string ipv4 = field_text(device.ipv4);
    const std::string address =
        (ipv4.empty() ? field_text(device.ipv6) : ipv4) + ":" + std::to_string(device.port);
    const Blk360_Handle session = Blk360_Session_New_Default(address.c_str());
    if (checkError()) {
        if (session) { // what the library returned, as long as it names a session
            if (m_session)
                Blk360_Session_Release(m_session);
            // Even after an error the handle is taken over, so the destructor can release it;
            // connect() still reports failure.
            m_session = session;
        }
        return false;
    }
    // a second connect replaces the session; the old one is not left open
    if (m_session)
        Blk360_Session_Release(m_session);
    m_session = session;
    return true;
}

std::string Blk360Import::storagePercentText(uint64_t used, uint64_t total)
{
    if (total == 0)
        return std::string(); // no share of nothing
    std::ostringstream s;
    // With 8 used of 32 this gives "25% used"; 1 of 3 gives "33.3333% used", as the stream prints
    // six significant digits by default.
    s << float(used) / float(total) * 100.0f << "% used";
    return s.str();
}

bool Blk360Import::getDeviceInfo(DeviceInfo& info)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::cout << std::endl;
    if (!checkSessionLocked())
        return false;
    Scoped workflow(Blk360_SystemWorkflow_Create(m_session), Blk360_SystemWorkflow_Release);
    if (checkError())
        return false;
    const Blk360_DeviceInformation d = Blk360_SystemWorkflow_GetDeviceInformation(workflow.get());
    if (checkError())
        return false;
    std::cout << "Device information: \n"
              << "\tName: " << field_text(d.name) << "\n"
              << "\tSerial number: " << field_text(d.serialNumber) << "\n"
              << "\tHardware version: " << field_text(d.hardwareVersion) << "\n"
              << "\tFirmware version: " << field_text(d.firmwareVersion) << std::endl;
    const uint32_t battery = Blk360_SystemWorkflow_GetDeviceBatteryLevel(workflow.get());
    if (checkError())
        return false;
    std::cout << "Battery level: " << battery << "%" << std::endl;
    const Blk360_StorageUsage s = Blk360_SystemWorkflow_GetStorageUsage(workflow.get());
    if (checkError())
        return false;
    // A GB here is 2^30 bytes, so 34359738368 bytes print as 32 GB.
    const float gb = float(1ull << 30);
    std::cout << "Storage usage: " << float(s.usedBytes) / gb << " GB / " << float(s.totalBytes) / gb
              << " GB";
    const std::string percent = storagePercentText(s.usedBytes, s.totalBytes);
    if (!percent.empty())
        std::cout << " (" << percent << ")";
    std::cout << std::endl;
    // Released by hand, ahead of the scope's end, so that the check below still runs after the
    // release.
    workflow.reset();
    if (checkError())
        return false;

    // Written only after the last step that can fail; an earlier return leaves the caller's record
    // untouched.
    info.name = field_text(d.name);
    info.serial_number = field_text(d.serialNumber);
    info.hardware_version = field_text(d.hardwareVersion);
    info.firmware_version = field_text(d.firmwareVersion);
    info.battery_level = battery;
    info.used_storage = s.usedBytes;
    info.total_storage = s.totalBytes;
    return true;
}

} // namespace Noxa
