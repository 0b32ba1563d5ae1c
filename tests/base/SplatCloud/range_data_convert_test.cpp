/*
 * Checks the conversion of RangeData to splat data and back: which points survive, which
 * attributes travel with them, and which messages are logged. Status bits decide first which
 * points are usable, so output indices are shifted against the scan's; the tests give points
 * distinct coordinates or attributes to tell which source point ended up where. Radii come from
 * the angular steps in the header, and duplicate removal keeps the first of equal points. A
 * LogCapture must exist before the call whose messages are checked.
 */
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataBase.h"

#include "platform/log/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// x grows by 1 with the index, so a coordinate identifies its source point. The header stays
// empty, which means there are no angular steps for radii unless a test adds them.
RangeData grid_scan(size_t n)
{
    RangeData r;
    r.resize(n);
    r.add_standard(RangeData::kCartesianCoords);
    for (size_t i = 0; i < n; ++i)
        r.cartesian_coords()[i] = Vec3f(1.0f + i, 0.5f * i, -2.0f);
    return r;
}

} // namespace

TEST(RangeDataConvert, KeepsUsablePointsInOrder)
{
    RangeData r = grid_scan(1000);
    for (size_t i = 0; i < 1000; i += 10)
        r.status_bits()[i] = RangeData::kStatusFiltered;
    r.status_bits()[1] = RangeData::kStatusInvalid;
    r.status_bits()[2] = RangeData::kStatusExcluded;
    r.status_bits()[3] = RangeData::kStatusSaturated; // alone it does not exclude
    SplatDataBase out;
    LogCapture capture;
    ASSERT_TRUE(r.convert_to_splat_data(out, false, false));
    // 1000 points less the 100 multiples of 10 and less points 1 and 2 leaves 898. Point 0 is
    // among the multiples, so the first survivor is point 3, whose saturated bit does not count
    // against it.
    EXPECT_EQ(out.num_points(), 898u);
    EXPECT_EQ(out.point(0), r.cartesian_coords()[3]);
    EXPECT_EQ(out.point(1), r.cartesian_coords()[4]);
    EXPECT_FALSE(out.has_radii());
    EXPECT_FALSE(out.has_colors());
    EXPECT_EQ(capture.errors(), "") << "no angular step is needed without radii";
}

TEST(RangeDataConvert, SummaryIsLogged)
{
    RangeData r = grid_scan(1000);
    for (size_t i = 0; i < 100; ++i)
        r.status_bits()[i * 7] = RangeData::kStatusFiltered;
    SplatDataBase out;
    LogCapture capture;
    ASSERT_TRUE(r.convert_to_splat_data(out, false, false));
    // "RGB16" without "RGB8" makes the second call fail with the warning checked below, whereas
    // the first call had no colours at all and passed.
    r.add_standard(RangeData::kRGB16);
    EXPECT_FALSE(r.convert_to_splat_data(out, false, false));
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u) << capture.text();
    EXPECT_EQ(messages[0].first, Log::Verbosity_INFO);
    EXPECT_EQ(messages[0].second.find("Conversion of range data: "), 0u);
    // The elapsed time varies between runs, so only the text before and after it is compared.
    EXPECT_NE(messages[0].second.find("ms. 900 / 1000 valid."), std::string::npos) << messages[0].second;
    EXPECT_EQ(messages[1],
              std::make_pair(int(Log::Verbosity_WARNING),
                             std::string("Range data has colors, but expecting rgb8 tonemapped colors.")));
}

TEST(RangeDataConvert, RefusesWithoutCoordinatesOrWithHdrColoursOnly)
{
    RangeData r;
    r.resize(2);
    SplatDataBase out;
    EXPECT_FALSE(r.convert_to_splat_data(out, false, false));
    r.add_standard(RangeData::kCartesianCoords);
    r.add_standard(RangeData::kRGB32);
    EXPECT_FALSE(r.convert_to_splat_data(out, false, false));
    EXPECT_EQ(out.num_points(), 0u);
    // "RGB32" is still present here; adding "RGB8" is enough to make the conversion go through.
    r.add_standard(RangeData::kRGB8);
    r.rgb8()[1] = Vec3uc(1, 2, 3);
    LogCapture capture;
    ASSERT_TRUE(r.convert_to_splat_data(out, false, false));
    // Colours are packed as alpha, red, green, blue from the high byte down, with alpha filled in
    // as 0xFF.
    EXPECT_EQ(out.color(1), 0xFF010203u);
}

