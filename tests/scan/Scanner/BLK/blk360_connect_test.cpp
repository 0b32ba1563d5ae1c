// The BLK360 client's connection: discovery of the first scanner, the session it opens, the
// checks every operation runs, and the device's identity, battery and storage.

#include "Blk360ClientFixture.h"

#include "base/Utils/MatrixUtilsEigen.h"

#include <algorithm>
#include <thread>

using namespace Noxa;
using namespace Noxa::Blk360;
using namespace Noxa::Test;

namespace {

// The tests run the client's connection calls against the simulator and compare the results with
// the configuration they installed. Each one edits a copy of quick_config, hands it to make, and
// then checks the returned values, the captured console text or the simulator's list of library
// calls. Configuration, faults and call list belong to the simulator and not to the client, so the
// fixture resets them around every test. Tests that check the output of connect pass false to make
// and connect themselves, because make captures the console during its own connect.
class Blk360Connect : public Blk360ClientTest
{
};

} // namespace

TEST_F(Blk360Connect, FindsTheDeviceAndReadsItsIdentityBatteryAndStorage)
{
    Config c = quick_config();
    // The shift by 30 gives sizes in units of 2^30 bytes, the unit the console text calls GB: 30
    // of 120 is the 25% expected below.
    c.devices[0].storageTotal = 120ull << 30;
    c.devices[0].storageUsed = 30ull << 30;
    Blk360Import& blk = make(c, false);
    ConsoleCapture console;
    ASSERT_TRUE(blk.connect()) << console.err();
    EXPECT_NE(console.out().find("Found a BLK360!"), std::string::npos);
    EXPECT_NE(console.out().find("\tIP (v4):     192.168.10.90"), std::string::npos);
    Blk360Import::DeviceInfo info;
    ASSERT_TRUE(blk.getDeviceInfo(info));
    const DeviceConfig& d = c.devices[0];
    EXPECT_EQ(info.name, d.name);
    EXPECT_EQ(info.serial_number, d.serial);
    EXPECT_EQ(info.hardware_version, d.hardwareVersion);
    EXPECT_EQ(info.firmware_version, d.firmwareVersion);
    EXPECT_EQ(info.battery_level, d.battery);
    EXPECT_EQ(info.used_storage, d.storageUsed);
    EXPECT_EQ(info.total_storage, d.storageTotal);
    EXPECT_NE(console.out().find("Storage usage: 30 GB / 120 GB (25% used)"), std::string::npos)
        << console.out();
}

// With a total of zero the percentage would be 0 / 0, which prints as nan, so the client has to
// leave the percentage out.
TEST_F(Blk360Connect, ATotalStorageOfZeroShowsNoPercentage)
{
    Config c = quick_config();
    c.devices[0].storageTotal = 0;
    c.devices[0].storageUsed = 0;
    Blk360Import& blk = make(c);
    ConsoleCapture console;
    Blk360Import::DeviceInfo info;
    // A value other than zero beforehand shows that the call really writes the zero and does not
    // just leave the field alone.
    info.total_storage = 7;
    ASSERT_TRUE(blk.getDeviceInfo(info));
    EXPECT_EQ(info.total_storage, 0u);
    // The line break right after the total proves that nothing follows it on that line.
    EXPECT_NE(console.out().find("Storage usage: 0 GB / 0 GB\n"), std::string::npos) << console.out();
    EXPECT_EQ(console.out().find("used)"), std::string::npos);
    EXPECT_EQ(console.out().find("nan"), std::string::npos);
}

TEST_F(Blk360Connect, NoDeviceAfterTheDiscoveryWaitFails)
{
    Config c = quick_config();
    c.devices.clear();
    // A discovery error is only reported: its text goes to the output, while the failure itself is
    // the missing device, reported on the error stream.
    c.discoveryErrors = {"network unreachable"};
    Blk360Import& blk = make(c, false);
    ConsoleCapture console;
    EXPECT_FALSE(blk.connect());
    EXPECT_NE(console.err().find("No device found"), std::string::npos);
    EXPECT_NE(console.out().find("Received an error event!\n\tnetwork unreachable"), std::string::npos);
    EXPECT_FALSE(blk.isConnected());
    // After a failed connect there is no session, so a later operation must return false with a
    // hint to connect first.
    Blk360Import::DeviceInfo info;
    EXPECT_FALSE(blk.getDeviceInfo(info));
    EXPECT_NE(console.err().find("No session handle. Call connect first."), std::string::npos);
}

