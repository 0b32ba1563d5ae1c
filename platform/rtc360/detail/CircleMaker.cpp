// Scan circles ray-cast from the setup's pose in the shared site. Circle c looks at azimuth
// horizontalStart + c * horizontalExtent / W; its point p at polar angle verticalStart +
// p * verticalExtent / H, counted from the scanner's zenith.

#include "platform/rtc360/detail/Objects.h"

#include "platform/scene/Noise.h"
#include "platform/scene/Site.h"
#include "platform/scene/SurfaceColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Noxa {
namespace Rtc360 {
namespace detail {

namespace {

// Writes value into the field lowest bit first and leaves the bits of neighbouring fields alone. A
// field may cross a byte border: offset 6, size 4 and value 5 set bit 6 of byte 0 and bit 0 of
// byte 1, and clear the two bits between and after them.
void write_field(uint8_t* pack, const FlagField& field, uint32_t value)
{
    for (uint32_t i = 0; i < field.size; ++i) {
        const uint32_t bit = field.offset + i;
        const uint8_t mask = uint8_t(1u << (bit % 8));
        // Shifting a 32-bit value by 32 or more is undefined, so the higher bits of a wider field
        // are cleared instead.
        if (i < 32 && ((value >> i) & 1u))
            pack[bit / 8] = uint8_t(pack[bit / 8] | mask);
        else
            pack[bit / 8] = uint8_t(pack[bit / 8] & ~mask);
    }
}

uint32_t field_max(const FlagField& field)
{
    // Largest value used for a field, capped at 255: 2 bits give 3, and 8 bits or more give 255.
    return field.size >= 8 ? 255u : (1u << field.size) - 1u;
}

// Within (-pi, pi].
double wrap_angle(double a)
{
    // fmod leaves a value strictly between -2 pi and 2 pi, so one correction is enough: -5 pi/4
    // becomes 3 pi/4, and -pi becomes pi.
    a = std::fmod(a, 2.0 * M_PI);
    if (a > M_PI)
        a -= 2.0 * M_PI;
    if (a <= -M_PI)
        a += 2.0 * M_PI;
    return a;
}

// The defaults are what an invalid point reports: range 0, black and intensity 0.
struct PointSample
{
    bool valid = false;
    double range = 0.0;
    Eigen::Vector3d color = Eigen::Vector3d::Zero();
    double intensity = 0.0;
    double incidence_cos = 1.0; // |cos| of the angle between the ray and the surface normal
};

PointSample sample_point(const Scene::Site& site, const ManifestSetup& s, const Eigen::Vector3d& dir_scanner,
                         uint64_t index)
{
    PointSample out;
    const Eigen::Matrix3d r = s.scannerPose.topLeftCorner<3, 3>();
    const Eigen::Vector3d origin = s.scannerPose.topRightCorner<3, 1>();
    const Eigen::Vector3d dir = r * dir_scanner;
    Eigen::Vector3d normal;
    const double t = site.cast(origin, dir, normal);
    // With invalidEvery 10, points 9, 19, 29 and so on are dropped. The first test turns this off
    // for 0 and also prevents a modulo by zero.
    const bool dropped = s.faults.invalidEvery && index % s.faults.invalidEvery == s.faults.invalidEvery - 1;
    if (t < s.minRange || dropped)
        return out;
    const Eigen::Vector3d hit = origin + t * dir;
    out.valid = true;
    // Noise changes only the reported range; the minimum range test, colour and intensity use the
    // true hit. It is keyed by seed and point index, not by the order in which circles are made.
    out.range = t + (s.rangeNoise > 0.0 ? s.rangeNoise * Scene::gaussian(s.noiseSeed, index) : 0.0);
    out.color = Scene::surface_color(hit);
    out.intensity = Scene::surface_intensity(hit);
    out.incidence_cos = std::abs(normal.dot(dir));
    return out;
}

void size_arrays(CircleData& c, bool with_color)
{
    const size_t n = c.points;
    for (auto& a : c.coords)
        a.assign(n, 0.0f);
    c.intensities.assign(n, 0.0f);
    // Without colour the channel arrays stay empty, so make_circle must write to them only under
    // the same with_color condition.
    if (with_color)
        for (auto& a : c.colors)
            a.assign(n * c.color_stride, 0);
    c.flags.assign(n * c.flag_stride, 0);
}

} // namespace

std::shared_ptr<const CircleData> make_circle(const Scene::Site& site, const ManifestSetup& s, bool colorized,
                                              uint32_t circle)
{
    auto c = std::make_shared<CircleData>();
    c->points = s.points_of_circle(circle);
    c->coordinate_format = s.coordinateFormat;
    // Colour needs both a colorized request and a setup with images; otherwise the circle reports
    // no colour format.
    c->color_format = colorized && s.has_images() ? s.colorFormat : Rtc360_ColorFormat_None;
    c->color_stride = s.color_stride();
    c->flag_stride = s.flag_pack_stride();
    c->validity = s.validity;
    c->saturation = s.saturation;
    c->mixed_pixel = s.mixedPixel;
    const bool with_color = c->color_format == Rtc360_ColorFormat_Float32;
    size_arrays(*c, with_color);

    const double W = s.raster.width, H = s.raster.height;
    const double phi = s.window.horizontalStartInRad + circle * s.window.horizontalExtentInRad / W;
    for (uint32_t p = 0; p < c->points; ++p) {
        const double theta = s.window.verticalStartInRad + p * s.window.verticalExtentInRad / H;
        const Eigen::Vector3d d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                std::cos(theta));
        // Numbers points across the whole scan: with height 1000, point 20 of circle 3 is 3020.
        // Widening before the multiplication avoids 32-bit overflow on large rasters.
        const uint64_t index = uint64_t(circle) * s.raster.height + p;
        const PointSample ps = sample_point(site, s, d, index);
        if (c->coordinate_format == Rtc360_CoordinateFormat_Spherical) {
            c->coords[0][p] = float(wrap_angle(M_PI / 2.0 - phi));
            c->coords[1][p] = float(M_PI / 2.0 - theta);
            c->coords[2][p] = float(ps.range);
        } else {
            // The direction is still in the scanner frame, since only sample_point applies the
            // pose. An invalid point lands on the origin; in the spherical format it keeps its
            // angles with range 0.
            for (int k = 0; k < 3; ++k)
                c->coords[k][p] = float(d[k] * ps.range);
        }
        c->intensities[p] = float(ps.intensity);
        if (with_color)
            for (int k = 0; k < 3; ++k) {
                const float v = float(ps.color[k]);
                // Copied bytewise because the stride may put a float at an unaligned address.
                std::memcpy(&c->colors[k][size_t(p) * c->color_stride], &v, sizeof(v));
            }
        uint8_t* pack = &c->flags[size_t(p) * c->flag_stride];
        write_field(pack, c->validity, ps.valid ? 1u : 0u);
        write_field(pack, c->saturation, ps.valid && ps.intensity >= s.saturationAbove ? 1u : 0u);
        // Grows as the ray grazes the surface: head-on gives 0, and a cosine of 0.25 in an 8-bit
        // field gives 0.75 * 255 = 191.25, stored as 191.
        const double mixed = ps.valid ? (1.0 - ps.incidence_cos) * field_max(c->mixed_pixel) : 0.0;
        write_field(pack, c->mixed_pixel, uint32_t(std::lround(std::min(std::max(mixed, 0.0), 255.0))));
    }
    return c;
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
