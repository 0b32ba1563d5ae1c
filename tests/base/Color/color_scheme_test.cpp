/*
 * Checks the shared colour table and the colours derived from it for scans. A scan id picks one of
 * eight pastels, and each full round of eight turns the hue a little further. The expected values
 * are rebuilt here from hex codes through the same HSL conversion. The last test makes sure that
 * threads asking for the scheme at once get the same object.
 */
#include "base/Color/ColorScheme.h"

#include "base/Utils/ColorConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

using namespace Noxa;

namespace {

Vec3f hsl_of_hex(uint32_t hex)
{
    return rgb_to_hsl(
        Vec3f(((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f));
}

} // namespace

TEST(ColorScheme, FixedAndPastelColours)
{
    const ColorScheme& s = colorScheme();
    struct Case
    {
        int index;
        uint8_t r, g, b;
    };
    const Case fixed[] = {{0, 255, 255, 255}, {3, 45, 45, 45},   {5, 240, 20, 10},
                          {8, 151, 209, 81},  {10, 249, 54, 68}, {7, 42, 130, 218}};
    for (const Case& c : fixed) {
        EXPECT_EQ(s.fixed[c.index].r, c.r) << c.index;
        EXPECT_EQ(s.fixed[c.index].g, c.g) << c.index;
        EXPECT_EQ(s.fixed[c.index].b, c.b) << c.index;
    }
    // The order matters, because scan ids index this list.
    const uint32_t pastels[] = {0xE0FEFE, 0xC7CEEA, 0xFFDAC1, 0xFF9AA2,
                                0xFFFFD8, 0xB5EAD7, 0xFFB7B2, 0xE2F0CB};
    ASSERT_EQ(s.scanColors.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s.scanColors[i].r, (pastels[i] >> 16) & 0xFF) << i;
        EXPECT_EQ(s.scanColors[i].g, (pastels[i] >> 8) & 0xFF) << i;
        EXPECT_EQ(s.scanColors[i].b, pastels[i] & 0xFF) << i;
    }
}

TEST(ColorScheme, ScanColours)
{
    const Vec3f first = hsl_of_hex(0xE0FEFE);
    struct Case
    {
        int id;
        uint32_t pastel;
        double hue_turn;
    };
    // The pastel is id % 8 and the turn is 0.05 * (id / 8). Id 17 is 2 * 8 + 1, so it takes the
    // second pastel with its hue turned by 0.10.
    const Case cases[] = {
        {0, 0xE0FEFE, 0.0},  {3, 0xFF9AA2, 0.0},   {7, 0xE2F0CB, 0.0},   {8, 0xE0FEFE, 0.05},
        {9, 0xC7CEEA, 0.05}, {17, 0xC7CEEA, 0.10}, {160, 0xE0FEFE, 0.0}, // 20 rounds turn the hue by 1.0:
                                                                         // back where it started
    };
    for (const Case& c : cases) {
        const Vec3f base = hsl_of_hex(c.pastel);
        const Vec3f hsl = scan_color_hsl(c.id);
        // Hue is a fraction of a full turn, so fmod wraps it below 1. Saturation is forced to 1
        // and not taken from the pastel, while lightness is passed through unchanged.
        EXPECT_NEAR(hsl[0], std::fmod(base[0] + c.hue_turn, 1.0), 1e-5) << c.id;
        EXPECT_EQ(hsl[1], 1.0f) << c.id;
        EXPECT_EQ(hsl[2], base[2]) << c.id;
    }
    // the 9th scan: the first pastel's lightness, its hue turned by 0.05
    EXPECT_NEAR(scan_color_hsl(8)[0], first[0] + 0.05f, 1e-6);
    EXPECT_FLOAT_EQ(scan_color_hsl(8)[2], first[2]);

    // Drawn colours are linear and fully saturated: the pastels of one round differ.
    std::set<std::vector<float>> drawn;
    // Vectors are stored because std::set needs an ordering, which they provide. Equal colours
    // would merge, so eight entries prove that the eight colours differ.
    for (int id = 0; id < 8; ++id) {
        const Vec3f c = scan_render_color(scan_color_hsl(id));
        drawn.insert({c[0], c[1], c[2]});
        EXPECT_LE(c.max(), 1.0001f);
    }
    EXPECT_EQ(drawn.size(), 8u);
}

TEST(ColorScheme, OneSchemeForEveryThread)
{
    std::vector<const ColorScheme*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads start. Each thread
    // fills its own slot, and the joins must come before the slots are read.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i]() { seen[i] = &colorScheme(); });
    for (std::thread& t : threads)
        t.join();
    for (const ColorScheme* s : seen)
        EXPECT_EQ(s, &colorScheme());
}
