#pragma once
// The colour of the site's surfaces: a fixed, smooth function of the position (in site
// coordinates), so that a coloured point or an image pixel can be checked against it. Values are
// sRGB-encoded (display) colours in [0.1, 0.9]; each channel is a sine wave along its own direction
// with a period of 1.3 to 1.9 m.

#include <Eigen/Core>

namespace Noxa {
namespace Scene {

Eigen::Vector3d surface_color(const Eigen::Vector3d& site_point);

// The reflected intensity at a site point: the colour's luminance (Rec. 709 weights), in [0.1, 0.9].
double surface_intensity(const Eigen::Vector3d& site_point);

} // namespace Scene
} // namespace Noxa
