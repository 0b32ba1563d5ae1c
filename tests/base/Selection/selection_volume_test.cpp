/*
 * Checks the single selection volumes and the 2D polygon that two of them are built on. Each
 * volume answers contains for its bare shape, and apply then combines that answer with the inside
 * flag, the operator and the state so far. The lasso projects a point with its matrix and tests it
 * against a polygon converted from pixels to device coordinates; the prism tests a polygon in its
 * own plane and a height above it. The remaining tests cover JSON in both directions, the values
 * taken for missing or wrong entries, and clones that must own their polygons.
 */
#include "base/Geometry/PolygonBuilding.h"
#include "base/Selection/ClipPlaneSelection.h"
#include "base/Selection/ExtrudedPolygonSelection.h"
#include "base/Selection/ScreenLassoSelection.h"
#include "base/Selection/SelectionOps.h"
#include "base/Selection/SphereSelection.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Noxa;

namespace {

Polygon2D make_polygon(std::initializer_list<Vec2f> pts)
{
    Polygon2D p;
    // The reset gives the bounding box its empty state, from which each added point can widen it,
    // so it has to come before the first point.
    polygon_reset(p);
    for (const Vec2f& v : pts)
        polygon_add_point(p, v);
    return p;
}

std::array<float, 16> identity()
{
    std::array<float, 16> m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// The square spans the whole 100 by 100 viewport, which in device coordinates is -1 to 1 on both
// axes. With the identity matrix a point's x and y already are device coordinates.
SelectionPtr lasso_square()
{
    return std::make_shared<ScreenLassoSelection>(make_polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}),
                                                  identity(), 100, 100, true, SelectionBase::Union);
}

