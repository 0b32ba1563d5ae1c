#pragma once
// An image of the site: the surface colour (sRGB-encoded, black where a ray hits nothing) is
// ray-cast on a grid of every `step`-th pixel, the last row and column included, and interpolated
// bilinearly in between. With step 1 every pixel is ray-cast; a larger step trades exactness away
// from the grid (the colour function is smooth, object edges are not) for speed on large images.

#include "platform/scene/PinholeCamera.h"

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <vector>

namespace Noxa {
namespace Scene {

class Site;

// Runs body(0) ... body(count - 1), possibly in parallel; every index exactly once.
using ParallelFor = std::function<void(int64_t count, const std::function<void(int64_t)>& body)>;

// The colour of the first surface along the ray, or black for a miss.
Eigen::Vector3f color_along(const Site& site, const Ray& ray);

class SampledImage
{
public:
    // width, height >= 1; step >= 1.
    SampledImage(int width, int height, int step);

    // Casts the grid's rays; `parallel` runs the grid rows (an OpenMP loop when it is empty).
    void render(const Site& site, const PinholeCamera& camera, const ParallelFor& parallel = ParallelFor());

    // Exact at grid pixels, bilinear between them.
    Eigen::Vector3f color(int x, int y) const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    int step() const { return m_step; }

private:
    int grid_x(int i) const;
    int grid_y(int j) const;

    int m_width, m_height, m_step;
    int m_columns, m_rows; // grid size
    std::vector<Eigen::Vector3f> m_samples;
};

} // namespace Scene
} // namespace Noxa
