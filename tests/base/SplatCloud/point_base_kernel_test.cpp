/*
 * Tests a point container that keeps the values of its points in parallel property arrays, one
 * slot per property, addressed by handles that are slot numbers. A small subclass supplies a point
 * set whose colours are derived from x, so a test can see whether the values of a point moved
 * together. The cases follow a slot from filled to empty and back, look properties up by name and
 * type, remove, reorder and copy points, and count how often the handle update hook runs.
 */
#include "base/GLTypes/GLVecTypes.h"
#include "base/SplatCloud/PointBaseKernel.h"
#include "base/Utils/VectorTypes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// A point set with (Points, Normals, Colors) and a counter of update_handles calls.
class Kernel : public PointBaseKernel
{
public:
    // The slots are filled in this order, so the handles are 0, 1 and 2, and the tests rely on
    // that. The counter is zeroed last, so nothing the three adds do to it shows up in a test.
    Kernel()
    {
        add_property<Vec3f>(points, "Points");
        add_property<Vec3f>(normals, "Normals");
        add_property<unsigned int>(colors, "Colors");
        updates = 0;
    }
    // The counter is not copied and goes on counting the calls made on this object. The handles
    // can be taken over unchanged because the base assignment keeps the slot numbers.
    Kernel& operator=(const Kernel& other)
    {
        PointBaseKernel::operator=(other); // counts its update_handles call in this object
        points = other.points;
        normals = other.normals;
        colors = other.colors;
        return *this;
    }
    // Only counts. The handle members are not looked up again, so after a change to the property
    // set they can name an empty slot or one past the end.
    void update_handles() override { ++updates; }

    // Point i gets x = xs[i] and colour 10 * xs[i]: x = 3 goes with colour 30, and any other
    // pairing means the arrays fell out of step. Normals are resized but not written.
    void fill(const std::vector<float>& xs)
    {
        resize(xs.size());
        for (size_t i = 0; i < xs.size(); ++i) {
            property<Vec3f>(points, i) = Vec3f(xs[i], 0, 0);
            set_property_value<unsigned int>(colors, i, static_cast<unsigned int>(xs[i] * 10));
        }
    }
    std::vector<float> xs() const
    {
        std::vector<float> r;
        for (size_t i = 0; i < num_points(); ++i)
            r.push_back(property<Vec3f>(points, i)[0]);
        return r;
    }

    PropertyHandle points = kNoProperty, normals = kNoProperty, colors = kNoProperty;
    int updates = 0;
};

} // namespace