TEST_F(Blk360Connect, ADeviceWithoutIpv4ConnectsThroughIpv6)
{
    Config c = quick_config();
    c.devices[0].ipv4.clear();
    Blk360Import& blk = make(c, false);
    ConsoleCapture console;
    ASSERT_TRUE(blk.connect()) << console.err();
    // One session call means that the client went straight to the IPv6 address, with no earlier
    // attempt on the empty IPv4 one.
    EXPECT_EQ(Simulator::call_count("Blk360_Session_New_Default"), 1u);
    Blk360Import::DeviceInfo info;
    EXPECT_TRUE(blk.getDeviceInfo(info));
    EXPECT_EQ(info.serial_number, c.devices[0].serial);
}

TEST_F(Blk360Connect, OfTwoDevicesTheFirstFoundWins)
{
    Config c = quick_config();
    // The second device is a copy with its own serial and address, so the serial tells which of
    // the two was chosen.
    DeviceConfig second = c.devices[0];
    second.serial = "3600999";
    second.ipv4 = "192.168.10.91";
    second.measurements.clear();
    c.devices.push_back(second);
    Blk360Import& blk = make(c, false);
    ConsoleCapture console;
    ASSERT_TRUE(blk.connect());
    EXPECT_EQ(console.out().find("3600999"), std::string::npos) << "discovery stops at the first device";
    Blk360Import::DeviceInfo info;
    ASSERT_TRUE(blk.getDeviceInfo(info));
    EXPECT_EQ(info.serial_number, "3600123");
}

TEST_F(Blk360Connect, ALostConnectionIsReconnectedOnceAndFailsWhenThatDoesNotHelp)
{
    Config c = quick_config();
    Blk360Import& blk = make(c);
    ConsoleCapture console;
    Simulator::disconnect_sessions();
    Blk360Import::DeviceInfo info;
    EXPECT_TRUE(blk.getDeviceInfo(info)) << console.err();
    EXPECT_GE(Simulator::call_count("Blk360_Session_Reconnect"), 1u);

    // The old client is released before the new configuration is installed; make alone would
    // replace it only after the new client has been constructed.
    client.reset();
    c.devices[0].reconnect = false;
    Blk360Import& stuck = make(c);
    Simulator::disconnect_sessions();
    // Clearing the capture keeps text from the first half out of the check for the reconnect
    // message.
    console.reset();
    EXPECT_FALSE(stuck.getDeviceInfo(info));
    EXPECT_NE(console.err().find("Valid session handle. Reconnect was tried, but connection status not ok"),
              std::string::npos);
    // connecting again gives a working session
    EXPECT_TRUE(stuck.connect());
    // The device still refuses to reconnect, so this success shows that connect opened a new
    // session and did not revive the lost one.
    EXPECT_TRUE(stuck.getDeviceInfo(info));
}

TEST_F(Blk360Connect, ALibraryErrorEndsTheOperationWithItsMessage)
{
    Blk360Import& blk = make();
    ConsoleCapture console;
    // The fault hits the first read only: the same call at the end of the test succeeds on the
    // same session, so an error does not use up the connection.
    ASSERT_TRUE(Simulator::inject_fault("Blk360_SystemWorkflow_GetStorageUsage", 9, 0, 1));
    Blk360Import::DeviceInfo info;
    // The marker shows that a failed read leaves the caller's serial number alone, although the
    // caller passed in a writable record.
    info.serial_number = "untouched";
    EXPECT_FALSE(blk.getDeviceInfo(info));
    EXPECT_EQ(info.serial_number, "untouched");
    EXPECT_FALSE(console.err().empty());
    EXPECT_TRUE(blk.getDeviceInfo(info));
}

