/*
 * Tests the typed array behind a single point property, mostly on its own without a point
 * container. The cases pin the number that identifies each element type, the exact storage held
 * after resizing and reserving, and the results of permuting, copying, swapping and cloning
 * elements. Storage is checked in bytes, so a change in the growth or shrink policy fails here
 * even when the element values are right.
 */
#include "base/GLTypes/GLVecTypes.h"
#include "base/SplatCloud/PointProperty.h"
#include "base/Utils/VectorTypes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// The code starts at 777, which is none of the expected codes, so a caller can tell whether
// type_code wrote to it. The pair holds the return value and the code.
template <class T> std::pair<bool, uint32_t> code_of()
{
    PointPropertyT<T> p("x");
    uint32_t code = 777;
    const bool ok = p.type_code(code);
    return {ok, code};
}

} // namespace

// These numbers also appear in type 3 point-cloud files, so they must not be renumbered. Up to 23
// they run in groups of three per scalar type, for 1, 2 and 3 components: unsigned short starts at
// 18, so Vec3us is 18 + 2 = 20. Arrays follow from 24.
TEST(PointProperty, TypeCodesOfEveryElementType)
{
    using OpenMesh::Vec2c;
    using OpenMesh::Vec2s;
    using OpenMesh::Vec2us;
    struct Case
    {
        const char* type;
        std::pair<bool, uint32_t> got;
        uint32_t expected;
    };
    const Case cases[] = {
        {"float", code_of<float>(), 0},
        {"Vec2f", code_of<Vec2f>(), 1},
        {"Vec3f", code_of<Vec3f>(), 2},
        {"double", code_of<double>(), 3},
        {"Vec2d", code_of<Vec2d>(), 4},
        {"Vec3d", code_of<Vec3d>(), 5},
        {"int", code_of<int>(), 6},
        {"Vec2i", code_of<Vec2i>(), 7},
        {"Vec3i", code_of<Vec3i>(), 8},
        {"short", code_of<short>(), 9},
        {"Vec2s", code_of<Vec2s>(), 10},
        {"Vec3s", code_of<Vec3s>(), 11},
        {"signed char", code_of<signed char>(), 12},
        {"Vec2c", code_of<Vec2c>(), 13},
        {"Vec3c", code_of<Vec3c>(), 14},
        {"unsigned int", code_of<unsigned int>(), 15},
        {"Vec2ui", code_of<Vec2ui>(), 16},
        {"Vec3ui", code_of<Vec3ui>(), 17},
        {"unsigned short", code_of<unsigned short>(), 18},
        {"Vec2us", code_of<Vec2us>(), 19},
        {"Vec3us", code_of<Vec3us>(), 20},
        {"unsigned char", code_of<unsigned char>(), 21},
        {"Vec2uc", code_of<Vec2uc>(), 22},
        {"Vec3uc", code_of<Vec3uc>(), 23},
        {"array of int", code_of<std::vector<int>>(), 24},
        {"array of Vec2f", code_of<std::vector<Vec2f>>(), 25},
        {"array of Vec3f", code_of<std::vector<Vec3f>>(), 26},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.got.first) << c.type;
        EXPECT_EQ(c.got.second, c.expected) << c.type;
    }
}

