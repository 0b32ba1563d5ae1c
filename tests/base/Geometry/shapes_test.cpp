// Sphere meshes, the bounded plane and the 2D polygon.
#include "base/Geometry/BoundedPlane.h"
#include "base/Geometry/Polygon2D.h"
#include "base/Geometry/SphereMesh.h"

#include <gtest/gtest.h>

using namespace Noxa;

// Each refinement step splits a triangle into four, so the face count is 8 * 4^steps. A closed
// triangle mesh of this kind has faces / 2 + 2 vertices: 32 faces give 18, 128 give 66 and 512
// give 258.
TEST(SphereMesh, OctahedronAndLoopRefinement)
{
    const TriMeshdPtr oct = create_sphere_mesh(0, 2.0f);
    EXPECT_EQ(oct->n_vertices(), 6u);
    EXPECT_EQ(oct->n_faces(), 8u);

    struct Case
    {
        uint64_t steps;
        size_t vertices, faces;
    };
    for (const Case& c : {Case{1, 18, 32}, Case{2, 66, 128}, Case{3, 258, 512}}) {
        const TriMeshdPtr mesh = create_sphere_mesh(c.steps, 1.5f);
        EXPECT_EQ(mesh->n_vertices(), c.vertices);
        EXPECT_EQ(mesh->n_faces(), c.faces);
        // Loop refinement by itself smooths vertices inwards, so the radius check shows that they
        // end up on the sphere. The | operator is OpenMesh's dot product.
        for (auto vh : mesh->vertices()) {
            const OpenMesh::Vec3d p = mesh->point(vh);
            EXPECT_NEAR(p.norm(), 1.5, 1e-6);
            // Normals point outward.
            EXPECT_GT(mesh->normal(vh) | p, 0.0);
        }
        for (auto fh : mesh->faces()) {
            // The sphere is centred at the origin, so the centroid itself serves as the outward
            // direction of the face.
            const OpenMesh::Vec3d c0 = mesh->calc_face_centroid(fh);
            EXPECT_GT(mesh->normal(fh) | c0, 0.0);
        }
    }
}

TEST(SphereMesh, OctahedronFacesOutward)
{
    const TriMeshdPtr oct = create_octahedron_mesh(3.0f);
    for (auto vh : oct->vertices())
        EXPECT_NEAR(oct->point(vh).norm(), 3.0, 1e-6);
    for (auto fh : oct->faces())
        EXPECT_GT(oct->normal(fh) | oct->calc_face_centroid(fh), 0.0);
}

TEST(BoundedPlane, SetAndDegenerateAxes)
{
    BoundedPlane plane;
    // The sizes are split evenly about the origin, so 1000 gives -500 to 500, and the axis (2, 0,
    // 0) is stored at unit length.
    ASSERT_TRUE(plane.set(Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(0, 3, 0), 1000, 1000));
    EXPECT_EQ(plane.u_min, -500);
    EXPECT_EQ(plane.u_max, 500);
    EXPECT_EQ(plane.v_min, -500);
    EXPECT_EQ(plane.v_max, 500);
    EXPECT_EQ(plane.u, Vec3d(1, 0, 0));
    EXPECT_TRUE(plane.valid);

    testing::internal::CaptureStderr();
    // A zero axis is refused before anything is stored: the origin stays (0, 0, 0) instead of (5,
    // 5, 5), and the earlier ranges and valid flag remain.
    EXPECT_FALSE(plane.set(Vec3d(5, 5, 5), Vec3d(0, 0, 0), Vec3d(0, 1, 0), 1, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "degenerated plane\n");
    EXPECT_TRUE(plane.valid);
    EXPECT_EQ(plane.origin, Vec3d(0, 0, 0));
    EXPECT_EQ(plane.u_max, 500);
}

TEST(BoundedPlane, Intersect)
{
    BoundedPlane plane;
    Vec3d hit(0, 0, 0);
    EXPECT_FALSE(plane.intersect(Vec3d(0, 0, 5), Vec3d(0, 0, -1), hit)); // not set yet

    ASSERT_TRUE(plane.set(Vec3d(1, 1, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0), 4, 2));
    // The direction need not have unit length: z = 5 - 2t is zero at t = 2.5. The hit lies 1 along
    // u and 0.5 along v from the origin, within the half sizes 2 and 1.
    EXPECT_TRUE(plane.intersect(Vec3d(2, 1.5, 5), Vec3d(0, 0, -2), hit));
    EXPECT_NEAR((hit - Vec3d(2, 1.5, 0)).norm(), 0.0, 1e-12);

    // Outside the rectangle: false, hit stored.
    EXPECT_FALSE(plane.intersect(Vec3d(10, 1, 5), Vec3d(0, 0, -1), hit));
    // The hit is 9 along u from the origin, past the half size 2.
    EXPECT_NEAR((hit - Vec3d(10, 1, 0)).norm(), 0.0, 1e-12);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(plane.intersect(Vec3d(1, 1, 5), Vec3d(0, 0, 1), hit));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Plane behind directed ray\n");

    // A ray parallel to the plane also misses, but without a message, unlike a plane that lies
    // behind the ray.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plane.intersect(Vec3d(1, 1, 0), Vec3d(1, 0, 0), hit));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Polygon2D, ContainsCountsLowerAndLeftEdges)
{
    Polygon2D sq;
    sq.points = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
    // The bounds are public fields set by hand along with the corners, so they have to match the
    // points.
    sq.min = Vec2f(0, 0);
    sq.max = Vec2f(1, 1);
    struct Case
    {
        Vec2f p;
        bool inside;
    };
    // Points on the upper and right edges count as outside, so squares laid side by side do not
    // both claim a point on their shared edge.
    const Case cases[] = {
        {Vec2f(0.5f, 0.5f), true},   {Vec2f(0.5f, 0), true},  {Vec2f(0, 0.5f), true},
        {Vec2f(0.5f, 1), false},     {Vec2f(1, 0.5f), false}, {Vec2f(2, 0.5f), false},
        {Vec2f(-0.1f, 0.5f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sq.contains(c.p), c.inside) << c.p;

    // A concave outline: the notch is outside.
    Polygon2D u;
    // At y = 2 the outline is crossed at x = 0, 1, 2 and 3, so 0.5 is inside and 1.5 is in the
    // notch, though both are within the bounds. At y = 0.5 only x = 0 and 3 remain, and 1.5 is
    // inside.
    u.points = {Vec2f(0, 0), Vec2f(3, 0), Vec2f(3, 3), Vec2f(2, 3),
                Vec2f(2, 1), Vec2f(1, 1), Vec2f(1, 3), Vec2f(0, 3)};
    u.min = Vec2f(0, 0);
    u.max = Vec2f(3, 3);
    EXPECT_TRUE(u.contains(Vec2f(0.5f, 2)));
    EXPECT_FALSE(u.contains(Vec2f(1.5f, 2)));
    EXPECT_TRUE(u.contains(Vec2f(1.5f, 0.5f)));

    Polygon2D empty;
    EXPECT_FALSE(empty.contains(Vec2f(0, 0)));
}
