// Finding devices, opening sessions with them and reading their identity, battery and storage.

#include "Blk360Sim.h"

using namespace Noxa::Blk360;
using namespace Noxa::Blk360::Test;

namespace {

// DeviceTest brings the opening, closing and error checks. This fixture adds one complete
// discovery run that tests can repeat, under the same or a new configuration.
class Blk360Discovery : public DeviceTest
{
protected:
    // What one discovery delivered, split by event id. Errors keep only their text, while devices
    // keep the whole record so that a test can read its fields at byte offsets.
    struct Found
    {
        std::vector<std::string> errors;
        std::vector<Blk360_Event> devices;
    };

    // One discovery as a client runs it: error events registered first, then started.
    Found discover()
    {
        // Room for 15 events is more than the configurations used with discover() send (at most
        // two errors and a device), so the producer does not have to wait here.
        const Blk360_Handle q = Blk360_EventQueue_New(15);
        const Blk360_EventId error_id = Blk360_DeviceDiscovery_OnError(q);
        const Blk360_EventId found_id = Blk360_DeviceDiscovery_Start(q);
        EXPECT_EQ(last_code(), 0u) << last_message();
        // Both kinds of event share one queue, and only the id tells them apart. Equal ids would
        // make the loop below file devices as errors.
        EXPECT_NE(error_id, found_id);
        Found out;
        for (const Blk360_Event& e : drain(q, 10000)) {
            if (e.id == error_id)
                out.errors.push_back(as<Blk360_DiscoveryErrorEvent>(e).message);
            else if (e.id == found_id)
                out.devices.push_back(e);
            else
                ADD_FAILURE() << "unexpected event id " << e.id;
        }
        // Stopping names the queue, not the event id, so the queue has to be alive still. That is
        // why its release comes last.
        Blk360_DeviceDiscovery_Stop(q);
        EXPECT_EQ(last_code(), 0u);
        Blk360_EventQueue_Release(q);
        return out;
    }
};

// Fields not set here keep their DeviceConfig defaults. The name is made different from the serial
// ("BLK 3600001" against "3600001"), so a mix-up of the two record fields shows.
DeviceConfig device(const std::string& serial, const std::string& ipv4, const std::string& ipv6,
                    uint16_t port)
{
    DeviceConfig d;
    d.serial = serial;
    d.ipv4 = ipv4;
    d.ipv6 = ipv6;
    d.port = port;
    d.name = "BLK " + serial;
    return d;
}

// Replaces the device of the quick configuration instead of adding to it, so an empty vector gives
// a network without devices.
Config network(std::vector<DeviceConfig> devices)
{
    Config c = quick_config();
    c.devices = std::move(devices);
    return c;
}

} // namespace

