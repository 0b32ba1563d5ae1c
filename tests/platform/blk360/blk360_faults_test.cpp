// Every fault the simulated device can show: failing calls, odd panoramas, points beyond the grid,
// zero points, short colour chunks, error events and silence before completion.

#include "Blk360Sim.h"

using namespace Noxa::Blk360;
using namespace Noxa::Blk360::Test;

namespace {

// Adds nothing to DeviceTest and only gives these tests a group name of their own.
class Blk360Faults : public DeviceTest
{
};

// The quick configuration with its first measurement shaped by `shape`.
template <class Shape> Config with_first(Shape shape)
{
    // Only the first measurement, scan 1001, is changed. The others stay sound, which is why the
    // tests filter what they receive by scan id.
    Config c = quick_config();
    shape(c.devices[0].measurements[0]);
    return c;
}

// Counts the events of one kind for one scan. Errors are counted whatever scan id they carry, so
// callers pass 0 for them.
size_t count(const std::vector<Received>& events, Received::What what, uint64_t scan_id)
{
    size_t n = 0;
    for (const Received& r : events)
        n += r.what == what && (what == Received::Error || r.scan_id == scan_id) ? 1 : 0;
    return n;
}

// Completion is a processing progress of 100 percent for this very scan. The completion of another
// scan in the same events does not count.
bool completed(const std::vector<Received>& events, uint64_t scan_id)
{
    for (const Received& r : events)
        if (r.what == Received::ProcessProgress && r.scan_id == scan_id && r.percent == 100)
            return true;
    return false;
}

} // namespace

TEST_F(Blk360Faults, ACallFailsWithItsCodeAfterItsSuccessesForItsTimes)
{
    Config c = quick_config();
    // Code 31 after 1 success, for 2 calls: four calls give 0, 31, 31, 0.
    c.calls["Blk360_Measurement_GetName"] = CallFault{31, 1, 2};
    open(c);
    // Faults can also be injected while the library is open. A name that is no library call is
    // refused, and so is code 0, which would mean success.
    ASSERT_TRUE(Simulator::inject_fault("Blk360_SystemWorkflow_GetDeviceBatteryLevel", 44));
    EXPECT_FALSE(Simulator::inject_fault("Blk360_System_GetBattery", 44));
    EXPECT_FALSE(Simulator::inject_fault("Blk360_Session_Reconnect", 0));
    const Blk360_Handle s = session();
    const Blk360_Handle data = Blk360_DataManipulationWorkflow_Create(s);
    const Blk360_Handle m = measurement(data, 1001);
    std::vector<uint32_t> codes;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back(Blk360_Measurement_GetName(m).text);
        // Read straight after each call, because the next library call would replace the code.
        codes.push_back(last_code());
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 31, 31, 0}));
    EXPECT_EQ(names, (std::vector<std::string>{"Scan 1", "", "", "Scan 1"}))
        << "failing calls return nothing";
    const Blk360_Handle w = Blk360_SystemWorkflow_Create(s);
    EXPECT_EQ(Blk360_SystemWorkflow_GetDeviceBatteryLevel(w), 0u);
    EXPECT_EQ(last_code(), 44u);
    EXPECT_EQ(last_message(), "Blk360_SystemWorkflow_GetDeviceBatteryLevel: injected fault");
    Simulator::clear_injected_faults();
    EXPECT_EQ(Blk360_SystemWorkflow_GetDeviceBatteryLevel(w), 87u);
    // The failed call counts too: one injected failure and one good answer make 2.
    EXPECT_EQ(Simulator::call_count("Blk360_SystemWorkflow_GetDeviceBatteryLevel"), 2u);
    Blk360_SystemWorkflow_Release(w);
    Blk360_DataManipulationWorkflow_Release(data);
    Blk360_Session_Release(s);
}

TEST_F(Blk360Faults, InjectedFaultsReachCallsBeforeAnyApiObject)
{
    // Injected before there is a configuration or an API object, the fault must survive
    // install_config to hit the very first call.
    ASSERT_TRUE(Simulator::inject_fault("Blk360_Api_New", 12));
    Simulator::install_config(quick_config());
    Blk360_Api_New(Blk360_InterfaceVersion);
    EXPECT_EQ(last_code(), 12u);
    // A failed creation must not leave the producer thread running.
    EXPECT_EQ(Simulator::live_thread_count(), 0);
    Simulator::clear_injected_faults();
    open();
    // The log holds the failed call as well as the one made by open(), and shows that open() makes
    // no other library call.
    const std::vector<std::string> calls = Simulator::calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"Blk360_Api_New", "Blk360_Api_New"}));
}

