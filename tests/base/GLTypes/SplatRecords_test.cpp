/*
 * Checks how splat attributes are quantised into compact integer records, first through the
 * packing helpers and then as whole records read through a SplatPackSource. The helper cases pin
 * down rounding, clamping and gamma, and the record tests expect the same rules to hold field by
 * field. Positions are given relative to one shared cell, so its edge length of 4 is built into
 * the expected numbers.
 */
#include "base/GLTypes/SplatRecords.h"

#include "base/SplatCloud/SplatDataBase.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

using namespace Noxa;

namespace {

// The corner differs on each axis and is not zero, so swapped axes or a forgotten subtraction
// would show up in the packed values.
const Vec3f kCellMin(10.f, -2.f, 0.5f);
const double kCellSize = 4.0;

GLVec3us pack(const Vec3f& p)
{
    return pack_position(p, kCellMin, inverse_cell_size(kCellSize));
}

} // namespace

TEST(SplatRecords, PositionsAreCellFractionsThatSaturate)
{
    struct Case
    {
        Vec3f point;
        uint16_t x, y, z;
    };
    // With an edge of 4, an offset of 3 is the fraction 0.75: 0.75 * 65535 + 0.5 = 49151.75, cut
    // to 49151. An offset of 1e-5 is only about 0.16 steps and stays 0.
    const Case cases[] = {
        {kCellMin, 0, 0, 0},
        {kCellMin + Vec3f(4, 4, 4), 65535, 65535, 65535},
        {kCellMin + Vec3f(2, 1, 3), 32768, 16384, 49151},      // trunc(q * 65535 + 0.5)
        {kCellMin + Vec3f(-0.01f, 4.01f, -1000), 0, 65535, 0}, // outside: clamped, never wrapped
        {kCellMin + Vec3f(1e-5f, 0, 0), 0, 0, 0},              // below half a step rounds down
    };
    for (const Case& c : cases) {
        const GLVec3us q = pack(c.point);
        EXPECT_EQ(q.x, c.x) << c.point;
        EXPECT_EQ(q.y, c.y) << c.point;
        EXPECT_EQ(q.z, c.z) << c.point;
    }
}

TEST(SplatRecords, ClipLinesColoursAndIndices)
{
    struct ClipCase
    {
        Vec3f clipline;
        uint8_t angle, offset;
    };
    // The angle maps a full turn to 255 and the offset maps -0.25..0.25 to 0..255. Direction (0,
    // -1) lies at 270 degrees, 0.75 * 255 = 191.25, stored as 191; offset 0 lands on 127.5 and is
    // stored as 128.
    const ClipCase clips[] = {
        {{1, 0, -FLT_MAX}, 0, 0}, // the default: no clip line
        {{0, -1, 0.25f}, 191, 255}, {{0, 1, 0.f}, 64, 128}, {{-1, 0, -0.25f}, 128, 0},
        {{0, 0, 1.f}, 0, 255}, // no direction: angle 0; offsets beyond 0.25 saturate
    };
    for (const ClipCase& c : clips) {
        const GLVec2ub l = pack_clipline(c.clipline);
        EXPECT_EQ(int(l.x), int(c.angle)) << c.clipline;
        EXPECT_EQ(int(l.y), int(c.offset)) << c.clipline;
    }

    struct ColorCase
    {
        uint32_t argb;
        bool gamma;
        uint8_t r, g, b;
    };
    // Alpha does not affect the result. With gamma, 128 becomes 255 * (128 / 255)^2.2, about
    // 55.98, and 55 is expected, so the fraction is dropped, not rounded. For the same reason a
    // green of 1 ends as 0.
    const ColorCase colors[] = {
        {0x7F808080, false, 128, 128, 128},
        {0x7F808080, true, 55, 55, 55},
        {0x00FF0100, true, 255, 0, 0},
        {0xFF102030, false, 0x10, 0x20, 0x30},
    };
    for (const ColorCase& c : colors) {
        const GLVec3ub v = pack_color(c.argb, c.gamma);
        EXPECT_EQ(int(v.x), int(c.r)) << std::hex << c.argb;
        EXPECT_EQ(int(v.y), int(c.g)) << std::hex << c.argb;
        EXPECT_EQ(int(v.z), int(c.b)) << std::hex << c.argb;
    }
}

