#include "registration/PointCloudReg.h"

#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/PointFilter.h"
#include "registration/ParallelTeam.h"

#include <cfloat>
#include <iostream>

namespace Noxa {

bool RegCloud::prepare(const RegistrationParameters& params, bool verbose)
{
    if (!data) {
        std::cerr << "Unable to prepare scan " << id << " for registration: it has no point cloud"
                  << std::endl;
        probing_samples.clear();
        proximity_grid.reset(float(2.0 * params.first_max_overlap_distance_cp));
        return false;
    }
    // A tree from before may belong to other points; the sample selection builds a fresh one when
    // its border test needs it, and that tree then serves the run.
    data->release_kdtree();
    select_probing_samples(params, verbose);
    build_proximity_grid(2.0 * params.first_max_overlap_distance_cp);
    if (!data->has_kdtree())
        data->build_kdtree(10);
    return true;
}

void RegCloud::select_probing_samples(const RegistrationParameters& params, bool verbose)
{
    std::vector<int> candidates;
    probing_samples.clear();
    if (!data)
        return;
    double s = params.probing_cell_size;
    for (int k = 0; k < kMaxProbingSelections && candidates.size() < kProbingSampleTarget; ++k) {
        GridFilter::select_representatives_per_cell(*data, s, candidates, false);
        s *= 0.5;
        if (k > 0 && verbose)
            std::cout << "Refined probing candidates (" << k << ")" << std::endl;
    }
    if (!params.enable_border_criterion) {
        probing_samples = candidates;
        return;
    }
    probing_samples.reserve(candidates.size());
    // No candidate needs no border test and no tree (an empty cloud has neither).
    if (candidates.empty())
        return;
    if (!has_kdtree())
        data->build_kdtree(10);
    if (!has_kdtree())
        return;
    const PointFilter filter(*data, false);
    const float radius = float(params.radius_border_criterion);
    // The test is read-only on the cloud; decide in parallel, keep in candidate order.
    const int64_t count = int64_t(candidates.size());
    std::vector<unsigned char> border(candidates.size(), 0);
#pragma omp parallel for schedule(dynamic, 64) num_threads(team_size(count, 64))
    for (int64_t i = 0; i < count; ++i)
        border[size_t(i)] = filter.is_border_point(uint64_t(candidates[size_t(i)]), radius,
                                                   params.max_allowed_plane_distance_border);
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!border[i])
            probing_samples.push_back(candidates[i]);
}

void RegCloud::build_proximity_grid(double cell)
{
    proximity_grid.reset(float(cell));
    if (!data)
        return;
    for (const Vec3f& p : data->points()) {
        const Vec3i k = proximity_grid.cell_index(p);
        if (!proximity_grid.find(k))
            proximity_grid.insert(k, 1);
    }
}

} // namespace Noxa
