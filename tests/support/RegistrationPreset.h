#pragma once
// The application's registration preset, shared by the registration tests and benchmarks.
// Header-only so the support library itself does not depend on the registration library.

#include "registration/PointCloudReg.h"

namespace Noxa {
namespace Test {

// One pass with the border criterion on, for a cloud resolution c, a search distance d and a
// probing cell of the given size.
inline RegistrationParameters app_registration_parameters(double c, double d, double area)
{
    RegistrationParameters p(0.01);
    p.num_iterations = 1;
    p.first_max_overlap_distance_proj = p.last_max_overlap_distance_proj = d;
    p.first_max_overlap_distance_cp = p.last_max_overlap_distance_cp = 2 * d;
    p.min_points_in_overlap = 10;
    p.radius_border_criterion = 2 * c;
    p.max_allowed_plane_distance_border = c / 2;
    p.enable_border_criterion = true;
    p.probing_cell_size = area;
    return p;
}

} // namespace Test
} // namespace Noxa