TEST(SplatRecords, RecordsTakeTheirDefaultsForMissingProperties)
{
    SplatDataBase cloud;
    cloud.resize(1);
    cloud.set_point(0, kCellMin + Vec3f(4, 0, 2));
    // The cloud has points but no optional properties, so whatever is not a position must come
    // from the defaults. White stays 255 even with gamma switched on.
    const SplatPackSource bare(cloud, true);
    const GLSplatData s = make_splat_record(bare, 0, kCellMin, inverse_cell_size(kCellSize));
    EXPECT_EQ(s.x, 65535);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.z, 32768);
    EXPECT_EQ(int(s.r), 255);
    EXPECT_EQ(int(s.g), 255);
    EXPECT_EQ(int(s.b), 255);
    EXPECT_EQ(int(s.status), 0);
    EXPECT_EQ(int(s.azimuth), 0);
    EXPECT_EQ(int(s.polar), 0);
    EXPECT_EQ(s.index, 0xFFFF);
    EXPECT_EQ(int(s.clip_angle), 0);
    EXPECT_EQ(int(s.clip_offset), 0);
    const GLPointData p = make_point_record(bare, 0, kCellMin, inverse_cell_size(kCellSize));
    EXPECT_EQ(p.x, 65535);
    EXPECT_EQ(p.w, 65535);
    const GLPointColoredData c = make_point_colored_record(bare, 0, kCellMin, inverse_cell_size(kCellSize));
    EXPECT_EQ(c.z, 32768);
    // Byte channels reach at most 255, so the sum 1020 requires all four to be full.
    EXPECT_EQ(int(c.r) + c.g + c.b + c.a, 4 * 255);
}

TEST(SplatRecords, SplatRecordBytesFromEveryProperty)
{
    SplatDataBase cloud;
    // The record is built from point 1 of 2, so a packer that ignored the index would be noticed.
    cloud.resize(2);
    cloud.add_normals();
    cloud.add_colors();
    cloud.add_cliplines();
    cloud.add_indices();
    cloud.add_status_bits();
    cloud.set_point(1, kCellMin);
    cloud.set_normal(1, Vec3f(0, 0, 0)); // never estimated
    cloud.set_color(1, 128, 1, 255, 9);
    cloud.set_clipline(1, Vec3f(0, -1, 0.25f));
    cloud.set_index(1, 70000);
    cloud.set_status_bit(1, SplatDataBase::kStatusSelected, true);

    const GLSplatData r =
        make_splat_record(SplatPackSource(cloud, true), 1, kCellMin, inverse_cell_size(kCellSize));
    // Comparing raw bytes fixes the field order and offsets as well as the values: 6 + 3 + 1 + 2 +
    // 2 + 2 = 16.
    uint8_t bytes[16];
    std::memcpy(bytes, &r, 16);
    const uint8_t expected[16] = {0,    0,    0,   0, 0, 0, // position at the minimum corner
                                  55,   0,    255,          // colour with gamma 2.2
                                  0x4,                      // status
                                  128,  255,                // the zero normal
                                  0x70, 0x11,               // 70000 mod 65536 = 4464, little-endian
                                  191,  255};               // clip line
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(int(bytes[i]), int(expected[i])) << "byte " << i;

    // "TileIndices" wins over "Indices".
    PropertyHandle tiles = kNoProperty;
    cloud.add_property<uint16_t>(tiles, "TileIndices");
    cloud.property<uint16_t>(tiles, 1) = 7;
    EXPECT_EQ(make_splat_record(SplatPackSource(cloud, false), 1, kCellMin, 0.25f).index, 7);
    // Without gamma the colour is stored as it is.
    const GLPointColoredData c =
        make_point_colored_record(SplatPackSource(cloud, false), 1, kCellMin, inverse_cell_size(kCellSize));
    EXPECT_EQ(int(c.r), 128);
    EXPECT_EQ(int(c.g), 1);
    // The point was given alpha 9, yet the record holds 255: alpha is not taken from the cloud.
    EXPECT_EQ(int(c.a), 255);
}
