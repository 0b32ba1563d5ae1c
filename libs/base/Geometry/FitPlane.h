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

// Fractional anisotropy of three eigenvalues: 0 for an isotropic spread, 1 for a single axis.
double fractional_anisotropy(const Vec3d& eigenvalues);

// The smallest eigenvalue is at most max_ratio times each other one, and both others reach
// min_extent squared. A neighbourhood without any spread (all ratios undefined) is not planar.
bool is_planar(const Vec3d& eigenvalues, double max_ratio, double min_extent);

} // namespace Noxa
