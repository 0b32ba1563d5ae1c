#pragma once
// Fine registration of point clouds: groups of clouds, each moved by one rigid (optionally scaled)
// transform, are aligned by minimising symmetric point-to-plane distances between the probing
// samples of one cloud and their nearest neighbours in the clouds of other groups. The problem is
// solved by Levenberg-Marquardt over a sparse Jacobian, in passes of shrinking search distance.
//
// Call order of one run: construct, update_free_variables, align, and after a successful align
// collect_correspondences. Every cloud must have been prepared (RegCloud::prepare) with the same
// parameter values first. Nothing else may change the groups, poses or clouds during a run.

#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/VectorTypes.h"
#include "registration/NonLinearLeastSquares.h"
#include "registration/PairTransform.h"

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Noxa {

class ProgressBase;

// The cloud a registration works on: "Points", "Normals" and "StatusBits" (0x1 removed), with its
// k-d tree.
using RegCloudData = SplatData;

// Parameters of one registration run (PointCloudReg::Parameters). Distances are in the units of
// the clouds and poses (metres), angles in degrees. The defaults of three fields follow from the
// constructor's argument r, a point spacing: both callers pass 0.01 and then set what they need.
struct RegistrationParameters
{
    explicit RegistrationParameters(double r = 0.01)
        : radius_border_criterion(3.0 * (2.0 * r)), max_allowed_plane_distance_border(2.0 * r),
          probing_cell_size(10.0 * (2.0 * r))
    {
    }

    // Writes the record to standard output.
    void print() const;

    // Largest point-to-plane distance of a correspondence in the first pass (m); later passes
    // shrink it geometrically towards last_max_overlap_distance_proj.
    double first_max_overlap_distance_proj = 0.1;
    // Largest distance from a sample to its nearest partner in the first pass (m), shrunk by the
    // same factors; twice its value at preparation is the proximity grid's cell.
    double first_max_overlap_distance_cp = 0.1;
    // Point-to-plane limit of the last pass (m).
    double last_max_overlap_distance_proj = 0.1;
    // Printed only (m): the last pass's point-distance limit follows from the shrink factor.
    double last_max_overlap_distance_cp = 0.1;
    // Printed only (a count of points).
    int32_t num_neighbors_dist_proj = 10;
    // Fewest correspondences an ordered cloud pair needs to count as an overlap.
    uint32_t min_points_in_overlap = 15;
    // Search radius of the border test (m); default 3 * (2r).
    double radius_border_criterion;
    // Leaves points at the border of the scanned surface out of the samples and the partners.
    bool enable_border_criterion = true;
    // Largest distance from a point's tangent plane that the border test counts (m); default 2r.
    double max_allowed_plane_distance_border;
    // Number of passes of align.
    int32_t num_iterations = 1;
    // Largest angle between the normals of a correspondence (degrees).
    double max_angle_normals = 45.0;
    // First grid cell of the probing-sample selection (m); default 10 * (2r).
    double probing_cell_size;
};

// The registration view of one scan: its cloud, its pose and its search aids.
struct RegCloud
{
    // The selection halves its cell until it has this many candidates, at most this many times.
    static constexpr size_t kProbingSampleTarget = 1500;
    static constexpr int kMaxProbingSelections = 4;

    explicit RegCloud(int id);

    // Chooses the probing samples, marks the occupied proximity cells and builds the k-d tree once.
    // False, with a message on standard error, when the cloud has no data. With verbose set, every
    // refinement of the sample selection is reported on standard output.
    bool prepare(const RegistrationParameters& params, bool verbose = false);
    void select_probing_samples(const RegistrationParameters& params, bool verbose = false);
    void build_proximity_grid(double cell);

    // The k-d tree of data, valid until its points change or the next prepare.
    bool has_kdtree() const { return data && data->has_kdtree(); }
    // Nearest point of data to q; false when there is no tree or it is empty.
    bool nearest(const Vec3f& q, uint64_t& index) const;
    // The same, starting from a point known to lie near q (its index): the search only visits the
    // part of the tree closer than that point. The result is the nearest point all the same.
    bool nearest(const Vec3f& q, uint64_t hint, uint64_t& index) const;

    int32_t id;
    std::shared_ptr<RegCloudData> data;
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity(); // cloud -> project coordinates
    InfSparseGridT<char, 3> proximity_grid;
    std::vector<int32_t> probing_samples;
};

// Clouds moved by one transform G. Its parameters [scale * Rx * Ry * Rz | t] are increments on the
// clouds' current poses: neutral between passes. A group that acts in the project frame (own_frame
// clear) turns and scales about its pivot c: G = C * [scale * Rx * Ry * Rz | t] * C^-1 with C the
// translation by c. The engine puts the pivot at the middle of the group's clouds, so the unknowns
// keep the same meaning and scale wherever the project origin lies (sites on national grids lie
// hundreds of kilometres from it).
class RegGroup
{
public:
    RegGroup() = default;

    void reset();
    GroupParameters parameters() const;
    // G, in project coordinates when own_frame is clear.
    Eigen::Matrix4d matrix() const;
    // Moved pose of cloud c: pose * G in the cloud's own frame, else G * pose.
    Eigen::Matrix4d cloud_transform(int c) const;
    // Unknowns of a free group: the angles and the translation, and the scale when it is free.
    int num_unknowns() const { return scale_free ? 7 : 6; }
    // The middle of the clouds' positions (origins of their poses); the origin for no cloud.
    Eigen::Vector3d clouds_centre() const;

    double rx = 0, ry = 0, rz = 0;
    double tx = 0, ty = 0, tz = 0;
    double scale = 1.0;
    bool fixed = true;
    bool scale_free = false;
    bool own_frame = true;
    // Point of the project frame that G turns and scales about (own_frame clear only); reset keeps it.
    Eigen::Vector3d pivot = Eigen::Vector3d::Zero();
    std::vector<std::shared_ptr<RegCloud>> clouds;
};

using RegGroupVector = std::vector<std::shared_ptr<RegGroup>>;

// One ordered pair of clouds (source A, partner B) with the samples of A that found a partner in B.
struct RegOverlap
{
    int32_t group_a = -1;
    int32_t cloud_a = -1;
    int32_t group_b = -1;
    int32_t cloud_b = -1;
    PairTransformBlock pair_transform;
    std::vector<int32_t> samples;
};

// One kept correspondence, in project coordinates. Double, so that point-to-plane distances of
// millimetres survive in georeferenced projects (a float keeps 0.5 m at 5,000,000 m).
struct RegCorrespondence
{
    int64_t index = 0;        // source point in the source cloud
    int64_t partner_scan = 0; // id of the partner cloud
    Vec3d point;              // the source point
    Vec3d partner;            // foot of the perpendicular onto the partner's tangent plane
};

using CorrespondenceList = std::vector<RegCorrespondence>;

class PointCloudReg : public NonLinearLeastSquaresSparse
{
public:
    using Parameters = RegistrationParameters;
    using Overlap = RegOverlap;
    using Correspondence = RegCorrespondence;

    PointCloudReg(Parameters params, std::shared_ptr<RegGroupVector> groups, bool verbose,
                  ProgressBase* progress);
    virtual ~PointCloudReg();

    // Lays out the unknowns of the free groups and puts the pivot of every group that acts in the
    // project frame at the middle of its clouds; true when some but not all groups are free.
    bool update_free_variables();

    // Runs num_iterations passes. False when a pass finds no correspondence or the solver fails
    // (a failed pass leaves the poses as they were before it), or when stop_requested answers
    // true before a pass.
    bool align(bool colorize_last_pass, int max_lm_iterations, bool free_first_only,
               const std::string& log_dir);
    // One solver run with its log lines, the pose write-back and the reset of the groups. False when
    // the solver failed or ended at a non-finite point; the poses are then left untouched.
    bool optimize_pass(bool colorize, int max_lm_iterations, const std::string& log_dir);
    void color_by_residual(const Eigen::VectorXd& x);

    bool find_overlaps(bool free_first_only);
    void find_correspondences(Overlap& overlap) const;
    // One entry per scan id; false (and out untouched) when out is too small for a cloud id.
    bool collect_correspondences(std::vector<std::shared_ptr<CorrespondenceList>>& out) const;

    void set_variables(const Eigen::VectorXd& x);
    void update_pair_transforms(const Eigen::VectorXd& x);
    // The solver's start vector: zeros, scale slots 1 for groups with a free scale.
    Eigen::VectorXd start_vector() const;

    void jacobian(const Eigen::VectorXd& x, SparseMatrixRM& J) override;
    void function_values(const Eigen::VectorXd& x, Eigen::VectorXd& f) override;
    int num_variables() override { return num_unknowns; }

    Parameters params;
    // The solver's stopping and damping settings of every pass.
    LmSettings solver_settings;
    std::shared_ptr<RegGroupVector> groups;
    std::vector<Overlap> overlaps;
    std::vector<std::pair<int32_t, int32_t>> free_groups;
    std::vector<int32_t> free_slot;
    uint32_t num_correspondences = 0;
    int32_t num_unknowns = 0;
    std::vector<Eigen::Triplet<double>> triplets;
    ProgressBase* progress = nullptr;
    // Asked before every pass of align; may be empty.
    std::function<bool()> stop_requested;

private:
    struct PairSearch;
    struct RowLayout;

    RegCloud& cloud(int group, int c) const { return *(*groups)[size_t(group)]->clouds[size_t(c)]; }
    bool has_partner(const PairSearch& pair, int32_t sample) const;
    void search_samples(std::vector<Overlap*>& batch) const;
    // Jacobian columns of the rows of every overlap, and the first entry of its first row.
    std::vector<RowLayout> row_layouts() const;
    void write_jacobian_row(const RowLayout& layout, int row, int at, const double* partials,
                            SparseMatrixRM& J);
    // Whether the cached neighbours were found at x for the current overlaps.
    bool neighbours_found_at(const Eigen::VectorXd& x) const;

    // Nearest partner of every row at the point of the last function_values call: the solver asks
    // for the Jacobian at the point it has just evaluated, where the neighbours are the same. The
    // cache belongs to one generation of overlaps; every overlap search starts a new one.
    uint64_t m_overlap_generation = 0;
    uint64_t m_neighbours_generation = 0;
    Eigen::VectorXd m_neighbours_x;
    std::vector<int64_t> m_neighbours; // -1: none
    void forget_neighbours() { m_neighbours.clear(); }
    void advance_progress();
};

} // namespace Noxa
