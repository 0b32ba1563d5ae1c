/*
 * Checks how a value is mapped to a colour: scaled by the range, clamped to its ends and
 * interpolated between the colours of the chosen scheme. Selecting a scheme replaces boundaries
 * and colours together, and a name or definition that cannot be used leads to the default scheme
 * and a message on std::cerr. The signed scheme is looked up through its own method.
 */
#include "base/Utils/HeatMap.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <sstream>

using Noxa::HeatMap;
using Noxa::Vec3f;
using Noxa::Test::StreamCapture;

namespace {

void expect_color(const Vec3f& got, const Vec3f& want, const std::string& what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], 1e-6f) << what << " channel " << c;
}

} // namespace

TEST(HeatMap, JetTable)
{
    // The name is wrapped in std::string on purpose: a bare literal would convert to bool and pick
    // the constructor with the signed flag.
    const HeatMap jet(0.0f, 1.0f, std::string("Jet"));
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        Vec3f expected;
    };
    // 0.125 lies halfway between blue at 0 and cyan at 0.25. Values outside the range take the end
    // colours, and NaN takes the first.
    const Case cases[] = {
        {0.0f, {0, 0, 1}},
        {0.125f, {0, 0.5f, 1}},
        {0.5f, {0, 1, 0}},
        {1.0f, {1, 0, 0}},
        {-3.0f, {0, 0, 1}},
        {7.0f, {1, 0, 0}},
        {std::numeric_limits<float>::quiet_NaN(), {0, 0, 1}},
        {inf, {1, 0, 0}},
        {-inf, {0, 0, 1}},
    };
    for (const Case& c : cases)
        expect_color(jet.color(c.value), c.expected, std::to_string(c.value));
}

TEST(HeatMap, SwappedRangeAndEqualBounds)
{
    // Bounds given in the wrong order are exchanged, so 1 maps to the first colour and 5 to the
    // last.
    const HeatMap swapped(5.0f, 1.0f, false);
    EXPECT_EQ(swapped.min_value, 1.0f);
    expect_color(swapped.color(1.0f), {0, 0, 1}, "min");
    expect_color(swapped.color(5.0f), {1, 0, 0}, "max");

    const HeatMap flat(2.0f, 2.0f, std::string("Jet"));
    expect_color(flat.color(2.0f), {0, 0, 1}, "0/0"); // NaN: first colour
    expect_color(flat.color(3.0f), {1, 0, 0}, "+inf");
    expect_color(flat.color(1.0f), {0, 0, 1}, "-inf");
}

TEST(HeatMap, SelectFallsBackToWhiteToBlack)
{
    HeatMap map(0.0f, 1.0f, std::string("Jet"));
    {
        StreamCapture err(std::cerr);
        map.select("");
        EXPECT_EQ(err.text(), "");
    }
    expect_color(map.color(0.5f), {127 / 255.0f, 127 / 255.0f, 127 / 255.0f}, "grey");
    {
        StreamCapture err(std::cerr);
        // Names are case-sensitive: "Jet" exists, "jet" does not. The three boundaries checked
        // below belong to the default scheme.
        map.select("jet");
        EXPECT_EQ(err.text(), "Unable to set heatmap: jet\n");
    }
    EXPECT_EQ(map.boundaries.size(), 3u);

    // 0.7 before 0.5 breaks the rising order that finding an interval depends on.
    map.definitions["broken"] = HeatMap::Definition({0.0f, 0.7f, 0.5f, 1.0f}, {{}, {}, {}, {}});
    StreamCapture err(std::cerr);
    map.select("broken");
    EXPECT_EQ(
        err.text(),
        "Heatmap definition of broken is wrong, interval boundaries must be sorted correctly. Using default "
        "heatmap");
    // Stored colours run from 0 to 255; color() returns them divided by 255, as the grey above
    // shows.
    EXPECT_EQ(map.colors[1], Vec3f(127, 127, 127));
}

TEST(HeatMap, MultiHasTwelveEvenBoundaries)
{
    const HeatMap map(0.0f, 1.0f, std::string("Multi"));
    ASSERT_EQ(map.boundaries.size(), 12u);
    EXPECT_EQ(map.boundaries.front(), 0.0f);
    EXPECT_EQ(map.boundaries.back(), 1.0f);
    // Twelve boundaries enclose eleven intervals, each 1/11 wide.
    EXPECT_FLOAT_EQ(map.boundaries[1], 1.0f / 11.0f);
    expect_color(map.color(0.0f), Vec3f(166, 206, 227) / 255.0f, "first");
}

TEST(HeatMap, SignedScheme)
{
    // Each side is scaled by its own bound: -1 of -2 is half way to red, 2 of 4 half way to blue.
    // Values beyond a bound are clamped.
    const HeatMap map(-2.0f, 4.0f, true);
    EXPECT_TRUE(map.signed_colors);
    expect_color(map.signed_color(-1.0f), {0.5f, 0.5f, 0}, "-1");
    expect_color(map.signed_color(2.0f), {0, 0.5f, 0.5f}, "2");
    expect_color(map.signed_color(-3.0f), {1, 0, 0}, "-3");
    expect_color(map.signed_color(0.0f), {0, 1, 0}, "0");
    // With a maximum of 0, the value 0 has no positive range to be divided by and must still give
    // green.
    const HeatMap zero_max(-2.0f, 0.0f, true);
    expect_color(zero_max.signed_color(0.0f), {0, 1, 0}, "no positive range");
}
