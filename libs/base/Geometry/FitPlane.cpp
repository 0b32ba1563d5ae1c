/*
 * Fits planes to 3D points and lines to 2D points by reducing them to a mean and a covariance
 * matrix, whose eigenvectors give the directions of spread. The 3D fits share one path:
 * covariance, eigen-decomposition, the planarity test, then the eigenvector of smallest absolute
 * eigenvalue, normalised. Point vectors go through a running mean update, while fit_plane_normal
 * rebuilds the matrix from sums gathered beforehand and tries a closed-form solver first. The 2D
 * fit has no planarity test and takes the direction of largest spread.
 */
#include "base/Geometry/FitPlane.h"

#include <Eigen/Eigenvalues>

#include <cmath>
#include <iostream>

namespace Noxa {

// The co-moment grows by the deviation from the old mean times the deviation from the new one, so
// the previous_ fields must keep the old state until both are computed. With 1 then 3 on one axis,
// the mean moves from 1 to 2 and the co-moment becomes (3 - 1) * (3 - 2) = 2.
void update_mean_covariance(MeanCovarianceAccumulator& acc, const double x[3])
{
    ++acc.count;
    // The first point overwrites both copies of the state, so old values do not matter once count
    // is 0.
    if (acc.count == 1) {
        for (int i = 0; i < 3; ++i) {
            acc.mean[i] = acc.previous_mean[i] = x[i];
            for (int j = 0; j < 3; ++j)
                acc.comoment[i][j] = acc.previous_comoment[i][j] = 0.0;
        }
        return;
    }
    for (int i = 0; i < 3; ++i)
        acc.mean[i] = acc.previous_mean[i] + (x[i] - acc.previous_mean[i]) / acc.count;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            acc.comoment[i][j] =
                acc.previous_comoment[i][j] + (x[i] - acc.previous_mean[i]) * (x[j] - acc.mean[j]);
    for (int i = 0; i < 3; ++i) {
        acc.previous_mean[i] = acc.mean[i];
        for (int j = 0; j < 3; ++j)
            acc.previous_comoment[i][j] = acc.comoment[i][j];
    }
}

// Widens each coordinate to double first, so float points accumulate without float rounding. With
// no points the outputs stay untouched.
template <typename P>
static bool centroid_covariance_3d(const std::vector<P>& points, Eigen::Matrix3d& covariance, Vec3d& centroid)
{
    if (points.empty())
        return false;
    // The accumulator's update, kept in registers: the same operations in the same order as
    // update_mean_covariance, without the copies of the previous state it keeps for inspection.
    double mean[3] = {double(points[0][0]), double(points[0][1]), double(points[0][2])};
    double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    int32_t count = 1;
    for (size_t k = 1; k < points.size(); ++k) {
        const double x[3] = {double(points[k][0]), double(points[k][1]), double(points[k][2])};
        ++count;
        double d_prev[3], d_new[3];
        // d_prev is taken before the mean of that axis moves; d_new needs the moved mean, hence
        // the separate loop.
        for (int i = 0; i < 3; ++i) {
            d_prev[i] = x[i] - mean[i];
            mean[i] = mean[i] + d_prev[i] / count;
        }
        for (int i = 0; i < 3; ++i)
            d_new[i] = x[i] - mean[i];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = m[i][j] + d_prev[i] * d_new[j];
    }
    // One point has no sample covariance; zero keeps NaN out of the caller's matrices.
    const double denom = count > 1 ? double(count - 1) : 1.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            covariance(i, j) = m[i][j] / denom;
    centroid = Vec3d(mean[0], mean[1], mean[2]);
    return true;
}

bool compute_centroid_and_covariance(const std::vector<Vec3d>& points, Eigen::Matrix3d& covariance,
                                     Vec3d& centroid)
{
    return centroid_covariance_3d(points, covariance, centroid);
}

// Only the finished centroid is rounded to float; the covariance stays in double.
bool compute_centroid_and_covariance(const std::vector<Vec3f>& points, Eigen::Matrix3d& covariance,
                                     Vec3f& centroid)
{
    Vec3d c;
    if (!centroid_covariance_3d(points, covariance, c))
        return false;
    centroid = Vec3f(float(c[0]), float(c[1]), float(c[2]));
    return true;
}

bool compute_centroid_and_covariance(const std::vector<Vec2f>& points, Eigen::Matrix2d& covariance,
                                     Vec2f& centroid)
{
    if (points.empty())
        return false;
    Vec2f sum(0.f, 0.f);
    for (const Vec2f& p : points)
        sum += p;
    centroid = sum / float(points.size());
    double s[3] = {0, 0, 0};
    for (const Vec2f& p : points) {
        const float dx = p[0] - centroid[0], dy = p[1] - centroid[1];
        s[0] += double(dx * dx);
        s[1] += double(dx * dy);
        s[2] += double(dy * dy);
    }
    // Dividing by the count instead of count - 1 scales both eigenvalues alike, so the fitted line
    // direction is the same either way.
    const double n = double(points.size());
    covariance << s[0] / n, s[1] / n, s[1] / n, s[2] / n;
    return true;
}

// Compares magnitudes because rounding can push a tiny eigenvalue slightly below zero. On a tie
// the lower index wins.
static int smallest_abs_index(const Vec3d& l)
{
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(l[i]) < std::abs(l[k]))
            k = i;
    return k;
}

