#pragma once
// A simulated device and what it makes from the shared site: the measurement records, the points of
// a chunk (ray cast from the measurement's station), the panorama images (rendered with pinhole
// cameras around the station) and the colours of a chunk's points taken from those images.

#include "platform/blk360/Blk360Config.h"
#include "platform/blk360/Blk360Types.h"

#include <Eigen/Core>

#include <memory>
#include <vector>

namespace Noxa {
namespace Blk360 {
namespace detail {

struct MeasurementState
{
    MeasurementConfig config;
    Blk360_MeasurementInfo info{};
    Eigen::Matrix4d scanner_to_site = Eigen::Matrix4d::Identity();
    uint64_t foreign_scan_id = 0;  // the other scan whose chunks are mixed into this one's
    uint32_t downloaded_raw = 0;   // raw panorama images downloaded so far
    bool download_started = false; // of the point cloud
};

struct DeviceState
{
    DeviceConfig config;
    std::vector<std::shared_ptr<MeasurementState>> measurements;
};

std::shared_ptr<DeviceState> make_device(const DeviceConfig& config);

// The scanner frame's pose in the site: position, Rz(heading) * Ry(tiltY) * Rx(tiltX).
Eigen::Matrix4d station_pose(const Station& station);

// A panorama camera: pixel (x, y) counted from the top row is centred on image point (x, y).
struct ImageGeometry
{
    uint32_t width = 0, height = 0;
    double focal = 1.0, cx = 0.0, cy = 0.0;
    Eigen::Matrix4d camera_to_scanner = Eigen::Matrix4d::Identity(); // x right, y down, z forward
};

// Image `index` of the measurement's panorama.
ImageGeometry image_geometry(const MeasurementConfig& m, uint32_t index);
Blk360_ImageProperties image_properties(const ImageGeometry& g);

struct ImageData
{
    ImageGeometry geometry;
    bool hdr = false;
    std::vector<uint8_t> bytes; // rows bottom first; 3 bytes (LDR) or 3 half floats (HDR) per pixel

    // The pixel's colour: sRGB-encoded for LDR images, linear for HDR ones. Row y counted from the top.
    Eigen::Vector3f color(uint32_t x, uint32_t y) const;
};

std::shared_ptr<const ImageData> render_image(const MeasurementState& m, const ImageGeometry& g, bool hdr);

// Points first_point to first_point + count - 1 of the measurement's scan, in delivery order.
std::vector<Blk360_ChunkPoint> scan_points(const MeasurementState& m, uint64_t first_point, uint32_t count);
// The points of a chunk of another scan mixed into a download: all at range 999.
std::vector<Blk360_ChunkPoint> foreign_points(uint32_t count);

// Each point's colour from the image that sees it nearest to its centre; black when none does.
std::vector<Blk360_ChunkColor> colorize_points(const std::vector<Blk360_ChunkPoint>& points,
                                               const std::vector<std::shared_ptr<const ImageData>>& images);

} // namespace detail
} // namespace Blk360
} // namespace Noxa