// A square of side 2 around (0, 0, 1) with axes x and y, so the prism rises along z from 1 to 1 +
// offset.
SelectionPtr extruded(float offset)
{
    auto e = std::make_shared<ExtrudedPolygonSelection>(true, SelectionBase::Union);
    e->polygon = make_polygon({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    e->center = Vec3f(0, 0, 1);
    e->x_axis = Vec3f(1, 0, 0);
    e->y_axis = Vec3f(0, 1, 0);
    e->offset = offset;
    return e;
}

QJsonObject to_json(const SelectionBase& v)
{
    QJsonObject o;
    v.to_json(o);
    return o;
}

} // namespace

TEST(Polygon2D, BoundingBoxAndCrossingRule)
{
    const Polygon2D square = make_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(square.min, Vec2f(0, 0));
    EXPECT_EQ(square.max, Vec2f(1, 1));
    // Lower and left edges belong to the polygon, upper and right ones do not, so two squares
    // sharing an edge do not both claim a point on it.
    EXPECT_TRUE(square.contains(Vec2f(0.5f, 0.5f)));
    EXPECT_TRUE(square.contains(Vec2f(0.5f, 0.0f)));  // lower edge counts in
    EXPECT_TRUE(square.contains(Vec2f(0.0f, 0.5f)));  // left edge counts in
    EXPECT_FALSE(square.contains(Vec2f(0.5f, 1.0f))); // upper edge out
    EXPECT_FALSE(square.contains(Vec2f(1.0f, 0.5f))); // right edge out
    EXPECT_FALSE(square.contains(Vec2f(2.0f, 0.5f)));
    // Fewer than three points enclose nothing, not even a point lying on the segment between two
    // of them.
    EXPECT_FALSE(Polygon2D().contains(Vec2f(0, 0)));
    EXPECT_FALSE(make_polygon({{0, 0}, {1, 1}}).contains(Vec2f(0.5f, 0.5f)));
    // A concave polygon: the notch is outside.
    const Polygon2D u = make_polygon({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
    // The bounding box covers the notch, so the edges must decide. At y = 2 they stand at x = 0,
    // 1, 2 and 3: to the right of 1.5 there are two, an even number, so the point is outside; to
    // the right of 0.5 there are three, so it is inside.
    EXPECT_FALSE(u.contains(Vec2f(1.5f, 2.0f)));
    EXPECT_TRUE(u.contains(Vec2f(0.5f, 2.0f)));
    Polygon2D c = square;
    polygon_reset(c);
    EXPECT_TRUE(c.points.empty());
    // After a reset the minimum lies above the maximum, a box that contains no point.
    EXPECT_GT(c.min[0], c.max[0]);
}

TEST(SelectionVolume, Containment)
{
    auto sphere = std::make_shared<SphereSelection>(Vec3f(0, 0, 0), 2.0f, true, 0);
    // A negative radius acts like its absolute value, because the distance is compared squared: 2
    // * 2 = 4 is still in, while 2.01 * 2.01 = 4.04 is out.
    auto negative_sphere = std::make_shared<SphereSelection>(Vec3f(0, 0, 0), -2.0f, true, 0);
    // The normal has length 5 on purpose; the last check of this test expects it to be stored with
    // length 1.
    auto plane = std::make_shared<ClipPlaneSelection>(Vec3f(0, 0, 0), Vec3f(0, 0, 5), true, 0);
    std::array<float, 16> w_zero{}; // every point projects to clip w = 0 and x = y = z = 0.5
    w_zero[12] = w_zero[13] = w_zero[14] = 0.5f;
    // Without a division by w each point lands at device position 0.5, 0.5. The polygon from pixel
    // 50 to 100 covers 0 to 1 there and so contains it.
    auto lasso_w0 = std::make_shared<ScreenLassoSelection>(
        make_polygon({{50, 50}, {100, 50}, {100, 100}, {50, 100}}), w_zero, 100, 100, true, 0);
    std::array<float, 16> scaled = identity(); // w = 2: coordinates halved
    scaled[15] = 2.0f;
    auto lasso_w2 = std::make_shared<ScreenLassoSelection>(
        make_polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}), scaled, 100, 100, true, 0);
    // With a width of 0 pixels cannot be converted to device coordinates, and such a lasso must
    // contain nothing.
    auto lasso_empty = std::make_shared<ScreenLassoSelection>(
        make_polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}), identity(), 0, 100, true, 0);
    // A zero vector has no direction to normalise, so this plane must not contain even a point
    // that a +z normal would put in front.
    auto degenerate = std::make_shared<ClipPlaneSelection>(Vec3f(0, 0, 0), Vec3f(0, 0, 0), true, 0);

    struct Case
    {
        const char* what;
        SelectionPtr volume;
        Vec3f p;
        // The expected answer of contains, not the volume's own inside flag, which is true for all
        // volumes here.
        bool inside;
    };
    // Sphere surface, clip plane, far plane and both ends of the prism count as inside. For w = 2,
    // 1.8 becomes 0.9 and is in, while 2.2 becomes 1.1 and is out. An offset of 0 leaves just the
    // base plane, and a negative one selects nothing, not even there.
    const Case cases[] = {
        {"sphere surface", sphere, {2, 0, 0}, true},
        {"sphere beyond", sphere, {2.01f, 0, 0}, false},
        {"negative radius surface", negative_sphere, {2, 0, 0}, true},
        {"negative radius beyond", negative_sphere, {2.01f, 0, 0}, false},
        {"plane in plane", plane, {1, 1, 0}, true},
        {"plane front", plane, {0, 0, 3}, true},
        {"plane behind", plane, {0, 0, -0.001f}, false},
        {"zero normal", degenerate, {0, 0, 1}, false},
        {"lasso centre", lasso_square(), {0, 0, 0}, true},
        {"lasso far plane", lasso_square(), {0, 0, 1}, true},
        {"lasso beyond far", lasso_square(), {0, 0, 1.5f}, false},
        {"lasso left of box", lasso_square(), {-1.2f, 0, 0}, false},
        {"lasso w 0 undivided", lasso_w0, {7, 7, 7}, true},
        {"lasso w 2 divides", lasso_w2, {1.8f, -1.8f, 1.8f}, true},
        {"lasso w 2 beyond", lasso_w2, {2.2f, 0, 0}, false},
        {"lasso zero width", lasso_empty, {0, 0, 0}, false},
        {"prism inside", extruded(0.5f), {0.5f, 0.5f, 1.25f}, true},
        {"prism base", extruded(0.5f), {0, 0, 1}, true},
        {"prism top", extruded(0.5f), {0, 0, 1.5f}, true},
        {"prism above", extruded(0.5f), {0, 0, 1.51f}, false},
        {"prism below", extruded(0.5f), {0, 0, 0.99f}, false},
        {"prism beside", extruded(0.5f), {1.5f, 0, 1.2f}, false},
        {"flat prism in plane", extruded(0.0f), {0.3f, 0.3f, 1.0f}, true},
        {"flat prism off plane", extruded(0.0f), {0.3f, 0.3f, 1.001f}, false},
        {"negative offset", extruded(-1.0f), {0, 0, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.volume->contains(c.p), c.inside) << c.what;

    auto lasso = std::static_pointer_cast<ScreenLassoSelection>(lasso_square());
    ASSERT_EQ(lasso->device_polygon.points.size(), 4u);
    // Pixel p on a side of length n maps to 2 * p / n - 1, so 0 becomes -1 and 100 becomes 1. The
    // y axis is not flipped.
    EXPECT_EQ(lasso->device_polygon.points[0], Vec2f(-1, -1));
    EXPECT_EQ(lasso->device_polygon.points[2], Vec2f(1, 1));
    EXPECT_EQ(plane->normal, Vec3f(0, 0, 1));
}

TEST(SelectionVolume, ApplyCombinesWithState)
{
    // Inside false: the volume's points are those outside the sphere.
    SphereSelection outside_union(Vec3f(0, 0, 0), 1.0f, false, SelectionBase::Union);
    // A union can only add: a point outside the sphere turns the state on, and a point inside it
    // leaves the state as it was, whether false or true.
    EXPECT_TRUE(outside_union.apply(Vec3f(5, 0, 0), false));
    EXPECT_TRUE(outside_union.apply(Vec3f(5, 0, 0), true));
    EXPECT_FALSE(outside_union.apply(Vec3f(0, 0, 0), false));
    EXPECT_TRUE(outside_union.apply(Vec3f(0, 0, 0), true));

    SphereSelection inside_intersection(Vec3f(0, 0, 0), 1.0f, true, 7); // any non-zero operator intersects
    // An intersection can only remove: a false state stays false even in the centre, and a true
    // one survives only where the volume contains the point.
    EXPECT_FALSE(inside_intersection.apply(Vec3f(0, 0, 0), false));
    EXPECT_TRUE(inside_intersection.apply(Vec3f(0, 0, 0), true));
    EXPECT_FALSE(inside_intersection.apply(Vec3f(5, 0, 0), true));
}

TEST(SelectionVolume, JsonRoundTrip)
{
    std::array<float, 16> m;
    // Sixteen different values, none of them 0, so a swapped or missing matrix element changes the
    // result.
    for (int i = 0; i < 16; ++i)
        m[size_t(i)] = 0.1f * float(i) + 0.013f;
    auto lasso =
        std::make_shared<ScreenLassoSelection>(make_polygon({{1.1f, 2.2f}, {640.3f, 3}, {320, 470.7f}}), m,
                                               641, 481, false, SelectionBase::Intersection);
    auto prism = std::make_shared<ExtrudedPolygonSelection>(false, SelectionBase::Union);
    prism->polygon = make_polygon({{0.1f, 0.2f}, {3.3f, 0.4f}, {1.7f, 2.9f}});
    prism->center = Vec3f(1.1f, -2.3f, 0.7f);
    prism->x_axis = Vec3f(0, 1, 0);
    prism->y_axis = Vec3f(0, 0, 1);
    prism->offset = 2.5f;
    const SelectionPtr volumes[] = {
        std::make_shared<SphereSelection>(Vec3f(0.1f, -7.3f, 1e5f), 0.3f, true, SelectionBase::Union),
        std::make_shared<ClipPlaneSelection>(Vec3f(3.3f, 1.7f, -0.9f), Vec3f(1, 2, 3), false, 1),
        lasso,
        prism,
    };
    for (const SelectionPtr& v : volumes) {
        // Through text, as the cleanup files store them.
        const QByteArray text = QJsonDocument(to_json(*v)).toJson();
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        EXPECT_EQ(o.value("type").toInt(), int(v->type()));
        // Built from the type alone, this volume has none of the source's values, so whatever
        // matches afterwards was read from the JSON.
        SelectionPtr back = make_selection(v->type());
        ASSERT_TRUE(back);
        back->from_json(o);
        EXPECT_EQ(back->inside, v->inside);
        EXPECT_EQ(back->op, v->op);
        // The base class gives no access to the shape's own numbers, so the two volumes are
        // compared by what they write.
        EXPECT_EQ(to_json(*back), to_json(*v)) << text.constData();
    }
    // Exact coordinates and derived members.
    auto lasso_back = std::make_shared<ScreenLassoSelection>(true, 0);
    lasso_back->from_json(to_json(*lasso));
    // A float converts to double and back without loss, so exact equality is the right check here.
    EXPECT_EQ(lasso_back->matrix, lasso->matrix);
    EXPECT_EQ(lasso_back->device_polygon.points, lasso->device_polygon.points);
    EXPECT_EQ(lasso_back->device_polygon.min, lasso->device_polygon.min);

    const QJsonObject plane = to_json(*volumes[1]);
    // The vector (1, 2, 3) has length sqrt(14), and the normal is written after scaling, so nz is
    // 3 / sqrt(14), about 0.80.
    EXPECT_FLOAT_EQ(float(plane.value("nz").toDouble()), 3.0f / std::sqrt(14.0f));
    EXPECT_EQ(plane.value("operator").toString(), QString("intersection"));
    // The fallback of true makes a missing or non-boolean entry fail the check instead of passing
    // as false.
    EXPECT_EQ(plane.value("inside").toBool(true), false);
    // The lasso's matrix element "_rc" is row r, column c; column 3 holds the translation.
    std::array<float, 16> t = identity();
    // Elements are stored column by column, so row 0 of column 3 is index 3 * 4 + 0 = 12.
    t[12] = 5.0f;
    ScreenLassoSelection translated(make_polygon({{0, 0}, {1, 0}, {1, 1}}), t, 10, 10, true, 0);
    EXPECT_EQ(to_json(translated).value("projection").toObject().value("_03").toDouble(), 5.0);
}

TEST(SelectionVolume, JsonDefaults)
{
    struct Case
    {
        const char* json;
        bool inside;
        uint32_t op;
    };
    // Only the exact text "union" gives operator 0; another spelling, another type or a missing
    // entry gives 1. In the same way inside is true only for a JSON true, so the text "yes" reads
    // as false.
    const Case cases[] = {
        {R"({"inside": true, "operator": "union"})", true, 0},          {R"({"inside": true})", true, 1},
        {R"({"inside": "yes", "operator": "Union"})", false, 1},        {R"({"operator": 0})", false, 1},
        {R"({"inside": false, "operator": "intersection"})", false, 1},
    };
    for (const Case& c : cases) {
        // The sphere starts with the opposite flag, the other operator and non-zero numbers, so a
        // field that from_json left alone would be noticed.
        SphereSelection s(Vec3f(1, 1, 1), 1.0f, !c.inside, c.op ? 0 : 1);
        s.from_json(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(s.inside, c.inside) << c.json;
        EXPECT_EQ(s.op, c.op) << c.json;
        EXPECT_EQ(s.center, Vec3f(0, 0, 0)) << c.json; // missing numbers read as 0
        EXPECT_EQ(s.radius_squared, 0.0f);
    }
    ScreenLassoSelection lasso(true, 0);
    lasso.from_json(QJsonDocument::fromJson(
                        R"({"width": 10, "height": 20, "polygon": [{"x": 5}, 3, {"x": 10, "y": 20}],
                            "projection": {"_00": 2, "_33": "x"}})")
                        .object());
    // The bare 3 is not an object, yet it still counts as a point and becomes (0, 0), so the
    // points after it keep their index.
    ASSERT_EQ(lasso.polygon.points.size(), 3u);
    EXPECT_EQ(lasso.polygon.points[0], Vec2f(5, 0));
    EXPECT_EQ(lasso.polygon.points[1], Vec2f(0, 0));
    // The input holds no device polygon; it is worked out from the viewport on reading. Pixel (10,
    // 20) of a 10 by 20 viewport is the corner (1, 1).
    EXPECT_EQ(lasso.device_polygon.points[2], Vec2f(1, 1));
    EXPECT_EQ(lasso.matrix[0], 2.0f);
    // An element that is not a number reads as 0. The matrix does not fall back to the identity,
    // which would have 1 here.
    EXPECT_EQ(lasso.matrix[15], 0.0f);
}

TEST(SelectionVolume, CloneOwnsItsPolygons)
{
    auto source = std::static_pointer_cast<ScreenLassoSelection>(lasso_square());
    auto copy = std::static_pointer_cast<ScreenLassoSelection>(source->clone());
    ASSERT_NE(copy, source);
    EXPECT_EQ(copy->type(), SelectionBase::ScreenLasso);
    // Both polygons of the copy are emptied. If either were shared with the source, its point
    // count or its answer for the origin would change.
    polygon_reset(copy->polygon);
    polygon_reset(copy->device_polygon);
    EXPECT_EQ(source->polygon.points.size(), 4u);
    EXPECT_TRUE(source->contains(Vec3f(0, 0, 0)));
    EXPECT_FALSE(copy->contains(Vec3f(0, 0, 0)));

    auto prism = extruded(1.0f);
    auto prism_copy = std::static_pointer_cast<ExtrudedPolygonSelection>(prism->clone());
    EXPECT_EQ(prism_copy->polygon.points,
              std::static_pointer_cast<ExtrudedPolygonSelection>(prism)->polygon.points);
    // With an offset of 1 the prism reaches from z = 1 to 2, so z = 1.5 tests that the clone took
    // over centre, axes and offset as well as the polygon.
    EXPECT_EQ(prism_copy->contains(Vec3f(0, 0, 1.5f)), prism->contains(Vec3f(0, 0, 1.5f)));
}
