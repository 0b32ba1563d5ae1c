/*
 * Exercises a point cloud that keeps each attribute in its own array, reached through a handle and
 * addressed by a shared point index. Resizing, copying, moving and dropping removed points must
 * keep those arrays in step, while transforms change positions, normals, radii and clip lines by
 * different rules. Most cases start from full_cloud and then overwrite a few values, so untouched
 * points show the defaults. Accessors report a bad index or an absent attribute by throwing
 * std::out_of_range.
 */
#include "base/SplatCloud/SplatDataBase.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <iterator>
#include <stdexcept>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// A cloud of n points with all eight standard properties, point i at (i, 0, 0).
SplatDataBase full_cloud(size_t n)
{
    SplatDataBase c;
    c.add_normals();
    c.add_cliplines();
    c.add_radii();
    c.add_intensities();
    c.add_colors();
    c.add_indices();
    c.add_status_bits();
    c.resize(n);
    // Points exist only after resize; set_point throws for an index past the end. The distinct x
    // values let later checks tell which point ended up where.
    for (size_t i = 0; i < n; ++i)
        c.set_point(i, Vec3f(float(i), 0, 0));
    return c;
}

void expect_near(const Vec3f& a, const Vec3f& b, float tol = 1e-5f)
{
    // Bounds the length of the difference, not each component. A NaN in either vector fails as
    // well, because no comparison with NaN holds.
    EXPECT_NEAR((a - b).norm(), 0.0f, tol) << a << " vs " << b;
}

} // namespace

TEST(SplatDataBase, NewCloudHasOnlyPoints)
{
    SplatDataBase c(true);
    EXPECT_TRUE(c.verbose());
    EXPECT_EQ(c.num_points(), 0u);
    EXPECT_EQ(c.properties().size(), 1u);
    EXPECT_EQ(c.points_handle(), 0u);
    // An attribute that was not added has the handle kNoProperty, whereas the points always sit at
    // handle 0.
    for (PropertyHandle h :
         {c.normals_handle(), c.cliplines_handle(), c.radii_handle(), c.intensities_handle(),
          c.colors_handle(), c.indices_handle(), c.status_bits_handle()})
        EXPECT_EQ(h, kNoProperty);
}

TEST(SplatDataBase, ResizeFillsDefaultsOfNewPoints)
{
    SplatDataBase c = full_cloud(2);
    c.set_normal(1, Vec3f(0, 0, 1));
    c.set_color(1, 1, 2, 3, 4);
    c.set_index(1, 17);
    c.set_radius(1, 0.5f);
    // Growing keeps points 0 and 1 and fills 2 to 4 with each array's own default. These are not
    // all zero: radius is 1, index is -1, colour is opaque white, and the clip line is the
    // direction (1, 0) with the lowest finite float as offset.
    c.resize(5);
    EXPECT_EQ(c.num_points(), 5u);
    EXPECT_EQ(c.point(1), Vec3f(1, 0, 0));
    EXPECT_EQ(c.normal(1), Vec3f(0, 0, 1));
    EXPECT_EQ(c.index(1), 17);
    EXPECT_EQ(c.radius(1), 0.5f);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(c.point(i), Vec3f(0, 0, 0));
        EXPECT_EQ(c.normal(i), Vec3f(0, 0, 0));
        EXPECT_EQ(c.radius(i), 1.0f);
        EXPECT_EQ(c.intensity(i), 0.0f);
        EXPECT_EQ(c.color(i), 0xFFFFFFFFu);
        EXPECT_EQ(c.index(i), -1);
        EXPECT_EQ(c.status_bits(i), 0);
        EXPECT_EQ(c.clipline(i), Vec3f(1, 0, -FLT_MAX));
    }
}

TEST(SplatDataBase, AddingAnExistingPropertyKeepsValues)
{
    SplatDataBase c;
    c.resize(2);
    c.add_colors();
    EXPECT_EQ(c.color(0), 0xFFFFFFFFu);
    c.set_color(0, 0xFF, 0x20, 0x10, 0x80);
    const PropertyHandle h = c.colors_handle();
    // Adding again must neither move the handle nor refill the array, so the colour written before
    // survives.
    c.add_colors();
    EXPECT_EQ(c.colors_handle(), h);
    EXPECT_EQ(c.color(0), 0x80FF2010u);
    EXPECT_EQ(c.properties().size(), 2u);
}