TEST(RangeDataConvert, RadiiFromAngularStep)
{
    struct Case
    {
        double d_azimuth, d_elevation;
        float radius_at_10m;
        bool degrees;
    };
    // The point (6, 8, 0) lies 10 m from the origin, and the radius is the larger angular step
    // times that distance: 0.002 * 10 = 0.02. Steps taken to be in degrees are first turned into
    // radians, so 0.1 gives about 0.01745, and an error message reports it.
    const Case cases[] = {
        {0.002, 0.001, 0.02f, false},
        {0.1, 0.05, static_cast<float>(0.1 * 0.017453292519943295 * 10), true},
    };
    for (const Case& c : cases) {
        RangeData r;
        r.resize(1);
        r.add_standard(RangeData::kCartesianCoords);
        r.cartesian_coords()[0] = Vec3f(6, 8, 0);
        r.header.setInt("numRows", 500);
        r.header.setInt("numColumns", 1000);
        r.header.setDouble("dAzimuth", c.d_azimuth);
        r.header.setDouble("dElevation", c.d_elevation);
        SplatDataBase out;
        LogCapture capture;
        ASSERT_TRUE(r.convert_to_splat_data(out, true, false));
        ASSERT_TRUE(out.has_radii());
        EXPECT_FLOAT_EQ(out.radius(0), c.radius_at_10m);
        EXPECT_EQ(capture.errors().find("seem given in degree") != std::string::npos, c.degrees);
    }
    // without the steps: the unknown resolution, a warning and no radii
    RangeData r = grid_scan(3);
    SplatDataBase out;
    LogCapture capture;
    // The call still succeeds; asking for radii that cannot be computed costs only the radii.
    ASSERT_TRUE(r.convert_to_splat_data(out, true, false));
    EXPECT_FALSE(out.has_radii());
    const auto messages = capture.messages();
    ASSERT_GE(messages.size(), 2u) << capture.text();
    EXPECT_EQ(messages[0],
              std::make_pair(int(Log::Verbosity_ERROR), std::string("Unknown scanning resolution (1).")));
    EXPECT_EQ(messages[1], std::make_pair(int(Log::Verbosity_WARNING),
                                          std::string("WARNING: spherical bounds not given. Radius "
                                                      "estimate not available.")));
}

TEST(RangeDataConvert, AttributesFollowThePoints)
{
    RangeData r = grid_scan(3);
    r.add_standard(RangeData::kIntensities8);
    r.intensities8() = {0, 51, 255};
    r.add_standard(RangeData::kNormals);
    r.normals()[2] = Vec3f(0, 0, 1);
    r.add_standard(RangeData::kTimeStamps);
    r.time_stamps() = {1.5, 2.5, 3.5};
    r.status_bits()[0] = RangeData::kStatusInvalid;
    SplatDataBase out;
    LogCapture capture;
    ASSERT_TRUE(r.convert_to_splat_data(out, false, false));
    ASSERT_EQ(out.num_points(), 2u);
    // Source point 0 is invalid, so output 0 is source point 1. Eight-bit intensities are scaled
    // to 0..1: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(out.intensity(0), 51 / 255.0f);
    EXPECT_FLOAT_EQ(out.intensity(1), 1.0f);
    EXPECT_EQ(out.normal(1), Vec3f(0, 0, 1));
    PropertyHandle h;
    // The property is called "TimeStamp" in the output, without the plural s that the scan's own
    // property carries.
    ASSERT_TRUE(out.get_property<double>(h, "TimeStamp"));
    EXPECT_EQ(out.property<double>(h, 0), 2.5);
    EXPECT_EQ(out.property<double>(h, 1), 3.5);
}

