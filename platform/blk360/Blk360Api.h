#pragma once
// Our stand-in for the BLK360 device library: a C-style interface of 64-bit handles that finds
// scanners on the network, opens sessions with them and downloads their measurements (point clouds
// and panoramas). The devices are simulated in-process (Blk360Config.h): a producer thread of the
// library pushes the events, points come from ray-casting the shared analytic site (platform/scene)
// from each measurement's station and panorama images from rendering it.
//
// Rules every call keeps:
// - Every call but Blk360_Api_GetLastError and Blk360_Handle_* sets the calling thread's last error:
//   code 0 on success. A result is valid only when the last error is 0 afterwards; on failure a call
//   returns 0, false, a null handle, a null pointer or a zeroed record.
// - One API object per Blk360_Api_New; calls other than Blk360_Api_*, Blk360_Handle_* and the
//   release calls need at least one live API object (else Blk360_Error_NoApi). The first
//   Blk360_Api_New reads the configuration and starts the producer thread; the last
//   Blk360_Api_Release stops and joins it.
// - Handles are checked: an unknown, released or wrong-kind handle gives Blk360_Error_InvalidHandle
//   and never crashes. Handles are never reused. A failing release call still frees its object.
// - Measurement and point-cloud handles belong to the data-manipulation workflow that gave them,
//   chunk and colour-chunk handles to the processing workflow: they end with their workflow. Queues,
//   sessions, workflows, enumerators, images and colourisers are released by the caller.
// - Data pointers (chunks, colour chunks, images) stay valid until their handle is released.
//
// Events: each On... call registers one kind of event of a source (the discovery on a queue, or a
// workflow) on a queue and returns the event id that the kind's records carry. Events are delivered
// in the order the device produces them; a full queue holds the producer back (nothing is dropped).
// Blk360_EventQueue_Wait returns false when no event arrived within the time. The simulated device
// is deterministic: a queue times out only when no running activity (discovery, download,
// processing) can deliver to it any more; the time such a wait takes is the requested time, or less
// with the configuration's "waitLimitMs" or Simulator::set_wait_limit_ms (for tests).

#include "platform/blk360/Blk360Types.h"

