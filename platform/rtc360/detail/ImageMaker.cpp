// Images rendered from the shared site with the image's pinhole camera, placed at the setup's
// scanner pose times the image pose, scaled by the white point's channel gains.

#include "platform/rtc360/detail/Objects.h"

#include "platform/scene/SampledImage.h"
#include "platform/scene/Site.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Noxa {
namespace Rtc360 {
namespace detail {

namespace {

// Writes one row of packed pixels and touches no other row, which lets render_image run the rows
// in parallel without a lock.
void write_row(const Scene::SampledImage& sampled, const Eigen::Vector3f& gain, int32_t format, int y,
               uint8_t* row)
{
    for (int x = 0; x < sampled.width(); ++x) {
        const Eigen::Vector3f c = sampled.color(x, y).cwiseProduct(gain);
        if (format == Rtc360_PixelFormat_Rgb8) {
            // The gain can push a channel past 1, so it is clamped before scaling: 1.2 gives 255,
            // and 0.5 gives 127.5, which rounds to 128.
            for (int k = 0; k < 3; ++k)
                row[3 * x + k] = uint8_t(std::lround(std::min(std::max(c[k], 0.0f), 1.0f) * 255.0f));
        } else {
            // Other formats take the three floats as they are, 12 bytes per pixel, with the gain
            // applied but no clamping.
            std::memcpy(row + 12 * size_t(x), c.data(), 12);
        }
    }
}

} // namespace

void render_image(ImageObject& image, Pool& pool)
{
    const ManifestImage& manifest = image.manifest;
    Scene::PinholeCamera camera;
    camera.width = int(manifest.width);
    camera.height = int(manifest.height);
    camera.fx = camera.fy = manifest.focalLength;
    camera.cx = image.principal_point.x();
    camera.cy = image.principal_point.y();
    camera.camera_to_site = image.scope.setup->scannerPose * manifest.pose;

    Scene::SampledImage sampled(camera.width, camera.height, int(manifest.sampleStep));
    const auto parallel = [&pool](int64_t n, const std::function<void(int64_t)>& body) {
        pool.parallel_for(n, body);
    };
    // The samples must be complete before the rows below are written, since write_row reads its
    // colours from them.
    sampled.render(*image.workflow->site, camera, parallel);

    const size_t bytes_per_pixel = manifest.pixelFormat == Rtc360_PixelFormat_Rgb8 ? 3 : 12;
    const size_t row_bytes = size_t(manifest.width) * bytes_per_pixel;
    // Sized once up front so the row pointers stay valid: a 100 pixel wide Rgb8 image has 300
    // bytes per row, and row 2 starts at byte 600.
    image.pixels.assign(row_bytes * manifest.height, 0);
    const Eigen::Vector3f gain(image.white_point.red, image.white_point.green, image.white_point.blue);
    pool.parallel_for(manifest.height, [&](int64_t y) {
        write_row(sampled, gain, manifest.pixelFormat, int(y), image.pixels.data() + size_t(y) * row_bytes);
    });
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