// The offsets fix the binary layout a client relies on. Their distances give the room of each
// text: 136 - 8 = 128 bytes for the name, 32 for the serial, 16 for the IPv4 text (15 characters
// and the terminator) and 46 for the IPv6 text, after which the port stands at 184 + 46 = 230. An
// address the device lacks must read as empty text.
TEST_F(Blk360Discovery, DevicesAreAnnouncedOnceEachInOrderWithTheRecordLayout)
{
    const struct
    {
        const char* what;
        std::vector<DeviceConfig> devices;
    } cases[] = {
        {"none", {}},
        {"IPv6 only", {device("3600001", "", "fe80::1:2", 8081)}},
        {"two devices",
         {device("3600001", "10.0.0.5", "fe80::5", 8081), device("3600002", "10.0.0.6", "", 9000)}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        open(network(t.devices));
        const Found found = discover();
        // Has to stop the test on a mismatch, because the loop indexes the found devices by the
        // configured ones.
        ASSERT_EQ(found.devices.size(), t.devices.size());
        for (size_t i = 0; i < t.devices.size(); ++i) {
            const Blk360_Event& e = found.devices[i];
            EXPECT_EQ(text_at(&e, 8), t.devices[i].name);
            EXPECT_EQ(text_at(&e, 136), t.devices[i].serial);
            EXPECT_EQ(text_at(&e, 168), t.devices[i].ipv4);
            EXPECT_EQ(text_at(&e, 184), t.devices[i].ipv6);
            EXPECT_EQ(at_offset<uint16_t>(e, 230), t.devices[i].port);
        }
        close();
    }
}

TEST_F(Blk360Discovery, ErrorEventsComeBeforeTheDevices)
{
    Config c = quick_config();
    // The whole list is compared, so the texts must come complete and in this order. The one
    // device of the quick configuration must still be found despite them.
    c.discoveryErrors = {"Interface eth0 is down", "No route to 10.0.0.0/8"};
    open(c);
    const Found found = discover();
    EXPECT_EQ(found.errors, c.discoveryErrors);
    EXPECT_EQ(found.devices.size(), 1u);
}

TEST_F(Blk360Discovery, StoppingOrReleasingTheQueueEndsTheDiscovery)
{
    Config c = network(
        {device("1", "10.0.0.1", "", 1), device("2", "10.0.0.2", "", 2), device("3", "10.0.0.3", "", 3)});
    c.waitLimitMs.reset(); // a silent queue would wait the full time asked for
    open(c);
    const Blk360_Handle q = Blk360_EventQueue_New(1); // the producer waits for room after the first device
    const Blk360_EventId found = Blk360_DeviceDiscovery_Start(q);
    // Waiting for the first device makes sure the discovery is running before it is stopped.
    ASSERT_TRUE(Blk360_EventQueue_Wait(q, 10000));
    EXPECT_EQ(Blk360_EventQueue_Pop(q).id, found);
    Blk360_DeviceDiscovery_Stop(q);
    // The second device may have been queued before the stop; nothing comes after it.
    std::vector<Blk360_Event> rest;
    // A wait of 0 ms only asks whether an event is there, so the loop empties the queue without
    // giving the producer further time.
    while (Blk360_EventQueue_Wait(q, 0))
        rest.push_back(Blk360_EventQueue_Pop(q));
    // Zero and one are both right: it depends on whether the producer filled the place freed by
    // the pop before the stop came.
    EXPECT_LE(rest.size(), 1u);
    EXPECT_FALSE(Blk360_EventQueue_Wait(q, 0));
    // Nobody pops from this queue, so with three devices and one place the producer gets stuck at
    // the second. The release must free it from that wait.
    const Blk360_Handle q2 = Blk360_EventQueue_New(1);
    Blk360_DeviceDiscovery_Start(q2);
    Blk360_EventQueue_Release(q2); // while the producer waits for room in it
    Blk360_EventQueue_Release(q);
}

TEST_F(Blk360Discovery, ASessionOpensAtTheDevicesIpv4OrIpv6AddressAndPort)
{
    Config c =
        network({device("3600001", "10.0.0.5", "fe80::5", 8081), device("3600002", "", "fe80::6", 9000)});
    open(c);
    // A null serial marks an address that must fail. IPv6 addresses carry no brackets, so the port
    // is what follows the last colon: "fe80::5:8081" means fe80::5 and port 8081. Well-formed
    // addresses that no device has fail to connect, while a missing, non-numeric or too large port
    // (70000 is above 65535) is a wrong argument. ":9000" is listed because the second device has
    // port 9000 and an empty IPv4 text, which a plain text comparison would match.
    const struct
    {
        const char* address;
        uint32_t code;
        const char* serial;
    } cases[] = {
        {"10.0.0.5:8081", 0, "3600001"},
        {"fe80::5:8081", 0, "3600001"},
        {"fe80::6:9000", 0, "3600002"},
        {"10.0.0.5:8082", Blk360_Error_ConnectionFailed, nullptr},
        {"10.0.0.7:8081", Blk360_Error_ConnectionFailed, nullptr},
        {":9000", Blk360_Error_InvalidArgument, nullptr}, // the empty IPv4 text is no address
        {"10.0.0.5", Blk360_Error_InvalidArgument, nullptr},
        {"10.0.0.5:", Blk360_Error_InvalidArgument, nullptr},
        {"10.0.0.5:80x1", Blk360_Error_InvalidArgument, nullptr},
        {"10.0.0.5:70000", Blk360_Error_InvalidArgument, nullptr},
        {"10.0.0.5:1234567", Blk360_Error_InvalidArgument, nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.address);
        const Blk360_Handle s = Blk360_Session_New_Default(t.address);
        EXPECT_EQ(last_code(), t.code) << last_message();
        if (!t.serial) {
            EXPECT_EQ(s, 0u);
            continue;
        }
        EXPECT_EQ(Blk360_Session_GetConnectionStatus(s), 0);
        // The serial number read through the session proves which device answered, since a status
        // of 0 would look the same for either.
        const Blk360_Handle w = Blk360_SystemWorkflow_Create(s);
        EXPECT_EQ(std::string(Blk360_SystemWorkflow_GetDeviceInformation(w).serialNumber), t.serial);
        Blk360_SystemWorkflow_Release(w);
        Blk360_Session_Release(s);
    }
    Blk360_Session_New_Default(nullptr);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument);
}

