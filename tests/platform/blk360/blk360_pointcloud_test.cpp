// Measurements and their point clouds: records, tilt, and the events of a download.

#include "Blk360Sim.h"

#include "platform/scene/Site.h"
#include "platform/scene/SurfaceColor.h"

using namespace Noxa;
using namespace Noxa::Blk360;
using namespace Noxa::Blk360::Test;

namespace {

class Blk360PointCloud : public DeviceTest
{
};

} // namespace

// The third measurement is stripped of its point cloud, panorama and inertial data, so the records
// compared here cover both present and absent parts. The list is walked first and the handles are
// dropped; the checks then work on the copied records and names.
TEST_F(Blk360PointCloud, TheEnumeratorListsEveryMeasurementWithItsRecord)
{
    Config c = quick_config();
    // This is a reference into c, used again after open(c) for its scan id, so the measurement
    // list must not be resized in between.
    MeasurementConfig& bare = c.devices[0].measurements[2];
    bare.pointCloud.reset();
    bare.panorama.reset();
    bare.inertial = false;
    bare.irPanorama = true;
    c.devices[0].measurements[0].pointCloud->density = 3;
    open(c);
    const Blk360_Handle s = session();
    const Blk360_Handle data = Blk360_DataManipulationWorkflow_Create(s);
    const Blk360_Handle e = Blk360_DataManipulationWorkflow_GetMeasurements(data);
    std::vector<Blk360_MeasurementInfo> infos;
    std::vector<std::string> names;
    // The enumerator starts before the first item, so asking for the current one yields handle 0
    // and an error until MoveNext has returned true once.
    EXPECT_EQ(Blk360_MeasurementEnumerator_GetCurrent(e), 0u);
    EXPECT_EQ(last_code(), Blk360_Error_NoCurrentItem);
    while (Blk360_MeasurementEnumerator_MoveNext(e)) {
        const Blk360_Handle m = Blk360_MeasurementEnumerator_GetCurrent(e);
        infos.push_back(Blk360_Measurement_GetInfo(m));
        names.push_back(Blk360_Measurement_GetName(m).text);
    }
    // The last call was the MoveNext that returned false, so a caller tells the end of the list
    // from a failure by the code, which is zero here.
    EXPECT_EQ(last_code(), 0u) << "the end of the list is no error";
    EXPECT_FALSE(Blk360_MeasurementEnumerator_MoveNext(e));
    Blk360_MeasurementEnumerator_Release(e);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(names, (std::vector<std::string>{"Scan 1", "Scan 2", "Scan 3"}));

    const auto& m = c.devices[0].measurements;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Blk360_MeasurementInfo& r = infos[i];
        // Fields are read by byte offset and not by member name, so a shift in the record's layout
        // fails here even if the names still compile.
        EXPECT_EQ(at_offset<uint64_t>(r, 0), m[i].scanId);
        EXPECT_EQ(at_offset<uint64_t>(r, 8), m[i].timestamp);
        EXPECT_EQ(at_offset<uint8_t>(r, 156), m[i].panorama ? 1 : 0);
        EXPECT_EQ(at_offset<uint8_t>(r, 157), m[i].irPanorama ? 1 : 0);
        EXPECT_EQ(at_offset<uint8_t>(r, 158), m[i].pointCloud ? 1 : 0);
        EXPECT_EQ(at_offset<uint8_t>(r, 159), m[i].inertial ? 1 : 0);
        // The stripped measurement has no point cloud, and dereferencing its empty optional would
        // be undefined, so its cloud fields are not compared.
        if (m[i].pointCloud) {
            EXPECT_EQ(at_offset<uint32_t>(r, 120), 60u);
            EXPECT_EQ(at_offset<uint32_t>(r, 124), 30u);
            // The settings are narrowed to float before the comparison because the record stores
            // the four angles as floats.
            EXPECT_FLOAT_EQ(at_offset<float>(r, 128), float(m[i].pointCloud->hAngleBegin));
            EXPECT_FLOAT_EQ(at_offset<float>(r, 132), float(m[i].pointCloud->hAngleEnd));
            EXPECT_FLOAT_EQ(at_offset<float>(r, 136), float(m[i].pointCloud->vAngleBegin));
            EXPECT_FLOAT_EQ(at_offset<float>(r, 140), float(m[i].pointCloud->vAngleEnd));
            EXPECT_EQ(at_offset<uint32_t>(r, 144), 0u);
            EXPECT_EQ(at_offset<uint32_t>(r, 152), m[i].pointCloud->density);
        }
    }
    // Only the first two records are used, as the third lost its panorama above. They differ in
    // kind, one LDR and one HDR, so the values at offsets 24 and 68 must differ with it.
    EXPECT_EQ(at_offset<uint32_t>(infos[0], 16), Blk360_PanoramaKind_LDR);
    EXPECT_EQ(at_offset<uint32_t>(infos[0], 24), 1u);
    EXPECT_EQ(at_offset<uint32_t>(infos[0], 68), 6u);
    EXPECT_EQ(at_offset<uint32_t>(infos[1], 16), Blk360_PanoramaKind_HDR);
    EXPECT_EQ(at_offset<uint32_t>(infos[1], 24), 3u);
    EXPECT_EQ(at_offset<uint32_t>(infos[1], 68), 27u);

    const Blk360_Handle bare_handle = measurement(data, bare.scanId);
    // The returned value is ignored; the error code alone tells that the data are absent, matching
    // the zero flags in the record.
    Blk360_Measurement_GetInertial(bare_handle);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    Blk360_Measurement_GetPointCloud(bare_handle);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    // Here the code stays zero, so a caller has to test the handle itself to notice that nothing
    // was found.
    EXPECT_EQ(Blk360_DataManipulationWorkflow_GetMeasurementByScanId(data, 4242), 0u);
    EXPECT_EQ(last_code(), 0u) << "an unknown scan id is no error";
    Blk360_DataManipulationWorkflow_Release(data);
    Blk360_Session_Release(s);
}

