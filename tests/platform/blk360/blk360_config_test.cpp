// The simulated devices' configuration: defaults, the JSON form, refused configurations and the
// file named by the environment.

#include "Blk360Sim.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <set>

using namespace Noxa::Blk360;
using namespace Noxa::Blk360::Test;

namespace {

class Blk360Config : public DeviceTest
{
protected:
    void TearDown() override
    {
        // The variable belongs to the whole process and would outlive this test, pointing later
        // ones at a file in a deleted folder. Clearing it here also covers tests that a fatal
        // assertion ends early.
        unsetenv(kConfigVariable);
        DeviceTest::TearDown();
    }

    // The device-found events of one discovery.
    std::vector<Blk360_DeviceFoundEvent> discover()
    {
        const Blk360_Handle q = Blk360_EventQueue_New(15);
        Blk360_DeviceDiscovery_Start(q);
        std::vector<Blk360_DeviceFoundEvent> out;
        // drain() returns only once a wait times out, so the list ends when the queue falls
        // silent, not at an expected number of devices.
        for (const Blk360_Event& e : drain(q))
            out.push_back(as<Blk360_DeviceFoundEvent>(e));
        // The discovery was started on this queue, so it is stopped before the queue goes.
        Blk360_DeviceDiscovery_Stop(q);
        Blk360_EventQueue_Release(q);
        return out;
    }

    // GoogleTest makes a new fixture object for each test, so each gets its own folder, removed
    // with the fixture after TearDown().
    QTemporaryDir dir;
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
};

// A configuration that sets every value away from its default.
Config everything_set()
{
    Config c;
    c.waitLimitMs = 25;
    c.foreignChunkEvery = 5;
    c.discoveryErrors = {"Interface eth1 is down"};
    // The last number is `times`; the round trip below expects 2 back here and UINT64_MAX from the
    // next entry.
    c.calls["Blk360_Measurement_GetInertial"] = CallFault{9, 1, 2};
    // UINT64_MAX shows that 64-bit counts come back exactly. A double has 53 bits of precision and
    // would turn it into 2^64.
    c.calls["Blk360_Session_New_Default"] = CallFault{6, 0, UINT64_MAX};
    DeviceConfig d;
    d.name = "North";
    d.serial = "3600999";
    // An empty IPv4 address is accepted only because an IPv6 address is given; a device with
    // neither is refused.
    d.ipv4 = "";
    d.ipv6 = "fe80::42";
    d.port = 9000;
    d.hardwareVersion = "hw";
    d.firmwareVersion = "fw";
    d.battery = 3;
    // Zero has to come back as a real value and not be taken for a key that was left out.
    d.storageTotal = 0;
    d.storageUsed = 12345;
    d.connectionStatus = 4;
    d.reconnect = false;
    MeasurementConfig m;
    m.scanId = 77;
    m.name = "Hall";
    m.timestamp = 1600000000;
    m.station = Station{45.0, 1.5, -2.0, {5.0, 4.0, 1.2}};
    m.inertial = false;
    // The cloud and the panorama are used without being assigned first: a new MeasurementConfig
    // already holds both.
    m.pointCloud->scanlineCount = 12;
    m.pointCloud->scanlineSize = 7;
    m.pointCloud->scanlinesPerChunk = 5;
    m.pointCloud->hAngleBegin = 0.5;
    m.pointCloud->hAngleEnd = 2.5;
    m.pointCloud->vAngleBegin = 1.0;
    m.pointCloud->vAngleEnd = 2.0;
    m.pointCloud->state = 2;
    m.pointCloud->density = 3;
    m.panorama->hdr = true;
    m.panorama->rawImages = 27;
    m.panorama->rawPerHdr = 0;
    m.panorama->width = 0;
    m.panorama->height = 33;
    m.panorama->focalLength = 40.0;
    m.panorama->pitch = -10.0;
    m.panorama->sampleStep = 3;
    m.irPanorama = true;
    m.faults.extraPoints = 4;
    // The first and the last valid index: 12 scanlines of 7 points and 4 extra points make 88,
    // numbered 0 to 87. Lowering any of those three numbers makes 87 out of range.
    m.faults.zeroPoints = {0, 87};
    m.faults.colorChunkShortBy = 2;
    m.faults.silenceAfterChunks = 1;
    m.faults.silenceAfterImages = 0;
    m.faults.colorizerNeverReady = true;
    m.faults.errorEvent = ErrorEventFault{"download", 3, -5, "Lost the link"};
    d.measurements = {m};
    MeasurementConfig bare;
    bare.scanId = 78;
    // Both parts exist by default, so the JSON form has to record their absence or they would
    // reappear when it is parsed.
    bare.pointCloud.reset();
    bare.panorama.reset();
    d.measurements.push_back(bare);
    // The untouched second device takes the plain defaults through the same round trip.
    c.devices = {d, DeviceConfig()};
    return c;
}

} // namespace

