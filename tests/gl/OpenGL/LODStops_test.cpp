/*
 * Checks how a text of (level, distance) pairs becomes a list with one level per ring, and how
 * that list answers level queries. Pairs are applied from left to right to the same list, so a
 * faulty pair leaves what the earlier ones built. Parsing also resets the maximum level to 0, so
 * max_level has to be set after set_from_string() and before level_of_ring(). Presets replace the
 * list, the switches and the threshold together.
 */
#include "gl/OpenGL/LODStops.h"

#include "support/StreamCapture.h"

#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::ConsoleCapture;

namespace {

const char* const kProgramRings = "( 0, 2 ),( 1, 5 ),( 2, 10 ),( 3, 20 ),( 4, 40 )";

} // namespace

TEST(LODStops, TheProgramsRingStringAndItsPrintout)
{
    LODStops stops;
    stops.max_level = 4;
    ConsoleCapture console;
    ASSERT_TRUE(stops.set_from_string(kProgramRings, true));
    // The distances are inclusive and rings count from 0, so a last distance of 40 gives 41
    // entries.
    ASSERT_EQ(stops.rings.size(), 41u);
    for (uint32_t ring = 0; ring < 41; ++ring) {
        const int expected = ring <= 2 ? 0 : ring <= 5 ? 1 : ring <= 10 ? 2 : ring <= 20 ? 3 : 4;
        EXPECT_EQ(stops.rings[ring], expected) << "ring " << ring;
    }
    // The parse empties the list and the maximum level first, so the printout shows level 0.
    EXPECT_EQ(console.out(), "LOD Stops: 0\n"
                             "\tRing 0 - Ring 2: Level 0\n"
                             "\tRing 3 - Ring 5: Level 1\n"
                             "\tRing 6 - Ring 10: Level 2\n"
                             "\tRing 11 - Ring 20: Level 3\n"
                             "\tRing 21 - Ring 40: Level 4\n"
                             "\tRing 41 - Border: max level \n");
    EXPECT_EQ(console.err(), "");

    // The levels the cells get with maximum level 4.
    stops.max_level = 4;
    // Rings 41 and 100000 lie past the end of the list and get the maximum level.
    const std::pair<uint32_t, int> levels[] = {{0, 0},  {2, 0},  {3, 1},     {10, 2},
                                               {40, 4}, {41, 4}, {100000, 4}};
    for (const auto& l : levels)
        EXPECT_EQ(stops.level_of_ring(l.first), l.second) << "ring " << l.first;
    // An entry above the maximum level is capped by it.
    stops.max_level = 2;
    // Ring 25 holds level 4 in the list, and the cap of 2 wins.
    EXPECT_EQ(stops.level_of_ring(25), 2);
}

TEST(LODStops, MalformedRingStrings)
{
    struct Case
    {
        const char* text;
        const char* message;
        size_t kept; // entries left from the pairs before the error
    };
    // In the first case (0,2) has already filled rings 0 to 2 when the open bracket is found, so 3
    // entries stay; in the third, (1,1) leaves 2. A pair needs exactly two numbers, so "( 7 )" and
    // "(1,2,3)" share a message. The distance limit bounds the size of the list.
    const Case cases[] = {
        {"(0,2),(1,5", "LODStops::set_from_string: wrong braketing: use (lod1,dist1),(lod2,dist2) ...\n", 3},
        {"0,2)", "LODStops::set_from_string: wrong braketing: use (lod1,dist1),(lod2,dist2) ...\n", 0},
        {"(1,1),()", "LODStops::set_from_string: ) before ( ?\n", 2},
        {")(", "LODStops::set_from_string: ) before ( ?\n", 0},
        {"( 7 )", "LODStops::set_from_string: nothing between brackets: use (lod1,dist1),(lod2,dist2) ...\n",
         0},
        {"(1,2,3)",
         "LODStops::set_from_string: nothing between brackets: use (lod1,dist1),(lod2,dist2) ...\n", 0},
        {"(a,2)", "LODStops::set_from_string: use integer touples.\n", 0},
        {"(1,2.5)", "LODStops::set_from_string: use integer touples.\n", 0},
        {"(-1,3)",
         "LODStops::set_from_string: level and ring distance must be 0 or more, the distance below "
         "1048576.\n",
         0},
        {"(1,99999999)",
         "LODStops::set_from_string: level and ring distance must be 0 or more, the distance below "
         "1048576.\n",
         0},
    };
    for (const Case& c : cases) {
        // A new object starts with the five entries of preset 2, so a kept count of 0 also shows
        // that the parse emptied the list before it failed.
        LODStops stops;
        ConsoleCapture console;
        EXPECT_FALSE(stops.set_from_string(c.text, true)) << c.text;
        EXPECT_EQ(console.err(), c.message) << c.text;
        EXPECT_EQ(console.out(), "") << c.text; // nothing printed on failure
        EXPECT_EQ(stops.rings.size(), c.kept) << c.text;
    }
}

TEST(LODStops, PairsResizeTheListInTurn)
{
    LODStops stops;
    ASSERT_TRUE(stops.set_from_string("(1,5),(0,2)", false));
    // (1,5) makes six entries of level 1, then (0,2) cuts the list to three. A pair's level goes
    // only into entries it adds, so the survivors keep level 1 and level 0 appears nowhere.
    EXPECT_EQ(stops.rings, (std::vector<int32_t>{1, 1, 1}));
    ASSERT_TRUE(stops.set_from_string(" ( 2 ,\t1 ) , ( 3 , 3 ) ", false));
    EXPECT_EQ(stops.rings, (std::vector<int32_t>{2, 2, 3, 3}));
    stops.max_level = 3;
    ConsoleCapture console;
    // An empty text is valid input: it succeeds, clears the list and prints only the heading,
    // without the "Border" line.
    ASSERT_TRUE(stops.set_from_string("", true));
    EXPECT_TRUE(stops.rings.empty());
    EXPECT_EQ(stops.max_level, 0);
    EXPECT_EQ(console.out(), "LOD Stops: 0\n");
}

TEST(LODStops, Presets)
{
    LODStops stops; // preset 2
    EXPECT_EQ(stops.rings, (std::vector<int32_t>{0, 1, 1, 2, 2}));
    EXPECT_TRUE(stops.ring_switch);
    EXPECT_TRUE(stops.gamma_switch);
    EXPECT_TRUE(stops.frustum_switch);
    EXPECT_FALSE(stops.occlusion_switch);
    EXPECT_EQ(stops.record_mode, 2);
    EXPECT_DOUBLE_EQ(stops.visibility_threshold, 0.0001);
    EXPECT_EQ(stops.max_level, 0);

    // The fields are first moved away from their preset values, so one that set_preset() forgot
    // would show. Mode 7 stands for an unknown number and ends up like mode 0; mode 1 differs from
    // them only in record_mode.
    for (int mode : {0, 1, 7}) {
        LODStops s;
        s.occlusion_switch = true;
        s.frustum_switch = false;
        s.visibility_threshold = 0.5;
        s.max_level = 3;
        s.set_preset(mode);
        EXPECT_TRUE(s.rings.empty());
        EXPECT_EQ(s.max_level, 0);
        EXPECT_FALSE(s.ring_switch);
        EXPECT_FALSE(s.gamma_switch);
        EXPECT_FALSE(s.occlusion_switch);
        EXPECT_TRUE(s.frustum_switch);
        EXPECT_DOUBLE_EQ(s.visibility_threshold, 0.0001);
        EXPECT_EQ(s.record_mode, mode == 1 ? 1 : 0);
    }
}
