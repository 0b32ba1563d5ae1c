/*
 * Checks how RangeData keeps a scan: named, typed per-point arrays beside a header of key-value
 * entries. The tests size a small scan by hand, fill some arrays and derive others from them, such
 * as packed angles and Cartesian coordinates from spherical ones. The points and the header have
 * separate lifetimes, since reset() drops the points but keeps the header, and clear() empties the
 * header too.
 */
#include "base/SplatCloud/RangeData.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::LogCapture;

TEST(RangeData, FreshScanHasOnlyStatusBits)
{
    RangeData r;
    EXPECT_EQ(r.num_points(), 0u);
    EXPECT_TRUE(r.header.empty());
    ASSERT_EQ(r.properties().size(), 1u);
    EXPECT_EQ(r.properties().property(0)->name(), "StatusBits");
    EXPECT_TRUE(r.has(RangeData::kStatusBits));
    r.resize(4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(r.is_valid(i));
    // Status values differ in effect: a filtered point stops being valid, an excluded one stays
    // valid.
    r.status_bits()[1] = RangeData::kStatusFiltered;
    r.status_bits()[2] = RangeData::kStatusExcluded;
    EXPECT_FALSE(r.is_valid(1));
    EXPECT_TRUE(r.is_valid(2));

    // growing again gives the new points status 0
    r.resize(2);
    // Index 2 held kStatusExcluded before the shrink, so reading 0 there after growing shows that
    // no old value comes back.
    r.status_bits()[1] = 0xFF;
    r.resize(3);
    EXPECT_EQ(r.status_bits()[2], 0);

    r.header.setInt("numRows", 3);
    r.add_standard(RangeData::kIntensities);
    r.reset();
    EXPECT_EQ(r.num_points(), 0u);
    EXPECT_FALSE(r.has(RangeData::kIntensities));
    EXPECT_TRUE(r.has(RangeData::kStatusBits));
    EXPECT_EQ(r.header.size(), 1u);
    r.clear();
    EXPECT_TRUE(r.header.empty());
}

TEST(RangeData, CopyIsDeepAndResolvesHandles)
{
    RangeData a;
    a.resize(3);
    a.add_standard(RangeData::kIntensities);
    a.intensities()[1] = 0.5f;
    a.header.setString("name", "Scan 1");
    RangeData b(a);
    ASSERT_TRUE(b.has(RangeData::kIntensities));
    b.intensities()[1] = 0.25f;
    EXPECT_EQ(a.intensities()[1], 0.5f);
    EXPECT_EQ(b.header, a.header);
    RangeData c;
    c = a;
    EXPECT_EQ(c.intensities()[1], 0.5f);
}

TEST(RangeData, HandlesNeedNameAndExactType)
{
    RangeData r;
    r.resize(2);
    PropertyHandle h;
    // The name matches a standard property but the element type does not, so the lookup must treat
    // RGB8 as absent.
    r.add_property<Vec3f>(h, "RGB8");
    EXPECT_FALSE(r.has(RangeData::kRGB8));
    EXPECT_FALSE(r.has_colors());
    r.add_property<unsigned int>(h, "SphericalCompressedAngles");
    EXPECT_FALSE(r.has_spherical_coords());
    r.add_property<float>(h, "SphericalDistances");
    EXPECT_TRUE(r.has_spherical_coords());
    r.add_standard(RangeData::kY16UV8);
    EXPECT_TRUE(r.has_colors());
    EXPECT_TRUE(r.has_hdr_colors());
    EXPECT_THROW(r.normals(), std::out_of_range);
}

TEST(RangeData, RowColIndex)
{
    RangeData r;
    r.resize(6);
    LogCapture capture;
    EXPECT_FALSE(r.add_row_col_index());
    EXPECT_EQ(capture.errors(), "No grid dimension available\n");
    r.header.setInt("numRows", 3);
    r.header.setInt("numColumns", 2);
    ASSERT_TRUE(r.add_row_col_index());
    // Points run down each column first: with 3 rows, point i gets row i % 3 and column i / 3, so
    // point 4 is (1, 1).
    const std::vector<Vec2ui> expect = {Vec2ui(0, 0), Vec2ui(1, 0), Vec2ui(2, 0),
                                        Vec2ui(0, 1), Vec2ui(1, 1), Vec2ui(2, 1)};
    EXPECT_EQ(r.row_col_index(), expect);
    // The marker shows that a second call fails and leaves the existing index alone instead of
    // rebuilding it.
    r.row_col_index()[0] = Vec2ui(9, 9);
    EXPECT_FALSE(r.add_row_col_index());
    EXPECT_EQ(r.row_col_index()[0], Vec2ui(9, 9));
}

TEST(RangeData, PackedAngles)
{
    struct Case
    {
        double phi, theta;
        uint32_t word;
    };
    // The azimuth code sits above the low 15 bits, which hold the polar code. A polar angle past
    // 180 folds over the pole: (10, 200) becomes azimuth 190 and polar angle 160, codes 69177 and
    // 29127. 179.999 would round to 32768, which needs a 16th bit, so it is held at 32767.
    const Case cases[] = {
        {0, 90, 16384},
        {10, 200,
         (static_cast<uint32_t>(190.0 / 360 * 131072 + 0.5) << 15) +
             static_cast<uint32_t>(160.0 / 180 * 32768 + 0.5)},
        {0, 0, 0},
        {360, 0, 0},     // 360 degrees is 0
        {0, 180, 32767}, // the largest code, not a carry into the azimuth
        {0, 179.999, 32767},
        {-90, 45, (static_cast<uint32_t>(270.0 / 360 * 131072 + 0.5) << 15) + 8192},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RangeData::pack_angles(c.phi, c.theta), c.word) << c.phi << " " << c.theta;
}

TEST(RangeData, SphericalRoundTripAndCartesian)
{
    RangeData r;
    const std::vector<Vec3f> sph = {Vec3f(10, 0, 90), Vec3f(2.5f, 45, 45), Vec3f(7, 359.99f, 179.9f),
                                    Vec3f(1, 123.4f, 0.01f), Vec3f(3, 270, 135)};
    r.resize(sph.size());
    r.add_standard(RangeData::kSphericalCoords);
    r.spherical_coords() = sph;
    ASSERT_TRUE(r.add_spherical_compressed());
    ASSERT_TRUE(r.add_cartesian_coords());
    const std::vector<Vec3f> direct = r.cartesian_coords();
    EXPECT_NEAR(direct[0][0], 10, 1e-5);
    EXPECT_NEAR(direct[0][2], 0, 1e-5);

    // drop the direct form: everything now comes from the packed angles
    PropertyHandle h = r.handle(RangeData::kSphericalCoords);
    r.remove_property(h);
    for (size_t i = 0; i < sph.size(); ++i) {
        const Vec3f s = r.get_spherical(i);
        EXPECT_EQ(s[0], sph[i][0]);
        // Measures the azimuth error across the 0/360 seam: a raw difference of 359.99 becomes
        // 539.99, then 179.99 after fmod, then -0.01.
        const double dphi = std::fmod(std::fabs(s[1] - sph[i][1]) + 180.0, 360.0) - 180.0;
        EXPECT_LE(std::fabs(dphi), 360.0 / 131072) << i;
        EXPECT_LE(std::fabs(s[2] - sph[i][2]), 180.0 / 32768) << i;
    }
    ASSERT_TRUE(r.add_cartesian_coords());
    for (size_t i = 0; i < sph.size(); ++i)
        EXPECT_LE((r.cartesian_coords()[i] - direct[i]).norm(), sph[i][0] * 1e-4) << i;
}

TEST(RangeData, Intensities8)
{
    RangeData r;
    EXPECT_FALSE(r.add_intensities8());
    r.resize(6);
    r.add_standard(RangeData::kIntensities);
    // 0.5 * 255 is 127.5 and rounds to 128, while -0.2 and 3.0 are clamped to the ends of the
    // scale.
    r.intensities() = {1.0f, 0.5f, -0.2f, 3.0f, 0.0f, std::nanf("")};
    ASSERT_TRUE(r.add_intensities8());
    // not measured: the middle of the scale
    EXPECT_EQ(r.intensities8(), (std::vector<unsigned char>{255, 128, 0, 255, 0, 128}));
}
