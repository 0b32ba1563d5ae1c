#pragma once
// Registration clouds from synthetic scans: reduced on a grid (the point nearest each cell centre)
// with the scan's true normals, in the scanner's own frame.

#include "base/SplatCloud/SplatDataBase.h"
#include "support/SyntheticScene.h"

#include <memory>

namespace Noxa {
namespace Test {

std::shared_ptr<SplatDataBase> make_splat_cloud(const SyntheticScan& scan, double grid_cell);

}  // namespace Test
}  // namespace Noxa