// The settings hold the tilt in degrees and the record in radians, so 1 degree must arrive as
// about 0.01745. The first checks fix the unit and which axis comes first; the matrix check fixes
// the signs and the order of the two rotations.
TEST_F(Blk360PointCloud, TheInertialDataAreTheStationsTiltInRadians)
{
    open();
    const Blk360_Handle s = session();
    const Blk360_Handle data = Blk360_DataManipulationWorkflow_Create(s);
    // The expected values come from a fresh quick_config(), so the test depends on open() without
    // arguments serving the same settings.
    const Config config = quick_config();
    for (const MeasurementConfig& m : config.devices[0].measurements) {
        const Blk360_InertialData tilt = Blk360_Measurement_GetInertial(measurement(data, m.scanId));
        EXPECT_FLOAT_EQ(at_offset<float>(tilt, 0), float(m.station.tiltY * M_PI / 180.0));
        EXPECT_FLOAT_EQ(at_offset<float>(tilt, 4), float(m.station.tiltX * M_PI / 180.0));
        // Rotating the scanner frame by Ry(a) Rx(b) levels it: what remains is the heading.
        const Eigen::Matrix3d level = (Eigen::AngleAxisd(tilt.angleAboutY, Eigen::Vector3d::UnitY()) *
                                       Eigen::AngleAxisd(tilt.angleAboutX, Eigen::Vector3d::UnitX()))
                                          .toRotationMatrix();
        // The heading is a turn about the vertical axis only. Multiplied from the left, it acts
        // after the levelling rotation.
        const Eigen::Matrix3d heading =
            Eigen::AngleAxisd(m.station.heading * M_PI / 180.0, Eigen::Vector3d::UnitZ()).toRotationMatrix();
        // Only the rotation part of the pose is compared. The tilt angles have passed through
        // float, which keeps about seven digits, so the tolerance is not set any tighter.
        EXPECT_TRUE((heading * level).isApprox(station_to_site(m.station).topLeftCorner<3, 3>(), 1e-6));
    }
    Blk360_DataManipulationWorkflow_Release(data);
    Blk360_Session_Release(s);
}

