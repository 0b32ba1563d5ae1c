#pragma once
// The project manifest that drives the RTC360 library stand-in: the one "*.rtc360" file (JSON) in
// a project folder. It lists the jobs and their setups with everything the library answers about
// them, and a fault block per project, job and setup. Scans and images are not stored: they are
// made from the shared site (platform/scene) seen from each setup's `scannerPose`.
//
// JSON form (every key but "uuid" and "name" may be left out; the defaults are those below):
// {
//   "version": 1, "hardwareAcceleration": true, "faults": {"calls": {...}},
//   "jobs": [{"uuid": "...", "name": "Site A", "faults": {"calls": {...}}, "setups": [{
//     "uuid": "...", "name": "Setup 12", "creationTime": 1700000000, "scanResolution": 1,
//     "scannerPose": [16 numbers, row by row],   the pose in the site: scanner frame -> site
//     "tilt": [16], "pose": [16], "altitude": 312.5,
//     "gnss": {"latitude": .., "longitude": .., "altitude": .., "hdop": ..},
//     "compass": {"angle": radians, "accuracy": integer},
//     "raster": {"width": W, "height": H},
//     "window": {"horizontalStart": .., "verticalStart": .., "horizontalExtent": .., "verticalExtent": ..},
//     "coordinateFormat": 0, "colorFormat": 8,
//     "flagPack": {"validity": {"offset": 0, "size": 1}, "saturation": {..}, "mixedPixel": {..}},
//     "saturationAbove": 2, "rangeNoise": 0, "noiseSeed": 1, "minRange": 0.3, "hasImages": true,
//     "whitePoint": {"values": [[r, g, b, kelvin] x 3], "firstFlag": false, "secondFlag": false},
//     "images": [{"width": 4608, "height": 3456, "pixelFormat": 6, "focalLength": 1600,
//                 "principalPoint": [x, y], "pose": [16] or "heading"/"pitch" (degrees) and
//                 "position" [x, y, z], "sampleStep": 1}],
//     "faults": {"calls": {"Rtc360_ImportWorkflow_GetTiltMatrix": 17,
//                          "Rtc360_ScanCircleEnumerator_Current": {"code": 9, "after": 3}},
//                "circleCount": 5, "circlePoints": [{"circle": 2, "points": 7}], "colorStride": 8,
//                "flagPackStride": 3, "imageSize": [2000, 1500], "invalidEvery": 7}}]}]}
// Absent "tilt", "pose", "altitude", "gnss" and "compass" make their queries fail with
// Rtc360_Error_NotAvailable. Unknown keys, wrong types, values out of range, repeated uuids and
// unknown call names are refused with a message naming the place.

#include "platform/rtc360/Rtc360Types.h"

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Noxa {
namespace Rtc360 {

// A call that fails with `code` once it has succeeded `after` times (counted per mounted workflow
// and per scope: a setup's entry counts the calls about that setup).
struct CallFault
{
    int32_t code = 0;
    uint64_t after = 0;
};

struct FaultBlock
{
    std::map<std::string, CallFault> calls; // by call name, e.g. "Rtc360_ImportWorkflow_GetScan"
    // Setups only:
    int64_t circleCount = -1;                  // circles delivered; -1: the raster width
    std::map<uint32_t, uint32_t> circlePoints; // circle number -> its point count (else H)
    uint32_t colorStride = 0;                  // bytes between colour values; 0: 4
    uint32_t flagPackStride = 0;               // bytes between flag packs; 0: what the fields need
    uint32_t imageWidth = 0, imageHeight = 0;  // every image's resolution; 0: as listed
    uint32_t invalidEvery = 0;                 // point c * H + p is invalid when it is n - 1 mod n
};

struct FlagField
{
    uint32_t offset = 0; // in bits
    uint32_t size = 1;   // in bits
};

struct ManifestImage
{
    uint32_t width = 4608;
    uint32_t height = 3456;
    int32_t pixelFormat = Rtc360_PixelFormat_Rgb8;
    double focalLength = 1600.0;                        // pixels
    std::optional<Eigen::Vector2d> principalPoint;      // default: the image centre
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity(); // camera -> scanner frame
    uint32_t sampleStep = 1; // ray-cast every n-th pixel, interpolate between (SampledImage)
};

struct ManifestSetup
{
    Rtc360_Uuid uuid{};
    std::string name;
    uint64_t creationTime = 0;
    uint32_t scanResolution = 0;
    Eigen::Matrix4d scannerPose = Eigen::Matrix4d::Identity();
    std::optional<Eigen::Matrix4d> tilt;
    std::optional<Eigen::Matrix4d> pose;
    std::optional<double> altitude;
    std::optional<Rtc360_GnssMetadata> gnss;
    std::optional<Rtc360_CompassMeasurement> compass;
    Rtc360_ScanRaster raster{360, 150};
    Rtc360_ScanWindow window{0.0, 15.0 * M_PI / 180.0, 0.0, 2.0 * M_PI, 150.0 * M_PI / 180.0};
    int32_t coordinateFormat = Rtc360_CoordinateFormat_Spherical; // any other value: Cartesian
    int32_t colorFormat = Rtc360_ColorFormat_Float32;             // of the colourised scan
    FlagField validity{0, 1};
    FlagField saturation{1, 1};
    FlagField mixedPixel{2, 4};
    double saturationAbove = 2.0; // intensities from this value on are saturated
    double rangeNoise = 0.0;      // standard deviation along the ray, metres
    uint64_t noiseSeed = 1;
    double minRange = 0.3;         // shorter returns are invalid
    std::optional<bool> hasImages; // default: whether `images` is not empty
    Rtc360_WhitePointInformation whitePoint{
        {{1.0f, 1.0f, 1.0f, 5500.0f}, {1.0f, 1.0f, 1.0f, 6500.0f}, {1.0f, 1.0f, 1.0f, 3200.0f}},
        false,
        false,
        {}};
    std::vector<ManifestImage> images;
    FaultBlock faults;

    bool has_images() const { return hasImages ? *hasImages : !images.empty(); }
    uint32_t color_stride() const { return faults.colorStride ? faults.colorStride : 4u; }
    uint32_t flag_pack_stride() const;
    uint32_t circle_count() const;
    uint32_t points_of_circle(uint32_t circle) const;
};

struct ManifestJob
{
    Rtc360_Uuid uuid{};
    std::string name;
    std::vector<ManifestSetup> setups;
    FaultBlock faults; // calls only
};

struct Manifest
{
    bool hardwareAcceleration = true;
    std::vector<ManifestJob> jobs;
    FaultBlock faults; // calls only
};

// Largest manifest file read, in bytes.
constexpr int64_t kMaxManifestBytes = 64ll << 20;

bool parse_manifest(const std::string& json, Manifest& out, std::string& error);
std::string manifest_to_json(const Manifest& manifest);

// The folder's one "*.rtc360" file; false with a message when there is none, more than one, or it
// cannot be read or parsed.
bool read_manifest_folder(const std::string& folder, Manifest& out, std::string& error);
// Writes `file_name` into the folder (created when missing) through a temporary file and a rename.
bool write_manifest_folder(const std::string& folder, const Manifest& manifest, std::string& error,
                           const std::string& file_name = "Project.rtc360");

} // namespace Rtc360
} // namespace Noxa
