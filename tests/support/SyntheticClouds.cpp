/*
 * Thins a synthetic scan to one measured point per occupied grid cell and packs the survivors with
 * their normals into a cloud. make_test_site does this for each standard pose, keeping pose and
 * cloud at the same index, and coarse_test_site holds one such site for the whole process. Its
 * clouds are shared and can be modified through their pointers, so a test that changes one must
 * work on a copy.
 */
#include "support/SyntheticClouds.h"

#include "base/SplatCloud/SparseGrid.h"

#include <algorithm>
#include <cfloat>

namespace Noxa {
namespace Test {

std::shared_ptr<SplatData> make_splat_cloud(const SyntheticScan& scan, double grid_cell)
{
    struct Cell
    {
        float distance = FLT_MAX;
        size_t index = 0;
    };
    InfSparseGridT<Cell, 3> grid;
    grid.reset(float(grid_cell));
    for (size_t i = 0; i < scan.points.size(); ++i) {
        const Vec3i k = grid.cell_index(scan.points[i]);
        Cell* c = grid.find(k);
        if (!c)
            c = &grid.insert(k, Cell());
        // Squared distance is enough for comparing; on a tie the strict test below keeps the
        // earlier scan point.
        const float d = (scan.points[i] - grid.cell_center(k)).sqrnorm();
        if (d < c->distance) {
            c->distance = d;
            c->index = i;
        }
    }
    std::vector<size_t> keep;
    keep.reserve(grid.size());
    for (const auto& e : grid)
        keep.push_back(e.second.index);
    std::sort(keep.begin(), keep.end()); // scan order, independent of the hash layout

    auto cloud = std::make_shared<SplatData>();
    cloud->add_normals();
    cloud->add_status_bits();
    cloud->resize(keep.size());
    for (size_t j = 0; j < keep.size(); ++j) {
        cloud->set_point(j, scan.points[keep[j]]);
        cloud->set_normal(j, scan.normals[keep[j]]);
    }
    return cloud;
}

TestSite make_test_site(double angular_step_deg, double grid_cell)
{
    TestSite out;
    const SyntheticScene room = SyntheticScene::room();
    ScanOptions opt;
    opt.angular_step_deg = angular_step_deg;
    for (const Eigen::Matrix4d& pose : SyntheticScene::standard_poses()) {
        // Each scan gets its own noise: the seeds run 2, 3, 4 and so on.
        opt.seed += 1;
        out.truth.push_back(pose);
        out.clouds.push_back(make_splat_cloud(room.scan(pose, opt), grid_cell));
    }
    return out;
}

const TestSite& coarse_test_site()
{
    static const TestSite site = make_test_site(0.5, 0.05);
    return site;
}

} // namespace Test
} // namespace Noxa
