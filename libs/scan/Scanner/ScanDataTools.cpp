/*
 * Colours a scan's points by projecting them into the images of its scan position. colorize checks
 * its input and has make_projections reduce each image to a matrix, a viewing axis and a size
 * before the scan is touched. A parallel loop then lets accumulate add up weighted samples per
 * point, and store_colors divides each sum by its weight and writes the result serially. Sums and
 * weights are indexed by point, so the threads share only data they read.
 */
#include "scan/Scanner/ScanDataTools.h"

#include "base/Utils/ColorConversion.h"
#include "platform/log/Log.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Noxa {
namespace ScanDataTools {

namespace {

// What the point loop needs of one image, computed once.
struct Projection
{
    // Maps a homogeneous scan point to (u * z, v * z, z), with u and v in pixels.
    Eigen::Matrix<double, 3, 4> P; // K * (scanner -> camera)
    Eigen::Vector3d axis;          // the camera's viewing direction in the scan frame
    double W = 0.0, H = 0.0;       // the camera's image size
    const ColorImage* image = nullptr;
};

// Stops at the first image without camera or pixels. `out` may then be partly filled, and the
// caller gives up without using it.
bool make_projections(const ScanProjectData& record, const std::vector<std::shared_ptr<ColorImage>>& images,
                      uint64_t scanpos, std::vector<Projection>& out, int& bits)
{
    for (size_t k = 0; k < images.size(); ++k) {
        const ScanProjectData::CameraPtr camera = record.get_camera(scanpos, k);
        if (!camera || !images[k]) {
            NOXA_LOG_F(ERROR, "Colorizing: image %zu of scan position %llu has no camera or no pixels", k,
                       static_cast<unsigned long long>(scanpos));
            return false;
        }
        const Eigen::Matrix4d pose = record.image_pose(scanpos, k);
        Eigen::Matrix3d K;
        K << camera->fx, 0.0, camera->cx, 0.0, camera->fy, camera->cy, 0.0, 0.0, 1.0;
        Projection p;
        p.P = K * pose.topRows<3>();
        // The pose leads from scanner to camera, so the third column of its inverse is the
        // camera's z axis seen in the scan frame.
        p.axis = pose.inverse().block<3, 1>(0, 2);
        p.W = camera->nx;
        p.H = camera->ny;
        p.image = images[k].get();
        out.push_back(p);
        // Ends as the largest depth of the images, which picks the colour property for the whole
        // scan.
        bits = std::max(bits, int(images[k]->bits));
    }
    return true;
}

// Adds the weighted sample of every image that sees the point.
void accumulate(const Vec3f& point, const std::vector<Projection>& projections, Vec3f& color_sum,
                float& weight_sum)
{
    const Eigen::Vector3d p(point[0], point[1], point[2]);
    for (const Projection& pr : projections) {
        // Dividing by z would also give a point behind the camera a pixel, so points not on the
        // viewing side are dropped first.
        if (p.dot(pr.axis) <= 0.0)
            continue;
        const Eigen::Vector3d uvw = pr.P * p.homogeneous();
        double u = uvw.x(), v = uvw.y();
        // With z close to 0 the division is left out, which avoids infinite coordinates.
        if (std::abs(uvw.z()) > 1e-6) {
            u /= uvw.z();
            v /= uvw.z();
        }
        // pixel (trunc(u + 0.5), trunc(v + 0.5)) inside the image; truncation goes toward zero
        if (!(u + 0.5 > -1.0 && u + 0.5 < pr.image->width && v + 0.5 > -1.0 && v + 0.5 < pr.image->height))
            continue;
        // Distance to the nearest image border, in pixels. For W = 2000 the border zone is 100
        // wide: d = 50 gives t = 0.5 and weight 0.25, and from d = 100 on the weight is 1.
        const double d = std::min(std::min(u, v), std::min(pr.W - u, pr.H - v));
        const double border = 0.05 * pr.W;
        const double t = d < border && border > 0.0 ? d / border : 1.0;
        const float weight = float(t * t);
        color_sum += weight * pr.image->sample_bilinear(u, v);
        weight_sum += weight;
    }
}

// Clamping to [0, 1] keeps the cast in range, and adding 0.5 rounds: with top = 255, 0.5 gives 128
// and 1.0 gives 255.
template <class T> T quantized(const Vec3f& c, float top)
{
    T out;
    for (int i = 0; i < 3; ++i) {
        const float v = std::min(std::max(c[i], 0.0f), 1.0f);
        out[i] = typename T::value_type(v * top + 0.5f);
    }
    return out;
}

// The blended colours into the output property; returns the number of coloured points.
uint64_t store_colors(RangeData& scan, RangeData::Standard property, const std::vector<Vec3f>& sums,
                      const std::vector<float>& weights)
{
    uint64_t colored = 0;
    std::vector<unsigned char>& status = scan.status_bits();
    for (size_t i = 0; i < sums.size(); ++i) {
        // Also keeps the division below from a zero weight. A point whose only sample lies exactly
        // on the border, d = 0, counts as unseen too.
        if (!(weights[i] > 0.0f)) {
            status[i] = uint8_t(status[i] | RangeData::kStatusExcluded);
            continue;
        }
        const Vec3f c = sums[i] / weights[i];
        if (property == RangeData::kRGB8)
            scan.rgb8()[i] = quantized<Vec3uc>(c, 255.0f);
        else if (property == RangeData::kRGB16)
            scan.rgb16()[i] = quantized<Vec3us>(c, 65535.0f);
        else
            scan.rgb32()[i] = c;
        ++colored;
    }
    return colored;
}

} // namespace

bool colorize(const ScanProjectData& record, const std::vector<std::shared_ptr<ColorImage>>& images,
              uint64_t scanpos, RangeData& scan)
{
    if (!scan.has(RangeData::kCartesianCoords)) {
        NOXA_LOG_F(ERROR, "Expecting cartesian coordinates for range data.");
        return false;
    }
    const ScanProjectData::ScanPosPtr position = record.get_scanpos(scanpos);
    if (!position) {
        NOXA_LOG_F(ERROR, "Colorizing: no scan position %llu", static_cast<unsigned long long>(scanpos));
        return false;
    }
    // Image k is paired with camera k of the position, so the lists must have the same length.
    if (images.size() != position->images.size()) {
        std::cerr << "Expecting size of vector of images to match with number of images in this scanpos"
                  << std::endl;
        return false;
    }
    std::cout << "Colorizing form " << images.size() << " images." << std::endl;
    std::vector<Projection> projections;
    int bits = 0;
    if (!make_projections(record, images, scanpos, projections, bits))
        return false;
    if (projections.empty()) {
        NOXA_LOG_F(ERROR, "Unknown bitrate of input images");
        return false;
    }
    // Images of 8 and 16 bits together give RGB16; a largest depth other than 8 or 16 gives RGB32,
    // whose values are stored without clamping.
    const RangeData::Standard property =
        bits == 8 ? RangeData::kRGB8 : (bits == 16 ? RangeData::kRGB16 : RangeData::kRGB32);
    // First change to the scan; the checks that return false all lie above.
    scan.add_standard(property);

    const std::vector<Vec3f>& xyz = scan.cartesian_coords();
    const int64_t n = int64_t(scan.num_points());
    std::vector<Vec3f> sums(size_t(n), Vec3f(0.0f));
    std::vector<float> weights(size_t(n), 0.0f);
    // One thread per started block of 4096 points, up to the OpenMP limit: 10000 points give at
    // most 3 threads, and an empty scan gives 1.
    const int team = int(std::max<int64_t>(1, std::min<int64_t>(omp_get_max_threads(), n / 4096 + 1)));
#pragma omp parallel for schedule(static) num_threads(team)
    for (int64_t i = 0; i < n; ++i)
        accumulate(xyz[size_t(i)], projections, sums[size_t(i)], weights[size_t(i)]);

    const uint64_t colored = store_colors(scan, property, sums, weights);
    std::cout << colored << " / " << n << " points colored." << std::endl;
    return true;
}

} // namespace ScanDataTools
} // namespace Noxa