// Checks one download in two passes: first the exact sequence of events, then the geometry of the
// points, which is computed anew from the settings and the room instead of being compared with
// stored data.
TEST_F(Blk360PointCloud, ADownloadDeliversChunksInScanlineOrderMixedWithAnotherScansChunks)
{
    const Config c = quick_config(); // 60 scanlines of 30 points, 10 per chunk, another scan every 2
    open(c);
    const Blk360_Handle s = session();
    const MeasurementConfig& m = c.devices[0].measurements[0];
    const uint64_t other = c.devices[0].measurements[1].scanId;
    const std::vector<Received> events = download_point_cloud(s, m.scanId);

    // Each event becomes a short string, so one comparison covers kind, numbers and order
    // together, and a failure prints both sequences in readable form.
    std::vector<std::string> order;
    for (const Received& r : events) {
        // The prefix is empty for the requested scan and marks chunks and percentages of the other
        // one, which arrive in the same stream.
        const std::string who = r.scan_id == m.scanId ? "" : "other ";
        switch (r.what) {
        case Received::DownloadProgress:
            order.push_back("download " + std::to_string(r.current) + "/" + std::to_string(r.total));
            break;
        case Received::Chunk:
            EXPECT_TRUE(r.scan_id == m.scanId || r.scan_id == other) << r.scan_id;
            order.push_back(who + "chunk " + std::to_string(r.current) + "/" + std::to_string(r.total));
            break;
        case Received::ProcessProgress:
            order.push_back(who + std::to_string(r.percent) + "%");
            break;
        default:
            ADD_FAILURE() << "unexpected event";
        }
    }
    // With 60 scanlines at 10 per chunk there are 6 chunks, and percentages are cut to whole
    // numbers: 1 of 6 is 16.7 and gives 16, 5 of 6 is 83.3 and gives 83. Another scan's chunk
    // follows the second and the fourth, but none follows the sixth, hence 2 in total.
    const std::vector<std::string> expected = {"download 25/100", "download 50/100",
                                               "download 75/100", "download 100/100",
                                               "chunk 1/6",       "16%",
                                               "chunk 2/6",       "33%",
                                               "other chunk 1/2", "other 50%",
                                               "chunk 3/6",       "50%",
                                               "chunk 4/6",       "66%",
                                               "other chunk 2/2", "other 100%",
                                               "chunk 5/6",       "83%",
                                               "chunk 6/6",       "100%"};
    EXPECT_EQ(order, expected);

    // The scan's own points: the grid, scanline after scanline, ray-cast from the station.
    const std::vector<Blk360_ChunkPoint> points = points_of(events, m.scanId);
    const PointCloudConfig& p = *m.pointCloud;
    // 60 scanlines of 30 points make 1800. This has to be an ASSERT, because the code below
    // indexes the points by grid position.
    ASSERT_EQ(points.size(), size_t(p.scanlineCount) * p.scanlineSize);
    const Scene::Site site = Scene::Site::room();
    const Eigen::Matrix4d pose = station_to_site(m.station);
    // A step of 7 checks 258 of the 1800 points. As 7 and 30 have no common factor, the samples
    // still reach all 30 positions within a scanline and not just a few fixed rows.
    for (size_t k = 0; k < points.size(); k += 7) {
        const Blk360_ChunkPoint& q = points[k];
        // The integer division picks the scanline and the remainder below picks the point in it: k
        // = 35 is scanline 1, point 5. Both spans are divided by the full count, not by count
        // minus one, so the end angle itself is never reached.
        const double h =
            p.hAngleBegin + double(k / p.scanlineSize) * (p.hAngleEnd - p.hAngleBegin) / p.scanlineCount;
        const double v =
            p.vAngleBegin + double(k % p.scanlineSize) * (p.vAngleEnd - p.vAngleBegin) / p.scanlineSize;
        ASSERT_NEAR(q.horizontalAngle, h, 1e-6) << k;
        ASSERT_NEAR(q.verticalAngle, v, 1e-6) << k;
        // A direction is only rotated, so the translation of the pose is left out here. The hit
        // point below is a position and goes through the whole 4x4 matrix.
        const Eigen::Vector3d dir = pose.topLeftCorner<3, 3>() * scanner_point(q).normalized();
        // The ray starts at the station's position in the site and gives the expected distance
        // independently of the range that was delivered.
        const double range = site.cast(pose.topRightCorner<3, 1>(), dir);
        ASSERT_NEAR(q.range, range, 1e-4) << k;
        const Eigen::Vector3d hit = (pose * scanner_point(q).homogeneous()).head<3>();
        // Intensity is looked up at the hit point in site coordinates, so a wrong pose would show
        // here as well as in the range.
        ASSERT_NEAR(q.intensity, Scene::surface_intensity(hit), 1e-4) << k;
    }
    // Straight down (vertical angle 0 would be the nadir) the first row looks 60 degrees below the
    // horizon and hits the floor; the last row looks almost straight up at the ceiling.
    const double z0 = (pose * scanner_point(points[0]).homogeneous()).z();
    // Index 29 is the end of the first scanline, so both heights come from the same horizontal
    // angle.
    const double z1 = (pose * scanner_point(points[p.scanlineSize - 1]).homogeneous()).z();
    EXPECT_NEAR(z0, 0.0, 1e-4);
    EXPECT_GT(z1, 2.5);

    // Chunks of the other scan carry points that belong to no grid of this one.
    for (const Received& r : events)
        if (r.what == Received::Chunk && r.scan_id == other)
            for (const Blk360_ChunkPoint& q : r.points)
                EXPECT_EQ(q.range, 999.0f);
    Blk360_Session_Release(s);
}

