#pragma once
// Levelling as a least-squares problem: the tilt (rotation a about x, then b about y) and the
// height shift h that bring the points of all picked patches to their target heights.
//
//   std::vector<LevelPatch> patches = ...;       // centre, radius, target height, points
//   Pose correction;
//   if (solve_level_correction(patches, reference, correction)) ...
//
// The correction keeps the reference point's horizontal position.

#include "app/Control/ModeMath.h"
#include "registration/NonLinearLeastSquares.h"

#include <array>
#include <vector>

namespace Noxa {

// One picked patch of the levelling mode, world coordinates.
struct LevelPatch
{
    Vec3f centre{0.f, 0.f, 0.f};
    float radius = 0.f;
    float target_height = 0.f;
    std::vector<Vec3f> points;
};

class LevelOpt : public NonLinearLeastSquaresDense
{
public:
    // One residual per patch point: (x, y, z - mean patch height, target - mean target).
    using Record = std::array<double, 4>;

    // False (nothing to solve) without patches or with fewer than 3 points in all.
    bool fill(const std::vector<LevelPatch>& patches);

    // Variables (a, b, h): the height of the point after Ry(b) Rx(a) and the shift h, minus its target.
    void jacobian(const Vector& x, Eigen::MatrixXd& J) override;
    void function_values(const Vector& x, Vector& f) override;
    int num_variables() override { return 3; }

    // T(0, 0, t) Ry(b) Rx(a) ... as the full correction T(0, 0, mean target) L T(0, 0, -mean height).
    Pose correction(const Vector& x) const;

    double mean_target = 0.0;
    double mean_height = 0.0;
    std::vector<Record> records;
};

// Solves from (0, 0, 0) and returns the correction that keeps the reference point's x and y; false
// when there is nothing to solve.
bool solve_level_correction(const std::vector<LevelPatch>& patches, const Vec3f& reference, Pose& correction);

} // namespace Noxa
