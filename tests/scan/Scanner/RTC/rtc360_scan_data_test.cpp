// A setup's scan received into a structured scan: the reduced grid, coordinates, intensities,
// colours, status and mixed-pixel bits compared with what the library delivers, the checks of the
// circle layout, and failures inside a circle and of the library.

#include "scan/Scanner/RTC/Rtc360Exception.h"
#include "scan/Scanner/RTC/Rtc360Import.h"
#include "scan/Scanner/RTC/Rtc360ScanGrid.h"
#include "support/LogCapture.h"
#include "support/Rtc360SimSession.h"
#include "support/StreamCapture.h"

#include "platform/scene/Site.h"

#include <cmath>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

// The type adds nothing to SimulatorTest; it gives the tests that run the library simulator a
// suite of their own. The tests of the pure grid functions use plain TEST, as they need no
// simulator.
class Rtc360ScanData : public SimulatorTest
{
};

// SphericalPointsLieOnTheSite derives its expected pose from this same station. Both uses have to
// stay the same, or its rays would start somewhere other than where the scan was made.
const Station kStation{-25.0, 0.3, 0.4, {6.0, 4.0, 1.5}};

// The shape function runs last, so a test can override the defaults set before it, as
// SphericalPointsLieOnTheSite does with its raster.
Manifest project(const std::function<void(ManifestSetup&)>& shape)
{
    return one_setup_project(kStation, [&](ManifestSetup& s) {
        // Ten circles of nine points each. The tests rely on these numbers directly: 9 is the
        // length of a column, 90 the count of cells at full resolution.
        s.raster = {10, 9};
        s.hasImages = true; // so that the colourised scan has colours
        shape(s);
    });
}

// Holds what is left of a receive once the project folder and the captures are gone. The scan is
// allocated up front, so points written before an exception can still be examined.
struct Received
{
    RangeDataPtr scan = std::make_shared<RangeData>();
    std::string thrown;
    std::string errors, warnings, infos, out, err;
};

// Runs the import on job 0, setup 0 of a temporary project. A failure of the client ends up as
// text in the result, which lets a test compare the text and the partly filled scan together.
Received receive(const Manifest& m, bool colourised, uint64_t k)
{
    const ProjectFolder folder(m);
    Rtc360Import::Project project;
    EXPECT_TRUE(Rtc360Import().readProject(folder.path(), project));
    Received r;
    // The captures start after readProject, so the messages of listing the project stay out of the
    // collected text and the tests can compare it exactly.
    Noxa::Test::LogCapture log;
    Noxa::Test::ConsoleCapture console;
    try {
        EXPECT_TRUE(Rtc360Import().readScanData(project, 0, 0, r.scan, colourised, k));
    } catch (const Rtc360Exception& e) {
        // Exceptions of other types are not caught here; they leave the function and fail the
        // test.
        r.thrown = e.what();
    }
    r.errors = log.errors();
    r.infos = log.infos();
    r.out = console.out();
    r.err = console.err();
    // This is reached after a normal return and after a caught exception alike, so every test
    // using this helper also checks that no pool thread outlives the operation.
    EXPECT_EQ(Simulator::live_thread_count(), 0);
    return r;
}

// Reads the same setup without going through Rtc360Import, from a second folder built from the
// manifest, as the reference for the comparisons. Faults in the manifest apply to this read too,
// so a test that makes a library call fail must pass a manifest without that fault.
std::vector<Circle> raw_circles(const Manifest& m, bool colourised)
{
    const ProjectFolder folder(m);
    const SimSession session(folder.path());
    return read_scan(session, m.jobs[0].setups[0].uuid, colourised);
}

// The start value -99 is not expected by any test, so a missing key fails the caller's comparison
// as well as the check here, which names the key.
int64_t header_int(const RangeData& scan, const char* key)
{
    int64_t v = -99;
    EXPECT_TRUE(scan.header.getInt(key, v)) << key;
    return v;
}

// NaN is unequal to every number, itself included, so a value that was never read cannot pass a
// later comparison.
double header_double(const RangeData& scan, const char* key)
{
    double v = std::nan("");
    EXPECT_TRUE(scan.header.getDouble(key, v)) << key;
    return v;
}

