#include "registration/PointCloudReg.h"

#include "base/SplatCloud/GridFilter.h"
#include "base/SplatCloud/PointFilter.h"

#include <cfloat>
#include <iostream>

namespace Noxa {

void RegCloud::prepare(const RegistrationParameters& params)
{
    if (data)
        data->release_kdtree();
    select_probing_samples(params);
    build_proximity_grid(2.0 * params.first_max_overlap_distance_cp);
    if (data)
        data->build_kdtree(10);
}

void RegCloud::select_probing_samples(const RegistrationParameters& params)
{
    std::vector<int> candidates;
    double s = params.probing_cell_size;
    int k = 0;
    while (candidates.size() < 1500) {
        if (data)
            GridFilter::select_representatives_per_cell(*data, s, candidates, false);
        s *= 0.5;
        if (k > 0)
            std::cout << "Refined probing candidates (" << k << ")" << std::endl;
        if (++k == 4)
            break;
    }
    probing_samples.clear();
    probing_samples.reserve(candidates.size());
    if (!params.enable_border_criterion) {
        probing_samples = candidates;
        return;
    }
    if (!has_kdtree())
        data->build_kdtree(10);
    if (!has_kdtree())
        return;
    const PointFilter filter(*data, false);
    const float radius = float(params.radius_border_criterion);
    // The test is read-only on the cloud; decide in parallel, keep in candidate order.
    std::vector<unsigned char> border(candidates.size(), 0);
#pragma omp parallel for schedule(dynamic, 64)
    for (int64_t i = 0; i < int64_t(candidates.size()); ++i)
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