TEST(PointProperty, TypesWithoutCodeReportUnknownType)
{
    struct Case
    {
        const char* type;
        // Holds the function and not its result, so that the lookup runs inside the loop while a
        // LogCapture is active.
        std::function<std::pair<bool, uint32_t>()> lookup;
        const char* name_part;
    };
    const Case cases[] = {
        {"GLVec2ub", code_of<GLVec2ub>, "GLVec2ub"},
        {"GLVec3ub", code_of<GLVec3ub>, "GLVec3ub"},
        {"GLVec3us", code_of<GLVec3us>, "GLVec3us"},
        {"unsigned long long", code_of<unsigned long long>, "unsigned long long"},
        {"char", code_of<char>, "char"}, // plain char is not signed char
    };
    for (const Case& c : cases) {
        LogCapture capture;
        const auto got = c.lookup();
        EXPECT_FALSE(got.first) << c.type;
        EXPECT_EQ(got.second, 777u) << c.type << ": code must stay unchanged";
        const std::string text = capture.errors();
        // rfind with position 0 only matches at the start, so this checks the prefix. Together
        // with the two newline checks it demands exactly one complete line.
        EXPECT_EQ(text.rfind("Unknown type: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.name_part), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

TEST(PointProperty, ResizeZeroesNewElementsAndGivesBackStorageWhenShrinking)
{
    PointPropertyT<float> f("f");
    f.resize(5);
    EXPECT_EQ(f.data(), std::vector<float>(5, 0.0f));

    PointPropertyT<Vec3f> v("v");
    v.resize(5);
    for (const Vec3f& e : v.data())
        EXPECT_EQ(e, Vec3f(0, 0, 0));

    PointPropertyT<float> big("big");
    big.resize(100);
    // Shrinking gives storage back down to the exact size: 2 floats are 8 bytes, and none are 0.
    big.resize(2);
    EXPECT_EQ(big.capacity_bytes(), 8u);
    big.resize(0);
    EXPECT_EQ(big.capacity_bytes(), 0u);
    big.reserve(100);
    // Growing from 0 to 10 stays within the reserved room, so all 100 * 4 = 400 bytes are kept.
    // Only a resize to fewer elements gives storage back.
    big.resize(10);
    EXPECT_EQ(big.capacity_bytes(), 400u);
    big.reserve(5); // never shrinks
    EXPECT_EQ(big.capacity_bytes(), 400u);

    PointPropertyT<GLVec3us> gl("GLPosition");
    gl.resize(10);
    for (size_t i = 0; i < 10; ++i)
        gl[i] = GLVec3us{uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)};
    gl.resize(4);
    EXPECT_EQ(gl.capacity_bytes(), 4u * 6u);
    // Elements 4 to 9 held values before the shrink. They must come back as zeros, while 0 to 3
    // keep theirs.
    gl.resize(10);
    EXPECT_EQ(gl[3], (GLVec3us{3, 4, 5}));
    for (size_t i = 4; i < 10; ++i)
        EXPECT_EQ(gl[i], GLVec3us{}) << i;
}

// Large arrays take their storage before they are filled (so that it can be advised as large
// pages); they keep the zeroed elements, the kept elements and the geometric growth of small ones.
TEST(PointProperty, LargeArraysKeepElementsZeroesAndGrowth)
{
    // The division rounds down by less than one element, so 3 more put the array just above the
    // threshold.
    const size_t n = kLargePropertyBytes / sizeof(Vec3f) + 3;
    PointPropertyT<Vec3f> v("v");
    v.resize(10);
    v[9] = Vec3f(1, 2, 3);
    v.resize(n);
    EXPECT_EQ(v[9], Vec3f(1, 2, 3));
    EXPECT_EQ(v[10], Vec3f(0, 0, 0));
    EXPECT_EQ(v[n - 1], Vec3f(0, 0, 0));
    // growing one element at a time does not copy the array each time
    const size_t capacity = v.capacity_bytes();
    v.resize(n + 1);
    // A single extra element must at least double the storage. The loop below then grows to n + 99
    // elements without another allocation.
    EXPECT_GE(v.capacity_bytes(), 2 * capacity);
    const size_t grown = v.capacity_bytes();
    for (size_t i = 2; i < 100; ++i)
        v.resize(n + i);
    EXPECT_EQ(v.capacity_bytes(), grown);
    EXPECT_EQ(v[n + 98], Vec3f(0, 0, 0));

    // the hint takes any range
    advise_large_storage(nullptr, 0);
    advise_large_storage(v.raw_data(), 1);
    // Starts one byte into the array and ends exactly at its last byte, so the range is unaligned
    // but stays inside the storage. These calls have no result to check; they just have to return.
    advise_large_storage(static_cast<char*>(v.raw_data()) + 1, v.size() * sizeof(Vec3f) - 1);
}

TEST(PointProperty, CapacityBytesUsesElementSize)
{
    PointPropertyT<Vec3uc> a("a");
    a.reserve(10);
    // Three bytes per element without padding: 10 * 3 = 30.
    EXPECT_EQ(a.capacity_bytes(), 30u);
    PointPropertyT<unsigned char> b("b");
    b.reserve(10);
    EXPECT_EQ(b.capacity_bytes(), 10u);
    PointPropertyT<GLVec2ub> c("c");
    c.reserve(10);
    EXPECT_EQ(c.capacity_bytes(), 20u);
}

TEST(PointProperty, Permute)
{
    struct Case
    {
        std::vector<int> before;
        std::vector<size_t> order;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{10, 11, 12}, {2, 0, 1}, {12, 10, 11}},
        {{10, 11, 12}, {1}, {11, 11, 12}}, // shorter order: the rest keeps its values
        {{}, {5, 7}, {}},                  // empty property: nothing happens
        {{10, 11, 12}, {0, 1, 2}, {10, 11, 12}},
    };
    for (const Case& c : cases) {
        PointPropertyT<int> p("p");
        p.data() = c.before;
        // order[i] names the old element that goes to place i. With {1} only place 0 is written,
        // so 11 appears twice and 10 is lost.
        p.permute(c.order);
        EXPECT_EQ(p.data(), c.after);
    }
}

TEST(PointProperty, CopyRange)
{
    PointPropertyT<int> src("s"), dst("d");
    src.data() = {1, 2, 3, 4, 5};
    dst.data() = {0, 0, 0, 0, 0};
    // The arguments are first, end, source, target position, with the end not included: elements 0
    // and 1 go to places 3 and 4.
    EXPECT_TRUE(dst.copy_range(0, 2, src, 3));
    EXPECT_EQ(dst.data(), (std::vector<int>{0, 0, 0, 1, 2}));

    // Overlapping ranges within one property.
    EXPECT_TRUE(src.copy_range(0, 4, src, 1));
    EXPECT_EQ(src.data(), (std::vector<int>{1, 1, 2, 3, 4}));

    // Never resizes: a destination range past the end is refused and nothing changes.
    EXPECT_FALSE(dst.copy_range(0, 3, src, 3));
    // Here the source range is too long: src has 5 elements and the range ends at 6. The call
    // before it fails on the target side, where 3 + 3 = 6 exceeds 5.
    EXPECT_FALSE(dst.copy_range(3, 6, src, 0));
    EXPECT_EQ(dst.data(), (std::vector<int>{0, 0, 0, 1, 2}));

    // Another element type of equal size is refused.
    PointPropertyT<unsigned short> u16("GLIndex");
    PointPropertyT<GLVec2ub> ub("GLNormal");
    u16.data() = {0x0102, 0x0304};
    ub.resize(2);
    // Both element types take 2 bytes, so a check of sizes alone would let this through. The
    // element type itself has to match.
    EXPECT_FALSE(ub.copy_range(0, 2, u16, 0));
    EXPECT_EQ(ub[0], GLVec2ub{});
    EXPECT_EQ(ub[1], GLVec2ub{});
}

TEST(PointProperty, CloneIsIndependent)
{
    PointPropertyT<Vec3f> p("Points");
    p.resize(1000);
    p[7] = Vec3f(1, 2, 3);
    std::unique_ptr<PointPropertyBase> c(p.clone());
    // The cast to a reference throws if the clone has another element type, so the test cannot go
    // on with a wrong one.
    auto& copy = dynamic_cast<PointPropertyT<Vec3f>&>(*c);
    EXPECT_EQ(copy.name(), "Points");
    EXPECT_EQ(copy.size(), 1000u);
    // The clone holds exactly the room it needs, 12 bytes for each of the 1000 elements.
    EXPECT_EQ(copy.capacity_bytes(), 1000u * 12u);
    EXPECT_EQ(copy[7], Vec3f(1, 2, 3));
    copy[7] = Vec3f(9, 9, 9);
    EXPECT_EQ(p[7], Vec3f(1, 2, 3));

    // Keeps the name and the element type but takes no elements, which the cast below confirms.
    std::unique_ptr<PointPropertyBase> e(p.clone_empty());
    EXPECT_EQ(e->name(), "Points");
    EXPECT_EQ(e->size(), 0u);
    EXPECT_NE(dynamic_cast<PointPropertyT<Vec3f>*>(e.get()), nullptr);

    p.swap(7, 0);
    EXPECT_EQ(p[0], Vec3f(1, 2, 3));
    p.clear();
    EXPECT_EQ(p.size(), 0u);
    // Clearing releases the storage too, unlike clear on a std::vector, which keeps its capacity.
    EXPECT_EQ(p.capacity_bytes(), 0u);
}