// The search resumes one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Tests the one bit only, since the same status value also carries the saturated bit.
bool invalid(const RangeData& scan, size_t i)
{
    return (scan.status_bits()[i] & RangeData::kStatusInvalid) != 0;
}

// Every cell (column i, row j) holds point j * k of circle i * k as the library delivered it.
void expect_cells_from_circles(const RangeData& scan, const std::vector<Circle>& raw, uint64_t k,
                               bool spherical)
{
    int64_t rows = 0, columns = 0;
    scan.header.getInt("numRows", rows);
    scan.header.getInt("numColumns", columns);
    for (int64_t i = 0; i < columns; ++i)
        for (int64_t j = 0; j < rows; ++j) {
            // With k = 2, column 3 is compared with circle 6. The index refers to the unreduced
            // circles, so raw has to be read at full resolution.
            const Circle& c = raw[size_t(i * k)];
            // Cells are stored column after column. With k = 2 and 4 rows, column 3 and row 2 give
            // point p = 4 of the circle and cell n = 3 * 4 + 2 = 14.
            const size_t p = size_t(j * k), n = size_t(i * rows + j);
            const Vec3f expected =
                spherical ? rtc360_spherical_point(c.coords[0][p], c.coords[1][p], c.coords[2][p])
                          : Vec3f(c.coords[0][p], c.coords[1][p], c.coords[2][p]);
            const Vec3f got = spherical ? scan.spherical_coords()[n] : scan.cartesian_coords()[n];
            // Exact equality is right here, because both sides come from the same floats and, for
            // the spherical form, from the same conversion. Coordinates are compared for invalid
            // points too.
            EXPECT_EQ(got, expected) << i << " " << j;
            EXPECT_EQ(scan.intensities()[n], c.intensities[p]);
            // The two sides have opposite senses: the library marks valid points, the scan marks
            // invalid ones.
            EXPECT_EQ(invalid(scan, n), c.valid(p) == 0) << i << " " << j;
            EXPECT_EQ((scan.status_bits()[n] & RangeData::kStatusSaturated) != 0, c.saturated(p) != 0);
            EXPECT_EQ(scan.mixed_pixel_probability_bits()[n], c.mixed_pixel(p));
        }
}

} // namespace

TEST(Rtc360ScanGrid, ReducedSizeIsEvenBelowTheRoundedUpShare)
{
    const struct
    {
        // For k = 1 the size stays as it is, even when odd. Otherwise n / k is rounded up and then
        // down to an even number: 9 / 2 gives 5 and then 4, 11 / 2 gives 6 and stays, and 1 / 2
        // gives 1 and then 0.
        uint64_t n, k, expected;
    } cases[] = {{10, 1, 10}, {9, 1, 9}, {7, 1, 7}, {10, 2, 4}, {9, 2, 4},      {8, 2, 4},
                 {11, 2, 6},  {7, 4, 2}, {1, 2, 0}, {0, 2, 0},  {4800, 4, 1200}};
    for (const auto& c : cases)
        EXPECT_EQ(rtc360_reduced_size(c.n, c.k), c.expected) << c.n << " / " << c.k;
}

TEST(Rtc360ScanGrid, SphericalPointIsRangeAndTwoAnglesInDegrees)
{
    // The expected values correspond to 90 degrees minus each input angle: 90 - 0 = 90 for the
    // first and 90 - (-90) = 180 for the second. The range moves from the last place to the first.
    const Vec3f a = rtc360_spherical_point(0.0f, float(-M_PI / 2.0), 5.0f);
    EXPECT_EQ(a[0], 5.0f);
    EXPECT_NEAR(a[1], 90.0f, 1e-4f);
    EXPECT_NEAR(a[2], 180.0f, 1e-4f);
    // a negative difference wraps into [0, 360)
    const Vec3f b = rtc360_spherical_point(float(M_PI / 2.0 + 0.1), 0.0f, 2.5f);
    // The difference is -0.1 rad, about -5.73 degrees, which wraps to about 354.27.
    EXPECT_NEAR(b[1], 360.0 - 0.1 * 180.0 / M_PI, 1e-3);
    EXPECT_NEAR(b[2], 90.0f, 1e-4f);
}

