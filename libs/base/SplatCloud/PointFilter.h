#pragma once
// Point filters on a SplatData: the far-point cut that the scan loader applies before normals are
// estimated.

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

protected:
    SplatData* m_cloud; // not owned
    bool m_verbose;
    SparseGridT<unsigned char> m_grid;
};

} // namespace Noxa
