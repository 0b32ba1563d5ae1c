#pragma once
// Values and records of the RTC360 project library (our stand-in; see Rtc360Api.h). Records are
// plain structures whose byte layout is fixed and checked below.

#include <cstddef>
#include <cstdint>

namespace Noxa {
namespace Rtc360 {

// Every library object is a 64-bit handle, freed by the release call of its kind. 0 is empty.
using Rtc360_Handle = uint64_t;

// Error codes of Rtc360_Api_GetLastError. A fault injected by a project manifest or by the
// simulator may report any other non-zero code.
enum Rtc360_ErrorCode : int32_t {
    Rtc360_Error_None = 0,
    Rtc360_Error_InvalidHandle = 1,   // unknown, released or wrong kind of handle
    Rtc360_Error_InvalidArgument = 2, // null pointer, index out of range, second mount
    Rtc360_Error_UnknownUuid = 3,     // no job or setup with this uuid in the mounted project
    Rtc360_Error_NotMounted = 4,      // a workflow query before a successful mount
    Rtc360_Error_MountFailed = 5,     // folder or manifest missing or invalid (the reason is logged)
    Rtc360_Error_NotAvailable = 6,    // the project holds no such value (no tilt, no GNSS, ...)
    Rtc360_Error_NoCurrentItem = 7,   // enumerator before its first or after its last item
    Rtc360_Error_Cancelled = 8,       // a thread added with a cancellation that is already cancelled
};

struct Rtc360_Uuid
{
    uint8_t bytes[16];
};

// A 4 x 4 matrix of doubles, row by row.
struct Rtc360_Matrix4x4
{
    double m[16];
};

struct Rtc360_GnssMetadata
{
    double latitude;
    double longitude;
    double altitude;
    double hdop; // horizontal dilution of precision
};

struct Rtc360_CompassMeasurement
{
    double angleInRad;
    int32_t accuracy;
    uint32_t reserved;
};

struct Rtc360_ScanRaster
{
    uint32_t width;  // scan circles (horizontal resolution)
    uint32_t height; // points per circle
};

// Angles of the scan raster: circle c looks at azimuth horizontalStart + c * horizontalExtent / W,
// point p of a circle at polar angle (from the zenith) verticalStart + p * verticalExtent / H.
struct Rtc360_ScanWindow
{
    double horizontalStartInRad;
    double verticalStartInRad;
    double reserved;
    double horizontalExtentInRad;
    double verticalExtentInRad;
};

// One white point: gains applied to the images' channels, and the light's colour temperature.
struct Rtc360_WhitePoint
{
    float red;
    float green;
    float blue;
    float temperatureInK;
};

struct Rtc360_WhitePointInformation
{
    Rtc360_WhitePoint values[3];
    bool firstFlag;
    bool secondFlag;
    uint8_t reserved[6];
};

struct Rtc360_ImageResolution
{
    uint32_t width;
    uint32_t height;
};

struct Rtc360_PrincipalPoint
{
    double x;
    double y;
};

// Coordinate formats of a scan circle.
enum : int32_t {
    // Coordinate 0: horizontal angle pi/2 - azimuth (radians, within (-pi, pi]); coordinate 1:
    // elevation pi/2 - polar angle (radians); coordinate 2: range (metres). Azimuth and polar angle
    // are those of the scanner frame: direction (sin t cos a, sin t sin a, cos t).
    Rtc360_CoordinateFormat_Spherical = 0,
    Rtc360_CoordinateFormat_Cartesian = 1, // x, y, z in the scanner frame, metres
};

// Colour formats of a scan circle.
enum : int32_t {
    Rtc360_ColorFormat_None = 0,
    // Three channel arrays (red, green, blue), one 32-bit float per point (sRGB-encoded, 0 to 1),
    // ColorStride bytes apart.
    Rtc360_ColorFormat_Float32 = 8,
};

// Pixel formats of an image; rows of width pixels, top row first.
enum : int32_t {
    Rtc360_PixelFormat_Rgb8 = 6,   // 3 bytes per pixel: red, green, blue (sRGB)
    Rtc360_PixelFormat_Rgb32f = 8, // 3 32-bit floats per pixel, sRGB-encoded, 0 to 1
};

static_assert(sizeof(Rtc360_Uuid) == 16, "uuid layout");
static_assert(sizeof(Rtc360_Matrix4x4) == 128, "matrix layout");
static_assert(sizeof(Rtc360_GnssMetadata) == 32 && offsetof(Rtc360_GnssMetadata, hdop) == 24, "GNSS layout");
static_assert(sizeof(Rtc360_CompassMeasurement) == 16 && offsetof(Rtc360_CompassMeasurement, accuracy) == 8,
              "compass layout");
static_assert(sizeof(Rtc360_ScanRaster) == 8, "raster layout");
static_assert(sizeof(Rtc360_ScanWindow) == 40 && offsetof(Rtc360_ScanWindow, horizontalExtentInRad) == 24 &&
                  offsetof(Rtc360_ScanWindow, verticalExtentInRad) == 32,
              "window layout");
static_assert(sizeof(Rtc360_WhitePoint) == 16, "white point layout");
static_assert(sizeof(Rtc360_WhitePointInformation) == 56 &&
                  offsetof(Rtc360_WhitePointInformation, firstFlag) == 48 &&
                  offsetof(Rtc360_WhitePointInformation, secondFlag) == 49,
              "white point information layout");
static_assert(sizeof(Rtc360_ImageResolution) == 8, "resolution layout");

} // namespace Rtc360
} // namespace Noxa
