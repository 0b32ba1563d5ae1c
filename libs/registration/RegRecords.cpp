/*
 * Answers the questions a registration run asks of its records: which point of a cloud lies
 * nearest a query, and how a group's seven numbers move its clouds. It also prints the run's
 * settings. The nearest-point searches are called from parallel loops over residual rows and only
 * read the cloud; they need the k-d tree that prepare() leaves on it and report no hit without
 * one. On the group side, matrix() builds on parameters(), and cloud_transform() joins the result
 * with a cloud's pose.
 */
#include "registration/PointCloudReg.h"

#include "base/SplatCloud/SplatDataKDTree.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace Noxa {

void RegistrationParameters::print() const
{
    std::ostream& o = std::cout;
    o << "\nParameter used during registration" << std::endl;
    o << "----------------------------------" << std::endl;
    o << "\tCorrespondences: max projected distance at first iteration                      : "
      << first_max_overlap_distance_proj << " <first_max_overlap_distance_proj>" << std::endl;
    o << "\tCorrespondences: max           distance at first iteration                      : "
      << first_max_overlap_distance_cp << " <first_max_overlap_distance_cp>" << std::endl;
    o << "\tCorrespondences: max           distance at last  iteration                      : "
      << last_max_overlap_distance_cp << " <last_max_overlap_distance_cp>" << std::endl;
    o << "\tCorrespondences: max projected distance at last  iteration                      : "
      << last_max_overlap_distance_proj << " <last_max_overlap_distance_proj>" << std::endl;
    o << "\tCorrespondences: min number of points used to estimate projected distance       : "
      << num_neighbors_dist_proj << " <num_neighbors_dist_proj>" << std::endl;
    o << "\tCorrespondences: min number of points needed per overlap                        : "
      << min_points_in_overlap << " <min_points_in_overlap>" << std::endl;
    o << "\tCorrespondences: maximal plane distance used to estimate if point is at a border: "
      << max_allowed_plane_distance_border << " <max_allowed_plane_distance_border>" << std::endl;
    o << "\tCorrespondences: enable_border_criterion                                        : "
      << enable_border_criterion << " <enable_border_criterion>" << std::endl;
    o << "\tCorrespondences: radius_border_criterion                                        : "
      << radius_border_criterion << " <radius_border_criterion>" << std::endl;
    o << "\tCorrespondences: max_angle_normals                                              : "
      << max_angle_normals << " <max_angle_normals>" << std::endl;
    o << "\tNumber of iterations. Eeach iteration shrinks the search interval               : "
      << num_iterations << " <num_iterations>" << std::endl;
    // Not a setting of its own: prepare() derives the proximity grid's cell from the same product,
    // so a first distance of 0.5 gives cells of 1.0.
    o << "\tGrid size for fast proximity check                                              : "
      << 2.0 * first_max_overlap_distance_cp << std::endl;
}

RegCloud::RegCloud(int id_) : id(id_)
{
    // Cell size 0 is a placeholder; prepare() resets the grid with the real cell size.
    proximity_grid.reset(0.0f);
}

bool RegCloud::nearest(const Vec3f& q, uint64_t& index) const
{
    const SplatDataKDTreeT* tree = data ? data->kdtree() : nullptr;
    if (!tree)
        return false;
    const float query[3] = {q[0], q[1], q[2]};
    float d2 = 0.0f;
    return tree->nearest(query, index, d2);
}

// The hint is a point index of this cloud, such as the row's neighbour from the previous
// evaluation. Its distance to q limits the search, so a good hint prunes most of the tree. A hint
// past the tree's size falls back to the full search.
bool RegCloud::nearest(const Vec3f& q, uint64_t hint, uint64_t& index) const
{
    const SplatDataKDTreeT* tree = data ? data->kdtree() : nullptr;
    if (!tree || !tree->index || hint >= tree->size())
        return nearest(q, index);
    const Vec3f& h = data->points()[size_t(hint)];
    // Squared distance, as the tree search expects: a hint 0.5 away gives 0.25 and a limit of
    // about 0.250025. If the hint lies exactly on q the product stays 0, and nextafter still makes
    // the limit positive.
    float bound = 0.f;
    for (int k = 0; k < 3; ++k)
        bound += (q[k] - h[k]) * (q[k] - h[k]);
    // Slightly above the hint's own distance, so rounding never loses it.
    bound = std::nextafter(bound * 1.0001f, std::numeric_limits<float>::infinity());
    const float query[3] = {q[0], q[1], q[2]};
    float d2 = 0.f;
    // Nothing found within the limit means that no point beats the hint, so the hint itself is the
    // answer.
    if (!kdtree_nearest_within(*tree->index, query, bound, index, d2, tree->params))
        index = hint;
    return true;
}

// Sets the same values that start_vector() gives a free group: zeros and scale 1. Pivot, own_frame
// and scale_free stay as they are.
void RegGroup::reset()
{
    rx = ry = rz = 0.0;
    tx = ty = tz = 0.0;
    scale = 1.0;
}

GroupParameters RegGroup::parameters() const
{
    GroupParameters p;
    // This order is the layout of a group's unknowns in the solver's vector, with the scale last
    // because it may be absent there.
    p << rx, ry, rz, tx, ty, tz, scale;
    return p;
}

Eigen::Matrix4d RegGroup::matrix() const
{
    // With the pivot at (1,0,0) and a half turn about z, the added translation is (1,0,0) -
    // (-1,0,0) = (2,0,0), which brings the pivot back onto itself.
    Eigen::Matrix4d m = group_matrix(parameters());
    // C * G * C^-1: the linear part acts about the pivot. A pivot at the origin leaves G as it is.
    if (!own_frame && !pivot.isZero(0.0))
        m.topRightCorner<3, 1>() += pivot - m.topLeftCorner<3, 3>() * pivot;
    return m;
}

// Mean of the pose translations, not of the points, and without the group's own transformation. A
// group with no clouds gives zero instead of a division by 0.
Eigen::Vector3d RegGroup::clouds_centre() const
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const auto& c : clouds)
        sum += c->pose.topRightCorner<3, 1>();
    return clouds.empty() ? sum : Eigen::Vector3d(sum / double(clouds.size()));
}

Eigen::Matrix4d RegGroup::cloud_transform(int c) const
{
    const Eigen::Matrix4d& pose = clouds.at(size_t(c))->pose;
    // In its own frame the group's motion acts on the cloud's coordinates before the pose;
    // otherwise it acts after the pose, in the common frame.
    return own_frame ? Eigen::Matrix4d(pose * matrix()) : Eigen::Matrix4d(matrix() * pose);
}

} // namespace Noxa