TEST_F(Blk360Faults, AnHdrPanoramaWithNoRawImagesPerImageIsReportedAndRefused)
{
    open(with_first([](MeasurementConfig& m) {
        m.panorama->hdr = true;
        // A count of 0 would be a divisor when raw images are grouped into HDR images, so it has
        // to be refused before any such arithmetic. The measurement's record must still report it
        // as it is.
        m.panorama->rawPerHdr = 0;
    }));
    const Blk360_Handle s = session();
    const Workflows w(s);
    const Blk360_Handle data = w.data, processing = w.processing;
    const Blk360_Handle m = measurement(data, 1001);
    const Blk360_MeasurementInfo info = Blk360_Measurement_GetInfo(m);
    EXPECT_EQ(at_offset<uint32_t>(info, 16), Blk360_PanoramaKind_HDR);
    EXPECT_EQ(at_offset<uint32_t>(info, 24), 0u);
    EXPECT_EQ(at_offset<uint32_t>(info, 68), 6u);
    const Blk360_Handle queue = Blk360_EventQueue_New(100);
    // The queue is registered before the download starts, otherwise the first progress events
    // would have nowhere to go. Its 100 places hold all six.
    Blk360_DataManipulationWorkflow_OnProgress(data, queue);
    Blk360_DataManipulationWorkflow_DownloadPanorama(data, m);
    EXPECT_EQ(drain(queue).size(), 6u) << "the raw images still download";
    // All raw images are in by now, so the refusal comes from the count of 0 alone and not from a
    // missing download.
    Blk360_ProcessingWorkflow_ProcessHDRImage(processing, m, 0);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument);
    EXPECT_NE(last_message().find("0 raw images per HDR image"), std::string::npos) << last_message();
    Blk360_EventQueue_Release(queue);
    Blk360_Session_Release(s);
}

TEST_F(Blk360Faults, ImagesOfWidthOrHeightZeroHaveNoPixels)
{
    for (bool hdr : {false, true})
        for (bool zero_width : {true, false}) {
            SCOPED_TRACE(std::string(hdr ? "HDR" : "LDR") + (zero_width ? " width 0" : " height 0"));
            // The conditional yields the member itself, so the zero is written to either the width
            // or the height while the other one keeps its 96 pixels.
            open(with_first([&](MeasurementConfig& m) {
                m.panorama->hdr = hdr;
                (zero_width ? m.panorama->width : m.panorama->height) = 0;
            }));
            const Blk360_Handle s = session();
            std::vector<Blk360_Handle> images;
            download_panorama(s, 1001, images);
            // Six raw images give six LDR images, but only 6 / 3 = 2 HDR images.
            ASSERT_EQ(images.size(), hdr ? 2u : 6u);
            const Blk360_ImageProperties props = Blk360_Image_GetProperties(images[0]);
            EXPECT_EQ(props.width, zero_width ? 0u : 96u);
            EXPECT_EQ(props.height, zero_width ? 96u : 0u);
            // Null data with size 0 is a valid answer here and not an error, so a client must not
            // take the null pointer alone for a failure.
            EXPECT_EQ(Blk360_Image_GetData(images[0]), nullptr);
            EXPECT_EQ(Blk360_Image_GetDataSizeInBytes(images[0]), 0u);
            EXPECT_EQ(last_code(), 0u);
            // The projection depends on the image's size, and a division by 0 would show up as an
            // infinity or NaN.
            for (double v : props.projection)
                EXPECT_TRUE(std::isfinite(v));
            release_images(images);
            Blk360_Session_Release(s);
            close();
        }
}

TEST_F(Blk360Faults, PointsBeyondTheGridArriveWithTheLastChunk)
{
    // The grid has 1800 points in six chunks of 300. The 45 extra ones make no seventh chunk but
    // lengthen the last to 345.
    open(with_first([](MeasurementConfig& m) { m.faults.extraPoints = 45; }));
    const Blk360_Handle s = session();
    const auto events = download_point_cloud(s, 1001);
    std::vector<size_t> sizes;
    for (const Received& r : events)
        if (r.what == Received::Chunk && r.scan_id == 1001)
            sizes.push_back(r.points.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{300, 300, 300, 300, 300, 345}));
    EXPECT_TRUE(completed(events, 1001));
    const auto points = points_of(events, 1001);
    // Index 1799 is the last grid point and back() is index 1844, the last extra one. Its larger
    // angle shows that the extra points go on turning.
    EXPECT_GT(points.back().horizontalAngle, points[1799].horizontalAngle) << "the grid continues";
    Blk360_Session_Release(s);
}

