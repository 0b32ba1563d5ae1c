// BLK360 panorama images into the project: records, shared cameras, poses and files, a second call
// that adds nothing, and images the device reports without pixels, which leave the record as it was.

#include "Blk360ClientFixture.h"

#include "base/Utils/MatrixUtilsEigen.h"

#include <Eigen/LU>

#include <QFileInfo>
#include <QTemporaryDir>

using namespace Noxa;
using namespace Noxa::Blk360;
using namespace Noxa::Test;

namespace {

// The tests download a panorama, add its images to a project record and check the headers, cameras
// and files that result. Each test starts from a record with one scan position, whose project file
// path lies in a temporary folder, so that image files land there. The record outlives the single
// calls, which lets a test add images twice or to a second position and see what is reused.
class Blk360Images : public Blk360ClientTest
{
protected:
    void SetUp() override
    {
        // This override replaces the fixture's SetUp, so the simulator is reset only if the base
        // version is called here.
        Blk360ClientTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        // Image paths are derived from this entry, so it must be set before images are added or
        // looked up.
        record.header.setString("projectFile", tmp.path().toStdString() + "/ScanProject.json");
        auto position = std::make_shared<ScanProjectData::ScanPos>();
        position->header.setString("name", "Scan 2");
        record.scan_positions.push_back(position);
    }

    QTemporaryDir tmp;
    ScanProjectData record;
};

// Rebuilds the mounting from the device's transformation independently of the client. The turn is
// applied from the left, the result is inverted, and rows 1 and 2 are negated last, which flips y
// and z of the output: (1, 2, 3) becomes (1, -2, -3). Negating before the inversion would flip
// other axes.
Eigen::Matrix4d expected_mounting(const Eigen::Matrix4d& t)
{
    Eigen::Matrix4d turn = Eigen::Matrix4d::Identity();
    turn.topLeftCorner<3, 3>() = rotation_about_axis(-M_PI / 2.0, 2) * rotation_about_axis(M_PI / 2.0, 0);
    Eigen::Matrix4d m = (turn * t).inverse();
    m.row(1) *= -1.0;
    m.row(2) *= -1.0;
    // The last row is set exactly, since the general inverse and its rounding need not give clean
    // zeros and a one.
    m.row(3) = Eigen::RowVector4d(0.0, 0.0, 0.0, 1.0);
    return m;
}

} // namespace

TEST_F(Blk360Images, EachImageGetsARecordASharedCameraAndAFileOnce)
{
    Blk360Import& blk = make();
    ConsoleCapture quiet;
    LogCapture log;
    Blk360Import::PanoramaImages images;
    ASSERT_TRUE(blk.downloadPanorama(measurement(1002), images)); // 9 HDR images
    // The first argument is the index of the scan position, and the last one asks for the image
    // files to be written.
    ASSERT_TRUE(blk.addImagesToProject(0, images, record, true)) << log.errors();

    const auto& position = record.scan_positions[0];
    ASSERT_EQ(position->images.size(), 9u);
    ASSERT_EQ(record.cameras.size(), 1u) << "one size and calibration: one camera";
    EXPECT_EQ(record.cameras[0]->nx, 96);
    EXPECT_TRUE(record.cameras[0]->name.startsWith("Calibration_BLKImage_96x96"));
    // The name has six more characters after the size; only their number is checked, not their
    // content.
    EXPECT_EQ(record.cameras[0]->name.size(), QString("Calibration_BLKImage_96x96").size() + 6);
    for (size_t i = 0; i < 9; ++i) {
        const VariantEntryMap& h = position->images[i]->header;
        std::string name, tag, suffix;
        int64_t camera = -1;
        Eigen::Matrix4d mounting, transformation;
        EXPECT_TRUE(h.getString("name", name) && h.getString("tag", tag) && h.getString("suffix", suffix));
        EXPECT_EQ(name, "BLKImage" + std::to_string(i));
        EXPECT_EQ(tag, "BLK360 Image");
        EXPECT_EQ(suffix, "y16uv8");
        EXPECT_TRUE(h.getInt("cameraId", camera));
        EXPECT_EQ(camera, 0);
        EXPECT_TRUE(h.getMatrix("mounting", mounting) && h.getMatrix("BLK360transformation", transformation));
        EXPECT_TRUE(mounting.isApprox(expected_mounting(transformation), 1e-12));
        // The path is built with the suffix from the header, so the check also fails if record and
        // file disagree about the format.
        const std::string file = record.image_name(0, i, ScanProjectData::UndistortedImages, "",
                                                   ScanProjectData::kNoWidth, suffix);
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file))) << file;
    }
    EXPECT_NE(log.infos().find("Added BLKImage8 to scanpos Scan 2"), std::string::npos);

    // a second time: the same records, no new ones, the files written again
    const auto first = position->images[0];
    // Without this reset the message checked at the end could come from the first call.
    log.reset();
    ASSERT_TRUE(blk.addImagesToProject(0, images, record, true));
    EXPECT_EQ(position->images.size(), 9u);
    // The same pointer shows that the existing record was kept, not replaced by an equal one.
    EXPECT_EQ(position->images[0], first);
    EXPECT_EQ(record.cameras.size(), 1u);
    EXPECT_NE(log.infos().find("Added BLKImage0 to scanpos Scan 2"), std::string::npos);
}

