// Polygon triangulation: counts, areas and orientation for simple polygons in any plane.
#include "base/Geometry/Triangulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Noxa;

namespace {

// The polygon in the plane spanned by ex, ey through origin.
std::vector<Vec3f> embed(const std::vector<Vec2f>& pts, const Vec3f& origin, const Vec3f& ex, const Vec3f& ey)
{
    // Corner order is kept, so an index returned by the triangulator for the 3D points also
    // selects the matching 2D corner in pts.
    std::vector<Vec3f> out;
    for (const Vec2f& p : pts)
        out.push_back(origin + p[0] * ex + p[1] * ey);
    return out;
}

// Shoelace sum, positive for counter-clockwise corners and negative for clockwise ones. The modulo
// closes the outline from the last corner to the first; the unit square sums to 2 and gives 1.
double signed_area(const std::vector<Vec2f>& pts)
{
    double a = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Vec2f& p = pts[i];
        const Vec2f& q = pts[(i + 1) % pts.size()];
        a += double(p[0]) * q[1] - double(q[0]) * p[1];
    }
    return a / 2;
}

// Half the cross product of two edges, with the same sign convention as signed_area, so the two
// can be multiplied to compare orientation.
double triangle_area(const Vec2f& a, const Vec2f& b, const Vec2f& c)
{
    return ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1])) /
           2;
}

// Checks a triangulation by its properties instead of a fixed index list, since a polygon has many
// valid ones. The ASSERT macros return from this helper only, so the caller goes on with its next
// polygon.
void expect_valid(const std::vector<Vec2f>& pts, const Vec3f& origin, const Vec3f& ex, const Vec3f& ey)
{
    const Triangulator t(embed(pts, origin, ex, ey));
    const int n = int(pts.size());
    ASSERT_EQ(t.status, Triangulator::OK);
    ASSERT_EQ(t.triangle_count, n - 2);
    // The index vector may be longer than needed; only the first 3 * triangle_count entries are
    // read.
    ASSERT_GE(t.indices.size(), size_t(3 * (n - 2)));
    const double area = signed_area(pts);
    double sum = 0;
    std::set<std::vector<uint32_t>> seen;
    for (int k = 0; k < t.triangle_count; ++k) {
        const uint32_t a = t.indices[3 * k], b = t.indices[3 * k + 1], c = t.indices[3 * k + 2];
        // The range checks must come before the corners are looked up in pts, where a bad index
        // would read past the end.
        ASSERT_LT(a, uint32_t(n));
        ASSERT_LT(b, uint32_t(n));
        ASSERT_LT(c, uint32_t(n));
        const double ta = triangle_area(pts[a], pts[b], pts[c]);
        // Every triangle faces the way the polygon does (corners that became collinear after
        // earlier cuts may give a flat one).
        EXPECT_GE(ta * area, -1e-9) << "triangle " << k;
        sum += ta;
        // Sorted corners make a repeated triangle equal to its first copy, even when it starts at
        // another corner or runs the other way.
        std::vector<uint32_t> key{a, b, c};
        std::sort(key.begin(), key.end());
        EXPECT_TRUE(seen.insert(key).second);
    }
    // With no triangle facing backwards, a gap would make the sum too small and an overlap too
    // large. The tolerance scales with the polygon: the L shape has area 5, so 5e-4 is allowed.
    EXPECT_NEAR(sum, area, 1e-4 * std::fabs(area));
}

// Works on a copy and turns the winding round, which also flips the sign of signed_area.
std::vector<Vec2f> reversed(std::vector<Vec2f> p)
{
    std::reverse(p.begin(), p.end());
    return p;
}

} // namespace

TEST(Triangulator, SmallInputs)
{
    const Triangulator two({Vec3f(0, 0, 0), Vec3f(1, 0, 0)});
    // Fewer than three corners give a negative status and no indices, not an empty success.
    EXPECT_EQ(two.status, -1);
    EXPECT_EQ(two.triangle_count, 0);
    EXPECT_TRUE(two.indices.empty());

    const Triangulator tri({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)});
    EXPECT_EQ(tri.status, 0);
    EXPECT_TRUE(tri.convex);
    // The parentheses around the vector keep the commas in its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(tri.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(Triangulator, FansConvexAndSingleReflex)
{
    const Triangulator quad({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0)});
    EXPECT_TRUE(quad.convex);
    // A convex polygon is cut as a fan from corner 0.
    EXPECT_EQ(quad.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

    // Corner 2 points into the quadrilateral (a dart).
    const Triangulator dart({Vec3f(0, 0, 0), Vec3f(2, 0, 0), Vec3f(1, 0.5f, 0), Vec3f(1, 2, 0)});
    // The fan has to start at the reflex corner 2, because the diagonal from 2 to 0 lies inside
    // the dart while the one from 1 to 3 runs outside it.
    EXPECT_FALSE(dart.convex);
    EXPECT_EQ(dart.reflex_count, 1);
    EXPECT_EQ(dart.indices, (std::vector<uint32_t>{2, 3, 0, 2, 0, 1}));
}

