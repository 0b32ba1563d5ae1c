/*
 * Runs the registration from coarse to fine: each pass searches for overlaps, solves for the group
 * transforms by least squares and folds the result into the cloud poses, so the next pass starts
 * from better poses with new distance limits. Between passes the groups are neutral and the poses
 * alone carry the progress. The limits that change live in params itself, because the overlap
 * search and the colouring read them there; align restores them before it returns.
 */
#include "base/Utils/HeatMap.h"
#include "base/Utils/ProgressBase.h"
#include "registration/PointCloudReg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace Noxa {

PointCloudReg::PointCloudReg(Parameters params_, std::shared_ptr<RegGroupVector> groups_, bool verbose_,
                             ProgressBase* progress_)
    : params(params_), groups(std::move(groups_)), progress(progress_)
{
    verbose = verbose_;
    loss.reset();
    // The other methods dereference groups without a check, so a null list becomes an empty one.
    if (!groups)
        groups = std::make_shared<RegGroupVector>();
}

PointCloudReg::~PointCloudReg() = default;

// Lays the unknowns of the free groups one after another. free_slot gives a group's place in
// free_groups, or -1 when it is fixed; free_groups pairs the group's index with its first unknown.
// With a fixed group 0 and two free groups of 7 unknowns each, free_slot is -1, 0, 1 and the
// offsets are 0 and 7.
bool PointCloudReg::update_free_variables()
{
    const RegGroupVector& g = *groups;
    free_slot.assign(g.size(), -1);
    free_groups.clear();
    num_unknowns = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        if (g[i]->fixed)
            continue;
        free_slot[i] = int32_t(free_groups.size());
        free_groups.emplace_back(int32_t(i), num_unknowns);
        num_unknowns += g[i]->num_unknowns();
    }
    // A group that acts in the project frame turns about the middle of its clouds, not about the
    // project origin: far from the origin a small turn would move its clouds a long way, and the
    // unknowns' scales would grow with the distance.
    for (const auto& group : g)
        group->pivot = group->own_frame ? Eigen::Vector3d::Zero() : group->clouds_centre();
    // At least one group must be fixed as well as one free: distances between clouds do not change
    // when all groups move together.
    const bool ok = !free_groups.empty() && free_groups.size() < g.size();
    if (!ok)
        std::cerr << "Unable to upate moveable scans. Free variables: " << free_groups.size() << " / "
                  << g.size() << std::endl;
    return ok;
}

bool PointCloudReg::align(bool colorize_last_pass, int max_lm_iterations, bool free_first_only,
                          const std::string& log_dir)
{
    if (verbose)
        params.print();
    for (auto& g : *groups)
        g->reset();
    // The loop overwrites the first_* limits, so every return below has to put this copy back.
    const Parameters saved = params;
    const int n = params.num_iterations;
    if (n < 1) {
        params = saved;
        return true;
    }
    double factor = 1.0;
    if (n > 1) {
        const double e = double(1.0f / float(n - 1));
        // The limits shrink geometrically and reach the last value in pass n. From 0.4 to 0.1 in 3
        // passes, e is 0.5 and the factor 2, giving 0.4, 0.2 and 0.1.
        factor = std::pow(params.first_max_overlap_distance_proj / params.last_max_overlap_distance_proj, e);
    }
    for (int i = 1; i <= n; ++i) {
        // Asked only between passes, so the poses of the passes already finished stay.
        if (stop_requested && stop_requested()) {
            std::cerr << "Registration stopped before pass " << i << " of " << n << std::endl;
            params = saved;
            return false;
        }
        std::string suffix;
        if (n >= 2) {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), " (Pass %d of %d)", i, n);
            suffix = buffer;
        }
        if (progress) {
            progress->setCaption("Finding overlaps" + suffix, true);
            progress->start(uint64_t(groups->size()), 1, "");
        }
        // A failed pass puts the limits back too, so the engine can run again from the same start.
        if (!find_overlaps(free_first_only)) {
            params = saved;
            return false;
        }
        if (progress) {
            progress->setCaption("Aligning point-clouds" + suffix, true);
            progress->start(uint64_t(std::max(max_lm_iterations, 0)), 1, "");
        }
        if (!optimize_pass(colorize_last_pass && i == n, max_lm_iterations, log_dir)) {
            params = saved;
            return false;
        }
        // Both limits are divided by the factor derived from the projected distance, so their
        // ratio is the same in every pass.
        params.first_max_overlap_distance_proj /= factor;
        params.first_max_overlap_distance_cp /= factor;
    }
    params = saved;
    return true;
}