TEST(PointBaseKernel, EmptiedSlotIsReusedAndOtherHandlesStayValid)
{
    Kernel k;
    k.fill({1, 2, 3});
    EXPECT_EQ(k.points, 0u);
    EXPECT_EQ(k.normals, 1u);
    EXPECT_EQ(k.colors, 2u);

    PropertyHandle n = k.normals;
    // The handle is passed by reference and comes back as kNoProperty; k.normals is untouched
    // because n is a copy. The slot remains as a null entry, so the size stays 3 and Colors keeps
    // handle 2.
    k.remove_property(n);
    EXPECT_EQ(n, kNoProperty);
    EXPECT_EQ(k.updates, 1);
    EXPECT_EQ(k.properties().size(), 3u);
    EXPECT_EQ(k.properties().property(1), nullptr);

    PropertyHandle radii;
    // The new property takes the empty slot 1 and has an element for each of the 3 existing points
    // straight away.
    k.add_property<float>(radii, "Radii");
    EXPECT_EQ(radii, 1u);
    EXPECT_EQ(k.property_array<float>(radii).size(), 3u);
    EXPECT_EQ(k.xs(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(k.property<unsigned int>(k.colors, 2), 30u);

    PropertyHandle h;
    EXPECT_TRUE(k.get_property<unsigned int>(h, "Colors"));
    EXPECT_EQ(h, 2u);

    // A fourth property appends a slot once none is empty.
    PropertyHandle extra;
    k.add_property<double>(extra, "Extra");
    EXPECT_EQ(extra, 3u);
}

TEST(PointBaseKernel, GetPropertyMatchesNameAndExactType)
{
    PointBaseKernel k;
    PropertyHandle a, b, c, d;
    // "Indices" is added twice with different element types, so a name alone does not identify a
    // property: handle 0 is the unsigned int one, handle 3 the int one.
    k.add_property<unsigned int>(a, "Indices");
    k.add_property<Vec3f>(b, "Points");
    k.add_property<float>(c, "Radii");
    k.add_property<int>(d, "Indices");
    ASSERT_EQ(d, 3u);

    struct Case
    {
        const char* what;
        bool found;
        PropertyHandle handle;
        bool expected_found;
        PropertyHandle expected_handle;
    };
    PropertyHandle h1, h2, h3, h4, h5;
    // The lookups come before the table because the table copies the handles they fill in. A miss
    // has to write kNoProperty to the handle as well as return false.
    const bool f1 = k.get_property<Vec3f>(h1, "Points");
    const bool f2 = k.get_property<float>(h2, "Points");
    const bool f3 = k.get_property<int>(h3, "Indices");
    const bool f4 = k.get_property<unsigned int>(h4, "Indices");
    const bool f5 = k.get_property<float>(h5, "Radii ");
    const Case cases[] = {
        {"Vec3f Points", f1, h1, true, 1},
        {"float Points", f2, h2, false, kNoProperty},
        {"int Indices", f3, h3, true, 3},
        {"uint Indices", f4, h4, true, 0},
        {"name with blank", f5, h5, false, kNoProperty},
    };
    for (const Case& x : cases) {
        EXPECT_EQ(x.found, x.expected_found) << x.what;
        EXPECT_EQ(x.handle, x.expected_handle) << x.what;
    }
}

// A mask entry of 0 removes the point and 1 keeps it; the result is the number removed. With x = 1
// to 6 and the mask {0, 1, 0, 0, 1, 1}, the points 2, 5 and 6 stay and 3 is returned.
TEST(PointBaseKernel, RemoveByMaskKeepsOrder)
{
    struct Case
    {
        std::vector<float> xs;
        std::vector<unsigned char> keep;
        std::vector<float> left;
        size_t removed;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 0, 1, 0}, {1, 3}, 2},
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {}, 4},
        {{1, 2, 3, 4}, {1, 1, 1, 1}, {1, 2, 3, 4}, 0},
        {{1, 2, 3, 4, 5, 6}, {0, 1, 0, 0, 1, 1}, {2, 5, 6}, 3},
        {{}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        Kernel k;
        k.fill(c.xs);
        EXPECT_EQ(k.remove_by_mask(c.keep), c.removed);
        EXPECT_EQ(k.xs(), c.left);
        EXPECT_EQ(k.num_points(), c.left.size());
        // The colour array must be compacted in step with the points: x = 2, 5, 6 needs colours
        // 20, 50, 60.
        for (size_t i = 0; i < c.left.size(); ++i)
            EXPECT_EQ(k.property<unsigned int>(k.colors, i), static_cast<unsigned int>(c.left[i] * 10));
        EXPECT_EQ(k.property_array<Vec3f>(k.normals).size(), c.left.size());
    }
}

TEST(PointBaseKernel, RemoveByMaskRefusesShortMask)
{
    Kernel k;
    k.fill({1, 2, 3});
    LogCapture log;
    // Both entries ask for removal, yet a mask that does not cover the points is refused as a
    // whole: it returns 0 and leaves even the first two points in place.
    EXPECT_EQ(k.remove_by_mask({0, 0}), 0u);
    EXPECT_EQ(log.errors(), "remove_by_mask: mask has 2 entries for 3 points\n");
    EXPECT_EQ(k.xs(), (std::vector<float>{1, 2, 3}));
}