TEST(Triangulator, SimplePolygonsInAnyPlaneAndOrder)
{
    // The star is listed clockwise and the others counter-clockwise; each is also run reversed
    // below, so both windings are covered for every shape.
    const std::vector<std::vector<Vec2f>> polygons = {
        // convex hexagon
        {{2, 0}, {1, 1.7f}, {-1, 1.7f}, {-2, 0}, {-1, -1.7f}, {1, -1.7f}},
        // L shape: one reflex corner
        {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}},
        // two notches
        {{0, 0}, {6, 0}, {6, 3}, {4, 3}, {4, 1}, {2, 1}, {2, 3}, {0, 3}},
        // comb with three teeth
        {{0, 0}, {7, 0}, {7, 4}, {6, 4}, {6, 1}, {4, 1}, {4, 4}, {3, 4}, {3, 1}, {1, 1}, {1, 4}, {0, 4}},
        // star with five reflex corners
        {{0, 3},
         {0.7f, 1},
         {2.9f, 0.9f},
         {1.1f, -0.4f},
         {1.8f, -2.4f},
         {0, -1.2f},
         {-1.8f, -2.4f},
         {-1.1f, -0.4f},
         {-2.9f, 0.9f},
         {-0.7f, 1}},
        // spiral-like polygon
        {{0, 0}, {5, 0}, {5, 5}, {1, 5}, {1, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 4}, {4, 4}, {4, 1}, {0, 1}},
    };
    struct Plane
    {
        Vec3f origin, ex, ey;
    };
    // Each ex, ey pair is perpendicular and of unit length, for example 0.36 + 0.64 = 1 in the
    // third, so embedding keeps the polygon's shape. The four planes have different normals, one
    // of them not along a coordinate axis.
    const Plane planes[] = {
        {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)},
        {Vec3f(10, -5, 3), Vec3f(0, 1, 0), Vec3f(0, 0, 1)}, // plane x = 10: random first axis
        {Vec3f(1, 2, 3), Vec3f(0.6f, 0, 0.8f), Vec3f(0, 1, 0)},
        {Vec3f(0, 0, 0), Vec3f(0, 0, 1), Vec3f(1, 0, 0)},
    };
    int i = 0;
    for (const auto& poly : polygons) {
        for (const Plane& pl : planes) {
            SCOPED_TRACE("polygon " + std::to_string(i));
            expect_valid(poly, pl.origin, pl.ex, pl.ey);
            expect_valid(reversed(poly), pl.origin, pl.ex, pl.ey);
        }
        ++i;
    }
}

TEST(Triangulator, ClockwiseAndCounterClockwiseFindSameReflexCorners)
{
    // The reflex corners are (4, 1) and (2, 1). Reversing the order flips the turn at each corner
    // but also the polygon's own orientation, so the count must stay 2.
    const std::vector<Vec2f> poly = {{0, 0}, {6, 0}, {6, 3}, {4, 3}, {4, 1}, {2, 1}, {2, 3}, {0, 3}};
    const Triangulator ccw(embed(poly, Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)));
    const Triangulator cw(embed(reversed(poly), Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)));
    EXPECT_EQ(ccw.reflex_count, 2);
    EXPECT_EQ(cw.reflex_count, 2);
    EXPECT_FALSE(ccw.convex);
}

TEST(Triangulator, SelfIntersectingPolygonStillGivesNMinus2Triangles)
{
    const std::vector<Vec2f> bowtie = {{0, 0}, {2, 2}, {2, 0}, {1, -0.2f}, {0, 2}, {-0.5f, 1}, {0.5f, 1.2f}};
    const Triangulator t(embed(bowtie, Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)));
    // Only a non-negative status is asked for, not OK. Areas mean little for a crossing outline,
    // so the test checks just the count, 5 for 7 corners, and that the indices are in range.
    EXPECT_GE(t.status, 0);
    EXPECT_EQ(t.triangle_count, int(bowtie.size()) - 2);
    for (int k = 0; k < 3 * t.triangle_count; ++k)
        EXPECT_LT(t.indices[k], bowtie.size());
}

TEST(Triangulator, CollinearCornersDoNotHang)
{
    // The corners span no area, so no normal can be derived from them and no corner turns. Coming
    // back with n - 2 = 2 triangles is the whole requirement.
    const Triangulator t({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(2, 0, 0), Vec3f(3, 0, 0)});
    EXPECT_EQ(t.triangle_count, 2);
}