// The factor 1000 cancels out of the ratio and only places the cutoff: unscaled, a sum of squares
// below 1e-9 returns 1. Eigenvalues (1, 1, 0) give sqrt(1.5 * 666667 / 2000000), about 0.71.
double fractional_anisotropy(const Vec3d& eigenvalues)
{
    const Vec3d a = eigenvalues * 1000.0;
    const double s = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    if (s < 0.001)
        return 1.0;
    const double m = (a[0] + a[1] + a[2]) / 3.0;
    double dev = 0.0;
    for (int i = 0; i < 3; ++i)
        dev += (a[i] - m) * (a[i] - m);
    return std::sqrt(1.5) * std::sqrt(dev) / std::sqrt(s);
}

bool is_planar(const Vec3d& l, double max_ratio, double min_extent)
{
    // k is the smallest by magnitude and j1, j2 the other two, so the input needs no order. For
    // (0.01, 1, 4) with max_ratio 0.05 and min_extent 0.5, the ratios 0.01 and 0.0025 pass, and
    // 0.25 exceeds neither 1 nor 4: planar.
    const int k = smallest_abs_index(l);
    const int j1 = (k + 1) % 3, j2 = (k + 2) % 3;
    // Written as "not within bounds" so that an undefined ratio (0 / 0) rejects the fit.
    if (!(l[k] / l[j1] <= max_ratio) || !(l[k] / l[j2] <= max_ratio))
        return false;
    // Eigenvalues are variances, so the extent is squared to compare like with like.
    const double e2 = min_extent * min_extent;
    return !(e2 > l[j1] || e2 > l[j2]);
}

static void warn_normalize()
{
    std::cout << " fit_plane_to_points [WARNING]: Could not normalize, division by zero. " << std::endl;
}

// Eigen-decomposes the covariance; true with the least-variance eigenvector when planar.
static bool planar_normal(const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>& solver, double max_ratio,
                          double min_extent, double* anisotropy, Eigen::Vector3d& normal)
{
    const Eigen::Vector3d ev = solver.eigenvalues();
    const Vec3d l(ev[0], ev[1], ev[2]);
    if (!is_planar(l, max_ratio, min_extent))
        return false;
    // Written only after the planarity test passes; a rejected fit leaves the caller's value as it
    // was.
    if (anisotropy)
        *anisotropy = fractional_anisotropy(l);
    // Column k belongs to eigenvalue k, so this must be the same index that is_planar took as the
    // smallest.
    normal = solver.eigenvectors().col(smallest_abs_index(l));
    return true;
}

static bool planar_normal(const Eigen::Matrix3d& covariance, double max_ratio, double min_extent,
                          double* anisotropy, Eigen::Vector3d& normal)
{
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance, Eigen::ComputeEigenvectors);
    return planar_normal(solver, max_ratio, min_extent, anisotropy, normal);
}

// The unit vector (a, b, c) in float; false with the warning when it cannot be normalised.
static bool normalise_float(const Eigen::Vector3d& n, float& a, float& b, float& c)
{
    // The outputs are written before the length test, so on failure they hold the unnormalised
    // values.
    a = float(n[0]);
    b = float(n[1]);
    c = float(n[2]);
    const float len = std::sqrt(a * a + b * b + c * c);
    if (len < 1e-10f) {
        warn_normalize();
        return false;
    }
    a /= len;
    b /= len;
    c /= len;
    return true;
}