TEST(PointBaseKernel, AssignmentIsDeepAndKeepsHandles)
{
    Kernel a;
    a.fill({1, 2});
    Kernel b;
    b = a;
    // The base assignment calls the virtual hook once, on the target.
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(b.points, a.points);
    EXPECT_EQ(b.xs(), a.xs());
    b.property<Vec3f>(b.points, 0) = Vec3f(7, 7, 7);
    EXPECT_EQ(a.xs(), (std::vector<float>{1, 2}));

    // Copying into the base type drops the handle members, but the slots keep their numbers, so
    // a.points is also a valid handle for c.
    PointBaseKernel c(a);
    EXPECT_EQ(c.num_points(), 2u);
    c.property<Vec3f>(a.points, 1) = Vec3f(5, 5, 5);
    EXPECT_EQ(a.xs(), (std::vector<float>{1, 2}));
}

TEST(PointBaseKernel, ClearKeepsPropertySet)
{
    Kernel k;
    k.fill({1, 2, 3});
    // Clearing drops the points but not the slots, so a lookup still succeeds and finds an empty
    // array.
    k.clear();
    EXPECT_EQ(k.num_points(), 0u);
    PropertyHandle h;
    for (const char* name : {"Points", "Normals"}) {
        ASSERT_TRUE(k.get_property<Vec3f>(h, name)) << name;
        EXPECT_EQ(k.property_array<Vec3f>(h).size(), 0u);
    }
    ASSERT_TRUE(k.get_property<unsigned int>(h, "Colors"));
}

TEST(PointBaseKernel, RemoveInvalidHandleStillUpdatesHandles)
{
    Kernel k;
    PropertyHandle none = kNoProperty;
    // No slot is emptied for kNoProperty, but the hook still runs once.
    k.remove_property(none);
    EXPECT_EQ(k.updates, 1);
    EXPECT_EQ(k.properties().size(), 3u);
}

TEST(PointBaseKernel, PrintPropertiesListsFilledSlots)
{
    Kernel k;
    PropertyHandle n = k.normals;
    k.remove_property(n);
    LogCapture log;
    k.print_properties();
    // The count includes the empty slot 1, which gets no line of its own. The printed numbers are
    // handles, so Colors is still 2.
    EXPECT_EQ(log.infos(), "# Properties: 3\n\tProperty 0: Points\n\tProperty 2: Colors\n");
}

TEST(PointBaseKernel, CopyPropertiesAndCopyPoints)
{
    PointBaseKernel src;
    PropertyHandle sp, sc;
    src.add_property<Vec3f>(sp, "Points");
    src.add_property<unsigned int>(sc, "Colors");
    src.resize(3);
    for (size_t i = 0; i < 3; ++i) {
        src.property<Vec3f>(sp, i) = Vec3f(float(i), 0, 0);
        src.property<unsigned int>(sc, i) = 100 + unsigned(i);
    }

    Kernel dst;
    dst.fill({9, 9, 9, 9, 9});
    // Takes over the property set of src but not its point count: the 5 points stay, Normals
    // disappears, and both arrays have 5 elements.
    dst.copy_properties(src);
    EXPECT_EQ(dst.num_points(), 5u);
    ASSERT_EQ(dst.properties().size(), 2u);
    // The handles have to be looked up again. dst.colors still holds 2, which is past the end now
    // that there are only two slots.
    PropertyHandle dp, dc, dn;
    ASSERT_TRUE(dst.get_property<Vec3f>(dp, "Points"));
    ASSERT_TRUE(dst.get_property<unsigned int>(dc, "Colors"));
    EXPECT_FALSE(dst.get_property<Vec3f>(dn, "Normals"));
    EXPECT_EQ(dst.property_array<Vec3f>(dp).size(), 5u);
    EXPECT_EQ(dst.property_array<unsigned int>(dc).size(), 5u);

    PropertyPairs pairs;
    dst.match_properties(src, pairs);
    ASSERT_EQ(pairs.size(), 2u);
    // The arguments are target point, pairs, source point. Point 4 receives source point 2, so its
    // colour is 100 + 2 = 102.
    dst.copy_point(4, pairs, 2);
    dst.copy_point(0, pairs, 1);
    EXPECT_EQ(dst.property<Vec3f>(dp, 4), Vec3f(2, 0, 0));
    EXPECT_EQ(dst.property<unsigned int>(dc, 4), 102u);
    EXPECT_EQ(dst.property<Vec3f>(dp, 0), Vec3f(1, 0, 0));
    EXPECT_EQ(dst.property<unsigned int>(dc, 0), 101u);
}

