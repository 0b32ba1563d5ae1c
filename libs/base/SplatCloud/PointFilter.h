#pragma once
// Point filters on a SplatData: the far-point cut that the scan loader applies before normals are
// estimated, and the border tests of the registration.

#include "base/SplatCloud/SparseGrid.h"
#include "base/Utils/VectorTypes.h"

namespace Noxa {

class SplatData;

class PointFilter
{
public:
    PointFilter(SplatData& cloud, bool verbose) : m_cloud(&cloud), m_verbose(verbose) {}

    // Removes every point farther than max_distance from the centre (a point exactly at the
    // distance stays). Drops the cloud's search structures.
    void remove_far_points(const Vec3f& centre, float max_distance);

    // Whether point i lies at a border of the scanned surface: its neighbours within the radius (the
    // point and removed points included) that lie at most max_plane_distance from its tangent plane,
    // projected onto that plane, span a box whose centre lies at least a tenth of the box diagonal
    // from the point. Needs the cloud's k-d tree and normals.
    bool is_border_point(uint64_t i, float radius, double max_plane_distance) const;
    // The border test of the cloud point nearest to a position; true (a border) for an empty cloud.
    bool is_border_position(const Vec3f& position, float radius, double max_plane_distance) const;

protected:
    SplatData* m_cloud; // not owned
    bool m_verbose;
    SparseGridT<unsigned char> m_grid;
};

} // namespace Noxa
