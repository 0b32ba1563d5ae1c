#pragma once
// Least-squares plane fits to 3D points and line fits to 2D points through the eigen-decomposition
// of the points' covariance. Failures are reported by a false result (and, for a normal that cannot
// be normalised, one warning line on standard output).

#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace Noxa {

// Welford's running mean and co-moment; a value-initialised accumulator is empty.
struct MeanCovarianceAccumulator
{
    int32_t count = 0;
    double previous_mean[3] = {0, 0, 0};
    double mean[3] = {0, 0, 0};
    double previous_comoment[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double comoment[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

void update_mean_covariance(MeanCovarianceAccumulator& acc, const double x[3]);

// Sample covariance (divided by count - 1; zero for a single point) and centroid. False when empty.
bool compute_centroid_and_covariance(const std::vector<Vec3d>& points, Eigen::Matrix3d& covariance,
                                     Vec3d& centroid);
bool compute_centroid_and_covariance(const std::vector<Vec3f>& points, Eigen::Matrix3d& covariance,
                                     Vec3f& centroid);

// 2D: population covariance (divided by count). False when empty.
bool compute_centroid_and_covariance(const std::vector<Vec2f>& points, Eigen::Matrix2d& covariance,
                                     Vec2f& centroid);

// Plane through the centroid with the normal of least variance (sign as the solver gives it).
// Needs at least 3 points and a planar spread (see is_planar). `anisotropy` may be null.
bool fit_plane_to_points(const std::vector<Vec3d>& points, Vec3d& normal, Vec3d& centroid, double max_ratio,
                         double min_extent, double* anisotropy);

// The plane a x + b y + c z + d = 0 with (a, b, c) of unit length.
bool fit_plane_to_points(const std::vector<Vec3f>& points, float& a, float& b, float& c, float& d,
                         double max_ratio, double min_extent, double* anisotropy);

// 2D line through the centroid along the direction of largest spread. Needs at least 2 points.
bool fit_plane_to_points(const std::vector<Vec2f>& points, Vec2f& direction, Vec2f& centroid);

// One-pass sums of points for a plane fit, taken relative to a reference point among them (the
// centred sums then keep their precision wherever the points lie).
struct PlaneFitSums
{
    explicit PlaneFitSums(const Vec3f& reference_point)
        : reference{double(reference_point[0]), double(reference_point[1]), double(reference_point[2])}
    {
    }
    void add(const Vec3f& p)
    {
        const double d[3] = {double(p[0]) - reference[0], double(p[1]) - reference[1],
                             double(p[2]) - reference[2]};
        ++count;
        for (int i = 0; i < 3; ++i)
            sum[i] += d[i];
        products[0] += d[0] * d[0];
        products[1] += d[0] * d[1];
        products[2] += d[0] * d[2];
        products[3] += d[1] * d[1];
        products[4] += d[1] * d[2];
        products[5] += d[2] * d[2];
    }

    double reference[3];
    uint32_t count = 0;
    double sum[3] = {0, 0, 0};
    double products[6] = {0, 0, 0, 0, 0, 0}; // xx, xy, xz, yy, yz, zz
};

// The normal (a, b, c) of the float plane fit above, from the sums: the same sample covariance and
// the same tests (at least 3 points, is_planar, the length warning), eigen-decomposed in closed
// form; where the two smallest eigenvalues lie too close for the closed form to be exact (a line
// or a blob, whose normal is ill-defined anyway), by the iterative solver.
bool fit_plane_normal(const PlaneFitSums& sums, double max_ratio, double min_extent, Vec3f& normal);

// Fractional anisotropy of three eigenvalues: 0 for an isotropic spread, 1 for a single axis.
double fractional_anisotropy(const Vec3d& eigenvalues);

// The smallest eigenvalue is at most max_ratio times each other one, and both others reach
// min_extent squared. A neighbourhood without any spread (all ratios undefined) is not planar.
bool is_planar(const Vec3d& eigenvalues, double max_ratio, double min_extent);

} // namespace Noxa
