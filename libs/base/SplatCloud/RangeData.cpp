/*
 * Keeps a scan as optional standard per-point properties, each with a fixed name and element type,
 * and computes some of them from others. m_handles holds the slot of each standard property;
 * update_handles() looks the slots up again by name and type, for instance after a copy. The add_
 * methods that convert data check that their source exists, add the target property and then fill
 * it point by point, overwriting values already there. Spherical coordinates are ordered distance,
 * azimuth, polar angle, with angles in degrees, either as floats or as one packed word plus a
 * distance.
 */
#include "base/SplatCloud/RangeData.h"
#include "base/Utils/ParallelThreshold.h"

#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"

#include <cmath>

namespace Noxa {

// Indexed by Standard, so the order here must follow that enum. The strings are the keys of the
// property lookup: after a change of spelling, properties stored under the old name are no longer
// found.
const char* const RangeData::kNames[RangeData::kNumStandard] = {"StatusBits",
                                                                "RGB8",
                                                                "RGB16",
                                                                "RGB32",
                                                                "Y16UV8",
                                                                "CartesianCoords",
                                                                "CartesiandCoords",
                                                                "SphericalCoords",
                                                                "SphericalCompressedAngles",
                                                                "SphericalDistances",
                                                                "Normals",
                                                                "Intensities",
                                                                "Intensities8",
                                                                "RowColIndex",
                                                                "MixedPixelProbabilityBits",
                                                                "TimeStamps"};

namespace {

// Calls f(T()) with the element type of a standard property.
template <class F> void with_element_type(RangeData::Standard s, F&& f)
{
    // Callers use only the type of the argument, never its value. Lookup and creation both go
    // through this switch, so they agree on the type. For a value without a case `f` is not
    // called.
    switch (s) {
    case RangeData::kStatusBits:
    case RangeData::kIntensities8:
    case RangeData::kMixedPixelProbabilityBits:
        f(static_cast<unsigned char>(0));
        return;
    case RangeData::kRGB8:
        f(Vec3uc());
        return;
    case RangeData::kRGB16:
        f(Vec3us());
        return;
    case RangeData::kRGB32:
    case RangeData::kCartesianCoords:
    case RangeData::kSphericalCoords:
    case RangeData::kNormals:
        f(Vec3f());
        return;
    case RangeData::kY16UV8:
    case RangeData::kSphericalCompressedAngles:
        f(0u);
        return;
    case RangeData::kCartesiandCoords:
        f(Vec3d());
        return;
    case RangeData::kSphericalDistances:
    case RangeData::kIntensities:
        f(0.0f);
        return;
    case RangeData::kRowColIndex:
        f(Vec2ui());
        return;
    case RangeData::kTimeStamps:
        f(0.0);
        return;
    default:
        return;
    }
}

constexpr double kPi = 3.14159265358979323846;

} // namespace

RangeData::RangeData()
{
    // reset() ends in add_standard(), which reads the handle to decide whether the property
    // exists, so the handles need a defined value first.
    for (PropertyHandle& h : m_handles)
        h = kNoProperty;
    reset();
    header.clear();
}

RangeData::RangeData(const RangeData& other) : PointBaseKernel(other), header(other.header)
{
    update_handles();
}

RangeData& RangeData::operator=(const RangeData& other)
{
    if (this != &other) {
        PointBaseKernel::operator=(other);
        header = other.header;
        update_handles();
    }
    return *this;
}

RangeData::~RangeData() = default;

void RangeData::clear()
{
    reset();
    header.clear();
}

void RangeData::reset()
{
    // The header is left alone here; clear() empties it as well. The status bits are added last
    // because clearing the properties would delete them again.
    m_props.clear();
    PointBaseKernel::clear();
    add_standard(kStatusBits);
}

void RangeData::resize(size_t count)
{
    // The old count has to be taken before the base class changes it. Growing from 100 to 150
    // points clears the status of points 100 to 149 and keeps the others; shrinking clears
    // nothing.
    const size_t old = m_num_points;
    PointBaseKernel::resize(count);
    if (has(kStatusBits) && count > old) {
        std::vector<unsigned char>& s = status_bits();
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(old), s.end(), static_cast<unsigned char>(0));
    }
}

void RangeData::update_handles()
{
    // The base constructor calls this before the handles are set up; they are initialised there.
    for (int s = 0; s < kNumStandard; ++s) {
        with_element_type(static_cast<Standard>(s), [&](auto tag) {
            using T = decltype(tag);
            get_property<T>(m_handles[s], kNames[s]);
        });
    }
}

