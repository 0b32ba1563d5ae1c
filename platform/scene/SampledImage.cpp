/*
 * Ray-casts the site's colour on a coarse pixel grid and fills in the pixels between. The
 * constructor sizes the grid, render() fills the samples row by row, and color() blends the four
 * around a pixel. Until render() has run, every sample is black.
 */
#include "platform/scene/SampledImage.h"

#include "platform/scene/Site.h"
#include "platform/scene/SurfaceColor.h"

#include <algorithm>

namespace Noxa {
namespace Scene {

Eigen::Vector3f color_along(const Site& site, const Ray& ray)
{
    const double t = site.cast(ray.origin, ray.direction);
    if (t < 0.0)
        return Eigen::Vector3f::Zero();
    return surface_color(ray.origin + t * ray.direction).cast<float>();
}

SampledImage::SampledImage(int width, int height, int step)
    : m_width(std::max(width, 1)), m_height(std::max(height, 1)), m_step(std::max(step, 1))
{
    // Rounds up so that the last column is on the grid: width 10 and step 4 give (9 + 3) / 4 + 1 =
    // 4 columns, at x = 0, 4, 8 and 9.
    m_columns = (m_width - 1 + m_step - 1) / m_step + 1;
    m_rows = (m_height - 1 + m_step - 1) / m_step + 1;
    m_samples.assign(size_t(m_columns) * size_t(m_rows), Eigen::Vector3f::Zero());
}

int SampledImage::grid_x(int i) const
{
    return std::min(i * m_step, m_width - 1);
}

int SampledImage::grid_y(int j) const
{
    return std::min(j * m_step, m_height - 1);
}

void SampledImage::render(const Site& site, const PinholeCamera& camera, const ParallelFor& parallel)
{
    // Each row writes only its own stretch of m_samples, so rows can run in any order or at once
    // without a lock.
    auto row = [&](int64_t j) {
        const int y = grid_y(int(j));
        for (int i = 0; i < m_columns; ++i)
            m_samples[size_t(j) * size_t(m_columns) + size_t(i)] =
                color_along(site, camera.ray(grid_x(i), y));
    };
    if (parallel) {
        parallel(m_rows, row);
        return;
    }
#pragma omp parallel for schedule(dynamic, 4)
    for (int64_t j = 0; j < m_rows; ++j)
        row(j);
}

Eigen::Vector3f SampledImage::color(int x, int y) const
{
    x = std::min(std::max(x, 0), m_width - 1);
    y = std::min(std::max(y, 0), m_height - 1);
    const int i0 = x / m_step, j0 = y / m_step;
    const int i1 = std::min(i0 + 1, m_columns - 1), j1 = std::min(j0 + 1, m_rows - 1);
    const int x0 = grid_x(i0), x1 = grid_x(i1), y0 = grid_y(j0), y1 = grid_y(j1);
    // Divides by the true spacing, as the last cell can be narrower than m_step: with width 10 and
    // step 4, x = 9 lies in the cell from 8 to 9 and gets weight 1. When both grid columns
    // coincide the weight is 0, which avoids a division by zero.
    const float tx = x1 > x0 ? float(x - x0) / float(x1 - x0) : 0.0f;
    const float ty = y1 > y0 ? float(y - y0) / float(y1 - y0) : 0.0f;
    auto at = [&](int i, int j) { return m_samples[size_t(j) * size_t(m_columns) + size_t(i)]; };
    const Eigen::Vector3f top = at(i0, j0) * (1.0f - tx) + at(i1, j0) * tx;
    const Eigen::Vector3f bottom = at(i0, j1) * (1.0f - tx) + at(i1, j1) * tx;
    return top * (1.0f - ty) + bottom * ty;
}

} // namespace Scene
} // namespace Noxa