TEST(SplatDataBase, Colors)
{
    SplatDataBase c;
    c.resize(1);
    c.add_colors();
    // The packed layout is alpha, red, green, blue from the high byte down: 0x80FF2010 unpacks to
    // a = 0x80, r = 0xFF, g = 0x20, b = 0x10. The arguments of set_color come in the order r, g,
    // b, a, so 1, 2, 3, 4 packs to 0x04010203.
    c.colors()[0] = 0x80FF2010u;
    unsigned char r, g, b, a;
    c.get_color(0, r, g, b, a);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0x20);
    EXPECT_EQ(b, 0x10);
    EXPECT_EQ(a, 0x80);
    c.set_color(0, 1, 2, 3, 4);
    EXPECT_EQ(c.color(0), 0x04010203u);
}

TEST(SplatDataBase, AccessorsThrowPastTheEndAndOnAbsentProperties)
{
    SplatDataBase c = full_cloud(3);
    EXPECT_NO_THROW(c.point(2));
    // Wrapping the calls in lambdas delays them until EXPECT_THROW runs them one at a time. With 3
    // points, index 3 is the first bad one. The index size_t(-1) catches a bounds test written as
    // i + 1 <= size, which would wrap to 0 and pass.
    const std::function<void()> past_end[] = {
        [&] { c.point(3); },
        [&] { c.set_point(3, Vec3f(0, 0, 0)); },
        [&] { c.normal(3); },
        [&] { c.set_normal(3, Vec3f(0, 0, 0)); },
        [&] { c.clipline(3); },
        [&] { c.set_radius(3, 1); },
        [&] { c.intensity(3); },
        [&] { c.set_intensity(3, 1); },
        [&] {
            unsigned char r, g, b, a;
            c.get_color(3, r, g, b, a);
        },
        [&] { c.set_color(3, 0, 0, 0, 0); },
        [&] { c.index(3); },
        [&] { c.status_bits(3); },
        [&] { c.test_status_bit(3, 1); },
        [&] { c.set_status_bit(3, 1, true); },
        [&] { c.point(size_t(-1)); },
    };
    for (size_t k = 0; k < std::size(past_end); ++k)
        EXPECT_THROW(past_end[k](), std::out_of_range) << "case " << k;

    SplatDataBase bare;
    bare.resize(3);
    // Index 0 is in range here, so the exception comes from the absent attribute. The whole-array
    // accessor normals() throws as well.
    const std::function<void()> absent[] = {
        [&] { bare.normal(0); },
        [&] { bare.index(0); },
        [&] { bare.status_bits(0); },
        [&] { bare.normals(); },
    };
    for (size_t k = 0; k < std::size(absent); ++k)
        EXPECT_THROW(absent[k](), std::out_of_range) << "case " << k;
}

TEST(SplatDataBase, StatusBitsAndRemoveRemoved)
{
    SplatDataBase c = full_cloud(4);
    // The value 5 is removed (1) plus selected (4), so points 1 and 3 are removed, and point 3 is
    // also selected.
    const unsigned char status[] = {0, 1, 0, 5};
    for (size_t i = 0; i < 4; ++i)
        c.status_bits()[i] = status[i];
    EXPECT_TRUE(c.test_status_bit(3, SplatDataBase::kStatusSelected));
    EXPECT_FALSE(c.test_status_bit(2, SplatDataBase::kStatusRemoved));
    c.set_index(2, 22);
    // Survivors close up in their old order and the other arrays follow: old point 2 becomes point
    // 1 and brings its index 22 along.
    EXPECT_EQ(c.remove_removed(), 2u);
    ASSERT_EQ(c.num_points(), 2u);
    EXPECT_EQ(c.point(0), Vec3f(0, 0, 0));
    EXPECT_EQ(c.point(1), Vec3f(2, 0, 0));
    EXPECT_EQ(c.index(1), 22);

    c.set_status_bit_all(SplatDataBase::kStatusSelected, true);
    EXPECT_EQ(c.status_bits(0), 4);
    c.set_status_bit(0, SplatDataBase::kStatusSelected, false);
    EXPECT_EQ(c.status_bits(0), 0);

    SplatDataBase bare;
    bare.resize(3);
    // Without status bits no point can be marked, so nothing is dropped.
    EXPECT_EQ(bare.remove_removed(), 0u);
    EXPECT_EQ(bare.num_points(), 3u);
}

