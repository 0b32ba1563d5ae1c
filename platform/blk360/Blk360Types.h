#pragma once
// Values and records of the BLK360 device library (our stand-in; see Blk360Api.h). Every record is
// a plain structure whose byte layout is fixed and checked below. Texts are UTF-8, zero-terminated
// within their field.

#include <cstddef>
#include <cstdint>

namespace Noxa {
namespace Blk360 {

// Every library object is a 64-bit handle, freed by the release call of its kind. 0 is empty.
using Blk360_Handle = uint64_t;
// What an On... registration returns; every event record starts with it.
using Blk360_EventId = uint64_t;

// The interface version that Blk360_Api_New accepts.
constexpr uint32_t Blk360_InterfaceVersion = 0x7020404;

// Codes of the last-error record. A fault injected by the configuration or the simulator may report
// any other non-zero code.
enum Blk360_ErrorCode : uint32_t {
    Blk360_Error_None = 0,
    Blk360_Error_InvalidHandle = 1,    // unknown, released or wrong kind of handle
    Blk360_Error_InvalidArgument = 2,  // null text, bad address form, index out of range, zero size
    Blk360_Error_NoApi = 3,            // no API object is live
    Blk360_Error_InterfaceVersion = 4, // Blk360_Api_New with another interface version
    Blk360_Error_Configuration = 5,    // the simulated device's configuration could not be used
    Blk360_Error_ConnectionFailed = 6, // no device answers at that address and port
    Blk360_Error_NotConnected = 7,     // the session's connection status is not 0
    Blk360_Error_QueueEmpty = 8,       // Pop on an empty queue
    Blk360_Error_NotAvailable = 9,     // no such data (no inertial data, image not yet downloaded, ...)
    Blk360_Error_NotReady = 10,        // image not processed, colouriser not initialised or not ready
    Blk360_Error_NoCurrentItem = 11,   // enumerator before its first or after its last item
};

// The last-error record: code, then the message text.
struct Blk360_Error
{
    uint32_t code;
    char message[252];
};

// A popped event as delivered: the event id of its registration, then the kind's fields. Copy it
// into the record of its kind (below) to read them.
struct Blk360_Event
{
    Blk360_EventId id;
    uint8_t payload[248];
};

struct Blk360_DeviceFoundEvent
{
    Blk360_EventId id;
    char name[128];
    char serial[32];
    char ipv4[16];
    char ipv6[46];
    uint16_t port;
    uint8_t reserved[24];
};

struct Blk360_DiscoveryErrorEvent
{
    Blk360_EventId id;
    char message[248];
};

struct Blk360_WorkflowErrorEvent
{
    Blk360_EventId id;
    int32_t code;
    char message[244];
};

// Panorama download progress (current = raw images downloaded so far) and point-cloud download
// progress (current of total, in percent).
struct Blk360_ProgressEvent
{
    Blk360_EventId id;
    uint64_t scanId;
    uint64_t reserved0[2];
    uint32_t current;
    uint32_t total;
    uint8_t reserved1[216];
};

// A chunk of processed points (numbered from 1 to chunkCount). The chunk handle belongs to the
// processing workflow: release it when done, or it is freed with the workflow.
struct Blk360_ChunkAvailableEvent
{
    Blk360_EventId id;
    uint64_t scanId;
    uint32_t chunkNumber;
    uint32_t reserved0;
    Blk360_Handle chunk;
    uint32_t chunkCount;
    uint8_t reserved1[220];
};

struct Blk360_ProcessingProgressEvent
{
    Blk360_EventId id;
    uint64_t scanId;
    uint64_t reserved0;
    int32_t percent;
    uint8_t reserved1[228];
};

enum : uint32_t {
    Blk360_PanoramaKind_LDR = 1,
    Blk360_PanoramaKind_HDR = 2,
};

enum : uint32_t {
    Blk360_Density_Medium = 1,
    Blk360_Density_Low = 2,
    Blk360_Density_High = 3,
};

// A measurement as the device describes it.
//
// Point cloud: scanline c (0 to scanlineCount - 1) looks at horizontal angle
// hAngleBegin + c * (hAngleEnd - hAngleBegin) / scanlineCount; its point r (0 to scanlineSize - 1) at
// vertical angle vAngleBegin + r * (vAngleEnd - vAngleBegin) / scanlineSize. The vertical angle is
// counted from the scanner's nadir (pi/2 is horizontal, pi the zenith); the horizontal angle
// counter-clockwise about the scanner's z axis from its x axis. Chunks deliver the points scanline
// after scanline.
struct Blk360_MeasurementInfo
{
    uint64_t scanId;
    uint64_t timestamp; // seconds since the epoch
    uint32_t panoramaKind;
    uint32_t reserved0;
    uint32_t rawImagesPerHdrImage;
    uint8_t reserved1[40];
    uint32_t rawImageCount;
    uint8_t reserved2[48];
    uint32_t scanlineCount;
    uint32_t scanlineSize;
    float hAngleBegin;
    float hAngleEnd;
    float vAngleBegin;
    float vAngleEnd;
    uint32_t pointCloudState; // above 1: not usable
    uint32_t reserved3;
    uint32_t pointCloudDensity;
    uint8_t hasPanorama; // LDR or HDR
    uint8_t hasIrPanorama;
    uint8_t hasPointCloud;
    uint8_t hasInertialData;
    uint8_t reserved4[8];
};

struct Blk360_MeasurementName
{
    char text[256];
};

// The measurement's tilt: the scanner frame is turned by angleAboutY about the y axis, then by
// angleAboutX about the (turned) x axis, from the levelled frame (radians).
struct Blk360_InertialData
{
    float angleAboutY;
    float angleAboutX;
};

struct Blk360_DeviceInformation
{
    char name[128];
    char serialNumber[64];
    char hardwareVersion[32];
    char firmwareVersion[33];
};

struct Blk360_StorageUsage
{
    uint64_t totalBytes;
    uint64_t usedBytes;
};

// An image's geometry. Matrices are 16 doubles column by column. The pixel data are width x height
// pixels of three channels (1 byte each for LDR images, an IEEE 754 half float each for HDR
// images), row after row, the bottom row first.
//
// The camera: with w, h the size and p the projection values in stored order, the pixel of a camera
// point (X, Y, Z) (x right, y down, z forward) counted from the top row is
// (fx X / Z + cx, fy Y / Z + cy) with fx = p[0] w / 2, fy = p[5] h / 2, cx = (p[8] + 1) w / 2 and
// cy = (1 - p[9]) h / 2. The transformation T places the camera in the scanner frame: the camera's
// pose (camera to scanner frame) is Rz(-90 deg) * Rx(90 deg) * T * diag(1, -1, -1, 1).
struct Blk360_ImageProperties
{
    double transformation[16];
    double projection[16];
    uint32_t width;
    uint32_t height;
    uint8_t reserved[8];
};

// A point of a point-cloud chunk: four 32-bit floats. All four 0: no return.
struct Blk360_ChunkPoint
{
    float horizontalAngle; // radians
    float verticalAngle;   // radians, from the nadir
    float range;           // metres
    float intensity;       // 0 to 1
};

// A colour of a colour chunk: red, green, blue. LDR panoramas give sRGB-encoded values, HDR
// panoramas linear ones.
struct Blk360_ChunkColor
{
    float red;
    float green;
    float blue;
};

static_assert(sizeof(Blk360_Error) == 256 && offsetof(Blk360_Error, message) == 4, "error layout");
static_assert(sizeof(Blk360_Event) == 256, "event layout");
static_assert(sizeof(Blk360_DeviceFoundEvent) == 256 && offsetof(Blk360_DeviceFoundEvent, name) == 8 &&
                  offsetof(Blk360_DeviceFoundEvent, serial) == 136 &&
                  offsetof(Blk360_DeviceFoundEvent, ipv4) == 168 &&
                  offsetof(Blk360_DeviceFoundEvent, ipv6) == 184 &&
                  offsetof(Blk360_DeviceFoundEvent, port) == 230,
              "device-found layout");
static_assert(sizeof(Blk360_DiscoveryErrorEvent) == 256 && offsetof(Blk360_DiscoveryErrorEvent, message) == 8,
              "discovery-error layout");
static_assert(sizeof(Blk360_WorkflowErrorEvent) == 256 && offsetof(Blk360_WorkflowErrorEvent, code) == 8 &&
                  offsetof(Blk360_WorkflowErrorEvent, message) == 12,
              "workflow-error layout");
static_assert(sizeof(Blk360_ProgressEvent) == 256 && offsetof(Blk360_ProgressEvent, scanId) == 8 &&
                  offsetof(Blk360_ProgressEvent, current) == 32 &&
                  offsetof(Blk360_ProgressEvent, total) == 36,
              "progress layout");
static_assert(sizeof(Blk360_ChunkAvailableEvent) == 256 &&
                  offsetof(Blk360_ChunkAvailableEvent, scanId) == 8 &&
                  offsetof(Blk360_ChunkAvailableEvent, chunkNumber) == 16 &&
                  offsetof(Blk360_ChunkAvailableEvent, chunk) == 24 &&
                  offsetof(Blk360_ChunkAvailableEvent, chunkCount) == 32,
              "chunk-available layout");
static_assert(sizeof(Blk360_ProcessingProgressEvent) == 256 &&
                  offsetof(Blk360_ProcessingProgressEvent, scanId) == 8 &&
                  offsetof(Blk360_ProcessingProgressEvent, percent) == 24,
              "processing-progress layout");
static_assert(sizeof(Blk360_MeasurementInfo) == 168 && offsetof(Blk360_MeasurementInfo, panoramaKind) == 16 &&
                  offsetof(Blk360_MeasurementInfo, rawImagesPerHdrImage) == 24 &&
                  offsetof(Blk360_MeasurementInfo, rawImageCount) == 68 &&
                  offsetof(Blk360_MeasurementInfo, scanlineCount) == 120 &&
                  offsetof(Blk360_MeasurementInfo, scanlineSize) == 124 &&
                  offsetof(Blk360_MeasurementInfo, hAngleBegin) == 128 &&
                  offsetof(Blk360_MeasurementInfo, vAngleBegin) == 136 &&
                  offsetof(Blk360_MeasurementInfo, pointCloudState) == 144 &&
                  offsetof(Blk360_MeasurementInfo, pointCloudDensity) == 152 &&
                  offsetof(Blk360_MeasurementInfo, hasPanorama) == 156 &&
                  offsetof(Blk360_MeasurementInfo, hasInertialData) == 159,
              "measurement layout");
static_assert(sizeof(Blk360_DeviceInformation) == 257 &&
                  offsetof(Blk360_DeviceInformation, serialNumber) == 128 &&
                  offsetof(Blk360_DeviceInformation, hardwareVersion) == 192 &&
                  offsetof(Blk360_DeviceInformation, firmwareVersion) == 224,
              "device-information layout");
static_assert(sizeof(Blk360_StorageUsage) == 16 && offsetof(Blk360_StorageUsage, usedBytes) == 8,
              "storage layout");
static_assert(sizeof(Blk360_ImageProperties) == 272 && offsetof(Blk360_ImageProperties, projection) == 128 &&
                  offsetof(Blk360_ImageProperties, width) == 256 &&
                  offsetof(Blk360_ImageProperties, height) == 260,
              "image-properties layout");
static_assert(sizeof(Blk360_ChunkPoint) == 16 && sizeof(Blk360_ChunkColor) == 12, "chunk layouts");

} // namespace Blk360
} // namespace Noxa