TEST_F(Blk360Connect, ListsMeasurementsWithNamesAndTilt)
{
    Config c = quick_config();
    // The third measurement, scan id 1003, gets no inertial data, which makes its tilt unavailable
    // further down.
    c.devices[0].measurements[2].inertial = false;
    Blk360Import& blk = make(c);
    ConsoleCapture console;
    std::vector<Blk360Import::MeasurementInfo> list;
    ASSERT_TRUE(blk.getMeasurements(list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_NE(console.out().find("Blk360_Measurement 1002:\n\t* medium-density point cloud"),
              std::string::npos);
    EXPECT_NE(console.out().find("\t* HDR panorama ( 27 images )"), std::string::npos);
    for (size_t i = 0; i < 3; ++i) {
        const MeasurementConfig& m = c.devices[0].measurements[i];
        EXPECT_EQ(list[i].scanId, m.scanId);
        EXPECT_EQ(blk.getMeasurementName(m.scanId), m.name);
    }
    // An unknown id gives an empty name and a message on the error stream, not an exception.
    EXPECT_EQ(blk.getMeasurementName(4711), "");
    EXPECT_NE(console.err().find("Could not find measurement with given id."), std::string::npos);

    Eigen::Matrix4d tilt;
    ASSERT_TRUE(blk.getTilt(1001, tilt));
    const double k = M_PI / 180.0;
    const Station& s = c.devices[0].measurements[0].station;
    // The right factor acts first: the tilt about axis 0 is applied, then the one about axis 1.
    // Swapping them gives another matrix as soon as both angles are nonzero.
    const Eigen::Matrix3d expected =
        rotation_about_axis(s.tiltY * k, 1) * rotation_about_axis(s.tiltX * k, 0);
    EXPECT_TRUE((tilt.topLeftCorner<3, 3>().isApprox(expected, 1e-6))) << tilt;
    EXPECT_FALSE(blk.getTilt(1003, tilt));
    // The matrix still held the tilt of scan 1001, so identity here means that a failed call
    // overwrites the output.
    EXPECT_TRUE(tilt.isIdentity());

    c.devices[0].measurements.clear();
    client.reset();
    Blk360Import& empty = make(c);
    // The list still has its three entries from above, so the call must empty it even when the
    // device has nothing to report.
    EXPECT_TRUE(empty.getMeasurements(list));
    EXPECT_TRUE(list.empty());
}

TEST_F(Blk360Connect, CallsFromTwoThreadsNeverInterleave)
{
    Config c = quick_config();
    c.devices[0].measurements[1].pointCloud->scanlineCount = 180;
    // 180 scanlines at 2 per chunk make 90 chunks, enough library calls for the tilt reads to fall
    // into the download if nothing held them back.
    c.devices[0].measurements[1].pointCloud->scanlinesPerChunk = 2; // a long run of calls
    Blk360Import& blk = make(c);
    const auto m = measurement(1002);
    ConsoleCapture quiet;
    // The measurement was looked up before this point, so the list starts with the calls of the
    // download and the tilt reads.
    Simulator::clear_calls();
    std::thread download([&]() {
        RangeData scan;
        EXPECT_TRUE(blk.getPointCloud(m, scan));
    });
    // the download is under way
    while (Simulator::call_count("Blk360_ProcessingWorkflow_Create") == 0)
        std::this_thread::yield();
    Eigen::Matrix4d tilt;
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(blk.getTilt(1001, tilt));
    download.join();

    // the download's calls form one run, with every tilt read before or after it
    const std::vector<std::string> calls = Simulator::calls();
    const auto first = std::find(calls.begin(), calls.end(), "Blk360_ProcessingWorkflow_Create");
    // The base of the reverse iterator points one past the last release, so the range includes
    // that call. With no release in the list it would be the beginning, and the check below would
    // fail.
    const auto last = std::find(calls.rbegin(), calls.rend(), "Blk360_ProcessingWorkflow_Release").base();
    ASSERT_TRUE(first != calls.end() && first < last);
    EXPECT_EQ(std::count(first, last, "Blk360_Measurement_GetInertial"), 0);
    // Each getTilt makes one such call, so 50 in total and none inside the range puts every read
    // before or after the download.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Blk360_Measurement_GetInertial"), 50);
}
