/*
 * Checks that the box mesh between two corners has eight vertices and twelve triangles, encloses
 * its volume without gaps and winds its faces outwards.
 */
#include "base/Geometry/BoxMesh.h"

#include <gtest/gtest.h>

using namespace Noxa;

TEST(BoxMesh, ClosedWithOutwardFaces)
{
    const Vec3d lo(1, -2, 0.5), hi(3, 0, 4.5), centre = (lo + hi) * 0.5;
    const TriMeshdPtr box = create_box_mesh(lo, hi);
    ASSERT_EQ(box->n_vertices(), 8u);
    ASSERT_EQ(box->n_faces(), 12u);
    double area = 0.0;
    for (const auto f : box->faces()) {
        Vec3d corners[3];
        int k = 0;
        for (const auto v : box->fv_range(f))
            corners[k++] = box->point(v);
        const Vec3d centroid = (corners[0] + corners[1] + corners[2]) / 3.0;
        // In a convex box the way from the centre to a face's centroid points outwards, so a
        // positive dot product proves the orientation.
        EXPECT_GT(box->normal(f) | (centroid - centre), 0.0); // faces the outside
        area += 0.5 * ((corners[1] - corners[0]) % (corners[2] - corners[0])).norm();
    }
    EXPECT_NEAR(area, 2 * (2 * 2 + 2 * 4 + 2 * 4), 1e-9);
    for (const auto e : box->edges())
        EXPECT_FALSE(box->is_boundary(e)); // closed
}