namespace Noxa {
namespace Blk360 {

// API object, errors, handles
void Blk360_Api_New(uint32_t interfaceVersion);
void Blk360_Api_Release();
// The last error of the calling thread; reading it does not change it.
Blk360_Error Blk360_Api_GetLastError();
Blk360_Handle Blk360_Handle_Null();
bool Blk360_Handle_IsNull(Blk360_Handle handle);

// Event queues
Blk360_Handle Blk360_EventQueue_New(uint32_t capacity); // capacity >= 1
// Blocks until the queue holds an event (true) or the time is over (false, no error).
bool Blk360_EventQueue_Wait(Blk360_Handle queue, uint32_t milliseconds);
// The oldest event; a zeroed record and Blk360_Error_QueueEmpty when there is none.
Blk360_Event Blk360_EventQueue_Pop(Blk360_Handle queue);
// Drops the queue's events and registrations and stops a discovery running on it.
void Blk360_EventQueue_Release(Blk360_Handle queue);

// Device discovery (one per queue): error events (Blk360_DiscoveryErrorEvent), then one
// device-found event (Blk360_DeviceFoundEvent) per device on the network.
Blk360_EventId Blk360_DeviceDiscovery_OnError(Blk360_Handle queue);
Blk360_EventId Blk360_DeviceDiscovery_Start(Blk360_Handle queue); // the device-found event id
void Blk360_DeviceDiscovery_Stop(Blk360_Handle queue);

// Sessions. The address is the device's IPv4 or IPv6 text, ":" and the port in decimal.
Blk360_Handle Blk360_Session_New_Default(const char* address);
int32_t Blk360_Session_GetConnectionStatus(Blk360_Handle session); // 0 = connected
void Blk360_Session_Reconnect(Blk360_Handle session);
void Blk360_Session_Release(Blk360_Handle session);

// System workflow
Blk360_Handle Blk360_SystemWorkflow_Create(Blk360_Handle session);
Blk360_DeviceInformation Blk360_SystemWorkflow_GetDeviceInformation(Blk360_Handle workflow);
uint32_t Blk360_SystemWorkflow_GetDeviceBatteryLevel(Blk360_Handle workflow); // percent
Blk360_StorageUsage Blk360_SystemWorkflow_GetStorageUsage(Blk360_Handle workflow);
void Blk360_SystemWorkflow_Release(Blk360_Handle workflow);

// Data-manipulation workflow and measurements
Blk360_Handle Blk360_DataManipulationWorkflow_Create(Blk360_Handle session);
Blk360_Handle Blk360_DataManipulationWorkflow_GetMeasurements(Blk360_Handle workflow); // enumerator
// The null handle, without an error, when the device has no measurement with that id.
Blk360_Handle Blk360_DataManipulationWorkflow_GetMeasurementByScanId(Blk360_Handle workflow, uint64_t scanId);
void Blk360_DataManipulationWorkflow_RefreshMeasurement(Blk360_Handle workflow, Blk360_Handle measurement);
// Panorama download progress (Blk360_ProgressEvent: raw images downloaded of the raw image count).
Blk360_EventId Blk360_DataManipulationWorkflow_OnProgress(Blk360_Handle workflow, Blk360_Handle queue);
// Errors of this workflow's downloads (Blk360_WorkflowErrorEvent).
Blk360_EventId Blk360_DataManipulationWorkflow_OnError(Blk360_Handle workflow, Blk360_Handle queue);
// Point-cloud download progress (Blk360_ProgressEvent, percent of 100).
Blk360_EventId Blk360_DataManipulationWorkflow_OnPointCloudDownloadProgress(Blk360_Handle workflow,
                                                                            Blk360_Handle queue);
// Starts downloading the raw panorama images; a raw image can be taken once its progress arrived.
void Blk360_DataManipulationWorkflow_DownloadPanorama(Blk360_Handle workflow, Blk360_Handle measurement);
// Starts downloading a point cloud (fails for a point-cloud state above 1).
void Blk360_DataManipulationWorkflow_DownloadPointCloud(Blk360_Handle workflow, Blk360_Handle pointCloud);
void Blk360_DataManipulationWorkflow_Release(Blk360_Handle workflow);

bool Blk360_MeasurementEnumerator_MoveNext(Blk360_Handle enumerator);
Blk360_Handle Blk360_MeasurementEnumerator_GetCurrent(Blk360_Handle enumerator); // a measurement
void Blk360_MeasurementEnumerator_Release(Blk360_Handle enumerator);

Blk360_MeasurementInfo Blk360_Measurement_GetInfo(Blk360_Handle measurement);
Blk360_MeasurementName Blk360_Measurement_GetName(Blk360_Handle measurement);
Blk360_InertialData Blk360_Measurement_GetInertial(Blk360_Handle measurement);
// Raw panorama image `index` (a new image handle), once downloaded. LDR images are processed in place
// by Blk360_ProcessingWorkflow_ProcessImage before their data can be read.
Blk360_Handle Blk360_Measurement_GetImageAtIndex(Blk360_Handle measurement, uint32_t index);
Blk360_Handle Blk360_Measurement_GetPointCloud(Blk360_Handle measurement);

// Processing workflow
Blk360_Handle Blk360_ProcessingWorkflow_Create(Blk360_Handle session);
void Blk360_ProcessingWorkflow_ProcessImage(Blk360_Handle workflow, Blk360_Handle image); // LDR, in place
// HDR image `index` (a new image handle), made of raw images index * d to index * d + d - 1 with d
// the raw images per HDR image; they must be downloaded.
Blk360_Handle Blk360_ProcessingWorkflow_ProcessHDRImage(Blk360_Handle workflow, Blk360_Handle measurement,
                                                        uint32_t index);
// Starts processing a point cloud whose download was started; delivers its chunks and progress.
void Blk360_ProcessingWorkflow_ProcessPointCloud(Blk360_Handle workflow, Blk360_Handle pointCloud);
Blk360_EventId Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable(Blk360_Handle workflow,
                                                                    Blk360_Handle queue);
Blk360_EventId Blk360_ProcessingWorkflow_OnPointCloudProcessProgress(Blk360_Handle workflow,
                                                                     Blk360_Handle queue);
Blk360_EventId Blk360_ProcessingWorkflow_OnPointCloudProcessError(Blk360_Handle workflow,
                                                                  Blk360_Handle queue);
void Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize(Blk360_Handle workflow, Blk360_Handle colorizer,
                                                              Blk360_Handle measurement);
// Adds a processed image of the colouriser's measurement.
void Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage(Blk360_Handle workflow, Blk360_Handle colorizer,
                                                            Blk360_Handle image);
// The colours of a chunk's points (a new colour-chunk handle), from the images added.
Blk360_Handle Blk360_ProcessingWorkflow_PointCloudColorizer_Colorize(Blk360_Handle workflow,
                                                                     Blk360_Handle colorizer,
                                                                     Blk360_Handle chunk);
void Blk360_ProcessingWorkflow_Release(Blk360_Handle workflow);

// Colouriser: ready once initialised and given at least one image.
Blk360_Handle Blk360_PointCloudColorizer_New(uint32_t resolution); // resolution >= 1
bool Blk360_PointCloudColorizer_IsReady(Blk360_Handle colorizer);
void Blk360_PointCloudColorizer_Release(Blk360_Handle colorizer);

// Images: data null for an image without pixels or not yet processed (Blk360_Error_NotReady).
const void* Blk360_Image_GetData(Blk360_Handle image);
uint64_t Blk360_Image_GetDataSizeInBytes(Blk360_Handle image);
Blk360_ImageProperties Blk360_Image_GetProperties(Blk360_Handle image);
void Blk360_Image_Release(Blk360_Handle image);

// Point-cloud chunks: Blk360_ChunkPoint values; colour chunks: Blk360_ChunkColor values.
const void* Blk360_PointCloudChunk_GetData(Blk360_Handle chunk);
uint64_t Blk360_PointCloudChunk_GetDataSizeInBytes(Blk360_Handle chunk);
void Blk360_PointCloudChunk_Release(Blk360_Handle chunk);
const void* Blk360_PointCloudColorChunk_GetData(Blk360_Handle colorChunk);
uint64_t Blk360_PointCloudColorChunk_GetDataSizeInBytes(Blk360_Handle colorChunk);
void Blk360_PointCloudColorChunk_Release(Blk360_Handle colorChunk);

} // namespace Blk360
} // namespace Noxa
