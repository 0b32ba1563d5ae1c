#pragma once
// Levelling as a least-squares problem: the tilt (rotation a about x, then b about y) and the
// height shift h that bring the points of all picked patches to their target heights.
//
//   std::vector<LevelPatch> patches = ...;       // centre, radius, target height, points
//   Pose correction;
//   if (solve_level_correction(patches, reference, correction)) ...
//
// The correction keeps the reference point's horizontal position. The records are taken relative
// to the patches' mean, so that a scene far from the world origin is solved as well as one near it.

#include "app/Control/ModeMath.h"
#include "registration/NonLinearLeastSquares.h"

#include <array>
#include <vector>

namespace Noxa {

// One picked patch of the levelling mode, world coordinates.
struct LevelPatch
{
    Vec3d centre{0.0, 0.0, 0.0};
    float radius = 0.f;
    float target_height = 0.f;
    std::vector<Vec3d> points;
};

class LevelOpt : public NonLinearLeastSquaresDense
{
public:
    // One residual per patch point: (x - mean x, y - mean y, z - mean height, target - mean target),
    // the means over the patch centres.
    using Record = std::array<double, 4>;

    // False (nothing to solve) without patches or with fewer than 3 points in all.
    bool fill(const std::vector<LevelPatch>& patches);

    // Variables (a, b, h): the height of the point after Ry(b) Rx(a) and the shift h, minus its target.
    void jacobian(const Vector& x, Eigen::MatrixXd& J) override;
    void function_values(const Vector& x, Vector& f) override;
    int num_variables() override { return 3; }

    // L = T(0, 0, h) Ry(b) Rx(a) as the full correction
    // T(mean x, mean y, mean target) L T(-mean x, -mean y, -mean height).
    Pose correction(const Vector& x) const;

    double mean_target = 0.0;
    double mean_height = 0.0;
    double mean_x = 0.0;
    double mean_y = 0.0;
    std::vector<Record> records;
};

// Solves from (0, 0, 0) and returns the correction that keeps the reference point's x and y; false
// when there is nothing to solve.
bool solve_level_correction(const std::vector<LevelPatch>& patches, const Vec3d& reference, Pose& correction);

} // namespace Noxa
