#pragma once
// Our stand-in for the RTC360 project library: a C-style interface of 64-bit handles that reads the
// jobs, setups, poses, scans and images of a project folder. The project is simulated: the folder
// holds one manifest ("*.rtc360", see Rtc360Manifest.h) describing jobs and setups, and scans and
// images are made from the shared analytic site (platform/scene) seen from each setup's pose.
//
// Rules every call keeps:
// - Every call sets the calling thread's last error (Rtc360_Api_GetLastError): 0 on success. A
//   result is valid only when the next Rtc360_Api_GetLastError returns 0; on failure a call
//   returns 0, false, a null pointer or a zeroed record.
// - A failing release or cancel call still frees or cancels its object; only the code reports it.
// - Handles are checked: an unknown, released or wrong-kind handle gives Rtc360_Error_InvalidHandle
//   and never crashes.
// - Pointers to the arrays of a scan circle or an image stay valid until that object is released;
//   the uuid pointer of Rtc360_UuidEnumerator_Current until the next MoveNext or the release.
// - Threads added to the pool work for the library until their cancellation is cancelled;
//   Rtc360_Cancellation_Cancel stops and joins them before it returns.

#include "platform/rtc360/Rtc360Types.h"

namespace Noxa {
namespace Rtc360 {

Rtc360_Handle Rtc360_Handle_Null();
int32_t Rtc360_Api_GetLastError();

// Lifecycle
Rtc360_Handle Rtc360_Api_New();
void Rtc360_Api_Release(Rtc360_Handle api);
// Registers the sink that receives the library's log lines; Rtc360_Handle_Null unregisters.
void Rtc360_Api_DIRegisterLogSink(Rtc360_Handle api, Rtc360_Handle sink);
// The API object's thread pool. The handle belongs to the API object: it is not released.
Rtc360_Handle Rtc360_Api_DIRetrieveThreadPool(Rtc360_Handle api);
Rtc360_Handle Rtc360_CompositeLogSink_New();
// Adds the debugger-output logger (here: Simulator::debugger_output(), errors also on stderr).
void Rtc360_CompositeLogSink_AddVisualStudioLogger(Rtc360_Handle sink);
void Rtc360_LogSink_Release(Rtc360_Handle sink);
Rtc360_Handle Rtc360_ThirdPartySystemPolicy_New();
void Rtc360_Policy_Release(Rtc360_Handle policy);
Rtc360_Handle Rtc360_Cancellation_New();
// Stops every pool thread bound to this cancellation and waits for them to end.
void Rtc360_Cancellation_Cancel(Rtc360_Handle cancellation);
void Rtc360_Cancellation_Release(Rtc360_Handle cancellation);
// Starts one worker thread (a real std::thread) bound to the cancellation.
void Rtc360_ThreadPool_AddThread(Rtc360_Handle pool, Rtc360_Handle cancellation);

// UTF-8 strings and uuids
Rtc360_Handle Rtc360_Utf8String_New(const char* utf8);
// NUL-terminated text, valid until the string is released.
const char* Rtc360_Utf8String_Data(Rtc360_Handle string);
void Rtc360_Utf8String_Release(Rtc360_Handle string);
// Text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case hexadecimal, bytes in order.
Rtc360_Handle Rtc360_Uuid_ToString(const Rtc360_Uuid* uuid);

// Import workflow
Rtc360_Handle Rtc360_ImportWorkflow_New(Rtc360_Handle api, Rtc360_Handle policy);
void Rtc360_ImportWorkflow_Release(Rtc360_Handle workflow);
// Mounts a project folder (a UTF-8 string handle); the folder holds exactly one "*.rtc360" manifest.
void Rtc360_ImportWorkflow_AttachMount(Rtc360_Handle workflow, Rtc360_Handle folder);
bool Rtc360_ImportWorkflow_IsHardwareAccelerationSupported(Rtc360_Handle workflow);
void Rtc360_ImportWorkflow_SetHardwareAcceleration(Rtc360_Handle workflow, bool enabled);
Rtc360_Handle Rtc360_ImportWorkflow_GetAllJobs(Rtc360_Handle workflow); // uuid enumerator
Rtc360_Handle Rtc360_ImportWorkflow_GetJobName(Rtc360_Handle workflow, const Rtc360_Uuid* job);
Rtc360_Handle Rtc360_ImportWorkflow_GetSetups(Rtc360_Handle workflow, const Rtc360_Uuid* job);
Rtc360_Handle Rtc360_ImportWorkflow_GetSetupName(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
bool Rtc360_ImportWorkflow_HasImages(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
uint64_t Rtc360_ImportWorkflow_GetSetupCreationTime(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
uint32_t Rtc360_ImportWorkflow_GetScanResolution(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
Rtc360_Matrix4x4 Rtc360_ImportWorkflow_GetTiltMatrix(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
double Rtc360_ImportWorkflow_GetAltitudeInMeters(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
Rtc360_GnssMetadata Rtc360_ImportWorkflow_GetGnssMetadata(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
Rtc360_CompassMeasurement Rtc360_ImportWorkflow_GetCompassMeasurement(Rtc360_Handle workflow,
                                                                      const Rtc360_Uuid* setup);
Rtc360_Matrix4x4 Rtc360_ImportWorkflow_GetSetupPose(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
Rtc360_ScanRaster Rtc360_ImportWorkflow_GetScanRaster(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
Rtc360_ScanWindow Rtc360_ImportWorkflow_GetScanWindow(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
// Scan circle enumerators; the circles are computed ahead on the pool threads.
Rtc360_Handle Rtc360_ImportWorkflow_GetScan(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
Rtc360_Handle Rtc360_ImportWorkflow_GetColorizedScan(Rtc360_Handle workflow, const Rtc360_Uuid* setup);
Rtc360_WhitePointInformation Rtc360_ImportWorkflow_GetSetupWhitePointInformation(Rtc360_Handle workflow,
                                                                                 const Rtc360_Uuid* setup);
// Image enumerator; the images are rendered with the given white point's gains.
Rtc360_Handle Rtc360_ImportWorkflow_GetImages(Rtc360_Handle workflow, const Rtc360_Uuid* setup,
                                              const Rtc360_WhitePoint* whitePoint);

// Enumerators: MoveNext advances (false after the last item, with no error), Current gives the item.
bool Rtc360_UuidEnumerator_MoveNext(Rtc360_Handle enumerator);
const Rtc360_Uuid* Rtc360_UuidEnumerator_Current(Rtc360_Handle enumerator);
void Rtc360_UuidEnumerator_Release(Rtc360_Handle enumerator);
bool Rtc360_ScanCircleEnumerator_MoveNext(Rtc360_Handle enumerator);
Rtc360_Handle Rtc360_ScanCircleEnumerator_Current(Rtc360_Handle enumerator); // a new circle handle
void Rtc360_ScanCircleEnumerator_Release(Rtc360_Handle enumerator);
bool Rtc360_ImageEnumerator_MoveNext(Rtc360_Handle enumerator);
Rtc360_Handle Rtc360_ImageEnumerator_Current(Rtc360_Handle enumerator); // a new image handle
void Rtc360_ImageEnumerator_Release(Rtc360_Handle enumerator);

// Scanned circles: every array holds Rtc360_ScannedCircle_PointCount values (packs).
uint32_t Rtc360_ScannedCircle_PointCount(Rtc360_Handle circle);
int32_t Rtc360_ScannedCircle_CoordinateFormat(Rtc360_Handle circle);
const float* Rtc360_ScannedCircle_Coordinates(Rtc360_Handle circle, uint32_t component); // 0, 1, 2
const float* Rtc360_ScannedCircle_Intensities(Rtc360_Handle circle);                     // 0 to 1
int32_t Rtc360_ScannedCircle_ColorFormat(Rtc360_Handle circle);
// Channel 0, 1 or 2 of a Float32 colour; PointCount values ColorStride bytes apart.
const void* Rtc360_ScannedCircle_Color(Rtc360_Handle circle, uint32_t channel);
uint32_t Rtc360_ScannedCircle_ColorStride(Rtc360_Handle circle);
// One flag pack per point, FlagPackStride bytes apart. A field at bit offset o of size s occupies
// bits o to o + s - 1 of the pack, bit b being bit b % 8 of the pack's byte b / 8.
const uint8_t* Rtc360_ScannedCircle_FlagPacks(Rtc360_Handle circle);
uint32_t Rtc360_ScannedCircle_FlagPackStride(Rtc360_Handle circle);
void Rtc360_ScannedCircle_Release(Rtc360_Handle circle);
uint32_t Rtc360_FlagPack_ValidityOffsetInBits(Rtc360_Handle circle);
uint32_t Rtc360_FlagPack_ValiditySizeInBits(Rtc360_Handle circle);
uint32_t Rtc360_FlagPack_SaturationOffsetInBits(Rtc360_Handle circle);
uint32_t Rtc360_FlagPack_SaturationSizeInBits(Rtc360_Handle circle);
uint32_t Rtc360_FlagPack_MixedPixelProbabilityOffsetInBits(Rtc360_Handle circle);
uint32_t Rtc360_FlagPack_MixedPixelProbabilitySizeInBits(Rtc360_Handle circle);

// Images
Rtc360_ImageResolution Rtc360_Image_Resolution(Rtc360_Handle image);
// Camera to scanner frame (camera x right, y down, z forward), metres, row by row.
Rtc360_Matrix4x4 Rtc360_Image_PoseInM(Rtc360_Handle image);
int32_t Rtc360_Image_PixelFormat(Rtc360_Handle image);
double Rtc360_Image_FocalLengthInPixel(Rtc360_Handle image);
// Pixel (x, y) is centred on image point (x, y); a camera point (X, Y, Z) appears at
// (f X / Z + principal x, f Y / Z + principal y).
Rtc360_PrincipalPoint Rtc360_Image_PrincipalPointInPixel(Rtc360_Handle image);
// The pixels (rendered on the first call); null with Rtc360_Error_NotAvailable for a pixel format
// other than Rgb8 and Rgb32f.
const void* Rtc360_Image_Data(Rtc360_Handle image);
void Rtc360_Image_Release(Rtc360_Handle image);

} // namespace Rtc360
} // namespace Noxa