TEST_F(Blk360Discovery, TheSystemWorkflowReportsIdentityBatteryAndStorage)
{
    Config c = quick_config();
    DeviceConfig& d = c.devices[0];
    // The longest name that fits: 127 characters and the terminator fill the 128 bytes before the
    // serial.
    d.name = std::string(127, 'n');
    d.hardwareVersion = "BLK360 G1";
    // Fills all 32 characters of the version text, so the terminator must stand at index 32. Both
    // are checked separately below.
    d.firmwareVersion = std::string(32, 'f');
    d.battery = 42;
    d.storageTotal = 0; // a device that reports no storage at all
    // More used than there is in total: both numbers must come through as configured, neither
    // corrected nor turned into an error.
    d.storageUsed = 5;
    open(c);
    const Blk360_Handle s = session(c);
    const Blk360_Handle w = Blk360_SystemWorkflow_Create(s);
    const Blk360_DeviceInformation info = Blk360_SystemWorkflow_GetDeviceInformation(w);
    EXPECT_EQ(text_at(&info, 0), d.name);
    EXPECT_EQ(text_at(&info, 128), d.serial);
    EXPECT_EQ(text_at(&info, 192), d.hardwareVersion);
    EXPECT_EQ(std::string(info.firmwareVersion, 32), d.firmwareVersion);
    EXPECT_EQ(info.firmwareVersion[32], '\0');
    EXPECT_EQ(Blk360_SystemWorkflow_GetDeviceBatteryLevel(w), 42u);
    const Blk360_StorageUsage storage = Blk360_SystemWorkflow_GetStorageUsage(w);
    EXPECT_EQ(last_code(), 0u);
    EXPECT_EQ(at_offset<uint64_t>(storage, 0), 0u);
    EXPECT_EQ(at_offset<uint64_t>(storage, 8), 5u);
    Blk360_SystemWorkflow_Release(w);
    Blk360_Session_Release(s);
}

TEST_F(Blk360Discovery, AConnectionThatIsDownComesBackOnReconnectWhenTheDeviceAllows)
{
    for (bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "reconnects" : "stays down");
        Config c = quick_config();
        // The session still opens with a status other than 0. Only the calls that need the device
        // fail, here the creation of a workflow, which gives the null handle.
        c.devices[0].connectionStatus = 3;
        c.devices[0].reconnect = reconnect;
        open(c);
        const Blk360_Handle s = session(c);
        EXPECT_EQ(Blk360_Session_GetConnectionStatus(s), 3);
        EXPECT_EQ(Blk360_SystemWorkflow_Create(s), 0u);
        EXPECT_EQ(last_code(), Blk360_Error_NotConnected);
        Blk360_Session_Reconnect(s);
        // Reconnecting reports success even when the device stays down, so a client has to ask for
        // the status afterwards.
        EXPECT_EQ(last_code(), 0u);
        EXPECT_EQ(Blk360_Session_GetConnectionStatus(s), reconnect ? 0 : 3);
        Blk360_Session_Release(s);
        close();
    }
}

TEST_F(Blk360Discovery, AWorkflowOfADroppedSessionFailsUntilItReconnects)
{
    open();
    const Blk360_Handle s = session();
    const Blk360_Handle data = Blk360_DataManipulationWorkflow_Create(s);
    const Blk360_Handle m = measurement(data, 1001);
    // The argument becomes the status of the open sessions, which the next line reads back.
    Simulator::disconnect_sessions(2);
    EXPECT_EQ(Blk360_Session_GetConnectionStatus(s), 2);
    Blk360_Measurement_GetInfo(m);
    EXPECT_EQ(last_code(), Blk360_Error_NotConnected);
    Blk360_DataManipulationWorkflow_GetMeasurements(data);
    EXPECT_EQ(last_code(), Blk360_Error_NotConnected);
    Blk360_Session_Reconnect(s);
    // The measurement handle from before the drop works again: losing the connection ends no
    // handles, so a client need not fetch them anew.
    EXPECT_EQ(Blk360_Measurement_GetInfo(m).scanId, 1001u);
    EXPECT_EQ(last_code(), 0u);
    Blk360_DataManipulationWorkflow_Release(data);
    Blk360_Session_Release(s);
}
