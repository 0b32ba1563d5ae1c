#pragma once
// The compact GPU records of the splat clouds and the packings that fill them. The shaders of the
// splat renderer decode these bytes, so every packing here is fixed bit for bit.
//
//   GLSplatData (16 bytes)        position u16 x 3 | colour u8 x 3 | status u8 | normal u8 x 2 |
//                                 index u16 | clip line u8 x 2
//   GLPointData (8 bytes)         position u16 x 3 | 65535
//   GLPointColoredData (10 bytes) position u16 x 3 | colour u8 x 3 | 255
//
// Positions are fractions of the point's level-of-detail cell (0 at the cell's minimum corner,
// 65535 at its maximum corner), so a record needs its cell to be placed again.
//
//   const SplatPackSource source(cloud, gamma);
//   GLSplatData r = make_splat_record(source, i, cell_min, inverse_cell_size(cell_size));

#include "base/GLTypes/GLVecTypes.h"
#include "base/Utils/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Noxa {

class SplatDataBase;

struct GLSplatData
{
    uint16_t x = 0, y = 0, z = 0;
    uint8_t r = 255, g = 255, b = 255;
    uint8_t status = 0;
    uint8_t azimuth = 0, polar = 0;
    uint16_t index = 0xFFFF;
    uint8_t clip_angle = 0, clip_offset = 0;
};

struct GLPointData
{
    uint16_t x = 0, y = 0, z = 0;
    uint16_t w = 65535;
};

struct GLPointColoredData
{
    uint16_t x = 0, y = 0, z = 0;
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

static_assert(sizeof(GLSplatData) == 16, "GLSplatData is a 16-byte record");
static_assert(offsetof(GLSplatData, r) == 6 && offsetof(GLSplatData, status) == 9 &&
                  offsetof(GLSplatData, azimuth) == 10 && offsetof(GLSplatData, index) == 12 &&
                  offsetof(GLSplatData, clip_angle) == 14,
              "GLSplatData field offsets are read by the shaders");
static_assert(sizeof(GLPointData) == 8, "GLPointData is an 8-byte record");
static_assert(sizeof(GLPointColoredData) == 10 && offsetof(GLPointColoredData, r) == 6,
              "GLPointColoredData is a 10-byte record");

// Record modes of a level-of-detail upload.
enum SplatRecordMode : int32_t { kRecordPoint = 0, kRecordPointColored = 1, kRecordSplat = 2 };

// Bytes of one record of the mode (16 for an unknown mode, which uploads as splats).
size_t record_size(int32_t mode);

// float(1 / cell size), the division in double.
float inverse_cell_size(double cell_size);

// (p - m) * s per component, each turned into trunc(q * 65535 + 0.5) clamped to 0..65535: the
// minimum corner packs to 0, the maximum corner to 65535, points outside saturate.
GLVec3us pack_position(const Vec3f& p, const Vec3f& cell_min, float inverse_size);

// Angle of the clip line's direction (x, y) in [0, 360) degrees as a byte, and its offset z in
// -0.25 .. 0.25 as a byte. The default clip line (1, 0, -FLT_MAX) packs to (0, 0).
GLVec2ub pack_clipline(const Vec3f& clipline);

// r, g, b of a 0xAARRGGBB colour. With `gamma` each channel c becomes
// trunc(powf(c / 255, 2.2) * 255): 255 stays 255, 128 becomes 55.
GLVec3ub pack_color(uint32_t argb, bool gamma);

// The arrays of a cloud that the records are built from; absent properties are null and give the
// record defaults. The index is "TileIndices" when the cloud has it, else the low 16 bits of
// "Indices". Holds pointers into the cloud: valid while its property set does not change.
struct SplatPackSource
{
    SplatPackSource(const SplatDataBase& cloud, bool gamma);

    const Vec3f* points = nullptr;
    const Vec3f* normals = nullptr;
    const Vec3f* cliplines = nullptr;
    const uint32_t* colors = nullptr;
    const int* indices = nullptr;
    const uint16_t* tile_indices = nullptr;
    const uint8_t* status = nullptr;
    bool gamma = false;
};

// The record of point i in the cell whose minimum corner is `cell_min`.
GLSplatData make_splat_record(const SplatPackSource& source, size_t i, const Vec3f& cell_min,
                              float inverse_size);
GLPointData make_point_record(const SplatPackSource& source, size_t i, const Vec3f& cell_min,
                              float inverse_size);
GLPointColoredData make_point_colored_record(const SplatPackSource& source, size_t i, const Vec3f& cell_min,
                                             float inverse_size);

} // namespace Noxa