PropertyHandle RangeData::add_standard(Standard s)
{
    if (m_handles[s] == kNoProperty) {
        with_element_type(s, [&](auto tag) {
            using T = decltype(tag);
            PropertyHandle h = kNoProperty;
            add_property<T>(h, kNames[s]);
        });
    }
    // The local handle above is dropped. Within this file only the constructor and
    // update_handles() write m_handles, so this value relies on update_handles() having run when
    // the property was added.
    return m_handles[s];
}

void RangeData::remove_standard(Standard s)
{
    PropertyHandle h = m_handles[s];
    if (h != kNoProperty)
        remove_property(h);
}

bool RangeData::add_row_col_index()
{
    // False means that nothing was added, either because the indices exist already or because the
    // header has no usable grid size. Only the second case is logged.
    if (has(kRowColIndex))
        return false;
    Platform::Stopwatch timer;
    int64_t rows = 0, columns = 0;
    header.getInt("numRows", rows);
    header.getInt("numColumns", columns);
    if (rows <= 0 || columns <= 0) {
        NOXA_LOG_S(ERROR) << "No grid dimension available";
        return false;
    }
    add_standard(kRowColIndex);
    std::vector<Vec2ui>& rc = row_col_index();
    // Points are taken to be stored column by column, with the row index running fastest. With 4
    // rows, point 9 gets row 9 % 4 = 1 and column 9 / 4 = 2.
    const uint64_t r = static_cast<uint64_t>(rows);
    for (uint64_t i = 0; i < m_num_points; ++i)
        rc[i] = Vec2ui(static_cast<unsigned int>(i % r), static_cast<unsigned int>(i / r));
    NOXA_LOG_S(INFO) << "Added row/col indices in " << timer.elapsed_ms() << "ms";
    return true;
}

void RangeData::unpack_angles(uint32_t word, float& phi_deg, float& theta_deg)
{
    // The low 15 bits hold the polar angle in steps of 180/32768 degrees, the high 17 bits the
    // azimuth in steps of 360/131072 degrees; the two small factors are 1/32768 and 1/131072. A
    // polar code of 16384 gives 90 degrees, and so does an azimuth code of 32768.
    theta_deg =
        static_cast<float>(static_cast<double>(static_cast<float>(word & 0x7FFFu)) * 180.0 * 3.0517578125e-5);
    phi_deg =
        static_cast<float>(static_cast<double>(static_cast<float>(word >> 15)) * 360.0 * 7.62939453125e-6);
}

uint32_t RangeData::pack_angles(double phi, double theta)
{
    // Brings the polar angle into 0 to 360, then folds the part above 180 to the opposite azimuth,
    // which is the same direction. Azimuth 10 with polar angle 200 becomes azimuth 190 with polar
    // angle 160.
    double t = theta - std::floor(theta / 360.0) * 360.0;
    if (t > 180.0) {
        phi += 180.0;
        t = 360.0 - t;
    }
    // The azimuth is wrapped only after the fold, which may have pushed it past 360: 270 + 180 =
    // 450 becomes 90.
    double p = (phi - std::floor(phi / 360.0) * 360.0) / 360.0;
    double q = t / 180.0;
    // Comparisons with a value that is not a number are false, so such an angle becomes 0 here
    // instead of reaching the integer conversion, where the result would be undefined.
    p = p > 0.0 ? std::min(p, 1.0) : 0.0;
    q = q > 0.0 ? std::min(q, 1.0) : 0.0;
    // Adding 0.5 rounds to the nearest code. Azimuth 90 gives 0.25 * 131072 = 32768 and polar
    // angle 90 gives 16384, which unpack_angles() turns back into 90 and 90.
    const uint32_t a = static_cast<uint32_t>(p * 131072.0 + 0.5);
    // A polar angle within half a step of 180 degrees rounds to 32768, which does not fit the
    // 15-bit field: keep it at the largest code instead of carrying into the azimuth.
    const uint32_t e = std::min<uint32_t>(static_cast<uint32_t>(q * 32768.0 + 0.5), 32767u);
    return (a << 15) + e; // an azimuth code of 131072 (360 degrees) wraps to 0
}

