// Downloads of the BLK360 client: point clouds received into the scan's grid (foreign chunks
// ignored, zero points marked, extra points dropped, colours from the panorama), panoramas of LDR
// and HDR images, and the failures of a device that reports an error or falls silent.

#include "Blk360ClientFixture.h"

#include "base/Utils/ColorConversion.h"

#include <cmath>

using namespace Noxa;
using namespace Noxa::Blk360;
using namespace Noxa::Test;
using namespace Noxa::Blk360::Test;

namespace {

// The tests download point clouds and panoramas and compare them with the configuration, or with
// the points the library delivers on a second session. Faults are set per measurement before make
// installs the configuration, so one client can meet several of them in turn. Failures are checked
// through the return value, the log and the state of the output argument, and the fixture then
// checks that no thread or handle is left. The grid has 60 columns of 30 rows, 1800 points in all.
constexpr size_t kGrid = 60 * 30;  // quick_config's grid
// Ten columns of 30 rows make 300 points, so a full cloud comes in six chunks. The colour and
// silence tests count in these units and need the value to agree with quick_config.
constexpr size_t kChunk = 10 * 30; // points per chunk

class Blk360Download : public Blk360ClientTest
{
protected:
    // The measurement's points as the library delivers them, read on a session of the test's own.
    std::vector<Blk360_ChunkPoint> library_points(const Config& c, uint64_t scanId)
    {
        // This session is separate from the client's and must be released here, since the fixture
        // expects no live handle at the end of the test.
        const Blk360_Handle s = Blk360_Session_New_Default(address_of(c.devices[0]).c_str());
        const auto points = points_of(download_point_cloud(s, scanId), scanId);
        Blk360_Session_Release(s);
        return points;
    }
};

} // namespace

TEST_F(Blk360Download, APointCloudFillsTheGridInDeliveryOrderWithItsLayout)
{
    const Config c = quick_config(); // another scan's chunk after every second chunk
    Blk360Import& blk = make(c);
    const auto m = measurement(1002);
    RangeData scan;
    ConsoleCapture console;
    ASSERT_TRUE(blk.getPointCloud(m, scan)) << console.err();
    ASSERT_EQ(scan.num_points(), kGrid);
    int64_t rows = 0, columns = 0, grouped = 0;
    std::string scanner;
    double dAz = 0.0, fovH = 0.0;
    EXPECT_TRUE(scan.header.getString("scanner", scanner));
    EXPECT_EQ(scanner, "BLK360");
    EXPECT_TRUE(scan.header.getInt("numRows", rows) && scan.header.getInt("numColumns", columns));
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(columns, 60);
    EXPECT_TRUE(scan.header.getInt("GroupedBy", grouped));
    EXPECT_EQ(grouped, 1);
    EXPECT_TRUE(scan.header.getDouble("dAzimuth", dAz));
    // The column step is the horizontal range divided by the 60 columns, in the unit of the
    // measurement's angles; the field of view below is converted from radians to degrees.
    EXPECT_NEAR(dAz, (m.hAngleEnd - m.hAngleBegin) / 60.0, 1e-12);
    EXPECT_TRUE(scan.header.getDouble("fieldOfViewHeightDeg", fovH));
    EXPECT_NEAR(fovH, (double(m.vAngleEnd) - m.vAngleBegin) * 180.0 / 3.141592653589793, 1e-9);
    // No panorama was passed, so the scan must not carry a colour channel at all.
    EXPECT_FALSE(scan.has(RangeData::kRGB32));

    const auto expected = library_points(c, 1002);
    ASSERT_EQ(expected.size(), kGrid);
    // Comparing index by index also proves that the other scan's chunks took no slot: a single
    // foreign point would shift everything after it.
    for (size_t k = 0; k < kGrid; ++k) {
        const Blk360_ChunkPoint& p = expected[k];
        const Vec3f& s = scan.spherical_coords()[k];
        // Range and intensity are copied and must match exactly, while the angles go through a
        // conversion and are compared with a tolerance of a few float steps.
        ASSERT_EQ(s[0], p.range) << k;
        ASSERT_FLOAT_EQ(s[1], float(double(p.horizontalAngle) * 180.0 / M_PI)) << k;
        // The vertical angle is turned round as well as converted: 0 becomes 180 degrees, and a
        // library angle of pi / 2 stays at 90.
        ASSERT_FLOAT_EQ(s[2], float(180.0 - double(p.verticalAngle) * 180.0 / M_PI)) << k;
        ASSERT_EQ(scan.intensities()[k], p.intensity) << k;
    }
}