TEST_F(Blk360Config, TheDefaultIsOneDeviceWithThreeMeasurementsOfEveryPanoramaKind)
{
    const Config c = default_config();
    // Fatal, as are the other size checks, because the lines after it index into the vector.
    ASSERT_EQ(c.devices.size(), 1u);
    const auto& m = c.devices[0].measurements;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_FALSE(m[0].panorama->hdr);
    EXPECT_EQ(m[0].image_count(), 6u);
    EXPECT_TRUE(m[1].panorama->hdr);
    EXPECT_EQ(m[1].panorama->rawImages, 27u);
    // 27 raw images give 9 finished ones, 3 raw images to each HDR image.
    EXPECT_EQ(m[1].image_count(), 9u);
    EXPECT_EQ(m[2].image_count(), 6u);
    // The limit is optional, and this tests whether it is set at all: even a limit of 0 ms would
    // fail here.
    EXPECT_FALSE(c.waitLimitMs) << "the application's waits stay as asked";
    std::set<uint64_t> ids, stamps;
    for (const MeasurementConfig& x : m) {
        ids.insert(x.scanId);
        stamps.insert(x.timestamp);
        EXPECT_TRUE(x.pointCloud && x.inertial);
    }
    // A set drops duplicates, so a size of 3 means that no two measurements share an id; the
    // timestamps are checked the same way.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(stamps.size(), 3u);
}

TEST_F(Blk360Config, EveryValueSurvivesTheJsonForm)
{
    const Config c = everything_set();
    const std::string json = config_to_json(c);
    Config back;
    std::string error;
    ASSERT_TRUE(parse_config(json, back, error)) << error << "\n" << json;
    // Writing the parsed configuration again and comparing the texts catches any written value
    // that the parser drops or changes. A field that the writer itself left out would be missing
    // from both texts, which is why some values are also checked directly below.
    EXPECT_EQ(config_to_json(back), json);
    const MeasurementConfig& m = back.devices[0].measurements[0];
    EXPECT_EQ(m.faults.zeroPoints, (std::vector<uint64_t>{0, 87}));
    ASSERT_TRUE(m.faults.errorEvent);
    EXPECT_EQ(m.faults.errorEvent->message, "Lost the link");
    EXPECT_EQ(back.calls.at("Blk360_Measurement_GetInertial").times, 2u);
    EXPECT_EQ(back.calls.at("Blk360_Session_New_Default").times, UINT64_MAX);
    EXPECT_FALSE(back.devices[0].measurements[1].pointCloud);
    EXPECT_EQ(back.devices[0].storageTotal, 0u);
    EXPECT_EQ(*back.waitLimitMs, 25);
}

TEST_F(Blk360Config, AnEmptyObjectIsAnEmptyNetworkAndDefaultsFillWhatIsLeftOut)
{
    Config c;
    std::string error;
    ASSERT_TRUE(parse_config("{}", c, error)) << error;
    EXPECT_TRUE(c.devices.empty());
    ASSERT_TRUE(
        parse_config(R"({"devices": [{"measurements": [{}, {"panorama": {"kind": "HDR"}}]}]})", c, error))
        << error;
    const auto& m = c.devices.at(0).measurements;
    // Scan ids left out are numbered by position from 1001, while the default names count from 1,
    // so the second measurement is 1002 and "Scan 2".
    EXPECT_EQ(m[0].scanId, 1001u);
    EXPECT_EQ(m[1].scanId, 1002u);
    EXPECT_EQ(m[1].name, "Scan 2");
    EXPECT_EQ(m[1].image_count(), 2u); // 6 raw images, 3 per HDR image
    // Compared with a fresh DeviceConfig, so the test still holds when the default port changes.
    EXPECT_EQ(c.devices[0].port, DeviceConfig().port);
}

