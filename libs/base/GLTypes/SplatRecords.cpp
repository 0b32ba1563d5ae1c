/*
 * Packs points of a cloud into compact records of three layouts: position only, position with
 * colour, or the full splat. A SplatPackSource gathers the cloud's array pointers once; the make
 * functions then build one record per point index from it. Positions are stored relative to a
 * cell, so the caller passes that cell's minimum corner and the result of inverse_cell_size(). The
 * index is not checked and must lie within the cloud.
 */
#include "base/GLTypes/SplatRecords.h"

#include "base/GLTypes/PackNormal.h"
#include "base/SplatCloud/SplatDataBase.h"

#include <array>
#include <cmath>

namespace Noxa {

namespace {

// Truncates toward zero, then clamps to 0..max; NaN gives 0.
template <class T> T clamp_trunc(double v, double max)
{
    if (!(v > 0.0))
        return 0;
    v = std::trunc(v);
    if (v > max)
        return static_cast<T>(max);
    return static_cast<T>(v);
}

uint8_t clamp8(double v)
{
    return clamp_trunc<uint8_t>(v, 255.0);
}

std::array<uint8_t, 256> make_gamma_table()
{
    // Entries are truncated, not rounded: 128 gives 55.98 and is stored as 55, while 0 and 255 map
    // to themselves.
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = clamp8(double(std::pow(float(c / 255.0), 2.2f)) * 255.0);
    return table;
}

const std::array<uint8_t, 256>& gamma_table()
{
    static const std::array<uint8_t, 256> table = make_gamma_table();
    return table;
}

} // namespace

// Any mode other than the two point modes gets the size of the full splat record.
size_t record_size(int32_t mode)
{
    switch (mode) {
    case kRecordPoint:
        return sizeof(GLPointData);
    case kRecordPointColored:
        return sizeof(GLPointColoredData);
    default:
        return sizeof(GLSplatData);
    }
}

float inverse_cell_size(double cell_size)
{
    return float(1.0 / cell_size);
}

GLVec3us pack_position(const Vec3f& p, const Vec3f& cell_min, float inverse_size)
{
    // Maps the cell to 0..1 per axis, then to 0..65535 with rounding. With p = 2.5, a cell minimum
    // of 2 and a cell size of 2, q is 0.25 and the stored value 16384. Points outside the cell are
    // clamped to its faces.
    const Vec3f q = (p + (-cell_min)) * inverse_size;
    GLVec3us out;
    out.x = clamp_trunc<uint16_t>(double(q[0]) * 65535.0 + 0.5, 65535.0);
    out.y = clamp_trunc<uint16_t>(double(q[1]) * 65535.0 + 0.5, 65535.0);
    out.z = clamp_trunc<uint16_t>(double(q[2]) * 65535.0 + 0.5, 65535.0);
    return out;
}

GLVec2ub pack_clipline(const Vec3f& c)
{
    const double x = c[0], y = c[1];
    const double r = std::sqrt(x * x + y * y);
    double degrees = 0.0;
    // A direction of length zero keeps angle 0, while a NaN one enters the branch and ends at 180
    // degrees, byte 128.
    if (!(r < 1e-12)) {
        const double cosine = x / r;
        const double clamped = cosine > -1.0 ? std::fmin(1.0, cosine) : -1.0; // NaN gives -1
        degrees = std::acos(clamped) * 180.0 / 3.141592653589793;
        if (y < 0.0)
            degrees = 360.0 - degrees;
    }
    GLVec2ub out;
    out.x = clamp8(float(degrees) / 360.0f * 255.0f + 0.5f);
    // Offsets from -0.25 to 0.25 fill the byte: -0.25 gives 0, 0 gives 128 and 0.25 gives 255;
    // values beyond are clamped.
    out.y = clamp8(2.0f * ((c[2] + 0.25f) * 255.0f) + 0.5f);
    return out;
}

GLVec3ub pack_color(uint32_t argb, bool gamma)
{
    GLVec3ub out;
    out.x = uint8_t((argb >> 16) & 0xFF);
    out.y = uint8_t((argb >> 8) & 0xFF);
    out.z = uint8_t(argb & 0xFF);
    if (gamma) {
        const std::array<uint8_t, 256>& table = gamma_table();
        out.x = table[out.x];
        out.y = table[out.y];
        out.z = table[out.z];
    }
    return out;
}

// Holds bare pointers, so the cloud must outlive this object and its arrays must not be
// reallocated meanwhile. The make functions test the optional pointers and skip whatever the cloud
// lacks.
SplatPackSource::SplatPackSource(const SplatDataBase& cloud, bool gamma_switch) : gamma(gamma_switch)
{
    points = cloud.points().data();
    if (cloud.has_normals())
        normals = cloud.normals().data();
    if (cloud.has_cliplines())
        cliplines = cloud.cliplines().data();
    if (cloud.has_colors())
        colors = cloud.colors().data();
    if (cloud.has_status_bits())
        status = cloud.status_bits().data();
    // A 16-bit "TileIndices" property takes precedence; the cloud's general indices are looked at
    // only without it.
    PropertyHandle tiles = kNoProperty;
    if (cloud.get_property<uint16_t>(tiles, "TileIndices"))
        tile_indices = cloud.property_array<uint16_t>(tiles).data().data();
    else if (cloud.has_indices())
        indices = cloud.indices().data();
}

namespace {

// Position and (when the cloud has colours) colour of point i into a record with x, y, z, r, g, b.
template <class Record>
void set_position_and_color(Record& r, const SplatPackSource& s, size_t i, const Vec3f& cell_min,
                            float inverse_size)
{
    const GLVec3us p = pack_position(s.points[i], cell_min, inverse_size);
    r.x = p.x;
    r.y = p.y;
    r.z = p.z;
    if (s.colors) {
        const GLVec3ub c = pack_color(s.colors[i], s.gamma);
        r.r = c.x;
        r.g = c.y;
        r.b = c.z;
    }
}

} // namespace

GLSplatData make_splat_record(const SplatPackSource& s, size_t i, const Vec3f& cell_min, float inverse_size)
{
    GLSplatData r;
    set_position_and_color(r, s, i, cell_min, inverse_size);
    if (s.status)
        r.status = s.status[i];
    if (s.normals)
        pack_normal(s.normals[i], r.azimuth, r.polar);
    // General indices keep only their low 16 bits, so 65537 is stored as 1; tile indices already
    // fit.
    if (s.tile_indices)
        r.index = s.tile_indices[i];
    else if (s.indices)
        r.index = uint16_t(uint32_t(s.indices[i]) & 0xFFFFu);
    if (s.cliplines) {
        const GLVec2ub l = pack_clipline(s.cliplines[i]);
        r.clip_angle = l.x;
        r.clip_offset = l.y;
    }
    return r;
}

GLPointData make_point_record(const SplatPackSource& s, size_t i, const Vec3f& cell_min, float inverse_size)
{
    GLPointData r;
    const GLVec3us p = pack_position(s.points[i], cell_min, inverse_size);
    r.x = p.x;
    r.y = p.y;
    r.z = p.z;
    return r;
}

GLPointColoredData make_point_colored_record(const SplatPackSource& s, size_t i, const Vec3f& cell_min,
                                             float inverse_size)
{
    GLPointColoredData r;
    set_position_and_color(r, s, i, cell_min, inverse_size);
    return r;
}

} // namespace Noxa
