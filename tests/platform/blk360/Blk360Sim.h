#pragma once
// Test helpers for the BLK360 device library stand-in: an API object opened on a given
// configuration, sessions and workflows, and the events of a queue read back as plain records.

#include "platform/blk360/Blk360Api.h"
#include "platform/blk360/Blk360Config.h"
#include "platform/blk360/Blk360Simulator.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cstring>
#include <string>
#include <vector>

namespace Noxa {
namespace Blk360 {
namespace Test {

inline uint32_t last_code()
{
    return Blk360_Api_GetLastError().code;
}

inline std::string last_message()
{
    return Blk360_Api_GetLastError().message;
}

// An event record read as the record of its kind.
template <class Record> Record as(const Blk360_Event& e)
{
    static_assert(sizeof(Record) == sizeof(Blk360_Event), "event records are 256 bytes");
    Record r;
    std::memcpy(&r, &e, sizeof(r));
    return r;
}

// A value at a byte offset of a record, read the way a client that only knows the offsets does.
template <class T, class Record> T at_offset(const Record& record, size_t offset)
{
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof(T));
    return v;
}

inline std::string text_at(const void* record, size_t offset)
{
    return std::string(static_cast<const char*>(record) + offset);
}

// Pops events until a wait times out.
inline std::vector<Blk360_Event> drain(Blk360_Handle queue, uint32_t wait_ms = 20000)
{
    std::vector<Blk360_Event> out;
    while (Blk360_EventQueue_Wait(queue, wait_ms)) {
        out.push_back(Blk360_EventQueue_Pop(queue));
        EXPECT_EQ(last_code(), 0u) << last_message();
    }
    EXPECT_EQ(last_code(), 0u) << last_message();
    return out;
}

inline std::string address_of(const DeviceConfig& d, bool ipv6 = false)
{
    return (ipv6 ? d.ipv6 : d.ipv4) + ":" + std::to_string(d.port);
}

// Every test starts with a clean simulator and ends with the producer thread stopped and every
// handle released. open() makes an API object on a configuration; it is released at the end.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { Simulator::reset(); }
    void TearDown() override
    {
        close();
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        EXPECT_EQ(Simulator::live_handle_count(), 0u)
            << ::testing::PrintToString(Simulator::live_handle_kinds());
        Simulator::reset();
    }

    void open(const Config& config = quick_config())
    {
        Simulator::install_config(config);
        Blk360_Api_New(Blk360_InterfaceVersion);
        ASSERT_EQ(last_code(), 0u) << last_message();
        m_open = true;
    }
    void close()
    {
        if (m_open)
            Blk360_Api_Release();
        m_open = false;
    }

    // A connected session with the configuration's first device.
    Blk360_Handle session(const Config& config = quick_config())
    {
        const Blk360_Handle s = Blk360_Session_New_Default(address_of(config.devices.at(0)).c_str());
        EXPECT_EQ(last_code(), 0u) << last_message();
        return s;
    }

private:
    bool m_open = false;
};

// A session's data-manipulation and processing workflows, released at the end of the scope.
struct Workflows
{
    explicit Workflows(Blk360_Handle session)
        : data(Blk360_DataManipulationWorkflow_Create(session)),
          processing(Blk360_ProcessingWorkflow_Create(session))
    {
        EXPECT_EQ(last_code(), 0u) << last_message();
    }
    ~Workflows()
    {
        Blk360_ProcessingWorkflow_Release(processing);
        Blk360_DataManipulationWorkflow_Release(data);
    }
    Workflows(const Workflows&) = delete;
    Workflows& operator=(const Workflows&) = delete;

