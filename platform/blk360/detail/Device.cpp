/*
 * Turns a DeviceConfig into the state that the simulated library works on. make_device builds one
 * MeasurementState per configured measurement; make_info fills the record that describes it and
 * station_pose gives the scanner's place in the site. Both derive their results from the
 * configuration alone.
 */
#include "platform/blk360/detail/Device.h"

#include <Eigen/Geometry>

namespace Noxa {
namespace Blk360 {
namespace detail {

namespace {

constexpr double kDeg = M_PI / 180.0;

Blk360_MeasurementInfo make_info(const MeasurementConfig& c)
{
    // Zeroed first, so a measurement without a point cloud or panorama reports zero counts and
    // cleared flags for it.
    Blk360_MeasurementInfo info{};
    info.scanId = c.scanId;
    info.timestamp = c.timestamp;
    if (c.pointCloud) {
        const PointCloudConfig& p = *c.pointCloud;
        info.hasPointCloud = 1;
        info.scanlineCount = p.scanlineCount;
        info.scanlineSize = p.scanlineSize;
        info.hAngleBegin = float(p.hAngleBegin);
        info.hAngleEnd = float(p.hAngleEnd);
        info.vAngleBegin = float(p.vAngleBegin);
        info.vAngleEnd = float(p.vAngleEnd);
        info.pointCloudState = p.state;
        info.pointCloudDensity = p.density;
    }
    if (c.panorama) {
        const PanoramaConfig& p = *c.panorama;
        info.hasPanorama = 1;
        info.panoramaKind = p.hdr ? Blk360_PanoramaKind_HDR : Blk360_PanoramaKind_LDR;
        // LDR reports 1 whatever rawPerHdr holds: with rawPerHdr = 5, an HDR panorama gives 5 and
        // an LDR one 1.
        info.rawImagesPerHdrImage = p.hdr ? p.rawPerHdr : 1u;
        info.rawImageCount = p.rawImages;
    }
    info.hasIrPanorama = c.irPanorama ? 1 : 0;
    info.hasInertialData = c.inertial ? 1 : 0;
    return info;
}

} // namespace

Eigen::Matrix4d station_pose(const Station& s)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // Station angles are in degrees, hence kDeg. The rightmost factor acts on a point first:
    // tiltX, then tiltY, then heading. With heading 90 and no tilt, scanner point (1, 0, 0) lands
    // at position + (0, 1, 0).
    m.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(s.heading * kDeg, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(s.tiltY * kDeg, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(s.tiltX * kDeg, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    m.topRightCorner<3, 1>() = s.position;
    return m;
}

std::shared_ptr<DeviceState> make_device(const DeviceConfig& config)
{
    auto device = std::make_shared<DeviceState>();
    device->config = config;
    const size_t n = config.measurements.size();
    // The foreign id is taken from the next measurement, wrapping at the end: ids 10, 20, 30 get
    // 20, 30, 10, while a lone id 10 gets 11.
    for (size_t i = 0; i < n; ++i) {
        auto m = std::make_shared<MeasurementState>();
        m->config = config.measurements[i];
        m->info = make_info(m->config);
        m->scanner_to_site = station_pose(m->config.station);
        // Another scan of the device is processed alongside; with a single scan a made-up id.
        m->foreign_scan_id = n > 1 ? config.measurements[(i + 1) % n].scanId : m->config.scanId + 1;
        device->measurements.push_back(m);
    }
    return device;
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
