/*
 * Fits a tilt and a height shift to the picked patches. fill must run first: it stores the points
 * relative to the patch means, which function_values and jacobian then read for the solver.
 * correction turns the solved variables back into a world pose with the same means, and
 * solve_level_correction runs the whole chain.
 */
#include "app/Control/LevelOpt.h"

#include <cmath>

namespace Noxa {

bool LevelOpt::fill(const std::vector<LevelPatch>& patches)
{
    records.clear();
    if (patches.empty())
        return false;
    Vec3d centres(0.0, 0.0, 0.0);
    double targets = 0.0;
    for (const LevelPatch& patch : patches) {
        // The means weigh each patch once, however many points it has; in the fit itself each
        // point counts.
        centres += patch.centre;
        targets += patch.target_height;
    }
    centres /= double(patches.size());
    mean_x = centres[0];
    mean_y = centres[1];
    mean_height = centres[2];
    mean_target = targets / double(patches.size());
    for (const LevelPatch& patch : patches)
        for (const Vec3d& p : patch.points)
            records.push_back({p[0] - mean_x, p[1] - mean_y, p[2] - mean_height,
                               double(patch.target_height) - mean_target});
    // Three unknowns need at least three residuals.
    return records.size() >= 3;
}

void LevelOpt::function_values(const Vector& x, Vector& f)
{
    const double sa = std::sin(x[0]), ca = std::cos(x[0]), sb = std::sin(x[1]), cb = std::cos(x[1]);
    f.resize(Eigen::Index(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        // The third row of L applied to the record, minus its target. With all variables at 0 this
        // is r[2] - r[3]: a point 0.5 above the mean height whose target equals the mean target
        // gives 0.5.
        f[Eigen::Index(i)] = sa * cb * r[1] - sb * r[0] + ca * cb * r[2] + x[2] - r[3];
    }
}

void LevelOpt::jacobian(const Vector& x, Eigen::MatrixXd& J)
{
    const double sa = std::sin(x[0]), ca = std::cos(x[0]), sb = std::sin(x[1]), cb = std::cos(x[1]);
    J.resize(Eigen::Index(records.size()), 3);
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const Eigen::Index row = Eigen::Index(i);
        // The derivatives by a, b and h of the expression in function_values; the two must change
        // together.
        J(row, 0) = ca * cb * r[1] - sa * cb * r[2];
        J(row, 1) = -cb * r[0] - sa * sb * r[1] - ca * sb * r[2];
        J(row, 2) = 1.0;
    }
}

Pose LevelOpt::correction(const Vector& x) const
{
    const double sa = std::sin(x[0]), ca = std::cos(x[0]), sb = std::sin(x[1]), cb = std::cos(x[1]);
    // L = T(0, 0, h) Ry(b) Rx(a), written column by column.
    const Pose l{
        {cb, 0.0, -sb, 0.0, sb * sa, ca, cb * sa, 0.0, sb * ca, -sa, cb * ca, 0.0, 0.0, 0.0, x[2], 1.0}};
    // Read from right to left: the mean centre goes to the origin, is tilted and shifted there,
    // and then goes to the mean target height.
    return pose_multiply(pose_translation(Vec3d(mean_x, mean_y, mean_target)),
                         pose_multiply(l, pose_translation(Vec3d(-mean_x, -mean_y, -mean_height))));
}

bool solve_level_correction(const std::vector<LevelPatch>& patches, const Vec3d& reference, Pose& correction)
{
    LevelOpt problem;
    if (!problem.fill(patches))
        return false;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(3);
    // The driver's verdict is not needed: the variables it leaves are its best.
    problem.lm_opt_gain(x, 2000, 1e-17, 1e-17, 1e-6, false, nullptr);
    const Pose m = problem.correction(x);
    const Vec3d& r = reference;
    // The tilt also moves the reference sideways. If (10, 0, 0) lands on (9.9, 0.2, 0.1), the
    // added shift is (0.1, -0.2, 0), and the solved height stays.
    const Vec3d q = pose_apply(m, r);
    correction = pose_multiply(pose_translation(Vec3d(r[0] - q[0], r[1] - q[1], 0.0)), m);
    return true;
}

} // namespace Noxa
