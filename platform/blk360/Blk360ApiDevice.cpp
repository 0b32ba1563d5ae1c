// Sessions with a device and the system workflow.

#include "platform/blk360/Blk360Api.h"

#include "platform/blk360/detail/Call.h"

#include <cstring>

namespace Noxa {
namespace Blk360 {

using namespace detail;

namespace {

// "host:port" split at the last colon (an IPv6 host holds colons itself); false when malformed.
bool split_address(const std::string& address, std::string& host, uint32_t& port)
{
    // Rejects an empty host, an empty port and more than five port characters. In "host:8080" the
    // colon is at 4 and the size is 9, so 9 - 4 = 5 passes; "host:123456" gives 7 and fails.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size() || address.size() - colon > 6)
        return false;
    port = 0;
    for (size_t i = colon + 1; i < address.size(); ++i) {
        if (address[i] < '0' || address[i] > '9')
            return false;
        // Five digits reach at most 99999, so the sum cannot overflow.
        port = port * 10 + uint32_t(address[i] - '0');
    }
    host = address.substr(0, colon);
    // The range is tested last, so for "host:70000" both outputs are already written when false is
    // returned; callers must go by the result.
    return port >= 1 && port <= 65535;
}

// Returns the first device whose address and port both match, or null.
std::shared_ptr<DeviceState> device_at(const Library& lib, const std::string& host, uint32_t port)
{
    for (const auto& d : lib.devices) {
        const DeviceConfig& c = d->config;
        // An empty configured address counts as absent. The comparison is on exact text, so
        // another spelling of the same IPv6 address does not match.
        const bool host_matches = (!c.ipv4.empty() && host == c.ipv4) || (!c.ipv6.empty() && host == c.ipv6);
        if (host_matches && port == c.port)
            return d;
    }
    return nullptr;
}

// Null when the call has already failed or the lookup finds nothing; callers then return a zero
// value.
std::shared_ptr<WorkflowObject> system_workflow(Call& c, Blk360_Handle workflow)
{
    return c.failed() ? nullptr : c.workflow(workflow, Kind::SystemWorkflow);
}

} // namespace

Blk360_Handle Blk360_Session_New_Default(const char* address)
{
    Call c("Blk360_Session_New_Default");
    if (c.failed())
        return 0;
    std::string host;
    uint32_t port = 0;
    // The null test comes first because a std::string must not be built from a null pointer; the
    // message makes the same test. Malformed text is an invalid argument, while a well-formed
    // address with no device is a failed connection.
    if (!address || !split_address(address, host, port))
        return c.fail(Blk360_Error_InvalidArgument,
                      std::string("expected an address, \":\" and a port, not \"") +
                          (address ? address : "") + "\"",
                      0);
    const std::shared_ptr<DeviceState> device = device_at(c.lib, host, port);
    if (!device)
        return c.fail(Blk360_Error_ConnectionFailed, std::string("no device answers at ") + address, 0);
    auto session = std::make_shared<SessionObject>();
    session->device = device;
    // The status is copied into the session, so Reconnect on one session leaves the others on that
    // device as they were.
    session->status = device->config.connectionStatus;
    return c.lib.add(Kind::Session, session);
}

// A failed lookup also gives 0, the value Reconnect sets, so 0 alone does not prove that the
// session is connected.
int32_t Blk360_Session_GetConnectionStatus(Blk360_Handle session)
{
    Call c("Blk360_Session_GetConnectionStatus");
    const auto s = c.failed() ? nullptr : c.get<SessionObject>(session, Kind::Session);
    return s ? s->status : 0;
}

// When the device's configuration does not allow reconnecting, the status stays as it was and no
// error is raised; callers learn the outcome from GetConnectionStatus.
void Blk360_Session_Reconnect(Blk360_Handle session)
{
    Call c("Blk360_Session_Reconnect");
    const auto s = c.failed() ? nullptr : c.get<SessionObject>(session, Kind::Session);
    if (s && s->device->config.reconnect)
        s->status = 0;
}

void Blk360_Session_Release(Blk360_Handle session)
{
    release_handle("Blk360_Session_Release", session, Kind::Session);
}

Blk360_Handle Blk360_SystemWorkflow_Create(Blk360_Handle session)
{
    return create_workflow("Blk360_SystemWorkflow_Create", session, Kind::SystemWorkflow);
}

Blk360_DeviceInformation Blk360_SystemWorkflow_GetDeviceInformation(Blk360_Handle workflow)
{
    Call c("Blk360_SystemWorkflow_GetDeviceInformation");
    Blk360_DeviceInformation info{};
    const auto w = system_workflow(c, workflow);
    if (!w)
        return info;
    // The reference stays valid because w holds the session, which holds the device.
    const DeviceConfig& d = w->session->device->config;
    copy_text(info.name, sizeof(info.name), d.name);
    copy_text(info.serialNumber, sizeof(info.serialNumber), d.serial);
    copy_text(info.hardwareVersion, sizeof(info.hardwareVersion), d.hardwareVersion);
    copy_text(info.firmwareVersion, sizeof(info.firmwareVersion), d.firmwareVersion);
    return info;
}

// Reads the configured level; 0 can mean an empty battery or a failed call.
uint32_t Blk360_SystemWorkflow_GetDeviceBatteryLevel(Blk360_Handle workflow)
{
    Call c("Blk360_SystemWorkflow_GetDeviceBatteryLevel");
    const auto w = system_workflow(c, workflow);
    return w ? w->session->device->config.battery : 0;
}

Blk360_StorageUsage Blk360_SystemWorkflow_GetStorageUsage(Blk360_Handle workflow)
{
    Call c("Blk360_SystemWorkflow_GetStorageUsage");
    const auto w = system_workflow(c, workflow);
    if (!w)
        return Blk360_StorageUsage{};
    const DeviceConfig& d = w->session->device->config;
    return Blk360_StorageUsage{d.storageTotal, d.storageUsed};
}

void Blk360_SystemWorkflow_Release(Blk360_Handle workflow)
{
    release_handle("Blk360_SystemWorkflow_Release", workflow, Kind::SystemWorkflow);
}

} // namespace Blk360
} // namespace Noxa
