#pragma once
// Building simulated RTC360 projects for tests: setups standing in the shared site with a
// consistent tilt and pose, rings of camera images, and the project folder with its manifest.
//
//   Manifest m;
//   ManifestJob& job = add_job(m, "Site A", 1);
//   ManifestSetup& s = add_setup(job, "Setup 12", 11, {30.0, 0.4, -0.2, {2.0, 3.0, 1.5}});
//   s.images = image_ring(4, 0.0);
//   s.faults.calls["Rtc360_ImportWorkflow_GetScan"] = {42, 0};
//   write_manifest_folder(folder, m, error);

#include "platform/rtc360/Rtc360Manifest.h"

#include <Eigen/Core>

#include <string>
#include <vector>

namespace Noxa {
namespace Rtc360 {

// Where a scanner stands: heading about z and a small tilt (degrees), and its position in the site.
struct Station
{
    double heading_deg = 0.0;
    double tilt_x_deg = 0.0;
    double tilt_y_deg = 0.0;
    Eigen::Vector3d position = Eigen::Vector3d(2.0, 3.0, 1.5);
};

// The scanner pose of a station: Rz(heading) * Rx(tilt_x) * Ry(tilt_y), then the position.
Eigen::Matrix4d station_pose(const Station& station);
// The station's tilt matrix: the inverse of its tilt Rx(tilt_x) * Ry(tilt_y), so that the inverse of
// the tilt matrix levels the scan.
Eigen::Matrix4d station_tilt(const Station& station);

// A job with a uuid made from `seed`. The references returned here are those of vector elements: a
// job's reference holds until the next job is added, a setup's until the next setup of its job.
ManifestJob& add_job(Manifest& manifest, const std::string& name, uint64_t seed);
// A setup at the station: uuid from `seed`, creation time 1700000000 + seed, scanner pose and the
// library's setup pose both station_pose, tilt station_tilt; everything else the manifest defaults.
ManifestSetup& add_setup(ManifestJob& job, const std::string& name, uint64_t seed, const Station& station);

// One library session opened the way the program opens it: API object, composite log sink with the
// debugger-output logger, policy, cancellation, `threads` pool threads, an import workflow with the
// folder mounted (mount_error holds the mount's last error). close() and the destructor close it in
// the program's order, releasing the cancellation too.
class SimulatedSession
{
public:
    explicit SimulatedSession(const std::string& folder, int threads = 4);
    ~SimulatedSession() { close(); }
    SimulatedSession(const SimulatedSession&) = delete;
    SimulatedSession& operator=(const SimulatedSession&) = delete;
    void close();

    Rtc360_Handle api = 0, sink = 0, policy = 0, cancel = 0, workflow = 0, mount = 0;
    int32_t mount_error = 0;
    bool closed = false;
};

// `count` images at equal headings from 0 around the scanner, raised by pitch_deg, each a copy of
// `prototype` with its pose set.
std::vector<ManifestImage> image_ring(int count, double pitch_deg,
                                      const ManifestImage& prototype = ManifestImage());

} // namespace Rtc360
} // namespace Noxa