TEST_F(Blk360Faults, ZeroPointsAreDeliveredAsFourZeros)
{
    // The first point, one inside the second chunk (301 = 300 + 1) and the last point, so both
    // ends and an index beyond the first chunk are covered.
    open(with_first([](MeasurementConfig& m) { m.faults.zeroPoints = {0, 301, 1799}; }));
    const Blk360_Handle s = session();
    const auto points = points_of(download_point_cloud(s, 1001), 1001);
    // Zero points keep their place in the scan: the count stays at 1800 and the indices of the
    // others do not shift.
    ASSERT_EQ(points.size(), 1800u);
    for (size_t k = 0; k < points.size(); ++k) {
        const bool zero = k == 0 || k == 301 || k == 1799;
        const Blk360_ChunkPoint& p = points[k];
        const bool all_zero =
            p.horizontalAngle == 0 && p.verticalAngle == 0 && p.range == 0 && p.intensity == 0;
        // Checks both directions: the chosen points are all zero, and no other point is.
        ASSERT_EQ(all_zero, zero) << k;
    }
    Blk360_Session_Release(s);
}

TEST_F(Blk360Faults, ShortColourChunksLackTheirLastColours)
{
    open(with_first([](MeasurementConfig& m) { m.faults.colorChunkShortBy = 7; }));
    const Blk360_Handle s = session();
    std::vector<Blk360_Handle> images;
    // The images have to be there first, since the point cloud download gets its colours from
    // them.
    download_panorama(s, 1001, images);
    const auto events = download_point_cloud(s, 1001, images);
    size_t chunks = 0;
    for (const Received& r : events)
        if (r.what == Received::Chunk && r.scan_id == 1001) {
            ++chunks;
            // A chunk of 300 points brings 293 colours. Colours belong to points by index, so the
            // last seven points have none.
            EXPECT_EQ(r.colors.size(), r.points.size() - 7);
        }
    // Without this count the test would also pass if no chunk came at all.
    EXPECT_EQ(chunks, 6u);
    release_images(images);
    Blk360_Session_Release(s);
}

TEST_F(Blk360Faults, ADownloadThatFallsSilentEndsWithoutCompletion)
{
    open(with_first([](MeasurementConfig& m) {
        m.faults.silenceAfterChunks = 2;
        m.faults.silenceAfterImages = 3;
    }));
    const Blk360_Handle s = session();
    std::vector<Blk360_Handle> images;
    const auto panorama = download_panorama(s, 1001, images);
    EXPECT_EQ(count(panorama, Received::PanoramaProgress, 1001), 3u);
    EXPECT_EQ(images.size(), 3u);
    release_images(images);
    const auto cloud = download_point_cloud(s, 1001);
    EXPECT_EQ(count(cloud, Received::Chunk, 1001), 2u);
    EXPECT_FALSE(completed(cloud, 1001));
    // No error event tells the client about the silence. It can only notice that completion is
    // missing.
    EXPECT_EQ(cloud.back().what, Received::Chunk) << "nothing follows the second chunk";
    EXPECT_EQ(cloud.back().current, 2u);
    Blk360_Session_Release(s);
}

TEST_F(Blk360Faults, ErrorEventsArriveAfterTheirCountOfEvents)
{
    // `during` names the stage that fails and `after` the events it still delivers. Processing
    // that fails after 3 gives 3 chunks, and after 0 none. A failing download never reaches
    // processing, so it gives no chunks. A failing panorama stops at 4 of 6 images, but the point
    // cloud that follows still brings all 6 chunks.
    const struct
    {
        const char* during;
        uint32_t after;
        size_t chunks, images;
    } cases[] = {
        {"processing", 3, 3, 6}, {"processing", 0, 0, 6}, {"download", 2, 0, 6}, {"panorama", 4, 6, 4}};
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.during) + " after " + std::to_string(t.after));
        open(with_first([&](MeasurementConfig& m) {
            m.faults.errorEvent = ErrorEventFault{t.during, t.after, -17, "Scanner overheated"};
        }));
        const Blk360_Handle s = session();
        std::vector<Blk360_Handle> images;
        const auto panorama = download_panorama(s, 1001, images);
        EXPECT_EQ(images.size(), t.images);
        release_images(images);
        const auto cloud = download_point_cloud(s, 1001);
        EXPECT_EQ(count(cloud, Received::Chunk, 1001), t.chunks);
        // The error must be in the events of the stage that failed. Both sides are named vectors
        // of the same type, so this refers to one of them without copying.
        const auto& with_error = std::string(t.during) == "panorama" ? panorama : cloud;
        // Stops the test if there is no error, so back() below is not called on an empty vector.
        ASSERT_EQ(count(with_error, Received::Error, 0), 1u);
        EXPECT_EQ(with_error.back().what, Received::Error) << "nothing follows the error";
        EXPECT_EQ(with_error.back().code, -17);
        EXPECT_EQ(with_error.back().message, "Scanner overheated");
        Blk360_Session_Release(s);
        close();
    }
}