TEST_F(Blk360Images, LdrImagesAreStoredAsJpegAndASecondSizeMakesASecondCamera)
{
    Config c = quick_config();
    // Only the width of the third measurement changes, which is enough to keep its images from
    // sharing the first camera.
    c.devices[0].measurements[2].panorama->width = 64;
    Blk360Import& blk = make(c);
    ConsoleCapture quiet;
    Blk360Import::PanoramaImages ldr, other;
    ASSERT_TRUE(blk.downloadPanorama(measurement(1001), ldr));
    ASSERT_TRUE(blk.addImagesToProject(0, ldr, record, false));
    std::string suffix;
    EXPECT_TRUE(record.scan_positions[0]->images[0]->header.getString("suffix", suffix));
    EXPECT_EQ(suffix, "jpg");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(
        record.image_name(0, 0, ScanProjectData::UndistortedImages, "", ScanProjectData::kNoWidth, "jpg"))))
        << "no files without the flag";

    // The second position has no images yet, while the cameras belong to the whole record, so its
    // images refer to camera 1 and not 0.
    record.scan_positions.push_back(std::make_shared<ScanProjectData::ScanPos>());
    ASSERT_TRUE(blk.downloadPanorama(measurement(1003), other));
    ASSERT_TRUE(blk.addImagesToProject(1, other, record, false));
    ASSERT_EQ(record.cameras.size(), 2u);
    int64_t camera = -1;
    EXPECT_TRUE(record.scan_positions[1]->images[0]->header.getInt("cameraId", camera));
    EXPECT_EQ(camera, 1);
    EXPECT_TRUE(blk.addImagesToProject(1, {}, record, true)) << "nothing to add";
}

TEST_F(Blk360Images, AnImageWithoutPixelsLeavesTheRecordAsItWas)
{
    Config c = quick_config();
    c.devices[0].measurements[0].panorama->width = 0;
    Blk360Import& blk = make(c);
    ConsoleCapture quiet;
    LogCapture log;
    Blk360Import::PanoramaImages images;
    // The download itself succeeds with a width of zero; the images are refused only when they are
    // added to the project.
    ASSERT_TRUE(blk.downloadPanorama(measurement(1001), images));
    ASSERT_FALSE(images.empty());
    EXPECT_FALSE(blk.addImagesToProject(0, images, record, true));
    EXPECT_NE(log.errors().find("BLK360 image 0 has no pixels (0 x 96)"), std::string::npos) << log.errors();
    // Pixels must be checked before anything is appended: no image record, camera or file may
    // remain from the refused call.
    EXPECT_TRUE(record.scan_positions[0]->images.empty());
    EXPECT_TRUE(record.cameras.empty());
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