TEST_F(Blk360Config, RefusedConfigurationsNameThePlace)
{
    // Several rows sit just past a limit or well over it: the serial has 32 characters where 31
    // fit, 100000 scanlines of 1000 points make 100 million points against 50 million, and an
    // angle of 20 exceeds 4 pi, about 12.57. The port rows show that a string or a fraction is
    // refused, not converted.
    const struct
    {
        const char* json;
        // Only a part of the expected error, found by substring search, so a row can give just the
        // place or just the reason.
        const char* message;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "configuration: expected an object"},
        {R"({"version": 2})", "version: expected an integer from 1 to 1"},
        {R"({"devise": []})", "unknown key \"devise\""},
        {R"({"devices": {}})", "devices: expected an array"},
        {R"({"devices": [{"port": "8081"}]})", "devices[0].port: expected an integer from 1 to 65535"},
        {R"({"devices": [{"port": 0}]})", "devices[0].port"},
        {R"({"devices": [{"port": 80.5}]})", "devices[0].port"},
        {R"({"devices": [{"serial": "12345678901234567890123456789012"}]})",
         "devices[0].serial: longer than 31"},
        {R"({"devices": [{"ipv4": "", "ipv6": ""}]})", "devices[0].ipv4: a device needs an IPv4 or an IPv6"},
        {R"({"devices": [{"battery": 101}]})", "devices[0].battery"},
        {R"({"devices": [{"storage": {"total": -1}}]})", "devices[0].storage.total"},
        {R"({"devices": [{"measurements": [{"scanId": 5}, {"scanId": 5}]}]})",
         "devices[0].measurements[1].scanId: scan id 5 used twice"},
        {R"({"devices": [{"measurements": [{"colour": 1}]}]})",
         "devices[0].measurements[0]: unknown key \"colour\""},
        {R"({"devices": [{"measurements": [{"station": {"position": [1, 2]}}]}]})",
         "devices[0].measurements[0].station.position: expected 3 numbers"},
        {R"({"devices": [{"measurements": [{"station": {"tiltX": 50}}]}]})", "station.tiltX"},
        {R"({"devices": [{"measurements": [{"pointCloud": {"scanlineCount": 0}}]}]})",
         "pointCloud.scanlineCount"},
        {R"({"devices": [{"measurements": [{"pointCloud": {"scanlineCount": 100000, "scanlineSize": 1000}}]}]})",
         "more than 50000000 points"},
        {R"({"devices": [{"measurements": [{"pointCloud": {"hAngle": [0, 20]}}]}]})", "within 4 pi"},
        {R"({"devices": [{"measurements": [{"pointCloud": 3}]}]})", "pointCloud: expected an object"},
        {R"({"devices": [{"measurements": [{"panorama": {"kind": "XDR"}}]}]})", "panorama.kind"},
        {R"({"devices": [{"measurements": [{"panorama": {"width": 8192, "height": 8192}}]}]})", "pixels"},
        {R"({"devices": [{"measurements": [{"panorama": {"sampleStep": 0}}]}]})", "panorama.sampleStep"},
        {R"({"devices": [{"measurements": [{"pointCloud": {"scanlineCount": 2, "scanlineSize": 2},
             "faults": {"zeroPoints": [4]}}]}]})",
         "faults.zeroPoints[0]: expected a point index from 0 to 3"},
        {R"({"devices": [{"measurements": [{"faults": {"errorEvent": {"during": "upload"}}}]}]})",
         "faults.errorEvent.during"},
        {R"({"devices": [{"measurements": [{"faults": {"silenceAfterChunks": -2}}]}]})",
         "silenceAfterChunks"},
        {R"({"faults": {"calls": {"Blk360_Session_Open": 3}}})",
         "faults.calls.Blk360_Session_Open: not a call of the library"},
        {R"({"faults": {"calls": {"Blk360_Session_Reconnect": {"after": 1}}}})", "missing \"code\""},
        {R"({"faults": {"calls": {"Blk360_Session_Reconnect": 0}}})", "Blk360_Session_Reconnect.code"},
        {R"({"faults": {"calls": {"Blk360_Api_GetLastError": 3}}})", "not a call of the library"},
        {R"({"faults": {"cals": {}}})", "faults: unknown key \"cals\""},
        {R"({"discoveryErrors": [1]})", "discoveryErrors[0]"},
        {R"({"waitLimitMs": -1})", "waitLimitMs"},
    };
    for (const auto& t : cases) {
        // The target starts with one device and the error empty for every row, so nothing left by
        // an earlier row can satisfy the checks.
        Config c = default_config();
        std::string error;
        EXPECT_FALSE(parse_config(t.json, c, error)) << t.json;
        EXPECT_NE(error.find(t.message), std::string::npos) << t.json << "\n -> " << error;
        EXPECT_EQ(c.devices.size(), 1u) << "a refused configuration leaves the target as it was";
    }
}