TEST(Rtc360ScanGrid, FlagFieldsMustLieInTheByteTheyAreReadFrom)
{
    // Offsets count from the lowest bit of the first byte. Offset 1, size 2 reads the two set bits
    // above bit 0 of 0xB6, which gives 3; offset 10, size 3 reads bits 2 to 4 of 0x5C, which are
    // all set and give 7.
    const uint8_t pack[2] = {0xB6, 0x5C}; // 1011 0110, 0101 1100
    EXPECT_EQ((Rtc360FlagField{0, 1}).read(pack), 0u);
    EXPECT_EQ((Rtc360FlagField{1, 2}).read(pack), 3u);
    EXPECT_EQ((Rtc360FlagField{4, 4}).read(pack), 0xBu);
    EXPECT_EQ((Rtc360FlagField{10, 3}).read(pack), 7u);
    const struct
    {
        Rtc360FlagField field;
        uint32_t stride;
        // A field fits when it has at least one bit, stays within one byte and lies inside the
        // stride. {6, 4} covers bits 6 to 9 and crosses into the second byte, {3, 0} is empty, and
        // {16, 1} needs a third byte where the stride has two.
        bool fits;
    } cases[] = {{{0, 8}, 1, true}, {{7, 1}, 1, true},  {{6, 4}, 2, false}, {{0, 9}, 2, false},
                 {{9, 1}, 2, true}, {{9, 1}, 1, false}, {{3, 0}, 1, false}, {{16, 1}, 2, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.field.fits(c.stride), c.fits)
            << c.field.offset << "/" << c.field.size << " in " << c.stride;
}

// W = 10, H = 9, k = 2: circles 0, 2, 4, 6 fill columns 0 to 3 (circle 8 writes nothing), points
// 0, 2, 4, 6 rows 0 to 3 (point 8 is not written).
TEST_F(Rtc360ScanData, ReductionKeepsEveryKthCircleAndPoint)
{
    const Manifest m = project([](ManifestSetup& s) {
        s.coordinateFormat = Rtc360_CoordinateFormat_Cartesian;
        // Invalid and saturated points are requested so that the status bits have something to
        // compare.
        s.faults.invalidEvery = 5;
        s.saturationAbove = 0.45;
    });
    const Received r = receive(m, true, 2);
    ASSERT_EQ(r.thrown, "");
    const RangeData& scan = *r.scan;
    ASSERT_EQ(scan.num_points(), 16u);
    const std::vector<Circle> raw = raw_circles(m, true);
    expect_cells_from_circles(scan, raw, 2, false);
    // Colours are compared here because the shared helper also serves scans without them. Cell 7
    // is column 1, row 3, and so point 6 of circle 2.
    for (size_t n = 0; n < 16; ++n) {
        const Circle& c = raw[2 * (n / 4)];
        const size_t p = 2 * (n % 4);
        EXPECT_EQ(scan.rgb32()[n], Vec3f(c.colors[0][p], c.colors[1][p], c.colors[2][p]));
    }
    // The setup delivers Cartesian coordinates, and the scan holds only the form that was
    // delivered.
    EXPECT_FALSE(scan.has(RangeData::kSphericalCoords));

    const Rtc360_ScanWindow& w = m.jobs[0].setups[0].window;
    EXPECT_EQ(header_int(scan, "numRows"), 4);
    EXPECT_EQ(header_int(scan, "numColumns"), 4);
    // The angular step is that of the full raster, extent / 10 and extent / 9, times k = 2,
    // because neighbouring cells are two circles or two points apart.
    EXPECT_DOUBLE_EQ(header_double(scan, "dAzimuth"), 2.0 * w.horizontalExtentInRad / 10.0);
    EXPECT_DOUBLE_EQ(header_double(scan, "dElevation"), 2.0 * w.verticalExtentInRad / 9.0);
    EXPECT_DOUBLE_EQ(header_double(scan, "fieldOfViewWidthDeg"),
                     0.4 * w.horizontalExtentInRad * 180.0 / M_PI);
    EXPECT_DOUBLE_EQ(header_double(scan, "fieldOfViewHeightDeg"),
                     4.0 * (w.verticalExtentInRad / 9.0) * 180.0 / M_PI);
    EXPECT_EQ(header_int(scan, "mixedPixelProbabilitySizeInBits"), 4);
    EXPECT_EQ(header_int(scan, "GroupedBy"), 1);
    std::string scanner;
    EXPECT_TRUE(scan.header.getString("scanner", scanner));
    EXPECT_EQ(scanner, "RTC360");
    EXPECT_NE(r.infos.find("Reducing cloud resolution: 10 x 9 -> 4 x 4\n"), std::string::npos) << r.infos;
}

// The spherical form read back into Cartesian coordinates lies on the site's surfaces.
TEST_F(Rtc360ScanData, SphericalPointsLieOnTheSite)
{
    const Manifest m = project([](ManifestSetup& s) { s.raster = {90, 40}; });
    const Received r = receive(m, false, 1);
    ASSERT_EQ(r.thrown, "");
    RangeData& scan = *r.scan;
    ASSERT_EQ(scan.num_points(), 3600u);
    expect_cells_from_circles(scan, raw_circles(m, false), 1, true);
    // The Cartesian form is computed from the received spherical one and must exist before the
    // loop reads it. This conversion back is what the ray casts put to the test.
    ASSERT_TRUE(scan.add_cartesian_coords());
    const Scene::Site site = Scene::Site::room();
    const Eigen::Matrix4d pose = station_pose(kStation);
    size_t checked = 0;
    for (size_t i = 0; i < scan.num_points(); ++i) {
        if (invalid(scan, i))
            continue;
        const Vec3f& p = scan.cartesian_coords()[i];
        // Only the rotation part of the pose is applied, as this is a direction; the translation
        // serves as the origin of the ray below. The vector has unit length so that the result of
        // the cast can be compared with a range.
        const Eigen::Vector3d dir =
            (pose.topLeftCorner<3, 3>() * Eigen::Vector3d(p[0], p[1], p[2])).normalized();
        const double range = site.cast(pose.topRightCorner<3, 1>(), dir);
        EXPECT_NEAR(range, double(scan.spherical_coords()[i][0]), 2e-3) << i;
        ++checked;
    }
    // Invalid points are skipped above, so without this bound a scan with hardly any valid point
    // would pass unnoticed. More than 3000 of the 3600 points must have been compared.
    EXPECT_GT(checked, 3000u);
    // The setup has images, but a scan that was not requested as colourised must not carry
    // colours.
    EXPECT_FALSE(scan.has(RangeData::kRGB32));
}

// Flag packs with fields in other places and strides other than one byte are read as delivered.
TEST_F(Rtc360ScanData, FlagPacksOfOtherLayoutsAreReadAsDelivered)
{
    const std::function<void(ManifestSetup&)> layouts[] = {
        [](ManifestSetup& s) { s.faults.flagPackStride = 3; },
        [](ManifestSetup& s) {
            // Validity at bit 9 and saturation at bits 12 and 13 lie in the second byte, the five
            // mixed-pixel bits 3 to 7 in the first. None of them crosses a byte boundary.
            s.validity = {9, 1};
            s.saturation = {12, 2};
            s.mixedPixel = {3, 5};
        },
        [](ManifestSetup& s) {
            // Bit 17 is bit 1 of the third byte, so the stride has to be at least 3; here it is 5.
            s.validity = {17, 1};
            s.faults.flagPackStride = 5;
        },
    };
    for (const auto& layout : layouts) {
        const Manifest m = project([&](ManifestSetup& s) {
            s.faults.invalidEvery = 3;
            s.saturationAbove = 0.5;
            layout(s);
        });
        const Received r = receive(m, false, 1);
        ASSERT_EQ(r.thrown, "");
        EXPECT_EQ(r.errors, "");
        expect_cells_from_circles(*r.scan, raw_circles(m, false), 1, true);
    }
}

// A layout the program cannot read costs every circle: all points stay invalid and one message of
// the kind is logged after the receive.
TEST_F(Rtc360ScanData, UnreadableLayoutsLeaveEveryPointInvalid)
{
    const struct
    {
        std::function<void(ManifestSetup&)> shape;
        bool colourised;
        const char* message;
    } cases[] = {
        {[](ManifestSetup& s) { s.faults.colorStride = 8; }, true,
         "RTC360 std exception during point receive: Unexpected color value layout.\n"},
        {[](ManifestSetup& s) {
             // Bits 6 to 9 cross from the first byte into the second, which makes the layout
             // unreadable whatever the stride.
             s.validity = {6, 4};
         },
         false, "RTC360 std exception during point receive: Unexpected flag pack layout.\n"},
        {[](ManifestSetup& s) {
             s.mixedPixel = {4, 6};
         },
         false, "RTC360 std exception during point receive: Unexpected flag pack layout.\n"},
    };
    for (const auto& c : cases) {
        const Received r = receive(project(c.shape), c.colourised, 1);
        ASSERT_EQ(r.thrown, "");
        // The comparison is with the whole error text, so ten failing circles must leave exactly
        // one message between them.
        EXPECT_EQ(r.errors, c.message);
        for (size_t i = 0; i < r.scan->num_points(); ++i)
            ASSERT_TRUE(invalid(*r.scan, i)) << i;
    }
}

// A circle is read only as far as both it and the raster reach; a circle too short leaves the rest
// of its column invalid.
TEST_F(Rtc360ScanData, CirclesOfAnotherLengthAreReadWithinTheirEnd)
{
    const Manifest m = project([](ManifestSetup& s) {
        s.coordinateFormat = Rtc360_CoordinateFormat_Cartesian;
        // Circle 2 gets 5 points and circle 3 gets 20, where the raster expects 9.
        s.faults.circlePoints = {{2, 5}, {3, 20}};
    });
    const Received r = receive(m, true, 1);
    ASSERT_EQ(r.thrown, "");
    const RangeData& scan = *r.scan;
    const std::vector<Circle> raw = raw_circles(m, true);
    for (size_t j = 0; j < 9; ++j) {
        // Column 2 begins at cell 18 and column 3 at cell 27. Of the long circle only points 0 to
        // 8 have a cell in its column.
        const size_t short_cell = 2 * 9 + j, long_cell = 3 * 9 + j;
        if (j < 5)
            EXPECT_EQ(scan.cartesian_coords()[short_cell],
                      Vec3f(raw[2].coords[0][j], raw[2].coords[1][j], raw[2].coords[2][j]));
        else
            EXPECT_TRUE(invalid(scan, short_cell)) << j;
        EXPECT_EQ(scan.cartesian_coords()[long_cell],
                  Vec3f(raw[3].coords[0][j], raw[3].coords[1][j], raw[3].coords[2][j]));
    }
    EXPECT_NE(r.err.find("Point count not matching vertical resolution\n"), std::string::npos) << r.err;
    // The short and the long circle are counted together, since both differ from 9.
    EXPECT_NE(r.errors.find("2 circles with a point count other than 9"), std::string::npos) << r.errors;
}

TEST_F(Rtc360ScanData, MissingCirclesLeaveTheirColumnsInvalid)
{
    const Received r = receive(project([](ManifestSetup& s) { s.faults.circleCount = 6; }), false, 1);
    ASSERT_EQ(r.thrown, "");
    // Circles 0 to 5 fill cells 0 to 53, so the four columns from cell 54 on have no data and must
    // be marked invalid.
    for (size_t n = 6 * 9; n < 90; ++n)
        EXPECT_TRUE(invalid(*r.scan, n)) << n;
    EXPECT_NE(r.err.find("Circle count not matching horizontal resolution\n"), std::string::npos);

    const Received none = receive(project([](ManifestSetup& s) { s.faults.circleCount = 0; }), false, 1);
    // Without a single circle there is no flag layout to take the width from, and the header says
    // -1.
    EXPECT_EQ(header_int(*none.scan, "mixedPixelProbabilitySizeInBits"), -1);
    for (size_t n = 0; n < 90; ++n)
        EXPECT_TRUE(invalid(*none.scan, n)) << n;
}

// A library failure inside a circle costs that circle only; its last message is logged once.
TEST_F(Rtc360ScanData, ALibraryFailureInsideACircleCostsThatCircle)
{
    const Manifest m = project([](ManifestSetup& s) {
        s.coordinateFormat = Rtc360_CoordinateFormat_Cartesian;
        // The pair is the error code and the number of calls that succeed first. Circles 0 and 1
        // are read, the other eight fail, hence the eight logged errors below.
        s.faults.calls["Rtc360_ScannedCircle_Intensities"] = {12, 2};
    });
    const Received r = receive(m, false, 1);
    ASSERT_EQ(r.thrown, "");
    // every failed call is logged, the circles' failure once
    EXPECT_EQ(count_of(r.errors, "RTC360 Api error: 12\n"), 8u) << r.errors;
    EXPECT_EQ(count_of(r.errors, "during point receive"), 1u) << r.errors;
    EXPECT_NE(r.errors.find("RTC360 Api exception during point receive: ErrorCode: 12\n"), std::string::npos);
    // The reference comes from a project without the fault, as reading the circles would otherwise
    // run into it as well.
    const std::vector<Circle> raw = raw_circles(
        project([](ManifestSetup& s) { s.coordinateFormat = Rtc360_CoordinateFormat_Cartesian; }), false);
    for (size_t n = 0; n < 90; ++n) {
        // Cell 13 is point 4 of circle 1. Points of the two good circles keep their own validity,
        // the rest must be invalid.
        const size_t i = n / 9, p = n % 9;
        if (i < 2)
            EXPECT_EQ(invalid(*r.scan, n), raw[i].valid(p) == 0) << n;
        else
            EXPECT_TRUE(invalid(*r.scan, n)) << n;
    }
}

// Failures of the scan's own calls leave the operation with the failed step or the code; the
// session is closed and points received before stay.
TEST_F(Rtc360ScanData, LibraryFailuresAreThrownWithTheStepOrTheCode)
{
    const struct
    {
        const char* call;
        // The number of calls that succeed before the failure. With 0 the first call fails; with 3
        // the failure comes when the first three circles have been received.
        uint64_t after;
        bool colourised;
        // Only a failure to get the scan itself is thrown with a step text; the other calls are
        // thrown with their code.
        const char* text;
    } cases[] = {
        {"Rtc360_ImportWorkflow_GetScan", 0, false, "Error occurred while retrieving scan data."},
        {"Rtc360_ImportWorkflow_GetColorizedScan", 0, true, "Error occurred while retrieving scan data."},
        {"Rtc360_ImportWorkflow_GetScanRaster", 0, false, "ErrorCode: 31"},
        {"Rtc360_ImportWorkflow_GetScanWindow", 0, false, "ErrorCode: 31"},
        {"Rtc360_ScanCircleEnumerator_Current", 3, false, "ErrorCode: 31"},
        {"Rtc360_ScannedCircle_Release", 3, false, "ErrorCode: 31"},
    };
    for (const auto& c : cases) {
        const Received r = receive(project([&](ManifestSetup& s) {
                                       s.faults.calls[c.call] = {31, c.after};
                                   }),
                                   c.colourised, 1);
        EXPECT_EQ(r.thrown, c.text) << c.call;
        EXPECT_NE(r.errors.find("RTC360 Api error: "), std::string::npos) << c.call;
        if (c.after == 3) {
            size_t received = 0;
            // Three circles of nine points fill cells 0 to 26. The check asks for at least one
            // valid point, not for all, because a point can be invalid without any failure.
            for (size_t n = 0; n < 3 * 9; ++n)
                received += !invalid(*r.scan, n);
            EXPECT_GT(received, 0u) << c.call;
        }
    }
}
