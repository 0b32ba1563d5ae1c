/*
 * Holds the list of library call names and answers whether a given name is on it.
 * Simulator::inject_fault asks before it stores a fault. Call itself does not consult the list, so
 * a call whose name is absent is still recorded, but inject_fault refuses to set a fault for it. A
 * new library call therefore needs its name added here, spelled exactly as the string it passes to
 * Call.
 */
#include "platform/rtc360/detail/CallNames.h"

#include <algorithm>

namespace Noxa {
namespace Rtc360 {
namespace detail {

// The list is built on the first use and lives until the program ends, so the returned reference
// stays valid and callers need not copy it. Initialisation of a local static is thread-safe, and
// the list is constant afterwards, so concurrent readers need no lock.
const std::vector<std::string>& call_names()
{
    // Keep the comma after each name: C++ joins adjacent string literals, so a lost comma would
    // silently turn two names into one that matches neither. The order has no effect on the
    // lookup.
    static const std::vector<std::string> names = {
        "Rtc360_Handle_Null",
        "Rtc360_Api_GetLastError",
        "Rtc360_Api_New",
        "Rtc360_Api_Release",
        "Rtc360_Api_DIRegisterLogSink",
        "Rtc360_Api_DIRetrieveThreadPool",
        "Rtc360_CompositeLogSink_New",
        "Rtc360_CompositeLogSink_AddVisualStudioLogger",
        "Rtc360_LogSink_Release",
        "Rtc360_ThirdPartySystemPolicy_New",
        "Rtc360_Policy_Release",
        "Rtc360_Cancellation_New",
        "Rtc360_Cancellation_Cancel",
        "Rtc360_Cancellation_Release",
        "Rtc360_ThreadPool_AddThread",
        "Rtc360_Utf8String_New",
        "Rtc360_Utf8String_Data",
        "Rtc360_Utf8String_Release",
        "Rtc360_Uuid_ToString",
        "Rtc360_ImportWorkflow_New",
        "Rtc360_ImportWorkflow_Release",
        "Rtc360_ImportWorkflow_AttachMount",
        "Rtc360_ImportWorkflow_IsHardwareAccelerationSupported",
        "Rtc360_ImportWorkflow_SetHardwareAcceleration",
        "Rtc360_ImportWorkflow_GetAllJobs",
        "Rtc360_ImportWorkflow_GetJobName",
        "Rtc360_ImportWorkflow_GetSetups",
        "Rtc360_ImportWorkflow_GetSetupName",
        "Rtc360_ImportWorkflow_HasImages",
        "Rtc360_ImportWorkflow_GetSetupCreationTime",
        "Rtc360_ImportWorkflow_GetScanResolution",
        "Rtc360_ImportWorkflow_GetTiltMatrix",
        "Rtc360_ImportWorkflow_GetAltitudeInMeters",
        "Rtc360_ImportWorkflow_GetGnssMetadata",
        "Rtc360_ImportWorkflow_GetCompassMeasurement",
        "Rtc360_ImportWorkflow_GetSetupPose",
        "Rtc360_ImportWorkflow_GetScanRaster",
        "Rtc360_ImportWorkflow_GetScanWindow",
        "Rtc360_ImportWorkflow_GetScan",
        "Rtc360_ImportWorkflow_GetColorizedScan",
        "Rtc360_ImportWorkflow_GetSetupWhitePointInformation",
        "Rtc360_ImportWorkflow_GetImages",
        "Rtc360_UuidEnumerator_MoveNext",
        "Rtc360_UuidEnumerator_Current",
        "Rtc360_UuidEnumerator_Release",
        "Rtc360_ScanCircleEnumerator_MoveNext",
        "Rtc360_ScanCircleEnumerator_Current",
        "Rtc360_ScanCircleEnumerator_Release",
        "Rtc360_ImageEnumerator_MoveNext",
        "Rtc360_ImageEnumerator_Current",
        "Rtc360_ImageEnumerator_Release",
        "Rtc360_ScannedCircle_PointCount",
        "Rtc360_ScannedCircle_CoordinateFormat",
        "Rtc360_ScannedCircle_Coordinates",
        "Rtc360_ScannedCircle_Intensities",
        "Rtc360_ScannedCircle_ColorFormat",
        "Rtc360_ScannedCircle_Color",
        "Rtc360_ScannedCircle_ColorStride",
        "Rtc360_ScannedCircle_FlagPacks",
        "Rtc360_ScannedCircle_FlagPackStride",
        "Rtc360_ScannedCircle_Release",
        "Rtc360_FlagPack_ValidityOffsetInBits",
        "Rtc360_FlagPack_ValiditySizeInBits",
        "Rtc360_FlagPack_SaturationOffsetInBits",
        "Rtc360_FlagPack_SaturationSizeInBits",
        "Rtc360_FlagPack_MixedPixelProbabilityOffsetInBits",
        "Rtc360_FlagPack_MixedPixelProbabilitySizeInBits",
        "Rtc360_Image_Resolution",
        "Rtc360_Image_PoseInM",
        "Rtc360_Image_PixelFormat",
        "Rtc360_Image_FocalLengthInPixel",
        "Rtc360_Image_PrincipalPointInPixel",
        "Rtc360_Image_Data",
        "Rtc360_Image_Release",
    };
    return names;
}

bool is_known_call(const std::string& name)
{
    const std::vector<std::string>& names = call_names();
    // A linear search for the whole name, case included: "Rtc360_Api_New" is found, while
    // "Api_New" and an empty string are not. The cost is small because it is paid when a fault is
    // set up or a name is checked, not in Call's constructor.
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
