#pragma once
// Synthetic scans of the shared site (platform/scene) for tests and benchmarks: the room is ray cast
// on a row/column grid of a terrestrial scanner with range noise. Each scan comes back in the
// scanner's own frame together with its true pose. Results depend only on the arguments (and not on
// the number of threads).

#include "base/Utils/VectorTypes.h"
#include "platform/scene/Site.h"

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace Noxa {
namespace Test {

struct ScanOptions
{
    double angular_step_deg = 1.0; // between rows and between columns
    double min_polar_deg = 30.0;   // polar angle from +z of the first row (the top)
    double max_polar_deg = 150.0;  // of the last row (the bottom)
    float range_noise = 0.002f;    // standard deviation, along the ray
    double min_range = 0.3;        // shorter returns are dropped (the scanner's own mount)
    uint64_t seed = 1;
};

// One scan: points in the scanner's frame, with their grid row and column. Polar angle theta of row
// r is min_polar + r * step; azimuth phi of column c is c * step; a ray's direction in the scanner
// frame is (sin theta cos phi, sin theta sin phi, cos theta).
struct SyntheticScan
{
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity(); // scanner frame -> site frame
    int num_rows = 0;
    int num_columns = 0;
    std::vector<Vec3f> points;
    std::vector<Vec3f> normals; // true surface normals in the scanner frame, facing the scanner
    std::vector<int> rows;
    std::vector<int> columns;
};

class SyntheticScene : public Scene::Site
{
public:
    // The standard room of the shared site.
    static SyntheticScene room();

    // Casts one ray per grid cell from the pose's origin; rays that hit nothing are skipped.
    SyntheticScan scan(const Eigen::Matrix4d& pose, const ScanOptions& options = ScanOptions()) const;
};

using Scene::scanner_pose;

// A rigid motion turning by exactly angle_deg about a random axis and moving by exactly
// translation (length) in a random direction; deterministic for a seed.
Eigen::Matrix4d perturbation(double angle_deg, double translation, uint64_t seed);

// A scanner pose moved by a perturbation in the scanner's own frame (pose * perturbation): the
// scanner turns by exactly angle_deg about its own origin and that origin moves by exactly
// translation. (perturbation * pose would turn it about the site origin instead, moving a scanner
// 10 m away by a further 17 cm per degree.)
Eigen::Matrix4d perturbed_pose(const Eigen::Matrix4d& pose, double angle_deg, double translation,
                               uint64_t seed);

// Rotation angle (degrees) and translation length of a^-1 * b.
void pose_difference(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b, double& angle_deg,
                     double& translation);

} // namespace Test
} // namespace Noxa