bool RangeData::add_cartesian_coords()
{
    if (!has_spherical_coords())
        return false;
    add_standard(kCartesianCoords);
    std::vector<Vec3f>& xyz = cartesian_coords();
    // The float coordinates win when both forms are present, as in get_spherical(). Only the
    // pointers of the chosen form are set, so the loop must not touch the others.
    const bool direct = has(kSphericalCoords);
    const Vec3f* sph = direct ? spherical_coords().data() : nullptr;
    const unsigned int* packed = direct ? nullptr : spherical_compressed_angles().data();
    const float* dist = direct ? nullptr : spherical_distances().data();
    // Each iteration of the loop below writes only element i of its output, so the iterations can
    // run on several threads without locking.
    const int64_t n = static_cast<int64_t>(m_num_points);
#pragma omp parallel for schedule(static) if (int64_t(n) >= kParallelMinPoints)
    for (int64_t i = 0; i < n; ++i) {
        float r, phi, theta;
        if (direct) {
            r = sph[i][0];
            phi = sph[i][1];
            theta = sph[i][2];
        } else {
            r = dist[i];
            unpack_angles(packed[i], phi, theta);
        }
        // The polar angle is measured from the z axis: 0 degrees gives (0, 0, r), while 90 degrees
        // with azimuth 0 gives (r, 0, 0) up to rounding.
        const float phi_rad = static_cast<float>(phi * kPi / 180.0);
        const float theta_rad = static_cast<float>(theta * kPi / 180.0);
        const double s = static_cast<double>(std::sin(theta_rad)) * r;
        xyz[i] = Vec3f(static_cast<float>(std::cos(phi_rad) * s), static_cast<float>(std::sin(phi_rad) * s),
                       static_cast<float>(static_cast<double>(std::cos(theta_rad)) * r));
    }
    return true;
}

bool RangeData::add_spherical_compressed()
{
    if (!has(kSphericalCoords))
        return false;
    // by name and exact type: a property of another type under the name does not count
    add_standard(kSphericalCompressedAngles);
    add_standard(kSphericalDistances);
    const Vec3f* sph = spherical_coords().data();
    unsigned int* packed = spherical_compressed_angles().data();
    float* dist = spherical_distances().data();
    const int64_t n = static_cast<int64_t>(m_num_points);
#pragma omp parallel for schedule(static) if (int64_t(n) >= kParallelMinPoints)
    for (int64_t i = 0; i < n; ++i) {
        // The distance keeps its full float value; only the angles lose precision, to steps of
        // about 0.0027 degrees in azimuth and 0.0055 degrees in polar angle.
        dist[i] = sph[i][0];
        packed[i] = pack_angles(sph[i][1], sph[i][2]);
    }
    return true;
}

bool RangeData::add_intensities8()
{
    if (!has(kIntensities))
        return false;
    add_standard(kIntensities8);
    const float* in = intensities().data();
    unsigned char* out = intensities8().data();
    const int64_t n = static_cast<int64_t>(m_num_points);
#pragma omp parallel for schedule(static) if (int64_t(n) >= kParallelMinPoints)
    for (int64_t i = 0; i < n; ++i) {
        // The 0.5 makes the later truncation round to nearest: 0.5 becomes 128, and 1.0 becomes
        // 255.5 and is capped at 255. Values below 1 and from 255 on are settled by comparison, so
        // negative or infinite input never reaches the integer conversion.
        const double v = static_cast<double>(in[i]) * 255.0 + 0.5;
        // negatives give 0, anything from 255 on gives 255; an intensity that was not measured
        // (not a number) the middle of the scale, neither a weak nor a strong return
        out[i] = std::isnan(v) ? kUnmeasuredIntensity8
                 : v >= 1.0    ? static_cast<unsigned char>(v >= 255.0 ? 255 : static_cast<int>(v))
                               : 0;
    }
    return true;
}

Vec3f RangeData::get_spherical(size_t i) const
{
    // Callers must make sure that has_spherical_coords() is true and that i is a valid point;
    // neither is checked here.
    if (has(kSphericalCoords))
        return spherical_coords()[i];
    float phi, theta;
    unpack_angles(spherical_compressed_angles()[i], phi, theta);
    return Vec3f(spherical_distances()[i], phi, theta);
}

bool RangeData::has_colors() const
{
    return has(kRGB8) || has(kRGB16) || has(kRGB32) || has(kY16UV8);
}

bool RangeData::has_hdr_colors() const
{
    return has(kRGB32) || has(kY16UV8);
}

bool RangeData::has_spherical_coords() const
{
    // Packed angles give only a direction, so they count only together with the distances.
    // add_cartesian_coords() relies on this when it takes both pointers without a further check.
    return has(kSphericalCoords) || (has(kSphericalCompressedAngles) && has(kSphericalDistances));
}

} // namespace Noxa
