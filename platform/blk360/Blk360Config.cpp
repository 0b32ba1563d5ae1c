/*
 * Supplies ready-made simulator configurations and works out what follows from a configuration: a
 * measurement's image count, its delivered points and whether a name is a known call. Both presets
 * rest on the structure defaults in the header: default_config() sets only what tells its three
 * measurements apart, and quick_config() starts from that result and shrinks it. The name table is
 * consulted while a configuration is parsed, so a fault block for a name that is not in it is
 * refused.
 */
#include "platform/blk360/Blk360Config.h"

#include <algorithm>
#include <iterator>

namespace Noxa {
namespace Blk360 {

namespace {

// The calls that can fail by a fault block: every call but the last-error and null-handle ones.
const char* const kCalls[] = {
    "Blk360_Api_New",
    "Blk360_Api_Release",
    "Blk360_EventQueue_New",
    "Blk360_EventQueue_Wait",
    "Blk360_EventQueue_Pop",
    "Blk360_EventQueue_Release",
    "Blk360_DeviceDiscovery_OnError",
    "Blk360_DeviceDiscovery_Start",
    "Blk360_DeviceDiscovery_Stop",
    "Blk360_Session_New_Default",
    "Blk360_Session_GetConnectionStatus",
    "Blk360_Session_Reconnect",
    "Blk360_Session_Release",
    "Blk360_SystemWorkflow_Create",
    "Blk360_SystemWorkflow_GetDeviceInformation",
    "Blk360_SystemWorkflow_GetDeviceBatteryLevel",
    "Blk360_SystemWorkflow_GetStorageUsage",
    "Blk360_SystemWorkflow_Release",
    "Blk360_DataManipulationWorkflow_Create",
    "Blk360_DataManipulationWorkflow_GetMeasurements",
    "Blk360_DataManipulationWorkflow_GetMeasurementByScanId",
    "Blk360_DataManipulationWorkflow_RefreshMeasurement",
    "Blk360_DataManipulationWorkflow_OnProgress",
    "Blk360_DataManipulationWorkflow_OnError",
    "Blk360_DataManipulationWorkflow_OnPointCloudDownloadProgress",
    "Blk360_DataManipulationWorkflow_DownloadPanorama",
    "Blk360_DataManipulationWorkflow_DownloadPointCloud",
    "Blk360_DataManipulationWorkflow_Release",
    "Blk360_MeasurementEnumerator_MoveNext",
    "Blk360_MeasurementEnumerator_GetCurrent",
    "Blk360_MeasurementEnumerator_Release",
    "Blk360_Measurement_GetInfo",
    "Blk360_Measurement_GetName",
    "Blk360_Measurement_GetInertial",
    "Blk360_Measurement_GetImageAtIndex",
    "Blk360_Measurement_GetPointCloud",
    "Blk360_ProcessingWorkflow_Create",
    "Blk360_ProcessingWorkflow_ProcessImage",
    "Blk360_ProcessingWorkflow_ProcessHDRImage",
    "Blk360_ProcessingWorkflow_ProcessPointCloud",
    "Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable",
    "Blk360_ProcessingWorkflow_OnPointCloudProcessProgress",
    "Blk360_ProcessingWorkflow_OnPointCloudProcessError",
    "Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize",
    "Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage",
    "Blk360_ProcessingWorkflow_PointCloudColorizer_Colorize",
    "Blk360_ProcessingWorkflow_Release",
    "Blk360_PointCloudColorizer_New",
    "Blk360_PointCloudColorizer_IsReady",
    "Blk360_PointCloudColorizer_Release",
    "Blk360_Image_GetData",
    "Blk360_Image_GetDataSizeInBytes",
    "Blk360_Image_GetProperties",
    "Blk360_Image_Release",
    "Blk360_PointCloudChunk_GetData",
    "Blk360_PointCloudChunk_GetDataSizeInBytes",
    "Blk360_PointCloudChunk_Release",
    "Blk360_PointCloudColorChunk_GetData",
    "Blk360_PointCloudColorChunk_GetDataSizeInBytes",
    "Blk360_PointCloudColorChunk_Release",
};

// A default MeasurementConfig has both a point cloud and a panorama, so the panorama can be
// written through without a check. What is not passed in keeps its default, such as 3 raw images
// per HDR image.
MeasurementConfig measurement(uint64_t scan_id, const std::string& name, uint64_t timestamp,
                              const Station& station, bool hdr, uint32_t raw_images)
{
    MeasurementConfig m;
    m.scanId = scan_id;
    m.name = name;
    m.timestamp = timestamp;
    m.station = station;
    m.panorama->hdr = hdr;
    m.panorama->rawImages = raw_images;
    return m;
}

} // namespace

uint32_t MeasurementConfig::image_count() const
{
    if (!panorama)
        return 0;
    if (!panorama->hdr)
        return panorama->rawImages;
    // Whole images only: 27 raw images at 3 per image give 9, and 28 would still give 9. The test
    // for 0 keeps the integer division defined.
    return panorama->rawPerHdr ? panorama->rawImages / panorama->rawPerHdr : 0;
}

uint64_t MeasurementConfig::delivered_points() const
{
    if (!pointCloud)
        return 0;
    // Widened before multiplying, since the product of two 32-bit counts can wrap. The default
    // cloud with 5 extra points gives 180 x 90 + 5 = 16205.
    return uint64_t(pointCloud->scanlineCount) * pointCloud->scanlineSize + faults.extraPoints;
}

Config default_config()
{
    Config c;
    DeviceConfig d;
    // Each station lists heading, tiltX, tiltY and position. Ids, names and timestamps equal those
    // read_measurement() fills in by position when the JSON leaves them out.
    d.measurements = {
        measurement(1001, "Scan 1", 1700000000, {10.0, 0.3, -0.2, {2.0, 3.0, 1.5}}, false, 6),
        measurement(1002, "Scan 2", 1700000600, {200.0, 0.0, -0.3, {2.0, 7.0, 1.5}}, true, 27),
        measurement(1003, "Scan 3", 1700001200, {95.0, 0.3, 0.3, {10.0, 1.8, 1.6}}, true, 18),
    };
    c.devices.push_back(d);
    return c;
}

Config quick_config()
{
    Config c = default_config();
    c.waitLimitMs = 0;
    c.foreignChunkEvery = 2;
    // Relies on default_config() returning one device whose measurements all have a point cloud
    // and a panorama.
    for (MeasurementConfig& m : c.devices[0].measurements) {
        m.pointCloud->scanlineCount = 60;
        m.pointCloud->scanlineSize = 30;
        // 60 scanlines at 10 per chunk make 6 chunks of 300 points.
        m.pointCloud->scanlinesPerChunk = 10;
        m.panorama->width = m.panorama->height = 96;
        m.panorama->sampleStep = 1;
    }
    return c;
}

bool is_library_call(const std::string& name)
{
    // Compares whole names, case included. A new library call must be added to kCalls before a
    // fault block can name it.
    return std::find(std::begin(kCalls), std::end(kCalls), name) != std::end(kCalls);
}

} // namespace Blk360
} // namespace Noxa
