#pragma once
// The simulated BLK360 devices: what the library's network holds. The first Blk360_Api_New takes the
// configuration installed by Simulator::install_config, else the JSON file named by the environment
// variable NOXA_BLK360_CONFIG, else default_config() (one device with three measurements).
//
// JSON form (every key may be left out; the defaults are those of the structures below):
// {
//   "version": 1,
//   "waitLimitMs": 0,                 longest real time a wait on a queue that gets no more events
//                                     takes (for tests); absent: the time asked for
//   "foreignChunkEvery": 3,           a chunk of another scan after every n-th chunk (0: none)
//   "discoveryErrors": ["..."],       discovery error events sent before the devices are found
//   "faults": {"calls": {"Blk360_Session_New_Default": 6,
//                        "Blk360_Measurement_GetInertial": {"code": 9, "after": 1, "times": 1}}},
//   "devices": [{
//     "name": "BLK360 Sim", "serial": "3600123", "ipv4": "192.168.10.90", "ipv6": "fe80::1",
//     "port": 8081, "hardwareVersion": "..", "firmwareVersion": "..", "battery": 87,
//     "storage": {"total": bytes, "used": bytes},
//     "connection": {"status": 0, "reconnect": true},   status of a new session; whether
//                                                        Blk360_Session_Reconnect sets it to 0
//     "measurements": [{
//       "scanId": 1001, "name": "Scan 1", "timestamp": 1700000000,
//       "station": {"heading": deg, "tiltX": deg, "tiltY": deg, "position": [x, y, z]},
//       "inertial": true,
//       "pointCloud": {"scanlineCount": 180, "scanlineSize": 90, "scanlinesPerChunk": 10,
//                      "hAngle": [begin, end], "vAngle": [begin, end] (radians), "state": 0,
//                      "density": 1},                 or null: no point cloud
//       "panorama": {"kind": "LDR" or "HDR", "rawImages": 6, "rawPerHdr": 3, "width": 256,
//                    "height": 256, "focalLength": 0, "pitch": deg, "sampleStep": 2},
//                                                      or null: no panorama
//       "irPanorama": false,
//       "faults": {"extraPoints": 5, "zeroPoints": [0, 17], "colorChunkShortBy": 4,
//                  "silenceAfterChunks": 2, "silenceAfterImages": 3, "colorizerNeverReady": false,
//                  "errorEvent": {"during": "panorama" | "download" | "processing", "after": 2,
//                                 "code": 21, "message": "..."}}
//     }]
//   }]
// }
// Unknown keys, wrong types, values out of range, texts too long for their record fields, repeated
// scan ids and unknown call names are refused with a message naming the place.

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Noxa {
namespace Blk360 {

// The environment variable naming the configuration file.
constexpr const char* kConfigVariable = "NOXA_BLK360_CONFIG";
// Largest configuration file read, in bytes.
constexpr int64_t kMaxConfigBytes = 16ll << 20;

// A call that fails with `code` once it has succeeded `after` times, then `times` times in a row.
struct CallFault
{
    uint32_t code = 0;
    uint64_t after = 0;
    uint64_t times = UINT64_MAX;
};

// Where the scanner stands in the site: it is turned by `heading` about z, then tilted by tiltY
// about y and tiltX about x (degrees); the inertial data report the tilt.
struct Station
{
    double heading = 0.0;
    double tiltX = 0.0;
    double tiltY = 0.0;
    Eigen::Vector3d position = Eigen::Vector3d(2.0, 3.0, 1.5);
};

struct PointCloudConfig
{
    uint32_t scanlineCount = 180;
    uint32_t scanlineSize = 90;
    uint32_t scanlinesPerChunk = 10;
    double hAngleBegin = 0.0, hAngleEnd = 2.0 * M_PI;
    double vAngleBegin = M_PI / 6.0, vAngleEnd = M_PI; // from 60 degrees below the horizon up
    uint32_t state = 0;
    uint32_t density = 1;
};

// The panorama: its images look out from the scanner at equal headings (image i at 360 i / n
// degrees), raised by `pitch`; n is the raw image count (LDR) or the raw count divided by the raw
// images per HDR image.
struct PanoramaConfig
{
    bool hdr = false;
    uint32_t rawImages = 6;
    uint32_t rawPerHdr = 3; // HDR only; 0 is a fault the device can report
    uint32_t width = 256;   // 0 is a fault the device can report
    uint32_t height = 256;
    double focalLength = 0.0; // pixels; 0: from the image count (neighbouring images overlap)
    double pitch = 0.0;       // degrees
    uint32_t sampleStep = 2;  // ray-cast every n-th pixel and interpolate between
};

struct ErrorEventFault
{
    std::string during = "processing"; // "panorama", "download" or "processing"
    uint32_t after = 0;                // events of that activity before the error
    int32_t code = 21;
    std::string message = "Simulated device error";
};

struct MeasurementFaults
{
    uint32_t extraPoints = 0;         // points delivered beyond scanlineCount x scanlineSize
    std::vector<uint64_t> zeroPoints; // point indices delivered as four zeros
    uint32_t colorChunkShortBy = 0;   // colours missing at the end of every colour chunk
    int64_t silenceAfterChunks = -1;  // processing goes silent after that many chunks (-1: never)
    int64_t silenceAfterImages = -1;  // panorama download goes silent after that many raw images
    bool colorizerNeverReady = false;
    std::optional<ErrorEventFault> errorEvent;
};

struct MeasurementConfig
{
    uint64_t scanId = 0;
    std::string name;
    uint64_t timestamp = 0;
    Station station;
    bool inertial = true;
    std::optional<PointCloudConfig> pointCloud = PointCloudConfig();
    std::optional<PanoramaConfig> panorama = PanoramaConfig();
    bool irPanorama = false;
    MeasurementFaults faults;

    // The panorama's image count (0 without a panorama or with 0 raw images per HDR image).
    uint32_t image_count() const;
    // Points the device delivers, extra points included.
    uint64_t delivered_points() const;
};

struct DeviceConfig
{
    std::string name = "BLK360 Sim";
    std::string serial = "3600123";
    std::string ipv4 = "192.168.10.90";
    std::string ipv6 = "fe80::3600:123";
    uint16_t port = 8081;
    std::string hardwareVersion = "BLK360 G1 rev 3";
    std::string firmwareVersion = "2.4.4";
    uint32_t battery = 87;
    uint64_t storageTotal = 64ull << 30;
    uint64_t storageUsed = 9ull << 30;
    int32_t connectionStatus = 0;
    bool reconnect = true;
    std::vector<MeasurementConfig> measurements;
};

struct Config
{
    std::vector<DeviceConfig> devices;
    std::vector<std::string> discoveryErrors;
    uint32_t foreignChunkEvery = 3;
    std::optional<int64_t> waitLimitMs;
    std::map<std::string, CallFault> calls;
};

// One device with three measurements at three stations of the site: an LDR panorama of 6 images, an
// HDR panorama of 27 raw images (9 images) and an HDR panorama of 18 raw images (6 images).
Config default_config();
// The default configuration made small for tests: point clouds of 60 scanlines of 30 points in
// chunks of 10 scanlines, images of 96 x 96 pixels ray-cast at every pixel, a chunk of another scan
// after every second chunk, and waits on silent queues that end at once ("waitLimitMs" 0).
Config quick_config();

bool parse_config(const std::string& json, Config& out, std::string& error);
std::string config_to_json(const Config& config);
// Reads and parses a configuration file; false with a message naming the file.
bool read_config_file(const std::string& path, Config& out, std::string& error);
// Writes the file through a temporary file and a rename.
bool write_config_file(const std::string& path, const Config& config, std::string& error);

// Whether `name` is a call of the library (Blk360Api.h), for fault blocks.
bool is_library_call(const std::string& name);

} // namespace Blk360
} // namespace Noxa