    const Blk360_Handle data, processing;
};

// The data-manipulation workflow's measurement of a scan id (owned by the workflow).
inline Blk360_Handle measurement(Blk360_Handle data_workflow, uint64_t scan_id)
{
    const Blk360_Handle m = Blk360_DataManipulationWorkflow_GetMeasurementByScanId(data_workflow, scan_id);
    EXPECT_EQ(last_code(), 0u) << last_message();
    EXPECT_NE(m, 0u);
    return m;
}

// The site position of a point of a chunk, with the measurement's station.
inline Eigen::Vector3d scanner_point(const Blk360_ChunkPoint& p)
{
    const double polar = M_PI - double(p.verticalAngle), h = double(p.horizontalAngle);
    return double(p.range) *
           Eigen::Vector3d(std::sin(polar) * std::cos(h), std::sin(polar) * std::sin(h), std::cos(polar));
}

inline Eigen::Matrix4d station_to_site(const Station& s)
{
    const double k = M_PI / 180.0;
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(s.heading * k, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(s.tiltY * k, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(s.tiltX * k, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    m.topRightCorner<3, 1>() = s.position;
    return m;
}

// One event of a download, read out as a client would; chunk points and colours are copied and the
// chunk handles released.
struct Received
{
    enum What { PanoramaProgress, DownloadProgress, Chunk, ProcessProgress, Error } what;
    uint64_t scan_id = 0;
    uint32_t current = 0, total = 0; // progress; chunk number and count
    int32_t percent = 0;
    int32_t code = 0;
    std::string message;
    std::vector<Blk360_ChunkPoint> points;
    std::vector<Blk360_ChunkColor> colors;
};

template <class T> std::vector<T> copy_array(const void* data, uint64_t bytes)
{
    std::vector<T> out(bytes / sizeof(T));
    if (!out.empty())
        std::memcpy(out.data(), data, out.size() * sizeof(T));
    return out;
}

// Reads a queue until a wait times out, classifying events by the ids registered.
struct EventIds
{
    Blk360_EventId panorama = 0, download = 0, chunk = 0, progress = 0, data_error = 0, process_error = 0;
};

inline std::vector<Received> read_events(Blk360_Handle queue, const EventIds& ids,
                                         Blk360_Handle processing = 0, Blk360_Handle colorizer = 0)
{
    std::vector<Received> out;
    for (const Blk360_Event& e : drain(queue)) {
        Received r{};
        if (e.id == ids.panorama || e.id == ids.download) {
            const auto p = as<Blk360_ProgressEvent>(e);
            r = Received{e.id == ids.panorama ? Received::PanoramaProgress : Received::DownloadProgress};
            r.scan_id = p.scanId;
            r.current = p.current;
            r.total = p.total;
        } else if (e.id == ids.chunk) {
            const auto c = as<Blk360_ChunkAvailableEvent>(e);
            r = Received{Received::Chunk};
            r.scan_id = c.scanId;
            r.current = c.chunkNumber;
            r.total = c.chunkCount;
            r.points = copy_array<Blk360_ChunkPoint>(Blk360_PointCloudChunk_GetData(c.chunk),
                                                     Blk360_PointCloudChunk_GetDataSizeInBytes(c.chunk));
            if (colorizer) {
                const Blk360_Handle k =
                    Blk360_ProcessingWorkflow_PointCloudColorizer_Colorize(processing, colorizer, c.chunk);
                EXPECT_EQ(last_code(), 0u) << last_message();
                r.colors = copy_array<Blk360_ChunkColor>(Blk360_PointCloudColorChunk_GetData(k),
                                                         Blk360_PointCloudColorChunk_GetDataSizeInBytes(k));
                Blk360_PointCloudColorChunk_Release(k);
            }
            Blk360_PointCloudChunk_Release(c.chunk);
        } else if (e.id == ids.progress) {
            const auto p = as<Blk360_ProcessingProgressEvent>(e);
            r = Received{Received::ProcessProgress};
            r.scan_id = p.scanId;
            r.percent = p.percent;
        } else {
            EXPECT_TRUE(e.id == ids.data_error || e.id == ids.process_error) << "event id " << e.id;
            const auto w = as<Blk360_WorkflowErrorEvent>(e);
            r = Received{Received::Error};
            r.code = w.code;
            r.message = w.message;
        }
        out.push_back(r);
    }
    return out;
}

// Downloads a measurement's panorama as the program does and returns its events; `images` receives
// the processed image handles (LDR raw images processed in place, or HDR images), which the caller
// releases.
inline std::vector<Received> download_panorama(Blk360_Handle session, uint64_t scan_id,
                                               std::vector<Blk360_Handle>& images)
{
    const Workflows w(session);
    const Blk360_Handle data = w.data, processing = w.processing;
    const Blk360_Handle m = measurement(data, scan_id);
    const Blk360_MeasurementInfo info = Blk360_Measurement_GetInfo(m);
    const Blk360_Handle queue = Blk360_EventQueue_New(100);
    EventIds ids;
    ids.panorama = Blk360_DataManipulationWorkflow_OnProgress(data, queue);
    ids.data_error = Blk360_DataManipulationWorkflow_OnError(data, queue);
    Blk360_DataManipulationWorkflow_DownloadPanorama(data, m);
    EXPECT_EQ(last_code(), 0u) << last_message();
    const uint32_t divisor = info.panoramaKind == Blk360_PanoramaKind_LDR ? 1 : info.rawImagesPerHdrImage;
    std::vector<Received> events;
    while (Blk360_EventQueue_Wait(queue, 200000)) {
        const Blk360_Event e = Blk360_EventQueue_Pop(queue);
        Received r{};
        if (e.id != ids.panorama) {
            const auto w = as<Blk360_WorkflowErrorEvent>(e);
            r.what = Received::Error;
            r.code = w.code;
            r.message = w.message;
            events.push_back(r);
            break;
        }
        const auto p = as<Blk360_ProgressEvent>(e);
        r.what = Received::PanoramaProgress;
        r.scan_id = p.scanId;
        r.current = p.current;
        r.total = p.total;
        events.push_back(r);
        if (divisor == 0 || p.current % divisor != 0)
            continue;
        const uint32_t index = p.current / divisor - 1;
        if (divisor == 1 && info.panoramaKind == Blk360_PanoramaKind_LDR) {
            const Blk360_Handle image = Blk360_Measurement_GetImageAtIndex(m, index);
            Blk360_ProcessingWorkflow_ProcessImage(processing, image);
            images.push_back(image);
        } else {
            images.push_back(Blk360_ProcessingWorkflow_ProcessHDRImage(processing, m, index));
        }
        EXPECT_EQ(last_code(), 0u) << last_message();
        if (p.current == p.total)
            break;
    }
    Blk360_EventQueue_Release(queue);
    return events;
}

// Downloads a measurement's point cloud as the program does (colouring the chunks from `images`
// when there are any) and returns every event until the queue falls silent.
inline std::vector<Received> download_point_cloud(Blk360_Handle session, uint64_t scan_id,
                                                  const std::vector<Blk360_Handle>& images = {})
{
    const Workflows w(session);
    const Blk360_Handle data = w.data, processing = w.processing;
    const Blk360_Handle m = measurement(data, scan_id);
    Blk360_Handle colorizer = 0;
    if (!images.empty()) {
        colorizer = Blk360_PointCloudColorizer_New(1024);
        Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize(processing, colorizer, m);
        for (Blk360_Handle image : images)
            Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage(processing, colorizer, image);
        EXPECT_TRUE(Blk360_PointCloudColorizer_IsReady(colorizer)) << last_message();
    }
    Blk360_DataManipulationWorkflow_RefreshMeasurement(data, m);
    const Blk360_Handle queue = Blk360_EventQueue_New(100);
    const Blk360_Handle cloud = Blk360_Measurement_GetPointCloud(m);
    EventIds ids;
    ids.data_error = Blk360_DataManipulationWorkflow_OnError(data, queue);
    ids.download = Blk360_DataManipulationWorkflow_OnPointCloudDownloadProgress(data, queue);
    Blk360_DataManipulationWorkflow_DownloadPointCloud(data, cloud);
    EXPECT_EQ(last_code(), 0u) << last_message();
    ids.chunk = Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable(processing, queue);
    ids.progress = Blk360_ProcessingWorkflow_OnPointCloudProcessProgress(processing, queue);
    ids.process_error = Blk360_ProcessingWorkflow_OnPointCloudProcessError(processing, queue);
    Blk360_ProcessingWorkflow_ProcessPointCloud(processing, cloud);
    EXPECT_EQ(last_code(), 0u) << last_message();
    std::vector<Received> events = read_events(queue, ids, processing, colorizer);
    Blk360_EventQueue_Release(queue);
    if (colorizer)
        Blk360_PointCloudColorizer_Release(colorizer);
    return events;
}

// The points (and colours) of one scan's chunks, in delivery order.
inline std::vector<Blk360_ChunkPoint> points_of(const std::vector<Received>& events, uint64_t scan_id,
                                                std::vector<Blk360_ChunkColor>* colors = nullptr)
{
    std::vector<Blk360_ChunkPoint> out;
    for (const Received& r : events)
        if (r.what == Received::Chunk && r.scan_id == scan_id) {
            out.insert(out.end(), r.points.begin(), r.points.end());
            if (colors)
                colors->insert(colors->end(), r.colors.begin(), r.colors.end());
        }
    return out;
}

inline void release_images(const std::vector<Blk360_Handle>& images)
{
    for (Blk360_Handle image : images)
        Blk360_Image_Release(image);
}

} // namespace Test
} // namespace Blk360
} // namespace Noxa
