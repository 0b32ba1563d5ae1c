/*
 * Fills manifest records for simulated scanner setups and runs a library session on a project
 * folder. A station's angles go through station_pose and station_tilt into the setup that
 * add_setup appends to a job made by add_job. The manifest has to be on disk before a
 * SimulatedSession is constructed, since the constructor mounts the folder straight away.
 */
#include "platform/rtc360/Rtc360SimulatedProject.h"

#include "platform/rtc360/Rtc360Api.h"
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
    // A rotation's transpose is its inverse, so no general matrix inversion is needed. The heading
    // stays out of this matrix.
    m.topLeftCorner<3, 3>() = tilt.transpose();
    return m;
}

ManifestJob& add_job(Manifest& manifest, const std::string& name, uint64_t seed)
{
    manifest.jobs.emplace_back();
    ManifestJob& job = manifest.jobs.back();
    // The uuid depends on the seed alone, so a job and a setup given the same seed get the same
    // uuid.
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

SimulatedSession::SimulatedSession(const std::string& folder, int threads)
{
    api = Rtc360_Api_New();
    sink = Rtc360_CompositeLogSink_New();
    Rtc360_Api_DIRegisterLogSink(api, sink);
    Rtc360_CompositeLogSink_AddVisualStudioLogger(sink);
    policy = Rtc360_ThirdPartySystemPolicy_New();
    cancel = Rtc360_Cancellation_New();
    for (int i = 0; i < threads; ++i)
        Rtc360_ThreadPool_AddThread(Rtc360_Api_DIRetrieveThreadPool(api), cancel);
    workflow = Rtc360_ImportWorkflow_New(api, policy);
    mount = Rtc360_Utf8String_New(folder.c_str());
    Rtc360_ImportWorkflow_AttachMount(workflow, mount);
    // Read directly after the mount, because the next library call on this thread clears the last
    // error.
    mount_error = Rtc360_Api_GetLastError();
}

void SimulatedSession::close()
{
    if (closed)
        return;
    // Set before the releases, so the destructor does nothing after an explicit close() and no
    // handle is released twice.
    closed = true;
    Rtc360_ImportWorkflow_Release(workflow);
    Rtc360_Cancellation_Cancel(cancel);
    Rtc360_Cancellation_Release(cancel);
    Rtc360_Policy_Release(policy);
    Rtc360_Utf8String_Release(mount);
    // The null handle takes the sink's place in the API object before the sink is released.
    Rtc360_Api_DIRegisterLogSink(api, Rtc360_Handle_Null());
    Rtc360_LogSink_Release(sink);
    Rtc360_Api_Release(api);
}

std::vector<ManifestImage> image_ring(int count, double pitch_deg, const ManifestImage& prototype)
{
    std::vector<ManifestImage> out;
    for (int i = 0; i < count; ++i) {
        ManifestImage im = prototype;
        // Multiplying by 360.0 first keeps the division in floating point: count 4 gives headings
        // 0, 90, 180 and 270. A count of 0 skips the loop and returns an empty ring.
        im.pose = Scene::look_pose(360.0 * i / count, pitch_deg, Eigen::Vector3d::Zero());
        out.push_back(im);
    }
    return out;
}

} // namespace Rtc360
} // namespace Noxa