TEST_F(Blk360Download, ZeroPointsAreMarkedAndPointsBeyondTheGridAreDropped)
{
    Config c = quick_config();
    c.devices[0].measurements[0].faults.zeroPoints = {0, 17};
    c.devices[0].measurements[0].faults.extraPoints = 45;
    Blk360Import& blk = make(c);
    RangeData scan;
    LogCapture log;
    ConsoleCapture quiet;
    ASSERT_TRUE(blk.getPointCloud(measurement(1001), scan));
    ASSERT_EQ(scan.num_points(), kGrid);
    for (size_t k : {size_t(0), size_t(17)}) {
        EXPECT_EQ(scan.status_bits()[k] & RangeData::kStatusInvalid, RangeData::kStatusInvalid) << k;
        // A zero point keeps its slot, so later points stay in place. Its vertical angle of 0
        // comes out as 180 - 0 = 180, which is why the invalid flag and not the coordinates marks
        // it.
        EXPECT_EQ(scan.spherical_coords()[k], Vec3f(0.0f, 0.0f, 180.0f)) << k;
    }
    EXPECT_EQ(scan.status_bits()[1] & RangeData::kStatusInvalid, 0);
    // Extra points do not fail the download: the call returns true, the grid stays at 1800 points
    // and the loss is only logged.
    EXPECT_NE(log.errors().find("45 points beyond its 60 x 30 grid were dropped"), std::string::npos)
        << log.text();
}

TEST_F(Blk360Download, ColoursComeFromThePanoramaAndAShortColourChunkLeavesTheRestUntouched)
{
    Config c = quick_config();
    c.devices[0].measurements[0].faults.colorChunkShortBy = 4;
    Blk360Import& blk = make(c);
    const auto m = measurement(1001); // LDR
    ConsoleCapture quiet;
    Blk360Import::PanoramaImages images;
    ASSERT_TRUE(blk.downloadPanorama(m, images));
    ASSERT_EQ(images.size(), 6u);
    RangeData scan;
    ASSERT_TRUE(blk.getPointCloud(m, scan, &images)) << quiet.err();
    ASSERT_TRUE(scan.has(RangeData::kRGB32));
    size_t coloured = 0;
    for (size_t k = 0; k < kGrid; ++k) {
        const Vec3f& rgb = scan.rgb32()[k];
        // Each chunk of 300 points lacks its last 4 colours, so points 296 to 299, 596 to 599 and
        // so on stay black. The colours of the next chunk must start at its own first point and
        // not slide into the gap.
        if (k % kChunk >= kChunk - 4)
            ASSERT_EQ(rgb, Vec3f(0.0f, 0.0f, 0.0f)) << "no colour arrived for point " << k;
        else
            coloured += rgb[0] + rgb[1] + rgb[2] > 0.0f;
    }
    // More than 600 of the 1800 points must have a colour.
    EXPECT_GT(coloured, kGrid / 3); // the panorama does not reach the nadir

    // an empty list colours nothing
    const Blk360Import::PanoramaImages none;
    RangeData plain;
    ASSERT_TRUE(blk.getPointCloud(m, plain, &none));
    EXPECT_FALSE(plain.has(RangeData::kRGB32));
}

