#include "platform/rtc360/Rtc360SimulatedProject.h"

#include "platform/rtc360/Rtc360Uuid.h"
#include "platform/scene/PinholeCamera.h"
#include "platform/scene/Site.h"

#include <Eigen/Geometry>

namespace Noxa {
namespace Rtc360 {

Eigen::Matrix4d station_pose(const Station& s)
{
    return Scene::scanner_pose(s.heading_deg, s.tilt_x_deg, s.tilt_y_deg, s.position);
}

Eigen::Matrix4d station_tilt(const Station& s)
{
    const double k = M_PI / 180.0;
    const Eigen::Matrix3d tilt = (Eigen::AngleAxisd(s.tilt_x_deg * k, Eigen::Vector3d::UnitX()) *
                                  Eigen::AngleAxisd(s.tilt_y_deg * k, Eigen::Vector3d::UnitY()))
                                     .toRotationMatrix();
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = tilt.transpose();
    return m;
}

ManifestJob& add_job(Manifest& manifest, const std::string& name, uint64_t seed)
{
    manifest.jobs.emplace_back();
    ManifestJob& job = manifest.jobs.back();
    job.uuid = uuid_from_seed(seed);
    job.name = name;
    return job;
}

ManifestSetup& add_setup(ManifestJob& job, const std::string& name, uint64_t seed, const Station& station)
{
    job.setups.emplace_back();
    ManifestSetup& s = job.setups.back();
    s.uuid = uuid_from_seed(seed);
    s.name = name;
    s.creationTime = 1700000000ull + seed;
    s.scannerPose = station_pose(station);
    s.pose = s.scannerPose;
    s.tilt = station_tilt(station);
    return s;
}

std::vector<ManifestImage> image_ring(int count, double pitch_deg, const ManifestImage& prototype)
{
    std::vector<ManifestImage> out;
    for (int i = 0; i < count; ++i) {
        ManifestImage im = prototype;
        im.pose = Scene::look_pose(360.0 * i / count, pitch_deg, Eigen::Vector3d::Zero());
        out.push_back(im);
    }
    return out;
}

} // namespace Rtc360
} // namespace Noxa