namespace {

void append_log(const std::string& log_dir, const char* label, double energy, int64_t count)
{
    std::ofstream log(log_dir + "/cloudreg.log", std::ios::app);
    if (log)
        log << label << energy << ", correlations: " << count << "\n";
}

// Re-orthonormalises the linear part (classical Gram-Schmidt on the columns), keeping the column
// lengths when the scale is free.
void orthonormalise(Eigen::Matrix4d& M, bool keep_scale)
{
    // The columns are copied before M is written, as the lengths and projections need the old
    // values. The first column keeps its direction; the other two are turned to fit it.
    const Eigen::Vector3d a0 = M.block<3, 1>(0, 0), a1 = M.block<3, 1>(0, 1), a2 = M.block<3, 1>(0, 2);
    const Eigen::Vector3d e0 = a0 / a0.norm();
    const Eigen::Vector3d e1 = (a1 - e0.dot(a1) * e0).normalized();
    const Eigen::Vector3d e2 = (a2 - e0.dot(a2) * e0 - e1.dot(a2) * e1).normalized();
    M.block<3, 1>(0, 0) = keep_scale ? Eigen::Vector3d(e0 * a0.norm()) : e0;
    M.block<3, 1>(0, 1) = keep_scale ? Eigen::Vector3d(e1 * a1.norm()) : e1;
    M.block<3, 1>(0, 2) = keep_scale ? Eigen::Vector3d(e2 * a2.norm()) : e2;
}

} // namespace

// Solves one pass over the current overlaps. On success the solution ends up in the cloud poses;
// on failure the poses are left as they were and false is returned.
bool PointCloudReg::optimize_pass(bool colorize, int max_lm_iterations, const std::string& log_dir)
{
    Eigen::VectorXd x = start_vector();
    if (verbose)
        std::cout << "Number of variables: " << x.size() << std::endl;

    if (!log_dir.empty()) {
        Eigen::VectorXd f;
        function_values(x, f);
        append_log(log_dir, "Energy not optimized: ", f.size() ? f.dot(f) : 0.0, int64_t(f.size()));
    }

    Callback callback;
    // One step per solver iteration, matching the total that align gives to the progress bar.
    if (progress)
        callback = [this] { progress->update(progress->current() + 1); };
    const bool solved = lm_opt_gain(x, max_lm_iterations, solver_settings, callback);
    if (!solved || !x.allFinite() || !std::isfinite(energy)) {
        // Never fold a failed solve into the poses: the groups go back to neutral.
        std::cerr << "Registration failed: the solver did not reach a finite solution (energy " << energy
                  << ")" << std::endl;
        for (auto& g : *groups)
            g->reset();
        forget_neighbours();
        return false;
    }
    set_variables(x);

    if (!log_dir.empty()) {
        Eigen::VectorXd f;
        function_values(x, f);
        append_log(log_dir, ": Energy optimized: ", f.size() ? f.dot(f) : 0.0, int64_t(f.size()));
    }
    // Must come before the fold below: x describes a motion relative to the poses this pass
    // started from.
    if (colorize)
        color_by_residual(x);

    // All clouds of a group are folded before its reset, since cloud_transform still needs the
    // solved group transform. Without the reset the same motion would be applied again in the next
    // pass.
    for (auto& g : *groups) {
        for (int c = 0; c < int(g->clouds.size()); ++c) {
            Eigen::Matrix4d M = g->cloud_transform(c);
            orthonormalise(M, g->scale_free);
            g->clouds[size_t(c)]->pose = M;
        }
        g->reset();
    }
    forget_neighbours(); // the poses moved
    return true;
}

// Colours each overlap sample by its distance to the tangent plane at its nearest point in the
// partner cloud. A sample that occurs in several overlaps keeps the colour of the last one.
void PointCloudReg::color_by_residual(const Eigen::VectorXd& x)
{
    if (verbose)
        std::cout << "\rComputing function values" << std::flush;
    update_pair_transforms(x);
    // The scale ends at 1.5 times the current pass's limit: with a limit of 0.2 it runs from 0 to
    // 0.3.
    const HeatMap heat(0.0f, float(1.5 * float(params.first_max_overlap_distance_proj)), std::string("Jet"));
    for (const Overlap& o : overlaps) {
        RegCloud& A = cloud(o.group_a, o.cloud_a);
        const RegCloud& B = cloud(o.group_b, o.cloud_b);
        if (!A.data->has_colors())
            A.data->add_colors();
        for (const int32_t s : o.samples) {
            const Vec3f p = map_point(o.pair_transform, A.data->point(size_t(s)));
            uint64_t qi = 0;
            if (!B.nearest(p, qi))
                continue;
            const float d = std::abs(dot(p - B.data->point(size_t(qi)), B.data->normal(size_t(qi))));
            const Vec3f c = heat.color(d);
            unsigned char rgb[3];
            for (int k = 0; k < 3; ++k)
                rgb[k] = (unsigned char)(std::max(0.0, std::min(255.0, double(c[k]) * 255.0)));
            A.data->set_color(size_t(s), rgb[0], rgb[1], rgb[2], 255);
        }
    }
}

} // namespace Noxa