// A chunk size above the scanline count must give one chunk with the whole scan, not an empty or a
// padded one.
TEST_F(Blk360PointCloud, AScanWithOneChunkAndNoOtherScanEndsAtOnce)
{
    Config c = quick_config();
    // Zero turns the interleaved chunks off, and the resize below leaves no second scan to take
    // them from.
    c.foreignChunkEvery = 0;
    c.devices[0].measurements.resize(1);
    c.devices[0].measurements[0].pointCloud->scanlinesPerChunk = 100;
    open(c);
    const Blk360_Handle s = session();
    const auto events = download_point_cloud(s, 1001);
    // Four download steps, one chunk and one percentage make six events, so the chunk sits at
    // index 4 and the final 100 percent at index 5.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[4].what, Received::Chunk);
    EXPECT_EQ(events[4].points.size(), 1800u);
    EXPECT_EQ(events[5].percent, 100);
    Blk360_Session_Release(s);
}

// Three refusals are told apart: a cloud whose state makes it unusable, a usable cloud processed
// before its download, and a download requested from the wrong kind of workflow.
TEST_F(Blk360PointCloud, AnUnusableOrUndownloadedPointCloudIsRefused)
{
    Config c = quick_config();
    // The number is chosen here so that it can be found again in the error message.
    c.devices[0].measurements[0].pointCloud->state = 2;
    open(c);
    const Blk360_Handle s = session();
    const Workflows w(s);
    const Blk360_Handle data = w.data, processing = w.processing;
    const Blk360_Handle unusable = Blk360_Measurement_GetPointCloud(measurement(data, 1001));
    Blk360_DataManipulationWorkflow_DownloadPointCloud(data, unusable);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    EXPECT_NE(last_message().find("state 2"), std::string::npos) << last_message();
    Blk360_ProcessingWorkflow_ProcessPointCloud(processing, unusable);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    // The second measurement keeps its original state, so its refusal can only come from the
    // missing download; the message check confirms that reason.
    const Blk360_Handle fresh = Blk360_Measurement_GetPointCloud(measurement(data, 1002));
    Blk360_ProcessingWorkflow_ProcessPointCloud(processing, fresh);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    EXPECT_NE(last_message().find("download was not started"), std::string::npos) << last_message();
    Blk360_DataManipulationWorkflow_DownloadPointCloud(processing, fresh);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidHandle) << "a processing workflow does not download";
    Blk360_Session_Release(s);
}

// Both queues subscribe to the same event of one workflow. Each must receive all 6 chunks under
// its own subscription id, with chunk handles it can release by itself.
TEST_F(Blk360PointCloud, TwoQueuesOnTheSameEventsEachGetTheirOwnChunks)
{
    Config c = quick_config();
    // Without chunks of another scan, each queue holds exactly the 6 chunks of this one.
    c.foreignChunkEvery = 0;
    open(c);
    const Blk360_Handle s = session();
    const Workflows w(s);
    const Blk360_Handle data = w.data, processing = w.processing;
    const Blk360_Handle cloud = Blk360_Measurement_GetPointCloud(measurement(data, 1001));
    const Blk360_Handle qa = Blk360_EventQueue_New(100), qb = Blk360_EventQueue_New(100);
    // Both subscriptions are made before the download and the processing start, so neither queue
    // can miss the first chunk.
    const Blk360_EventId a = Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable(processing, qa);
    const Blk360_EventId b = Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable(processing, qb);
    Blk360_DataManipulationWorkflow_DownloadPointCloud(data, cloud);
    Blk360_ProcessingWorkflow_ProcessPointCloud(processing, cloud);
    const auto ea = drain(qa), eb = drain(qb);
    ASSERT_EQ(ea.size(), 6u);
    ASSERT_EQ(eb.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ea[i].id, a);
        EXPECT_EQ(eb[i].id, b);
        const auto ca = as<Blk360_ChunkAvailableEvent>(ea[i]), cb = as<Blk360_ChunkAvailableEvent>(eb[i]);
        // Both events announce the same part of the scan but carry different handles. If they
        // shared one, the second release below would act on a handle that the first had already
        // given up.
        EXPECT_NE(ca.chunk, cb.chunk);
        Blk360_PointCloudChunk_Release(ca.chunk);
        Blk360_PointCloudChunk_Release(cb.chunk);
        EXPECT_EQ(last_code(), 0u);
    }
    Blk360_EventQueue_Release(qa);
    Blk360_EventQueue_Release(qb);
    Blk360_Session_Release(s);
}