TEST(PointBaseKernel, MatchPropertiesSkipsSameNameOfOtherType)
{
    PointBaseKernel a, b;
    PropertyHandle h;
    a.add_property<int>(h, "Indices");
    a.add_property<float>(h, "Radii");
    b.add_property<unsigned int>(h, "Indices");
    b.add_property<float>(h, "Radii");
    PropertyPairs pairs;
    LogCapture log;
    a.match_properties(b, pairs);
    // The int and unsigned int "Indices" are reported and left out, and matching goes on to
    // "Radii", which gives the single pair.
    EXPECT_NE(log.errors().find("Property \"Indices\" has different element types"), std::string::npos);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first->name(), "Radii");
}

TEST(PointBaseKernel, PermuteAndSwapMoveWholePoints)
{
    Kernel k;
    k.fill({1, 2, 3});
    // order[i] is the old index of the point that moves to place i, so {2, 0, 1} turns 1, 2, 3
    // into 3, 1, 2. Read the other way round it would give 2, 3, 1.
    k.permute({2, 0, 1});
    EXPECT_EQ(k.xs(), (std::vector<float>{3, 1, 2}));
    EXPECT_EQ(k.property<unsigned int>(k.colors, 0), 30u);
    k.swap_points(0, 2);
    EXPECT_EQ(k.xs(), (std::vector<float>{2, 1, 3}));
    EXPECT_EQ(k.property<unsigned int>(k.colors, 0), 20u);
}

TEST(PointBaseKernel, GLElementTypesAsProperties)
{
    Kernel k;
    k.fill({1, 2, 3});
    PropertyHandle normal, color, position, index;
    k.add_property<GLVec2ub>(normal, "GLNormal");
    k.add_property<GLVec3ub>(color, "GLColor");
    k.add_property<GLVec3us>(position, "GLPosition");
    k.add_property<unsigned short>(index, "GLIndex");
    EXPECT_EQ(k.property_array<GLVec3us>(position).size(), 3u);
    k.set_property_value(position, 2, GLVec3us{1, 2, 65535});
    k.property<GLVec2ub>(normal, 1) = GLVec2ub{64, 128};

    PropertyHandle h;
    EXPECT_TRUE(k.get_property<GLVec3us>(h, "GLPosition"));
    EXPECT_EQ(h, position);
    EXPECT_FALSE(k.get_property<GLVec3ub>(h, "GLPosition"));
    EXPECT_EQ(h, kNoProperty);

    // Point 0 goes away and the others move down by one, so the normal written at 1 is read at 0
    // and the position written at 2 is read at 1.
    k.remove_by_mask({0, 1, 1});
    EXPECT_EQ(k.property<GLVec2ub>(normal, 0), (GLVec2ub{64, 128}));
    EXPECT_EQ(k.property<GLVec3us>(position, 1), (GLVec3us{1, 2, 65535}));

    // Pointers are used so that remove_property resets the variables themselves. All 7 slots
    // remain, 3 to 6 of them empty, and the next add takes the lowest empty one, 3.
    for (PropertyHandle* p : {&normal, &color, &position, &index})
        k.remove_property(*p);
    EXPECT_EQ(k.properties().size(), 7u);
    PropertyHandle again;
    k.add_property<float>(again, "Radii");
    EXPECT_EQ(again, 3u);
}
