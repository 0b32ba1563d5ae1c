/*
 * Checks how a project manifest passes between JSON text, the Manifest structure and a folder on
 * disk. full_manifest() supplies a richly filled structure that is written to a folder and has to
 * read back the same. one_setup() works from the other end, wrapping a JSON fragment in one job
 * and one setup so that parse_manifest() can be tested key by key, for defaults as well as for
 * refusals. A refusal is judged by the false return and by a piece of the error text that names
 * the place. The tests share nothing but these helpers and two fixed uuids, and folders on disk
 * are temporary.
 */
#include "platform/rtc360/Rtc360Manifest.h"
#include "platform/rtc360/Rtc360SimulatedProject.h"
#include "platform/rtc360/Rtc360Uuid.h"
#include "platform/scene/PinholeCamera.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <limits>

using namespace Noxa::Rtc360;

namespace {

// The two uuids have to differ, because a manifest that uses one uuid for both a job and its setup
// is refused as repeated.
const char* kJob = "0a1b2c3d-0000-4000-8000-000000000001";
const char* kSetup = "0a1b2c3d-0000-4000-8000-000000000002";

// A manifest of one job and one setup whose setup object holds `setup_extra` (a JSON fragment
// beginning with a comma, or empty).
std::string one_setup(const std::string& setup_extra)
{
    // The fragment lands inside the setup object, so errors about it name a place that begins with
    // jobs[0].setups[0].
    return std::string("{\"jobs\": [{\"uuid\": \"") + kJob +
           "\", \"name\": \"J\", \"setups\": [{\"uuid\": \"" + kSetup + "\", \"name\": \"S\"" + setup_extra +
           "}]}]}";
}

// Fills the manifest with values that mostly differ from the defaults, 120 by 61 instead of 360 by
// 150 points for example, so a key lost in writing or reading comes back as a visibly different
// value. The references from add_job() and add_setup() are not used after the next entry joins the
// same list, since a growing list may move its elements.
Manifest full_manifest()
{
    Manifest m;
    m.hardwareAcceleration = false;
    // A call fault is an error code followed by its `after` count. Such faults are set here on the
    // manifest, on a job and on a setup, to show that each level is stored.
    m.faults.calls["Rtc360_ImportWorkflow_GetAllJobs"] = {7, 0};
    ManifestJob& job = add_job(m, "Site A", 1);
    job.faults.calls["Rtc360_ImportWorkflow_GetSetups"] = {8, 2};
    // The seed 11 also determines the creation time, which reads back as 1700000011. The station
    // fills the scanner pose, and tilt and pose are present without being set here.
    ManifestSetup& s = add_setup(job, "Setup 12", 11, {30.0, 0.4, -0.2, {2.0, 3.0, 1.5}});
    s.scanResolution = 2;
    s.altitude = 312.25;
    s.gnss = Rtc360_GnssMetadata{47.5, 9.25, 400.5, 1.5};
    s.compass = Rtc360_CompassMeasurement{0.75, 3, 0};
    s.raster = {120, 61};
    s.window = {0.1, 0.2, 0.0, 6.0, 2.5};
    s.coordinateFormat = 1;
    s.colorFormat = 5;
    s.validity = {3, 1};
    s.saturation = {4, 2};
    // Offset 8 and size 5 occupy bits 8 to 12, so the flag fields reach into a second byte. The
    // stride of 3 set below is therefore larger than needed and has to be stored to survive.
    s.mixedPixel = {8, 5};
    s.saturationAbove = 0.6;
    s.rangeNoise = 0.002;
    s.noiseSeed = 9;
    s.minRange = 0.5;
    s.hasImages = true;
    s.whitePoint.values[1] = {0.5f, 1.0f, 2.0f, 4100.0f};
    s.whitePoint.secondFlag = true;
    s.images = image_ring(2, 10.0);
    s.images[1].pixelFormat = 8;
    s.images[1].principalPoint = Eigen::Vector2d(2300.5, 1700.25);
    s.images[1].sampleStep = 4;
    s.faults.calls["Rtc360_ScanCircleEnumerator_Current"] = {9, 3};
    // Overrides the number of circles, which would otherwise be the raster width of 120.
    s.faults.circleCount = 5;
    // Circle 2 gets 7 points and circle 3 gets 80, one below and one above the raster height of
    // 61. Circles not named here keep 61.
    s.faults.circlePoints = {{2, 7}, {3, 80}};
    s.faults.colorStride = 8;
    s.faults.flagPackStride = 3;
    s.faults.imageWidth = 2000;
    s.faults.imageHeight = 1500;
    s.faults.invalidEvery = 7;
    // This setup leaves its optional values such as the altitude unset, so the test can see that
    // absence survives too.
    add_setup(job, "Setup 13", 12, {});
    add_job(m, "Empty job", 2);
    return m;
}

} // namespace

