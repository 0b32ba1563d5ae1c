/*
 * Ray casts the room on a scanner's row and column grid and provides rigid motions for disturbing
 * poses and measuring the result. A scan runs in two passes: a parallel one writes each ray's
 * result to its own slot, then a serial one packs the hits in grid order, so the output is the
 * same for any number of threads. The pose helpers fit together: pose_difference of a pose and its
 * perturbed_pose gives back the angle and length that were put in.
 */
#include "support/SyntheticScene.h"

#include "platform/scene/Noise.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace Noxa {
namespace Test {

using Scene::gaussian;
using Scene::uniform;

SyntheticScene SyntheticScene::room()
{
    SyntheticScene s;
    static_cast<Scene::Site&>(s) = Scene::Site::room();
    return s;
}

SyntheticScan SyntheticScene::scan(const Eigen::Matrix4d& pose, const ScanOptions& opt) const
{
    SyntheticScan out;
    out.pose = pose;
    const double step = opt.angular_step_deg;
    // The 1e-9 keeps a quotient that rounds just below a whole number from losing the last row.
    // With the default options, 120 / 1 gives 120 steps and so 121 rows, both ends included.
    out.num_rows = int(std::floor((opt.max_polar_deg - opt.min_polar_deg) / step + 1e-9)) + 1;
    // Here the small term is subtracted, because 360 degrees is azimuth 0 again: a 1 degree step
    // gives 359 + 1 = 360 columns, not 361.
    out.num_columns = int(std::floor(360.0 / step - 1e-9)) + 1;
    const Eigen::Matrix3d R = pose.topLeftCorner<3, 3>();
    const Eigen::Vector3d origin = pose.topRightCorner<3, 1>();
    const int64_t n = int64_t(out.num_rows) * out.num_columns;

    // Grid order: index = column * num_rows + row, the layout of structured scans.
    std::vector<float> range(size_t(n), -1.0f);
    std::vector<Vec3f> dir(static_cast<size_t>(n)), nrm(static_cast<size_t>(n));
    const Eigen::Matrix3d Rt = R.transpose();
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < n; ++i) {
        const int col = int(i / out.num_rows), row = int(i % out.num_rows);
        const double theta = (opt.min_polar_deg + row * step) * M_PI / 180.0;
        const double phi = col * step * M_PI / 180.0;
        const Eigen::Vector3d ds(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                 std::cos(theta));
        Eigen::Vector3d normal;
        const double t = cast(origin, R * ds, normal);
        if (t < opt.min_range)
            continue;
        const Eigen::Vector3d ns = Rt * normal;
        nrm[size_t(i)] = Vec3f(float(ns[0]), float(ns[1]), float(ns[2]));
        // The noise is keyed by seed and ray index rather than drawn in sequence, so it does not
        // depend on which thread casts the ray. Slots of dropped rays keep -1.
        range[size_t(i)] = float(t + opt.range_noise * gaussian(opt.seed, uint64_t(i)));
        dir[size_t(i)] = Vec3f(float(ds[0]), float(ds[1]), float(ds[2]));
    }
    size_t count = 0;
    for (float r : range)
        count += r > 0.0f;
    out.points.reserve(count);
    out.normals.reserve(count);
    out.rows.reserve(count);
    out.columns.reserve(count);
    for (int64_t i = 0; i < n; ++i) {
        if (!(range[size_t(i)] > 0.0f))
            continue;
        // Direction and range are both in the scanner frame, so large site coordinates never enter
        // these floats.
        out.points.push_back(dir[size_t(i)] * range[size_t(i)]);
        out.normals.push_back(nrm[size_t(i)]);
        out.rows.push_back(int(i % out.num_rows));
        out.columns.push_back(int(i / out.num_rows));
    }
    return out;
}

Eigen::Matrix4d perturbation(double angle_deg, double translation, uint64_t seed)
{
    auto unit = [&](uint64_t salt) {
        Eigen::Vector3d v;
        do {
            // The axis uses salt 1 and the direction salt 2, so with k they draw from separate
            // keys (3 to 5 and 6 to 8 past seed * 977). A vector too short to normalise reliably
            // is drawn again with a new salt.
            for (int k = 0; k < 3; ++k)
                v[k] = 2.0 * uniform(seed * 977 + salt * 3 + k) - 1.0;
            salt += 101;
        } while (v.norm() < 1e-3);
        return Eigen::Vector3d(v.normalized());
    };
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(angle_deg * M_PI / 180.0, unit(1)).toRotationMatrix();
    m.topRightCorner<3, 1>() = translation * unit(2);
    return m;
}

Eigen::Matrix4d perturbed_pose(const Eigen::Matrix4d& pose, double angle_deg, double translation,
                               uint64_t seed)
{
    return pose * perturbation(angle_deg, translation, seed);
}

void pose_difference(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b, double& angle_deg,
                     double& translation)
{
    const Eigen::Matrix4d d = a.inverse() * b;
    const Eigen::Matrix3d r = d.topLeftCorner<3, 3>();
    // The angle carries no sign, so a turn of -5 degrees reads as 5.
    angle_deg = Eigen::AngleAxisd(r).angle() * 180.0 / M_PI;
    translation = d.topRightCorner<3, 1>().norm();
}

} // namespace Test
} // namespace Noxa