TEST_F(Blk360Config, TheEnvironmentNamesTheFileAndABadFileGivesAnApiWithoutDevices)
{
    Config two = quick_config();
    two.devices.push_back(two.devices[0]);
    // The copy gets its own serial and address so that the two devices can be told apart; the port
    // stays the same.
    two.devices[1].serial = "3600124";
    two.devices[1].ipv4 = "192.168.10.91";
    std::string error;
    ASSERT_TRUE(write_config_file(file("two.json"), two, error)) << error;
    setenv(kConfigVariable, file("two.json").c_str(), 1);
    // Called directly because open() installs a configuration of its own and asserts success,
    // which the bad files below must not give. The fixture therefore does not know of this API
    // object, and each one here needs its own Blk360_Api_Release().
    Blk360_Api_New(Blk360_InterfaceVersion);
    EXPECT_EQ(last_code(), 0u) << last_message();
    auto found = discover();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(std::string(found[1].serial), "3600124");
    Blk360_Api_Release();

    QFile bad(dir.filePath("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"devices": [{"port": 70000}]})");
    // QFile buffers what is written, so the file must be closed before the library reads it.
    bad.close();
    setenv(kConfigVariable, file("bad.json").c_str(), 1);
    Blk360_Api_New(Blk360_InterfaceVersion);
    // The port is valid JSON but above 65535. The call reports the error and still makes the API
    // object, so the release below is needed all the same.
    EXPECT_EQ(last_code(), Blk360_Error_Configuration);
    EXPECT_NE(last_message().find("bad.json: devices[0].port"), std::string::npos) << last_message();
    EXPECT_NE(Simulator::config_error().find("bad.json"), std::string::npos);
    EXPECT_EQ(Simulator::live_thread_count(), 1) << "the API object is still made";
    // No device will ever answer, so without this limit drain() would sit out its full wait of 20
    // seconds.
    Simulator::set_wait_limit_ms(0);
    EXPECT_TRUE(discover().empty());
    Blk360_Api_Release();
    EXPECT_EQ(Simulator::live_thread_count(), 0);

    // A named file that does not exist is an error too; the default device appears only when the
    // variable is not set, as the last part shows.
    setenv(kConfigVariable, file("missing.json").c_str(), 1);
    Blk360_Api_New(Blk360_InterfaceVersion);
    EXPECT_EQ(last_code(), Blk360_Error_Configuration);
    EXPECT_NE(last_message().find("missing.json: cannot be read"), std::string::npos) << last_message();
    Blk360_Api_Release();

    unsetenv(kConfigVariable);
    Blk360_Api_New(Blk360_InterfaceVersion);
    EXPECT_EQ(last_code(), 0u);
    found = discover();
    ASSERT_EQ(found.size(), 1u) << "no variable: the default device";
    EXPECT_EQ(std::string(found[0].serial), default_config().devices[0].serial);
    Blk360_Api_Release();
}

TEST_F(Blk360Config, AnOversizedFileIsRefusedBeforeItIsRead)
{
    QFile big(dir.filePath("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that must be refused.
    ASSERT_TRUE(big.resize(kMaxConfigBytes + 1)); // sparse
    big.close();
    Config c;
    std::string error;
    EXPECT_FALSE(read_config_file(file("big.json"), c, error));
    // The message matters as much as the refusal: the file holds only zero bytes and would fail as
    // JSON too, so only the text shows that its size was the reason.
    EXPECT_NE(error.find("big.json: larger than"), std::string::npos) << error;
}
