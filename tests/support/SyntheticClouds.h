#pragma once
// Registration clouds from synthetic scans: reduced on a grid (the point nearest each cell centre)
// with the scan's true normals, in the scanner's own frame.

#include "base/SplatCloud/SplatData.h"
#include "support/SyntheticScene.h"

#include <memory>

namespace Noxa {
namespace Test {

std::shared_ptr<SplatData> make_splat_cloud(const SyntheticScan& scan, double grid_cell);

// The ten standard scans of the room (0.5 degree rays, 2 mm noise) reduced on a 5 cm grid, with
// their true poses; built once per process.
struct TestSite
{
    std::vector<Eigen::Matrix4d> truth;
    std::vector<std::shared_ptr<SplatData>> clouds;
};
const TestSite& coarse_test_site();
// The ten standard scans with rays every `angular_step_deg` (2 mm noise), reduced on `grid_cell`.
TestSite make_test_site(double angular_step_deg, double grid_cell);

} // namespace Test
} // namespace Noxa