TEST(SplatDataBase, BoundingBox)
{
    struct Case
    {
        std::vector<Vec3f> points;
        float margin;
        Vec3f min, max;
    };
    // The margin pushes both corners outwards along the box diagonal: for (2, 2, 0) the unit
    // diagonal is (0.7071, 0.7071, 0), so a margin of 1 leaves z alone. A single point has no
    // diagonal and stays a point even with margin 5. An empty cloud gives the inverted box that
    // the search starts from. A NaN is skipped per component, so (0, NAN, 0) still sets the
    // minimum of x and z.
    const Case cases[] = {
        {{{0, 0, 0}, {2, 2, 0}}, 1.0f, {-0.70710677f, -0.70710677f, 0}, {2.7071068f, 2.7071068f, 0}},
        {{{0, 0, 0}, {2, 2, 0}}, 0.0f, {0, 0, 0}, {2, 2, 0}},
        {{{1, 2, 3}}, 5.0f, {1, 2, 3}, {1, 2, 3}},
        {{}, 0.0f, {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {{{0, NAN, 0}, {1, 1, 1}}, 0.0f, {0, 1, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SplatDataBase cloud;
        cloud.resize(c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i)
            cloud.set_point(i, c.points[i]);
        Vec3f mn, mx;
        cloud.bounding_box(mn, mx, c.margin);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(mn[k], c.min[k]);
            EXPECT_FLOAT_EQ(mx[k], c.max[k]);
        }
    }
}

TEST(SplatDataBase, RotateMovesPointsAndNormals)
{
    SplatDataBase c = full_cloud(2);
    c.set_normal(1, Vec3f(1, 0, 0));
    c.set_normal(0, Vec3f(0, 0, 1));
    // The angle is in degrees, and the axis need not have unit length: with (0, 0, 2) the point
    // (1, 0, 0) still lands on (0, 1, 0) with no scaling.
    c.rotate(90.0f, Vec3f(0, 0, 2));
    expect_near(c.point(1), Vec3f(0, 1, 0));
    expect_near(c.normal(1), Vec3f(0, 1, 0));
    expect_near(c.normal(0), Vec3f(0, 0, 1));
    EXPECT_FLOAT_EQ(c.radius(1), 1.0f);

    SplatDataBase d = full_cloud(2);
    d.set_normal(1, Vec3f(1, 0, 0));
    // A zero axis has no direction to normalise, so the call must leave the cloud exactly as it
    // was instead of filling it with NaN.
    d.rotate(90.0f, Vec3f(0, 0, 0));
    EXPECT_EQ(d.point(1), Vec3f(1, 0, 0));
    EXPECT_EQ(d.normal(1), Vec3f(1, 0, 0));
}

TEST(SplatDataBase, ScaleDoublesPositionsAndRadii)
{
    SplatDataBase c = full_cloud(3);
    c.set_normal(2, Vec3f(0, 0.6f, 0.8f));
    c.set_radius(2, 0.25f);
    // Radii are lengths and grow with the factor, default ones included (1 becomes 2). Normals
    // must keep unit length.
    c.scale(2.0f);
    expect_near(c.point(2), Vec3f(4, 0, 0));
    EXPECT_FLOAT_EQ(c.radius(2), 0.5f);
    EXPECT_FLOAT_EQ(c.radius(0), 2.0f);
    expect_near(c.normal(2), Vec3f(0, 0.6f, 0.8f));
}

TEST(SplatDataBase, PureTranslationKeepsNormalsRadiiAndCliplines)
{
    SplatDataBase c = full_cloud(3);
    c.set_normal(0, Vec3f(0.3f, -0.5f, 0.81f).normalized());
    c.set_normal(1, Vec3f(0, 0, 1));
    c.set_clipline(0, Vec3f(0.6f, 0.8f, 0.1f));
    c.set_clipline(1, Vec3f(0, 1, -0.2f));
    c.set_radius(0, 0.3f);
    const SplatDataBase before = c;
    // The matrix is stored column by column, so the translation sits in elements 12 to 14.
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -20, 30, 1};
    c.transform(m);
    for (size_t i = 0; i < 3; ++i) {
        expect_near(c.point(i), before.point(i) + Vec3f(10, -20, 30), 1e-4f);
        expect_near(c.normal(i), before.normal(i));
        EXPECT_FLOAT_EQ(c.radius(i), before.radius(i));
        const Vec3f a = c.clipline(i), b = before.clipline(i);
        EXPECT_NEAR(a[0], b[0], 1e-5f) << i;
        EXPECT_NEAR(a[1], b[1], 1e-5f) << i;
        // The offset must come through bit for bit, while the two direction components may pick up
        // rounding. Point 2 still has a zero normal and the default offset -FLT_MAX, which must
        // also survive.
        EXPECT_EQ(a[2], b[2]) << i;
    }
}

TEST(SplatDataBase, TransformCarriesClipLineDirection)
{
    // The clip line direction in world space turns with the rotation.
    SplatDataBase c = full_cloud(1);
    const Vec3f n = Vec3f(0.2f, 0.3f, 0.93f).normalized();
    c.set_normal(0, n);
    c.set_clipline(0, Vec3f(0.8f, -0.6f, 0.05f));
    Vec3f u, v;
    SplatDataBase::tangent_frame(n, u, v);
    // A clip line stores its direction as two coordinates in the tangent frame of the point's
    // normal. Since the frame depends on the normal, a rotation has to re-express them; comparing
    // in world space shows whether that was done.
    const Vec3f world = 0.8f * u - 0.6f * v;
    c.rotate(90.0f, Vec3f(1, 0, 0));
    const Vec3f rotated(world[0], -world[2], world[1]); // x-axis rotation by 90 degrees
    SplatDataBase::tangent_frame(c.normal(0), u, v);
    const Vec3f now = c.clipline(0)[0] * u + c.clipline(0)[1] * v;
    // The frames are built from quantised normals, so allow the quantisation error.
    EXPECT_GT(dot(now.normalized(), rotated.normalized()), 0.99f) << now << " vs " << rotated;
    EXPECT_EQ(c.clipline(0)[2], 0.05f);
}

TEST(SplatDataBase, TransformHomogeneousAndZeroNormals)
{
    SplatDataBase c = full_cloud(3);
    c.set_point(1, Vec3f(2, 4, 6));
    c.set_normal(1, Vec3f(0, 0, 0)); // not yet estimated
    // Only element 15 differs from the identity, giving w = 2; dividing by it turns (2, 4, 6) into
    // (1, 2, 3). The zero normal must not be normalised, as 0 / 0 would spread NaN into the normal
    // and the clip line.
    const double halve[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    c.transform(halve);
    expect_near(c.point(1), Vec3f(1, 2, 3));
    EXPECT_EQ(c.normal(1), Vec3f(0, 0, 0));
    EXPECT_FALSE(std::isnan(c.clipline(1)[0]));

    // w = -x + 1 is 0 for the point (1, 0, 0): it stays undivided.
    const double w_zero[16] = {1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SplatDataBase d = full_cloud(2);
    d.transform(w_zero);
    EXPECT_EQ(d.point(1), Vec3f(1, 0, 0));
}

TEST(SplatDataBase, ResetKeepsPointCountAndOnlyPoints)
{
    SplatDataBase c = full_cloud(4);
    PropertyHandle extra;
    c.add_property<double>(extra, "Extra");
    // Only the points array is left; custom properties such as "Extra" go along with the standard
    // ones, but the point count stays.
    c.reset();
    EXPECT_EQ(c.num_points(), 4u);
    EXPECT_EQ(c.points_handle(), 0u);
    EXPECT_EQ(c.points().size(), 4u);
    EXPECT_FALSE(c.has_normals());
    EXPECT_FALSE(c.has_status_bits());
    PropertyHandle h;
    EXPECT_FALSE(c.get_property<double>(h, "Extra"));
}

TEST(SplatDataBase, WrongElementTypeIsNotAStandardProperty)
{
    SplatDataBase c;
    c.resize(2);
    PropertyHandle h;
    // Lookup goes by name and element type together, so a Vec3d "Normals" does not count as the
    // standard one, and two arrays may share a name.
    c.add_property<Vec3d>(h, "Normals");
    c.add_property<unsigned int>(h, "Indices");
    EXPECT_EQ(c.normals_handle(), kNoProperty);
    EXPECT_EQ(c.indices_handle(), kNoProperty);
    c.add_normals(); // adds the Vec3f one beside it
    EXPECT_NE(c.normals_handle(), kNoProperty);
}

TEST(SplatDataBase, CopyIsDeepAndHasItsOwnHandles)
{
    SplatDataBase a = full_cloud(3);
    SplatDataBase b(a);
    b.set_point(0, Vec3f(9, 9, 9));
    EXPECT_EQ(a.point(0), Vec3f(0, 0, 0));
    SplatDataBase c;
    c = a;
    c.set_radius(1, 7);
    EXPECT_EQ(a.radius(1), 1.0f);
    // Handles are positions within a cloud, so a copy has equal handles that refer to its own
    // arrays.
    EXPECT_EQ(c.radii_handle(), a.radii_handle());
    a.resize(0); // the copies keep their own arrays
    EXPECT_EQ(c.num_points(), 3u);
    EXPECT_EQ(c.radius(1), 7.0f);
}

TEST(SplatDataBase, FileSupportMissingFails)
{
    SplatDataBase c;
    LogCapture log;
    EXPECT_FALSE(c.open_binary_file("/nonexistent"));
    EXPECT_EQ(log.errors(),
              "open_binary_file() unable to open: /nonexistent (cannot open: No such file or directory)\n");
}

TEST(SplatDataBase, MoveKeepsArraysAndEmptiesSource)
{
    SplatDataBase a = full_cloud(3);
    a.set_radius(2, 4.0f);
    SplatDataBase b(std::move(a));
    EXPECT_EQ(b.num_points(), 3u);
    EXPECT_EQ(b.radius(2), 4.0f);
    // The class itself promises an empty source after a move: no points, and accessors that throw
    // instead of reading stale memory.
    EXPECT_EQ(a.num_points(), 0u);               // NOLINT(bugprone-use-after-move)
    EXPECT_THROW(a.point(0), std::out_of_range); // NOLINT(bugprone-use-after-move)

    SplatDataBase c;
    c = std::move(b);
    EXPECT_EQ(c.radius(2), 4.0f);
    // Defaults travel with the moved arrays, so a point added afterwards still gets radius 1.
    c.resize(4);
    EXPECT_EQ(c.radius(3), 1.0f);
    EXPECT_THROW(b.radius(0), std::out_of_range); // NOLINT(bugprone-use-after-move)
}

TEST(SplatDataBase, LargeTransformMatchesPointByPoint)
{
    // Above the size where the transform runs in parallel.
    const size_t n = 60000;
    SplatDataBase c = full_cloud(n);
    for (size_t i = 0; i < n; ++i) {
        // Lays the points out in rows of 100: column i % 100, row i / 100 by integer division, up
        // to row 599. The quarter turn maps (column, row) to (-row, column).
        c.set_point(i, Vec3f(float(i % 100), float(i / 100), 1.0f));
        c.set_normal(i, Vec3f(1, 0, 0));
    }
    c.rotate(90.0f, Vec3f(0, 0, 1));
    for (size_t i = 0; i < n; i += 997) {
        // Coordinates reach 599, where neighbouring floats are about 6e-5 apart, so the default
        // tolerance of 1e-5 would be too tight.
        expect_near(c.point(i), Vec3f(-float(i / 100), float(i % 100), 1.0f), 1e-3f);
        expect_near(c.normal(i), Vec3f(0, 1, 0));
    }
}
