/*
 * Writes one synthetic room scan as an E57 file in the style the caller asks for, and returns what
 * a reader should get from it. The scan is spread over its full grid, encoded into parallel
 * arrays, and handed to the writer through buffers that point into those arrays. Each intensity or
 * colour style is spread over several functions: one declares the field, one encodes the value,
 * and for intensity another predicts the value read back. These must agree, so a change to a style
 * has to be made in all of them.
 */
#include "support/ForeignE57.h"

#include "e57/CompressedVectorWriter.h"
#include "e57/ImageFile.h"
#include "e57/Node.h"
#include "support/SyntheticScene.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace Noxa {
namespace Test {

namespace E = Noxa::E57;

namespace {

constexpr const char* kCartesian[3] = {"cartesianX", "cartesianY", "cartesianZ"};
constexpr const char* kColour[3] = {"colorRed", "colorGreen", "colorBlue"};
constexpr const char* kBound[3][2] = {
    {"xMinimum", "xMaximum"}, {"yMinimum", "yMaximum"}, {"zMinimum", "zMaximum"}};

using Style = ForeignE57;

// The values one record is written with.
struct Records
{
    // Parallel arrays with one entry per grid cell, returns and misses alike. The buffers take
    // their data pointers, so nothing may be appended once the buffers are made.
    std::vector<double> xyz[3], sph[3], intensity, colour[3];
    std::vector<int64_t> row, column;
    std::vector<int32_t> invalid, intensityInvalid, colourInvalid;
};

double encoded_intensity(Style::Intensity _kind, double _v)
{
    switch (_kind) {
    case Style::Intensity::Signed12Bit:
    case Style::Intensity::FloatUndeclared:
        return -2048.0 + _v * 4095.0;
    case Style::Intensity::Integer11Bit:
        return std::round(_v * 2047.0);
    case Style::Intensity::Scaled:
        return std::round(_v * 4095.0) * 0.5 - 100.0;
    case Style::Intensity::Scaled15Bit:
        return std::round(_v * 32767.0);
    case Style::Intensity::Constant:
        return 0.0;
    case Style::Intensity::Limits12In16:
        return std::round(_v * 4095.0);
    default:
        return _v;
    }
}

// The value a reader should give: the encoded one brought back by the range the file states.
double expected_intensity(Style::Intensity _kind, bool _limits, double _v)
{
    // The integer styles repeat the rounding of the encoder, so the loss from quantising is part
    // of the expected value: 0.5 in Scaled comes back as 2048 / 4095, about 0.50012.
    switch (_kind) {
    case Style::Intensity::Signed12Bit:
        // The field is single precision, so the value passes through float here to pick up the
        // same rounding as in the file.
        return (double(float(encoded_intensity(_kind, _v))) + 2048.0) / 4095.0;
    case Style::Intensity::FloatUndeclared:
        return _limits ? (encoded_intensity(_kind, _v) + 2048.0) / 4095.0 : _v;
    case Style::Intensity::Integer11Bit:
        return std::round(_v * 2047.0) / 2047.0;
    case Style::Intensity::Scaled:
        return std::round(_v * 4095.0) / 4095.0;
    case Style::Intensity::Scaled15Bit:
        return std::round(_v * 32767.0) / 32767.0;
    case Style::Intensity::Constant:
        return 0.0;
    case Style::Intensity::Limits12In16:
        // Divided by 4095, the maximum in the stated limits, and not by the 65535 that the field
        // itself could hold.
        return std::round(_v * 4095.0) / 4095.0;
    default:
        return double(float(_v));
    }
}

// Spreads a byte over the range of the style. The factor 257 maps 255 exactly to 65535. Scaled
// rounds to thousandths, so 128 becomes 0.502; the error stays below 0.13 of a byte step, and
// rounding to the nearest byte recovers the original.
double encoded_colour(const Style& _s, uint8_t _c)
{
    switch (_s.colour) {
    case Style::Colour::Integer16:
        return _c * 257.0;
    case Style::Colour::FloatUnit:
        return _c / 255.0;
    case Style::Colour::Scaled:
        return std::round(_c / 255.0 * 1000.0) * 0.001;
    case Style::Colour::FloatUndeclared:
        // The field declares no range, so the values change with the limits: with them they fill
        // the 0 to 65535 that colorLimits states, without them they stay in [0, 1].
        return _s.limits ? _c * 257.0 : _c / 255.0;
    default:
        return _c;
    }
}

void add_pose(E::Node& _scan, const Eigen::Matrix4d& _pose, double _quaternionScale)
{
    // All four components are multiplied by the same factor, which leaves the rotation unchanged
    // once a reader normalises it. With a factor of 2, the identity is written as w = 2 and x = y
    // = z = 0.
    const Eigen::Quaterniond q(Eigen::Matrix3d(_pose.topLeftCorner<3, 3>()));
    E::Node pose = E::Node::structure(), rotation = E::Node::structure(), translation = E::Node::structure();
    rotation.set("w", E::Node::floating(q.w() * _quaternionScale));
    rotation.set("x", E::Node::floating(q.x() * _quaternionScale));
    rotation.set("y", E::Node::floating(q.y() * _quaternionScale));
    rotation.set("z", E::Node::floating(q.z() * _quaternionScale));
    // The three names follow from consecutive character codes: x, y, z.
    for (int a = 0; a < 3; ++a)
        translation.set(std::string(1, char('x' + a)), E::Node::floating(_pose(a, 3)));
    pose.set("rotation", rotation);
    pose.set("translation", translation);
    _scan.set("pose", pose);
}

void add_intensity(const Style& _s, E::Node& _scan, E::Node& _proto)
{
    E::Node limits = E::Node::structure();
    switch (_s.intensity) {
    // Without intensity there is neither a field nor limits, so the function leaves before the
    // shared block below.
    case Style::Intensity::None:
        return;
    case Style::Intensity::Unit:
        _proto.set("intensity", E::Node::floating(0, E::FloatPrecision::Single, 0, 1));
        break;
    case Style::Intensity::Signed12Bit:
        _proto.set("intensity", E::Node::floating(0, E::FloatPrecision::Single, -2048, 2047));
        break;
    case Style::Intensity::Integer11Bit:
        _proto.set("intensity", E::Node::integer(0, 0, 2047));
        break;
    case Style::Intensity::Scaled:
        // Raw 0 to 4095 with scale 0.5 and offset -100 covers -100 to 1947.5, the span the encoder
        // produces.
        _proto.set("intensity", E::Node::scaled_integer(0, 0, 4095, 0.5, -100));
        break;
    // Nothing here states a range, so intensityLimits is the only place where a reader can find
    // one.
    case Style::Intensity::FloatUndeclared:
        _proto.set("intensity", E::Node::floating(0));
        break;
    case Style::Intensity::Scaled15Bit:
        _proto.set("intensity", E::Node::scaled_integer(0, 0, 32767, 1.0, 0.0));
        break;
    case Style::Intensity::Constant:
        _proto.set("intensity", E::Node::integer(0, 0, 255));
        break;
    // This style is about limits narrower than the field, so it writes its own whatever the limits
    // option says, and returns before the shared block could replace them.
    case Style::Intensity::Limits12In16:
        _proto.set("intensity", E::Node::integer(0, 0, 65535));
        limits.set("intensityMinimum", E::Node::integer(0, 0, 4095));
        limits.set("intensityMaximum", E::Node::integer(4095, 0, 4095));
        _scan.set("intensityLimits", limits);
        return;
    }
    if (_s.limits) {
        // Scaled15Bit states its raw span; the other styles that get here state -2048 to 2047,
        // which fits the encoding of Signed12Bit and FloatUndeclared.
        const bool wide = _s.intensity == Style::Intensity::Scaled15Bit;
        limits.set("intensityMinimum", E::Node::floating(wide ? 0.0 : -2048.0));
        limits.set("intensityMaximum", E::Node::floating(wide ? 32767.0 : 2047.0));
        _scan.set("intensityLimits", limits);
    }
}

// The declared range of a grid index field whose values are `_first`..`_last`.
E::Node index_field(Style::Indices _kind, int64_t _first, int64_t _last)
{
    // The first argument is the node's own value and has to lie inside the declared range. For
    // values 1 to 10 the default declares exactly 1 to 10, while Wide declares 0 to INT32_MAX; a
    // negative first index lowers the minimum of Wide to itself. Only the default uses the last
    // index.
    switch (_kind) {
    case Style::Indices::Wide:
        return E::Node::integer(_first, std::min<int64_t>(_first, 0), INT32_MAX);
    case Style::Indices::Full32:
        return E::Node::integer(_first, INT32_MIN, INT32_MAX);
    case Style::Indices::Full64:
        return E::Node::integer(_first, INT64_MIN, INT64_MAX);
    default:
        return E::Node::integer(_first, _first, _last);
    }
}

void add_colour(const Style& _s, E::Node& _scan, E::Node& _proto)
{
    // The three channels are declared alike. For None the return leaves the whole function at the
    // first channel, so no limits are written either.
    for (const char* c : kColour)
        switch (_s.colour) {
        case Style::Colour::None:
            return;
        case Style::Colour::Bytes:
            _proto.set(c, E::Node::integer(0, 0, 255));
            break;
        case Style::Colour::Integer16:
            _proto.set(c, E::Node::integer(0, 0, 65535));
            break;
        case Style::Colour::FloatUnit:
            _proto.set(c, E::Node::floating(0, E::FloatPrecision::Single, 0, 1));
            break;
        case Style::Colour::Scaled:
            _proto.set(c, E::Node::scaled_integer(0, 0, 1000, 0.001));
            break;
        case Style::Colour::FloatUndeclared:
            _proto.set(c, E::Node::floating(0, E::FloatPrecision::Single));
            break;
        }
    if (_s.limits) {
        E::Node limits = E::Node::structure();
        for (const char* c : kColour) {
            limits.set(std::string(c) + "Minimum", E::Node::integer(0, 0, 65535));
            limits.set(std::string(c) + "Maximum", E::Node::integer(65535, 0, 65535));
        }
        _scan.set("colorLimits", limits);
    }
}

} // namespace

ForeignScan write_foreign_e57(const std::string& path, const ForeignE57& s)
{
    const SyntheticScene room = SyntheticScene::room();
    // A station outside the list of standard poses makes at() throw, before any file is opened. A
    // negative one does too, since the cast turns it into a huge index.
    const Eigen::Matrix4d site_pose = SyntheticScene::standard_poses().at(size_t(s.station));
    ScanOptions options;
    options.angular_step_deg = s.step_deg;
    const SyntheticScan scan = room.scan(site_pose, options);
    const int R = scan.num_rows, C = scan.num_columns;
    // Maps each grid cell to its point, with -1 where the scan has no return. Cells run column by
    // column: with 3 rows, column 2 and row 1 give 7.
    std::vector<int> at(size_t(R) * size_t(C), -1);
    for (size_t i = 0; i < scan.points.size(); ++i)
        at[size_t(scan.columns[i]) * size_t(R) + size_t(scan.rows[i])] = int(i);

    ForeignScan truth;
    truth.rows = R;
    truth.columns = C;
    // The shift moves the scan within the site. In world mode the coordinates carry both pose and
    // shift, so the expected pose is the identity; otherwise the points stay local and the pose
    // carries them.
    Eigen::Matrix4d pose = site_pose;
    pose.topRightCorner<3, 1>() += s.shift;
    truth.pose = s.world ? Eigen::Matrix4d::Identity() : pose;
    Records r;
    // Starts inverted, so the first return sets both corners. Misses are left out below, since
    // their placeholder position is not a measurement.
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(DBL_MAX), hi = -lo;
    // This loop order fixes the record order, and the expected values are appended in the same
    // order, so record number c * R + row indexes both.
    for (int c = 0; c < C; ++c)
        for (int row = 0; row < R; ++row) {
            const int k = at[size_t(c) * size_t(R) + size_t(row)];
            // a direction without a return is written at the scanner
            const Vec3f& q = k < 0 ? Vec3f(0, 0, 0) : scan.points[size_t(k)];
            const Eigen::Vector3d local(q[0], q[1], q[2]);
            const Eigen::Vector3d site = (site_pose * local.homogeneous()).head<3>();
            // Local coordinates leave out the shift because the pose already has it; adding it
            // here too would apply it twice.
            const Eigen::Vector3d p = s.world ? Eigen::Vector3d(site + s.shift) : local;
            if (k >= 0) {
                lo = lo.cwiseMin(p);
                hi = hi.cwiseMax(p);
            }
            for (int a = 0; a < 3; ++a)
                r.xyz[a].push_back(p[a]);
            const double range = p.norm();
            r.sph[0].push_back(range);
            r.sph[1].push_back(std::atan2(p.y(), p.x()));
            // A local miss sits at the origin with range 0, and the test keeps 0 / 0 from putting
            // a NaN in the elevation.
            r.sph[2].push_back(range > 0 ? std::asin(p.z() / range) : 0.0);
            r.row.push_back(s.index_origin + row);
            r.column.push_back(s.index_origin + c);
            r.invalid.push_back(k < 0 ? 1 : 0);
            const size_t record = r.row.size() - 1;
            // The two patterns use coprime steps, so the flags fall on different records as well
            // as together: intensity is missing at 2, 7, 12, 17 and colour at 3, 10, 17. With a
            // flag option off, even misses get ordinary values.
            const bool noIntensity = s.intensity_flags && (k < 0 || record % 5 == 2);
            const bool noColour = s.colour_flags && (k < 0 || record % 7 == 3);
            r.intensityInvalid.push_back(noIntensity ? 1 : 0);
            r.colourInvalid.push_back(noColour ? 1 : 0);
            // Stays within 0.2 to 0.8, away from both ends of the range.
            const double v = 0.2 + 0.6 * (0.5 + 0.5 * std::sin(site.x() * 2 + site.z()));
            // An unmeasured record gets the placeholder as it stands, without encoding. The
            // expected value is then NaN, which equals nothing, so a comparison must test for it
            // first.
            r.intensity.push_back(noIntensity ? s.unmeasured : encoded_intensity(s.intensity, v));
            // Colour follows the unshifted position across the room: x = 3 gives 0.75 and a red of
            // 191. The clamp keeps points slightly outside the walls from wrapping around in the
            // byte.
            const Vec3uc rgb(uint8_t(std::lround(255 * std::clamp(site.x() / 12 + 0.5, 0.0, 1.0))),
                             uint8_t(std::lround(255 * std::clamp(site.y() / 8 + 0.5, 0.0, 1.0))),
                             uint8_t(std::lround(255 * std::clamp(site.z() / 3.2, 0.0, 1.0))));
            for (int a = 0; a < 3; ++a)
                r.colour[a].push_back(noColour ? s.unmeasured : encoded_colour(s, rgb[a]));
            truth.valid.push_back(k >= 0);
            // The expected position is in the shifted site frame in both modes, whichever frame
            // the file uses.
            truth.world.push_back(site + s.shift);
            truth.intensity.push_back(noIntensity ? std::nan("")
                                                  : expected_intensity(s.intensity, s.limits, v));
            // The original byte is kept even when the file holds a placeholder, so check
            // colour_measured before comparing.
            truth.rgb.push_back(rgb);
            truth.colour_measured.push_back(!noColour);
        }

    const size_t n = r.row.size();
    E::ImageFile f(path, E::ImageFile::Mode::Write);
    f.root().set("formatName", E::Node::string("ASTM E57 3D Imaging Data File"));
    f.root().set("guid", E::Node::string("{foreign-file}"));
    f.root().set("versionMajor", E::Node::integer(1));
    f.root().set("versionMinor", E::Node::integer(0));
    f.root().set("data3D", E::Node::vector(true));
    f.root().set("images2D", E::Node::vector(true));
    E::Node node = E::Node::structure();
    f.root().get("/data3D").append(node);
    node.set("guid", E::Node::string("{foreign-scan}"));
    node.set("name", E::Node::string("Foreign"));
    // In world mode the file has no pose at all. Otherwise pose_error is multiplied on the right,
    // so it acts in the scanner's own frame, and it goes only into the file: the returned pose
    // does not include it.
    if (!s.world)
        add_pose(node, Eigen::Matrix4d(pose * s.pose_error), s.quaternion_scale);
    // Both ends are inclusive: an origin of 1 with 10 rows gives 1 to 10.
    E::Node index = E::Node::structure();
    index.set("rowMinimum", E::Node::integer(s.index_origin));
    index.set("rowMaximum", E::Node::integer(s.index_origin + R - 1));
    index.set("columnMinimum", E::Node::integer(s.index_origin));
    index.set("columnMaximum", E::Node::integer(s.index_origin + C - 1));
    node.set("indexBounds", index);
    if (s.spherical_bounds) {
        const double radians = M_PI / 180.0;
        truth.azimuth_start = 0.0;
        // Ends one full step after the start of the last column, so 360 columns of 1 degree close
        // the circle.
        truth.azimuth_end = C * s.step_deg * radians;
        // Elevation is 90 degrees minus the polar angle, which swaps the ends: a largest polar
        // angle of 150 would give the smallest elevation, -60.
        truth.elevation_minimum = (90.0 - options.max_polar_deg) * radians;
        truth.elevation_maximum = (90.0 - options.min_polar_deg) * radians;
        E::Node bounds = E::Node::structure();
        bounds.set("rangeMinimum", E::Node::floating(0.0));
        bounds.set("rangeMaximum", E::Node::floating(100.0));
        bounds.set("azimuthStart", E::Node::floating(truth.azimuth_start));
        bounds.set("azimuthEnd", E::Node::floating(truth.azimuth_end));
        bounds.set("elevationMinimum", E::Node::floating(truth.elevation_minimum));
        bounds.set("elevationMaximum", E::Node::floating(truth.elevation_maximum));
        node.set("sphericalBounds", bounds);
    }
    // The box is in the same frame as the written coordinates and covers real returns only.
    if (s.bounds) {
        E::Node box = E::Node::structure();
        for (int a = 0; a < 3; ++a) {
            box.set(kBound[a][0], E::Node::floating(lo[a]));
            box.set(kBound[a][1], E::Node::floating(hi[a]));
        }
        node.set("cartesianBounds", box);
    }

    // Fields and buffers are added side by side under the same names, so a field added to the
    // prototype needs its buffer as well.
    E::Node proto = E::Node::structure();
    std::vector<E::Buffer> bufs;
    const bool scaled = s.coordinates == Style::Coordinates::Scaled;
    const E::FloatPrecision precision =
        s.coordinates == Style::Coordinates::Single ? E::FloatPrecision::Single : E::FloatPrecision::Double;
    for (int a = 0; a < 3; ++a) {
        // Steps of 1e-4 in 32 bits reach about 214748 either side of the offset, so coordinates
        // far from zero need an offset near them.
        if (scaled)
            proto.set(kCartesian[a],
                      E::Node::scaled_integer(0, INT32_MIN, INT32_MAX, 1e-4, s.scaled_offset[a]));
        else if (s.declared_ranges)
            proto.set(kCartesian[a], E::Node::floating(lo[a] - 1, precision, lo[a] - 1, hi[a] + 1));
        else
            proto.set(kCartesian[a], E::Node::floating(0, precision));
        // The last argument is set just for scaled fields, whose arrays hold real values instead
        // of raw integers.
        bufs.push_back(E::Buffer::of(kCartesian[a], r.xyz[a].data(), n, true, scaled));
    }
    if (s.spherical) {
        const char* names[3] = {"sphericalRange", "sphericalAzimuth", "sphericalElevation"};
        for (int a = 0; a < 3; ++a) {
            proto.set(names[a], E::Node::floating(0));
            bufs.push_back(E::Buffer::of(names[a], r.sph[a].data(), n, true));
        }
    }
    proto.set("rowIndex", index_field(s.indices, s.index_origin, s.index_origin + R - 1));
    proto.set("columnIndex", index_field(s.indices, s.index_origin, s.index_origin + C - 1));
    bufs.push_back(E::Buffer::of("rowIndex", r.row.data(), n));
    bufs.push_back(E::Buffer::of("columnIndex", r.column.data(), n));
    add_intensity(s, node, proto);
    if (s.intensity != Style::Intensity::None) {
        bufs.push_back(E::Buffer::of("intensity", r.intensity.data(), n, true,
                                     s.intensity == Style::Intensity::Scaled ||
                                         s.intensity == Style::Intensity::Scaled15Bit));
        // The flag field exists only together with the intensity it describes; the colour flag
        // below follows the same rule.
        if (s.intensity_flags) {
            proto.set("isIntensityInvalid", E::Node::integer(0, 0, 1));
            bufs.push_back(E::Buffer::of("isIntensityInvalid", r.intensityInvalid.data(), n));
        }
    }
    add_colour(s, node, proto);
    if (s.colour != Style::Colour::None) {
        for (int a = 0; a < 3; ++a)
            bufs.push_back(
                E::Buffer::of(kColour[a], r.colour[a].data(), n, true, s.colour == Style::Colour::Scaled));
        if (s.colour_flags) {
            proto.set("isColorInvalid", E::Node::integer(0, 0, 1));
            bufs.push_back(E::Buffer::of("isColorInvalid", r.colourInvalid.data(), n));
        }
    }
    // The field declares three states, but only 0 for a return and 1 for a miss are written.
    proto.set("cartesianInvalidState", E::Node::integer(0, 0, 2));
    bufs.push_back(E::Buffer::of("cartesianInvalidState", r.invalid.data(), n));

    E::Node points = E::Node::compressed_vector(proto, E::Node::vector(true));
    node.set("points", points);
    // The prototype must be complete and the arrays filled by now. The writer is closed before the
    // file it writes into, and the arrays outlive both.
    E::CompressedVectorWriter writer(f, points, bufs);
    writer.write(n);
    writer.close();
    f.close();
    return truth;
}

} // namespace Test
} // namespace Noxa
