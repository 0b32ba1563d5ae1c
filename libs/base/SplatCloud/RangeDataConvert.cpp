// Range data to splat cloud and back.
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatDataBase.h"

#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Noxa {

namespace {

// A point in whole micrometres. 64-bit, so that coordinates beyond +-2147 m keep distinct keys.
struct MicrometreKey
{
    int64_t x, y, z;
    bool operator==(const MicrometreKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct MicrometreKeyHash
{
    size_t operator()(const MicrometreKey& k) const
    {
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.z) + 0x85157AF5ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

int64_t micrometres(float v)
{
    // As the 32-bit key did (value in double times 1e6, rounded to float, truncated toward zero),
    // only wide enough for any float; not-a-number keys to 0.
    const float scaled = static_cast<float>(static_cast<double>(v) * 1000000.0);
    if (!(std::fabs(scaled) < 9.2e18f))
        return std::isnan(scaled) ? 0 : (scaled > 0 ? INT64_MAX : INT64_MIN);
    return static_cast<int64_t>(scaled);
}

constexpr unsigned char kNotConverted =
    RangeData::kStatusInvalid | RangeData::kStatusFiltered | RangeData::kStatusExcluded;

// Adds to `out` the properties that the conversion fills from `r` and sizes it for `usable` points.
// Returns the handle of the "TimeStamp" property, kNoProperty without time stamps.
PropertyHandle prepare_converted_cloud(const RangeData& r, SplatDataBase& out, bool radii, size_t usable)
{
    if (radii)
        out.add_radii();
    if (r.has(RangeData::kNormals))
        out.add_normals();
    if (r.has(RangeData::kRGB8))
        out.add_colors();
    if (r.has(RangeData::kIntensities) || r.has(RangeData::kIntensities8))
        out.add_intensities();
    PropertyHandle h_time = kNoProperty;
    if (r.has(RangeData::kTimeStamps) && !out.get_property<double>(h_time, "TimeStamp"))
        out.add_property<double>(h_time, "TimeStamp");
    out.resize(usable);
    return h_time;
}

// Copies the usable points of `r` and their values in order into the prepared cloud; the radius of
// a point is `radius_step` times its distance from the scanner (none when radii are false).
void copy_usable_points(const RangeData& r, SplatDataBase& out, bool radii, float radius_step,
                        PropertyHandle h_time)
{
    const size_t n = static_cast<size_t>(r.num_points());
    const std::vector<unsigned char>& status = r.status_bits();
    const std::vector<Vec3f>& xyz = r.cartesian_coords();
    std::vector<Vec3f>& points = out.points();
    for (size_t i = 0, j = 0; i < n; ++i) {
        if (status[i] & kNotConverted)
            continue;
        const Vec3f& p = xyz[i];
        points[j] = p;
        if (radii)
            out.set_radius(j, radius_step * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        if (r.has(RangeData::kNormals))
            out.set_normal(j, r.normals()[i]);
        if (r.has(RangeData::kRGB8)) {
            const Vec3uc& c = r.rgb8()[i];
            out.set_color(j, c[0], c[1], c[2], 255);
        }
        if (r.has(RangeData::kIntensities))
            out.set_intensity(j, r.intensities()[i]);
        else if (r.has(RangeData::kIntensities8))
            out.set_intensity(j, static_cast<float>(r.intensities8()[i]) / 255.0f);
        if (h_time != kNoProperty)
            out.property<double>(h_time, j) = r.time_stamps()[i];
        ++j;
    }
}

// Keeps the first of the points that share a position to the micrometre.
void remove_duplicate_points(SplatDataBase& out)
{
    NOXA_LOG_S(INFO) << "Making points unique...";
    const size_t before = out.num_points();
    const std::vector<Vec3f>& points = out.points();
    std::vector<unsigned char> keep(before, 1);
    std::unordered_set<MicrometreKey, MicrometreKeyHash> seen;
    seen.reserve(before);
    for (size_t j = 0; j < before; ++j) {
        const Vec3f& p = points[j];
        keep[j] = seen.insert({micrometres(p[0]), micrometres(p[1]), micrometres(p[2])}).second ? 1 : 0;
    }
    const size_t removed = out.remove_by_mask(keep);
    NOXA_LOG_S(INFO) << "Removed duplicate points: " << removed << " / " << before;
}

} // namespace

bool RangeData::angular_resolution(double& step) const
{
    int64_t rows = 0, columns = 0;
    double d_azimuth = 0.0, d_elevation = 0.0;
    if (!header.getInt("numRows", rows) || !header.getInt("numColumns", columns) ||
        !header.getDouble("dAzimuth", d_azimuth) || !header.getDouble("dElevation", d_elevation)) {
        NOXA_LOG_S(ERROR) << "Unknown scanning resolution (1).";
        return false;
    }
    if (static_cast<double>(columns) * d_azimuth > 12.566370614359172) {
        NOXA_LOG_S(ERROR) << "dAzimuth, dElevation seem given in degree. rescale to radiance";
        d_azimuth *= 0.017453292519943295;
        d_elevation *= 0.017453292519943295;
    }
    NOXA_LOG_S(INFO) << "dAzimuth: " << d_azimuth;
    NOXA_LOG_S(INFO) << "dElevation: " << d_elevation;
    step = std::max(d_elevation, d_azimuth);
    return true;
}

bool RangeData::convert_to_splat_data(SplatDataBase& out, bool estimate_radii, bool make_unique) const
{
    Platform::Stopwatch timer;
    if (!has(kCartesianCoords)) {
        NOXA_LOG_F(ERROR, "Expect cartesian coordinates in float precision.");
        return false;
    }
    if (!has(kRGB8) && (has(kRGB16) || has(kRGB32) || has(kY16UV8))) {
        NOXA_LOG_F(WARNING, "Range data has colors, but expecting rgb8 tonemapped colors.");
        return false;
    }
    const size_t n = static_cast<size_t>(m_num_points);
    const std::vector<unsigned char>& status = status_bits();
    size_t usable = 0;
    for (size_t i = 0; i < n; ++i)
        usable += (status[i] & kNotConverted) == 0;

    // The angular step only serves the radii: a scan without spherical bounds converts quietly
    // when none are asked for.
    double step = 0.0;
    const bool radii = estimate_radii && angular_resolution(step);
    if (estimate_radii && !radii)
        NOXA_LOG_S(WARNING) << "WARNING: spherical bounds not given. Radius estimate not available.";
    const PropertyHandle h_time = prepare_converted_cloud(*this, out, radii, usable);
    copy_usable_points(*this, out, radii, static_cast<float>(step), h_time);
    if (make_unique)
        remove_duplicate_points(out);
    NOXA_LOG_F(INFO, "Conversion of range data: %gms. %llu / %llu valid.", timer.elapsed_ms(),
               static_cast<unsigned long long>(out.num_points()),
               static_cast<unsigned long long>(m_num_points));
    return true;
}

void splat_data_to_range_data(const SplatDataBase& source, RangeData& target, bool colors, bool normals,
                              bool intensities)
{
    target.add_standard(RangeData::kCartesianCoords);
    const bool with_colors = colors && source.has_colors();
    const bool with_normals = normals && source.has_normals();
    const bool with_intensities = intensities && source.has_intensities();
    if (with_colors)
        target.add_standard(RangeData::kRGB8);
    if (with_normals)
        target.add_standard(RangeData::kNormals);
    if (with_intensities)
        target.add_standard(RangeData::kIntensities);
    const size_t n = static_cast<size_t>(source.num_points());
    target.resize(n);
    std::vector<Vec3f>& xyz = target.cartesian_coords();
    for (size_t i = 0; i < n; ++i) {
        xyz[i] = source.point(i);
        if (with_colors) {
            unsigned char r, g, b, a;
            source.get_color(i, r, g, b, a);
            target.rgb8()[i] = Vec3uc(r, g, b);
        }
        if (with_normals)
            target.normals()[i] = source.normal(i);
        if (with_intensities)
            target.intensities()[i] = source.intensity(i);
    }
}

} // namespace Noxa