TEST(Rtc360Uuid, TextFormRoundTripsAndRejectsOtherForms)
{
    Rtc360_Uuid u;
    // Both letter cases are accepted, and the text form written back is lower case.
    ASSERT_TRUE(uuid_from_text("0A1B2C3D-4e5f-6071-8293-a4b5c6d7e8f9", u));
    // Bytes follow the order of the text: the first pair of digits is bytes[0] and the last is
    // bytes[15].
    EXPECT_EQ(u.bytes[0], 0x0A);
    EXPECT_EQ(u.bytes[15], 0xF9);
    EXPECT_EQ(uuid_to_text(u), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    // In turn: empty, without hyphens, one digit short, a letter that is no hex digit, and an
    // underscore where a hyphen belongs.
    for (const char* bad : {"", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f",
                            "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg", "0a1b2c3d_4e5f-6071-8293-a4b5c6d7e8f9"})
        EXPECT_FALSE(uuid_from_text(bad, u)) << bad;
    // The same seed gives the same uuid, so test projects can be built repeatedly with known
    // uuids.
    EXPECT_EQ(uuid_from_seed(5), uuid_from_seed(5));
    EXPECT_NE(uuid_from_seed(5), uuid_from_seed(6));
}

// Everything the manifest can say survives writing the project folder and reading it back.
TEST(Rtc360Manifest, AProjectFolderReadsBackWhatWasWritten)
{
    QTemporaryDir dir;
    const Manifest in = full_manifest();
    std::string error;
    ASSERT_TRUE(write_manifest_folder(dir.path().toStdString(), in, error)) << error;
    Manifest out;
    ASSERT_TRUE(read_manifest_folder(dir.path().toStdString(), out, error)) << error;

    EXPECT_FALSE(out.hardwareAcceleration);
    EXPECT_EQ(out.faults.calls.at("Rtc360_ImportWorkflow_GetAllJobs").code, 7);
    ASSERT_EQ(out.jobs.size(), 2u);
    EXPECT_EQ(out.jobs[0].name, "Site A");
    EXPECT_EQ(out.jobs[0].uuid, in.jobs[0].uuid);
    EXPECT_EQ(out.jobs[0].faults.calls.at("Rtc360_ImportWorkflow_GetSetups").after, 2u);
    EXPECT_TRUE(out.jobs[1].setups.empty());
    ASSERT_EQ(out.jobs[0].setups.size(), 2u);
    const ManifestSetup& a = in.jobs[0].setups[0];
    const ManifestSetup& b = out.jobs[0].setups[0];
    EXPECT_EQ(b.uuid, a.uuid);
    EXPECT_EQ(b.name, "Setup 12");
    EXPECT_EQ(b.creationTime, 1700000011u);
    EXPECT_EQ(b.scanResolution, 2u);
    // Matrices are compared exactly, so the file has to hold enough digits to restore each double
    // bit for bit.
    EXPECT_EQ(b.scannerPose, a.scannerPose);
    EXPECT_EQ(*b.tilt, *a.tilt);
    EXPECT_EQ(*b.pose, *a.pose);
    EXPECT_EQ(*b.altitude, 312.25);
    EXPECT_EQ(b.gnss->hdop, 1.5);
    EXPECT_EQ(b.compass->accuracy, 3);
    EXPECT_EQ(b.raster.height, 61u);
    EXPECT_EQ(b.window.verticalExtentInRad, 2.5);
    EXPECT_EQ(b.coordinateFormat, 1);
    EXPECT_EQ(b.colorFormat, 5);
    EXPECT_EQ(b.mixedPixel.offset, 8u);
    EXPECT_EQ(b.mixedPixel.size, 5u);
    EXPECT_EQ(b.saturationAbove, 0.6);
    EXPECT_EQ(b.noiseSeed, 9u);
    EXPECT_TRUE(*b.hasImages);
    EXPECT_EQ(b.whitePoint.values[1].blue, 2.0f);
    EXPECT_TRUE(b.whitePoint.secondFlag);
    ASSERT_EQ(b.images.size(), 2u);
    EXPECT_EQ(b.images[1].pose, a.images[1].pose);
    EXPECT_EQ(b.images[1].pixelFormat, 8);
    EXPECT_EQ(*b.images[1].principalPoint, Eigen::Vector2d(2300.5, 1700.25));
    // An unset principal point stays unset in the file and is not replaced by the image centre.
    EXPECT_FALSE(b.images[0].principalPoint.has_value());
    EXPECT_EQ(b.images[1].sampleStep, 4u);
    EXPECT_EQ(b.faults.calls.at("Rtc360_ScanCircleEnumerator_Current").after, 3u);
    EXPECT_EQ(b.circle_count(), 5u);
    EXPECT_EQ(b.points_of_circle(2), 7u);
    EXPECT_EQ(b.points_of_circle(3), 80u);
    // Circle 4 has no entry of its own and falls back to the raster height.
    EXPECT_EQ(b.points_of_circle(4), 61u);
    EXPECT_EQ(b.color_stride(), 8u);
    EXPECT_EQ(b.flag_pack_stride(), 3u);
    EXPECT_EQ(b.faults.imageHeight, 1500u);
    EXPECT_EQ(b.faults.invalidEvery, 7u);
    EXPECT_FALSE(out.jobs[0].setups[1].altitude.has_value());
}

TEST(Rtc360Manifest, LeftOutValuesTakeTheirDefaults)
{
    Manifest m;
    std::string error;
    // The image is given by heading and pitch alone, so its size, format and pose have to be
    // filled in by the parser.
    ASSERT_TRUE(parse_manifest(one_setup(", \"images\": [{\"heading\": 90, \"pitch\": 20}]"), m, error))
        << error;
    const ManifestSetup& s = m.jobs[0].setups[0];
    EXPECT_EQ(uuid_to_text(s.uuid), kSetup);
    EXPECT_TRUE(m.hardwareAcceleration);
    EXPECT_EQ(s.scannerPose, Eigen::Matrix4d::Identity());
    EXPECT_FALSE(s.tilt || s.pose || s.altitude || s.gnss || s.compass);
    EXPECT_EQ(s.raster.width, 360u);
    EXPECT_EQ(s.raster.height, 150u);
    EXPECT_EQ(s.coordinateFormat, Rtc360_CoordinateFormat_Spherical);
    EXPECT_EQ(s.colorFormat, Rtc360_ColorFormat_Float32);
    // Follows from the colour format when no fault sets a stride.
    EXPECT_EQ(s.color_stride(), 4u);
    EXPECT_EQ(s.flag_pack_stride(), 1u); // validity, saturation and a 4-bit mixed pixel in one byte
    // One circle for each column of the raster.
    EXPECT_EQ(s.circle_count(), 360u);
    // Follows from the image list, as the fragment has no key that says whether there are images.
    EXPECT_TRUE(s.has_images());
    const ManifestImage& im = s.images[0];
    EXPECT_EQ(im.width, 4608u);
    EXPECT_EQ(im.height, 3456u);
    EXPECT_EQ(im.pixelFormat, Rtc360_PixelFormat_Rgb8);
    // Heading and pitch become a pose at the scanner's origin. The tiny tolerance allows for
    // rounding in the matrix.
    EXPECT_TRUE(im.pose.isApprox(Noxa::Scene::look_pose(90.0, 20.0, Eigen::Vector3d::Zero()), 1e-15));

    // The same structure is parsed into again: the job from the first parse is gone, so a
    // successful parse replaces the content and does not add to it.
    ASSERT_TRUE(parse_manifest("{}", m, error)) << error;
    EXPECT_TRUE(m.jobs.empty());
}

// A manifest that is wrong in any way is refused with a message that names the place; nothing is
// half-read.
TEST(Rtc360Manifest, BadManifestsAreRefusedWithTheirPlace)
{
    // Each message is a fragment that must occur somewhere in the error, so some cases give the
    // full place and others just its end. Several limits concern combinations: a raster of 100000
    // by 100000 has 10^10 points although each side is accepted alone, and a flag field at offset
    // 6 with size 4 ends after bit 9, so a stride of 1 byte is too small. The last case shows that
    // circle faults belong to setups and are unknown at the top level.
    const struct
    {
        std::string json;
        std::string message;
    } cases[] = {
        {"", "not JSON"},
        {"{\"jobs\": [", "not JSON"},
        {"[1, 2]", "manifest: expected an object"},
        {"{\"version\": 2}", "version: expected an integer from 1 to 1"},
        {"{\"jobz\": []}", "manifest: unknown key \"jobz\""},
        {"{\"jobs\": {}}", "jobs: expected an array"},
        {"{\"jobs\": [{\"name\": \"J\"}]}", "jobs[0]: missing \"uuid\""},
        {"{\"jobs\": [{\"uuid\": \"12\", \"name\": \"J\"}]}", "jobs[0].uuid: expected the form"},
        {std::string("{\"jobs\": [{\"uuid\": \"") + kJob + "\"}]}", "jobs[0]: missing \"name\""},
        {std::string("{\"jobs\": [{\"uuid\": \"") + kJob + "\", \"name\": 5}]}",
         "jobs[0].name: expected a string"},
        {one_setup(", \"extra\": 1"), "jobs[0].setups[0]: unknown key \"extra\""},
        {std::string("{\"jobs\": [{\"uuid\": \"") + kJob + "\", \"name\": \"J\", \"setups\": [{\"uuid\": \"" +
             kJob + "\", \"name\": \"S\"}]}]}",
         "jobs[0].setups[0].uuid: repeated uuid"},
        {one_setup(", \"raster\": {\"width\": 0, \"height\": 5}"),
         "jobs[0].setups[0].raster.width: expected an integer"},
        {one_setup(", \"raster\": {\"width\": 2.5}"), "raster.width: expected an integer"},
        {one_setup(", \"raster\": {\"width\": 100000, \"height\": 100000}"),
         "raster: more than 50000000 points"},
        {one_setup(", \"creationTime\": -1"), "creationTime: expected an integer"},
        {one_setup(", \"tilt\": [1, 0, 0, 0]"), "jobs[0].setups[0].tilt: expected 16 numbers"},
        {one_setup(", \"gnss\": {\"latitude\": 1}"), "gnss: missing \"longitude\""},
        {one_setup(", \"compass\": {\"angle\": 1, \"accuracy\": 0.5}"),
         "compass.accuracy: expected an integer"},
        {one_setup(", \"flagPack\": {\"validity\": {\"size\": 0}}"),
         "flagPack.validity.size: expected an integer"},
        {one_setup(", \"faults\": {\"flagPackStride\": 1}, \"flagPack\": {\"mixedPixel\": {\"offset\": 6, "
                   "\"size\": 4}}"),
         "faults.flagPackStride: the flag-pack fields need 2 bytes"},
        {one_setup(", \"faults\": {\"colorStride\": 2}"), "faults.colorStride: expected an integer from 4"},
        {one_setup(", \"faults\": {\"calls\": {\"Rtc360_NoSuchCall\": 3}}"),
         "faults.calls.Rtc360_NoSuchCall: unknown call"},
        {one_setup(", \"faults\": {\"calls\": {\"Rtc360_ImportWorkflow_GetScan\": 0}}"),
         "non-zero error code"},
        {one_setup(", \"faults\": {\"calls\": {\"Rtc360_ImportWorkflow_GetScan\": {\"after\": 2}}}"),
         "missing \"code\""},
        {one_setup(", \"faults\": {\"imageSize\": [30000, 10]}"),
         "faults.imageSize: expected a width and a height"},
        {one_setup(", \"images\": [{\"width\": 20000, \"height\": 20000}]"), "images[0]: more than"},
        {one_setup(", \"images\": [{\"pose\": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], \"heading\": 3}]"),
         "images[0]: give either \"pose\" or"},
        {one_setup(", \"images\": [{\"sampleStep\": 0}]"), "images[0].sampleStep: expected an integer"},
        {one_setup(", \"whitePoint\": {\"values\": [[1, 1, 1, 5000]]}"), "whitePoint.values: expected three"},
        {std::string("{\"faults\": {\"circleCount\": 3}}"), "faults: unknown key \"circleCount\""},
    };
    for (const auto& c : cases) {
        Manifest m;
        // No case holds more than one job, so a size of 3 afterwards proves that the parser did
        // not write to the caller's structure.
        m.jobs.resize(3); // untouched on failure
        std::string error;
        // EXPECT lets the loop go on after a failure, and the JSON is printed because the cases
        // carry no names.
        EXPECT_FALSE(parse_manifest(c.json, m, error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nfor: " << c.json;
        EXPECT_EQ(m.jobs.size(), 3u);
    }
}

// White points are kept as 32-bit floats: a value beyond their range is refused with its place
// instead of becoming infinite, and one within it comes back through the writer unchanged.
TEST(Rtc360Manifest, WhitePointValuesMustFitAFloat)
{
    const float top = std::numeric_limits<float>::max();
    // The refused values lie just beyond the float range or far beyond it, while 1e300 would still
    // fit a double. The two limits themselves, written with 17 digits, have to be accepted.
    const struct
    {
        const char* value;
        int channel;
        // Zero marks a value that must be refused, so an accepted case cannot use zero here.
        float read; // when accepted
    } cases[] = {
        {"3.5e38", 0, 0.f},
        {"-1e39", 2, 0.f},
        {"1e300", 3, 0.f},
        {"3.4028234663852886e38", 1, top},
        {"-3.4028234663852886e38", 3, -top},
        {"6500.5", 3, 6500.5f},
    };
    for (const auto& c : cases) {
        std::string values = "[[1, 1, 1, 5500], [1, 1, 1, 6500], [1, 1, 1, 3200]]";
        // This row occurs once, as the middle of the three, so replacing it changes values[1] and
        // leaves its neighbours alone.
        std::string row = "[1, 1, 1, 6500]";
        std::string changed = "[";
        // Builds the row with one channel exchanged: channel 3 with 6500.5 gives [1, 1, 1,
        // 6500.5], and channel 0 with 3.5e38 gives [3.5e38, 1, 1, 6500].
        for (int i = 0; i < 4; ++i)
            changed += std::string(i ? ", " : "") + (i == c.channel ? c.value : (i == 3 ? "6500" : "1"));
        values.replace(values.find(row), row.size(), changed + "]");
        const std::string json = one_setup(", \"whitePoint\": {\"values\": " + values + "}");
        Manifest m;
        std::string error;
        const bool accepted = parse_manifest(json, m, error);
        if (c.read == 0.f) {
            EXPECT_FALSE(accepted) << c.value;
            // The place goes down to the single number, for example values[1][2] for the third
            // channel.
            const std::string place = "jobs[0].setups[0].whitePoint.values[1][" + std::to_string(c.channel) +
                                      "]: expected a number within the range of a 32-bit float";
            EXPECT_NE(error.find(place), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(accepted) << c.value << ": " << error;
        const Rtc360_WhitePoint& w = m.jobs[0].setups[0].whitePoint.values[1];
        // Puts the named members in the order of the JSON row, so the channel number can pick the
        // one to compare.
        const float got[4] = {w.red, w.green, w.blue, w.temperatureInK};
        EXPECT_EQ(got[c.channel], c.read) << c.value;

        QTemporaryDir dir;
        Manifest again;
        ASSERT_TRUE(write_manifest_folder(dir.path().toStdString(), m, error)) << error;
        ASSERT_TRUE(read_manifest_folder(dir.path().toStdString(), again, error)) << c.value << ": " << error;
        // Compares all three white points bit for bit, which also covers the two rows that were
        // not changed. `w` is a reference, so sizeof(w) is the size of one whole white point.
        EXPECT_EQ(std::memcmp(&again.jobs[0].setups[0].whitePoint.values,
                              &m.jobs[0].setups[0].whitePoint.values, sizeof(w) * 3),
                  0)
            << c.value;
    }
}

TEST(Rtc360Manifest, AFolderNeedsExactlyOneManifestOfBoundedSize)
{
    // One folder passes through all the states below, so each step relies on what the steps before
    // it left there.
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    Manifest m;
    std::string error;
    EXPECT_FALSE(read_manifest_folder(path + "/missing", m, error));
    EXPECT_NE(error.find("no project folder"), std::string::npos) << error;
    // An empty path is refused and not taken as the current directory.
    EXPECT_FALSE(read_manifest_folder("", m, error));

    EXPECT_FALSE(read_manifest_folder(path, m, error));
    EXPECT_NE(error.find("no *.rtc360 manifest"), std::string::npos) << error;

    // The last argument names the file, which makes it possible to put two manifests in one
    // folder.
    ASSERT_TRUE(write_manifest_folder(path, full_manifest(), error, "A.rtc360")) << error;
    ASSERT_TRUE(write_manifest_folder(path, full_manifest(), error, "B.rtc360")) << error;
    EXPECT_FALSE(read_manifest_folder(path, m, error));
    EXPECT_NE(error.find("more than one"), std::string::npos) << error;

    // With A gone the folder holds a single manifest again, so the next refusals concern the
    // content of B.
    ASSERT_TRUE(QFile::remove(dir.filePath("A.rtc360")));
    QFile big(dir.filePath("B.rtc360"));
    // One byte above the limit is enough to be refused.
    ASSERT_TRUE(big.resize(kMaxManifestBytes + 1)); // sparse: no such write happens
    EXPECT_FALSE(read_manifest_folder(path, m, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;

    // Shrinking the file keeps its first 100 bytes, a manifest broken off in the middle. The size
    // is now fine, so the error comes from the parser, with the file name in front.
    ASSERT_TRUE(big.resize(100));
    EXPECT_FALSE(read_manifest_folder(path, m, error));
    EXPECT_NE(error.find("B.rtc360\": not JSON"), std::string::npos) << error;
}