bool fit_plane_normal(const PlaneFitSums& sums, double max_ratio, double min_extent, Vec3f& normal)
{
    if (sums.count < 3)
        return false;
    const double n = double(sums.count);
    const double* s = sums.sum;
    const double* p = sums.products;
    Eigen::Matrix3d covariance;
    // Each entry is the sum of products minus the product of sums over n. The reference point
    // cancels out of this difference, so it is not needed here. Offsets 0, 1, 2 on one axis give 5
    // - 3 * 3 / 3 = 2, then 2 / (3 - 1) = 1.
    covariance << p[0] - s[0] * s[0] / n, p[1] - s[0] * s[1] / n, p[2] - s[0] * s[2] / n, //
        0.0, p[3] - s[1] * s[1] / n, p[4] - s[1] * s[2] / n,                              //
        0.0, 0.0, p[5] - s[2] * s[2] / n;
    covariance /= n - 1.0;
    covariance(1, 0) = covariance(0, 1);
    covariance(2, 0) = covariance(0, 2);
    covariance(2, 1) = covariance(1, 2);

    // The closed form loses accuracy as the two smallest eigenvalues meet (about the square root
    // of the rounding error near a double root): below this relative gap the iterative solver
    // decides.
    constexpr double kMinRelativeGap = 1e-5;
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    solver.computeDirect(covariance, Eigen::ComputeEigenvectors);
    const Eigen::Vector3d ev = solver.eigenvalues();
    // Eigen returns the eigenvalues in ascending order, so the largest magnitude is at one of the
    // two ends.
    const double largest = std::max(std::abs(ev[0]), std::abs(ev[2]));
    // With a largest eigenvalue of 4 the gap must exceed 4e-5. The negated test also sends NaN and
    // an all-zero matrix to the iterative solver.
    if (!(ev[1] - ev[0] > kMinRelativeGap * largest))
        solver.compute(covariance, Eigen::ComputeEigenvectors);

    Eigen::Vector3d v;
    if (!planar_normal(solver, max_ratio, min_extent, nullptr, v))
        return false;
    float a, b, c;
    if (!normalise_float(v, a, b, c))
        return false;
    normal = Vec3f(a, b, c);
    return true;
}

bool fit_plane_to_points(const std::vector<Vec3d>& points, Vec3d& normal, Vec3d& centroid, double max_ratio,
                         double min_extent, double* anisotropy)
{
    Eigen::Matrix3d covariance;
    // The centroid is computed before the count is checked, so one or two points return false but
    // still set it.
    if (!compute_centroid_and_covariance(points, covariance, centroid) || points.size() < 3)
        return false;
    Eigen::Vector3d n;
    if (!planar_normal(covariance, max_ratio, min_extent, anisotropy, n))
        return false;
    normal = Vec3d(n[0], n[1], n[2]);
    const double len = normal.norm();
    if (len < 1e-10) {
        warn_normalize();
        return false;
    }
    normal /= len;
    return true;
}

bool fit_plane_to_points(const std::vector<Vec3f>& points, float& a, float& b, float& c, float& d,
                         double max_ratio, double min_extent, double* anisotropy)
{
    Eigen::Matrix3d covariance;
    Vec3f centroid;
    if (!compute_centroid_and_covariance(points, covariance, centroid) || points.size() < 3)
        return false;
    Eigen::Vector3d n;
    if (!planar_normal(covariance, max_ratio, min_extent, anisotropy, n))
        return false;
    if (!normalise_float(n, a, b, c))
        return false;
    // Makes the plane pass through the centroid: normal (0, 0, 1) and centroid (5, 5, 2) give d =
    // -2.
    d = -(a * centroid[0] + b * centroid[1] + c * centroid[2]);
    return true;
}

bool fit_plane_to_points(const std::vector<Vec2f>& points, Vec2f& direction, Vec2f& centroid)
{
    Eigen::Matrix2d covariance;
    if (!compute_centroid_and_covariance(points, covariance, centroid) || points.size() < 2)
        return false;
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(covariance, Eigen::ComputeEigenvectors);
    const Eigen::Vector2d ev = solver.eigenvalues();
    // Equal eigenvalues, as for an evenly round spread, keep column 0; the points then favour no
    // direction.
    const int k = std::abs(ev[1]) > std::abs(ev[0]) ? 1 : 0;
    const Eigen::Vector2d v = solver.eigenvectors().col(k);
    direction = Vec2f(float(v[0]), float(v[1]));
    const float len = direction.norm();
    if (len < 1e-10f) {
        warn_normalize();
        return false;
    }
    direction /= len;
    return true;
}

} // namespace Noxa
