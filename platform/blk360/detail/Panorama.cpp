// Panorama images rendered from the shared site, their camera records, and the colouriser that
// samples them.

#include "platform/blk360/detail/Device.h"

#include "platform/scene/PinholeCamera.h"
#include "platform/scene/SampledImage.h"
#include "platform/scene/Site.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Noxa {
namespace Blk360 {
namespace detail {

namespace {

// Depth range of the projection matrix only; rendering and colouring do not clip to it.
constexpr double kNear = 0.1, kFar = 100.0;

// The standard sRGB decoding curve for values from 0 to 1, linear near black: 0.5 becomes about
// 0.214.
float srgb_to_linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

uint16_t to_half(float f)
{
    return Eigen::numext::bit_cast<uint16_t>(Eigen::half(f));
}

float from_half(uint16_t bits)
{
    return float(Eigen::numext::bit_cast<Eigen::half>(bits));
}

// The fixed turn between the device's image frame and the scanner frame.
Eigen::Matrix4d device_turn()
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // Takes image-frame x to scanner -y, y to scanner +z and z to scanner -x. image_properties
    // applies the inverse to go from scanner to image frame.
    m.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(-M_PI / 2.0, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(M_PI / 2.0, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    return m;
}

} // namespace

ImageGeometry image_geometry(const MeasurementConfig& m, uint32_t index)
{
    ImageGeometry g;
    if (!m.panorama)
        return g;
    const PanoramaConfig& p = *m.panorama;
    // At least 1, so the divisions and the modulo below stay defined.
    const uint32_t n = std::max<uint32_t>(m.image_count(), 1);
    g.width = p.width;
    g.height = p.height;
    // Half the field of view: a quarter more than half the spacing, so neighbours overlap.
    const double half_fov = std::min(std::max(180.0 / n * 1.25, 20.0), 60.0) * M_PI / 180.0;
    // A configured focal length wins. Otherwise six images give a half angle of 30 * 1.25 = 37.5
    // degrees, and a width of 1000 gives 500 / tan(37.5) = about 652 pixels. The limits take over
    // at three images or fewer (60 degrees) and at twelve or more (20 degrees).
    g.focal = p.focalLength > 0.0 ? p.focalLength : 0.5 * p.width / std::tan(half_fov);
    // The principal point lies off the centre, as in a real camera.
    g.cx = 0.52 * p.width;
    g.cy = 0.485 * p.height;
    // Views are spaced evenly over the full turn and indices wrap: with six images, index 7 gets
    // the same 60 degrees as index 1.
    g.camera_to_scanner = Scene::look_pose(360.0 * double(index % n) / n, p.pitch, Eigen::Vector3d::Zero());
    return g;
}

Blk360_ImageProperties image_properties(const ImageGeometry& g)
{
    Blk360_ImageProperties out{};
    out.width = g.width;
    out.height = g.height;
    // The pose's camera looks along +z with y down, while the projection below looks along -z with
    // y up, so both axes are negated before the pose is applied.
    const Eigen::Matrix4d flip = Eigen::Vector4d(1.0, -1.0, -1.0, 1.0).asDiagonal();
    // Eigen matrices are column-major by default, so the record receives the matrix column by
    // column, translation last.
    Eigen::Map<Eigen::Matrix4d>(out.transformation) = device_turn().inverse() * g.camera_to_scanner * flip;

    // An empty geometry must not divide by zero.
    const double w = std::max<uint32_t>(g.width, 1), h = std::max<uint32_t>(g.height, 1);
    Eigen::Matrix4d p = Eigen::Matrix4d::Zero();
    p(0, 0) = 2.0 * g.focal / w;
    p(1, 1) = 2.0 * g.focal / h;
    p(0, 2) = 2.0 * g.cx / w - 1.0;
    p(1, 2) = 1.0 - 2.0 * g.cy / h;
    // With the next term this maps depth -0.1 to -1 and depth -100 to 1 after the division by w.
    p(2, 2) = -(kFar + kNear) / (kFar - kNear);
    p(2, 3) = -2.0 * kFar * kNear / (kFar - kNear);
    p(3, 2) = -1.0;
    Eigen::Map<Eigen::Matrix4d>(out.projection) = p;
    return out;
}

// Needs x and y inside the image and pixels already rendered. HDR images return linear values, the
// others sRGB-encoded ones, so the two are not directly comparable.
Eigen::Vector3f ImageData::color(uint32_t x, uint32_t y) const
{
    const size_t channel_bytes = hdr ? 2 : 1;
    // Rows are stored bottom first while y counts from the top, matching render_image. In a 4 by 3
    // image with 8-bit channels, pixel (1, 0) starts at byte (2 * 4 + 1) * 3 = 27.
    const size_t at = (size_t(geometry.height - 1 - y) * geometry.width + x) * 3 * channel_bytes;
    Eigen::Vector3f c;
    for (int k = 0; k < 3; ++k) {
        if (hdr) {
            uint16_t bits = 0;
            std::memcpy(&bits, &bytes[at + 2 * k], 2);
            c[k] = from_half(bits);
        } else {
            c[k] = float(bytes[at + k]) / 255.0f;
        }
    }
    return c;
}

std::shared_ptr<const ImageData> render_image(const MeasurementState& m, const ImageGeometry& g, bool hdr)
{
    auto out = std::make_shared<ImageData>();
    out->geometry = g;
    out->hdr = hdr;
    // Returns before the panorama settings are dereferenced. The empty byte buffer makes
    // colorize_points skip this image.
    if (g.width == 0 || g.height == 0)
        return out;
    // Built once on the first call and shared by later ones, so it must stay read-only.
    static const Scene::Site site = Scene::Site::room();
    Scene::PinholeCamera camera;
    camera.width = int(g.width);
    camera.height = int(g.height);
    camera.fx = camera.fy = g.focal;
    camera.cx = g.cx;
    camera.cy = g.cy;
    camera.camera_to_site = m.scanner_to_site * g.camera_to_scanner;
    Scene::SampledImage sampled(camera.width, camera.height, int(m.config.panorama->sampleStep));
    sampled.render(site, camera);

    const size_t channel_bytes = hdr ? 2 : 1;
    out->bytes.assign(size_t(g.width) * g.height * 3 * channel_bytes, 0);
    for (uint32_t y = 0; y < g.height; ++y) {
        uint8_t* row = out->bytes.data() + size_t(g.height - 1 - y) * g.width * 3 * channel_bytes;
        for (uint32_t x = 0; x < g.width; ++x) {
            const Eigen::Vector3f c = sampled.color(int(x), int(y));
            for (int k = 0; k < 3; ++k) {
                // Clamping keeps the 8-bit conversion from wrapping and also limits HDR output to
                // the range 0 to 1.
                const float v = std::min(std::max(c[k], 0.0f), 1.0f);
                if (hdr) {
                    const uint16_t bits = to_half(srgb_to_linear(v));
                    std::memcpy(row + (size_t(x) * 3 + k) * 2, &bits, 2);
                } else {
                    row[size_t(x) * 3 + k] = uint8_t(std::lround(v * 255.0f));
                }
            }
        }
    }
    return out;
}

// Projects a point into the images and takes the colour from the one where it lands closest to the
// principal point. The output has one colour per point in the same order; points that no image
// sees stay black. Image pointers must not be null.
std::vector<Blk360_ChunkColor> colorize_points(const std::vector<Blk360_ChunkPoint>& points,
                                               const std::vector<std::shared_ptr<const ImageData>>& images)
{
    std::vector<Eigen::Matrix4d> to_camera;
    for (const auto& image : images)
        to_camera.push_back(image->geometry.camera_to_scanner.inverse());

    std::vector<Blk360_ChunkColor> out(points.size(), Blk360_ChunkColor{0.0f, 0.0f, 0.0f});
    for (size_t i = 0; i < points.size(); ++i) {
        const Blk360_ChunkPoint& pt = points[i];
        if (pt.range <= 0.0f)
            continue;
        // Undoes the angle convention of scan_points: vertical angle 0 gives a polar angle of pi,
        // straight down.
        const double polar = M_PI - double(pt.verticalAngle), h = double(pt.horizontalAngle);
        const Eigen::Vector4d p(pt.range * std::sin(polar) * std::cos(h),
                                pt.range * std::sin(polar) * std::sin(h), pt.range * std::cos(polar), 1.0);
        double best = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < images.size(); ++k) {
            const ImageGeometry& g = images[k]->geometry;
            const Eigen::Vector4d c = to_camera[k] * p;
            // The negated comparison rejects points behind the camera, and NaN as well.
            if (g.width == 0 || g.height == 0 || images[k]->bytes.empty() || !(c.z() > 0.0))
                continue;
            const double u = g.focal * c.x() / c.z() + g.cx, v = g.focal * c.y() / c.z() + g.cy;
            // Bounds are tested after rounding, so u = -0.4 still hits column 0 while -0.6 falls
            // outside.
            const long x = std::lround(u), y = std::lround(v);
            if (x < 0 || y < 0 || x >= long(g.width) || y >= long(g.height))
                continue;
            // Squared pixel distance is enough for comparing. On a tie the earlier image keeps the
            // point.
            const double d = (u - g.cx) * (u - g.cx) + (v - g.cy) * (v - g.cy);
            if (d >= best)
                continue;
            best = d;
            const Eigen::Vector3f col = images[k]->color(uint32_t(x), uint32_t(y));
            out[i] = Blk360_ChunkColor{col[0], col[1], col[2]};
        }
    }
    return out;
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
