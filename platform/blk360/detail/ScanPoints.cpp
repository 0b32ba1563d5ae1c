// Points ray-cast from the measurement's station. Point k lies on scanline k / size at row k % size;
// points beyond the declared grid continue it with further scanlines.

#include "platform/blk360/detail/Device.h"

#include "platform/scene/Site.h"
#include "platform/scene/SurfaceColor.h"

#include <algorithm>
#include <cmath>

namespace Noxa {
namespace Blk360 {
namespace detail {

std::vector<Blk360_ChunkPoint> scan_points(const MeasurementState& m, uint64_t first_point, uint32_t count)
{
    std::vector<Blk360_ChunkPoint> out(count, Blk360_ChunkPoint{0.0f, 0.0f, 0.0f, 0.0f});
    if (!m.config.pointCloud)
        return out;
    static const Scene::Site site = Scene::Site::room();
    const PointCloudConfig& p = *m.config.pointCloud;
    const double d_h = (p.hAngleEnd - p.hAngleBegin) / p.scanlineCount;
    const double d_v = (p.vAngleEnd - p.vAngleBegin) / p.scanlineSize;
    const Eigen::Matrix3d r = m.scanner_to_site.topLeftCorner<3, 3>();
    const Eigen::Vector3d origin = m.scanner_to_site.topRightCorner<3, 1>();
    const std::vector<uint64_t>& zeros = m.config.faults.zeroPoints;

    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t k = first_point + i;
        if (std::find(zeros.begin(), zeros.end(), k) != zeros.end())
            continue;
        const float h = float(p.hAngleBegin + double(k / p.scanlineSize) * d_h);
        const float v = float(p.vAngleBegin + double(k % p.scanlineSize) * d_v);
        // The vertical angle counts from the nadir: the polar angle from the zenith is pi - v.
        const double polar = M_PI - double(v);
        const Eigen::Vector3d dir(std::sin(polar) * std::cos(double(h)),
                                  std::sin(polar) * std::sin(double(h)), std::cos(polar));
        const Eigen::Vector3d site_dir = r * dir;
        const double t = site.cast(origin, site_dir);
        if (t <= 0.0)
            continue; // no return
        out[i] = Blk360_ChunkPoint{h, v, float(t), float(Scene::surface_intensity(origin + t * site_dir))};
    }
    return out;
}

std::vector<Blk360_ChunkPoint> foreign_points(uint32_t count)
{
    return std::vector<Blk360_ChunkPoint>(count, Blk360_ChunkPoint{0.25f, 1.5f, 999.0f, 1.0f});
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