TEST_F(Blk360Download, UnusableSilentOrFailingPointCloudsFail)
{
    Config c = quick_config();
    // Each of the three measurements gets a different fault, and one client meets them in turn, so
    // a failed download must leave the session usable for the next.
    c.devices[0].measurements[0].pointCloud->state = 2;
    c.devices[0].measurements[1].faults.silenceAfterChunks = 2;
    ErrorEventFault error;
    error.during = "processing";
    error.after = 1;
    error.message = "Overheated";
    c.devices[0].measurements[2].faults.errorEvent = error;
    Blk360Import& blk = make(c);
    LogCapture log;
    ConsoleCapture quiet;

    RangeData untouched;
    // Three points beforehand show that an unusable cloud is refused before the scan is resized.
    untouched.resize(3);
    EXPECT_FALSE(blk.getPointCloud(measurement(1001), untouched));
    EXPECT_EQ(untouched.num_points(), 3u);
    EXPECT_NE(log.errors().find("Point cloud data not usable. ScanId: 1001"), std::string::npos);

    RangeData scan;
    EXPECT_FALSE(blk.getPointCloud(measurement(1002), scan));
    // Silence after 2 chunks of 300 points gives the 600 in the message.
    EXPECT_NE(log.errors().find("Point cloud of scan id 1002 went silent after 600 of 1800 points"),
              std::string::npos)
        << log.errors();

    EXPECT_FALSE(blk.getPointCloud(measurement(1003), scan));
    EXPECT_NE(log.errors().find("Blk360 ErrorEvent: Overheated (21)"), std::string::npos) << log.errors();
}

TEST_F(Blk360Download, PanoramasGiveOneImagePerLdrImageOrPerHdrGroup)
{
    Blk360Import& blk = make();
    ConsoleCapture console;
    Blk360Import::PanoramaImages images;
    // The 27 raw images come in groups of 3, so 9 images result and the indices printed run from 0
    // to 8.
    ASSERT_TRUE(blk.downloadPanorama(measurement(1002), images)) << console.err(); // HDR 27 / 3
    EXPECT_EQ(images.size(), 9u);
    EXPECT_NE(console.out().find("Reserve images: 9"), std::string::npos);
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(console.out().find("Processing image index: " + std::to_string(i) + "\n"),
                  std::string::npos);
    for (const auto& image : images)
        EXPECT_NE(image.handle(), 0u);

    // Index 5 was printed by the first download too, so the output is cleared to make the checks
    // below speak for the second one.
    console.reset();
    ASSERT_TRUE(blk.downloadPanorama(measurement(1001), images)); // LDR 6
    // The vector still held 9 images, so a size of 6 means that the download replaces the contents
    // and does not append.
    EXPECT_EQ(images.size(), 6u);
    EXPECT_NE(console.out().find("Processing image index: 5\n"), std::string::npos);
    EXPECT_NE(console.out().find("imageHandle released"), std::string::npos) << "the HDR images went";
}

TEST_F(Blk360Download, PanoramasThatCannotBeCompletedFailWithoutImages)
{
    Config c = quick_config();
    c.devices[0].measurements[0].panorama.reset();
    // The number of raw images per HDR image is a divisor, so zero has to be refused before the
    // image count is worked out.
    c.devices[0].measurements[1].panorama->rawPerHdr = 0;
    // Seven raw images complete two groups of 3 and start a third, hence the 2 of 6 in the
    // message.
    c.devices[0].measurements[2].faults.silenceAfterImages = 7;
    Blk360Import& blk = make(c);
    LogCapture log;
    ConsoleCapture quiet;
    Blk360Import::PanoramaImages images;
    EXPECT_FALSE(blk.downloadPanorama(measurement(1001), images));
    EXPECT_TRUE(images.empty());
    EXPECT_FALSE(blk.downloadPanorama(measurement(1002), images));
    EXPECT_TRUE(images.empty());
    EXPECT_NE(log.errors().find("HDR panorama of scan id 1002 reports 0 raw images per HDR image"),
              std::string::npos);
    EXPECT_FALSE(blk.downloadPanorama(measurement(1003), images));
    // The two finished images are dropped as well: a caller gets the whole panorama or nothing.
    EXPECT_TRUE(images.empty());
    EXPECT_NE(log.errors().find("Panorama of scan id 1003 went silent after 2 of 6 images"),
              std::string::npos)
        << log.errors();
}