// Signed 32-bit micrometres end at 2147483647, about 2147 m. 3000 m is 3000000000 and needs a
// wider key; with clamped keys, 3000 m and 5000 m would look like the same place.
TEST(RangeDataConvert, DuplicatesKeyedInMicrometresBeyond2147Metres)
{
    RangeData r;
    const std::vector<Vec3f> pts = {
        Vec3f(1, 2, 3),        Vec3f(1, 2, 3),     // exact duplicate: the first stays
        Vec3f(1, 2, 3.00001f),                     // 10 micrometres apart: kept
        Vec3f(3000, 0, 0),     Vec3f(-3000, 0, 0), // beyond 2147 m: distinct keys
        Vec3f(5000, 0, 0),     Vec3f(5000, 0, 0),  // and duplicates there are still found
    };
    r.resize(pts.size());
    r.add_standard(RangeData::kCartesianCoords);
    r.cartesian_coords() = pts;
    r.add_standard(RangeData::kIntensities);
    // Each intensity is the source index, so the output shows which points went: 1 and 6, the
    // later ones of each equal pair.
    for (size_t i = 0; i < pts.size(); ++i)
        r.intensities()[i] = static_cast<float>(i);
    SplatDataBase out;
    LogCapture capture;
    ASSERT_TRUE(r.convert_to_splat_data(out, false, true));
    EXPECT_EQ(out.num_points(), 5u);
    EXPECT_EQ(out.intensities(), (std::vector<float>{0, 2, 3, 4, 5}));
    EXPECT_NE(capture.infos().find("Removed duplicate points: 2 / 7"), std::string::npos);
}

TEST(RangeDataConvert, SplatCloudToRangeData)
{
    SplatDataBase c;
    c.resize(2);
    c.add_colors();
    c.add_normals();
    c.add_intensities();
    c.set_point(1, Vec3f(1, 2, 3));
    c.set_color(1, 10, 20, 30, 40);
    c.set_normal(1, Vec3f(0, 1, 0));
    c.set_intensity(1, 0.5f);
    RangeData r;
    // The flags ask for colours and intensities but not normals, so the normals set above must not
    // show up in the scan.
    splat_data_to_range_data(c, r, true, false, true);
    ASSERT_EQ(r.num_points(), 2u);
    EXPECT_EQ(r.cartesian_coords()[1], Vec3f(1, 2, 3));
    EXPECT_EQ(r.rgb8()[1], Vec3uc(10, 20, 30));
    EXPECT_FALSE(r.has(RangeData::kNormals));
    EXPECT_EQ(r.intensities()[1], 0.5f);
    // Zeroed status bits make both points usable, which the conversion back depends on.
    EXPECT_EQ(r.status_bits(), (std::vector<unsigned char>{0, 0}));
    EXPECT_TRUE(r.header.empty());

    // and back again
    SplatDataBase back;
    LogCapture capture;
    ASSERT_TRUE(r.convert_to_splat_data(back, false, false));
    EXPECT_EQ(back.points(), c.points());
    // 10, 20, 30 are 0A, 14, 1E. The alpha of 40 is lost because "RGB8" holds three channels, so
    // it comes back as FF.
    EXPECT_EQ(back.color(1), 0xFF0A141Eu);
}

TEST(RangeDataConvert, IntoSplatDataWithDuplicateRemoval)
{
    RangeData r = grid_scan(5);
    // Point 3 becomes a copy of point 1 and is dropped, which moves source point 4 to output 3.
    r.cartesian_coords()[3] = r.cartesian_coords()[1];
    r.header.setInt("numRows", 5);
    r.header.setInt("numColumns", 1);
    r.header.setDouble("dAzimuth", 0.001);
    r.header.setDouble("dElevation", 0.002);
    SplatData out;
    LogCapture capture;
    ASSERT_TRUE(r.convert_to_splat_data(out, true, true));
    ASSERT_EQ(out.num_points(), 4u);
    EXPECT_EQ(out.point(3), r.cartesian_coords()[4]);
    // Here the elevation step is the larger one. Point 0 is (1, 0, -2) with norm 2.236, so its
    // radius is about 0.00447.
    EXPECT_FLOAT_EQ(out.radius(0), 0.002f * r.cartesian_coords()[0].norm());
}
