/*
 * Computes colour and intensity from the position alone: each channel is a sine along one main
 * axis whose phase drifts with a second axis, and surface_intensity() blends the three channels.
 */
#include "platform/scene/SurfaceColor.h"

#include <cmath>

namespace Noxa {
namespace Scene {

Eigen::Vector3d surface_color(const Eigen::Vector3d& p)
{
    const double tau = 2.0 * M_PI;
    return {0.5 + 0.4 * std::sin(tau * p.x() / 1.9 + 1.1 * p.z()),
            0.5 + 0.4 * std::sin(tau * p.y() / 1.6 + 0.7 * p.x() + 0.5),
            0.5 + 0.4 * std::sin(tau * p.z() / 1.3 + 0.9 * p.y() + 1.0)};
}

double surface_intensity(const Eigen::Vector3d& p)
{
    const Eigen::Vector3d c = surface_color(p);
    // The weights add up to 1, so the result stays within the channels' own range.
    return 0.2126 * c.x() + 0.7152 * c.y() + 0.0722 * c.z();
}

} // namespace Scene
} // namespace Noxa
