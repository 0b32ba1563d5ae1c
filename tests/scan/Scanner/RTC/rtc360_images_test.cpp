// A setup's images: cut to their centre 4256 x 3104 pixels and halved, with cameras shared within
// 1e-8, image records numbered on from the position's images, pixel formats 6 and 8 read and others
// skipped, images smaller than the cut refused, and library failures thrown.

#include "scan/Scanner/RTC/Rtc360Exception.h"
#include "scan/Scanner/RTC/Rtc360Import.h"
#include "support/LogCapture.h"
#include "support/Rtc360SimSession.h"
#include "support/StreamCapture.h"

#include "base/Utils/ColorConversion.h"
#include "platform/scene/SampledImage.h"
#include "platform/scene/Site.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

class Rtc360Images : public SimulatorTest
{
};

const Station kStation{-25.0, 0.3, 0.4, {6.0, 4.0, 1.5}};

// A full-size image looking along `heading_deg`, rendered coarsely (the colour function is smooth).
ManifestImage full_image(double heading_deg, int32_t format = Rtc360_PixelFormat_Rgb8)
{
    ManifestImage im;
    im.width = 4608;
    im.height = 3456;
    im.pixelFormat = format;
    im.focalLength = 1600.0;
    im.sampleStep = 64;
    im.pose = Scene::look_pose(heading_deg, -5.0, Eigen::Vector3d(0.02, 0.0, 0.1));
    return im;
}

Manifest project(const std::vector<ManifestImage>& images,
                 const std::function<void(ManifestSetup&)>& shape = {})
{
    return one_setup_project(kStation, [&](ManifestSetup& s) {
        s.raster = {8, 6};
        s.images = images;
        if (shape)
            shape(s);
    });
}

struct ImagesRead
{
    bool result = false;
    std::vector<std::shared_ptr<ColorImage>> images;
    ScanProjectData record;
    ScanProjectData::ScanPosPtr position = std::make_shared<ScanProjectData::ScanPos>();
    std::string thrown, out, err, warnings;
};

// Reads the images into `r`, whose record and position may hold earlier cameras and images.
void read_images(const Manifest& m, ImagesRead& r)
{
    const ProjectFolder folder(m);
    Rtc360Import::Project project;
    ASSERT_TRUE(Rtc360Import().readProject(folder.path(), project));
    Noxa::Test::LogCapture log;
    Noxa::Test::ConsoleCapture console;
    try {
        r.result = Rtc360Import().readImages(project, 0, 0, r.record, r.position, r.images);
    } catch (const Rtc360Exception& e) {
        r.thrown = e.what();
    }
    r.out = console.out();
    r.err = console.err();
    r.warnings = log.errors();
    EXPECT_EQ(Simulator::live_thread_count(), 0);
}

std::string text(const VariantEntryMap& h, const char* key)
{
    std::string v;
    EXPECT_TRUE(h.getString(key, v)) << key;
    return v;
}

int64_t integer(const VariantEntryMap& h, const char* key)
{
    int64_t v = -1;
    EXPECT_TRUE(h.getInt(key, v)) << key;
    return v;
}

// The median difference between the stored image and the site's colour (times the white point's
// gain) seen through the image's camera, over a grid of pixels (linear images compared with the
// decoded colour).
double median_color_error(const ColorImage& image, const Camera& camera,
                          const Eigen::Matrix4d& camera_to_scanner, const Vec3f& gain = Vec3f(1.0f))
{
    Scene::PinholeCamera pinhole;
    pinhole.width = camera.nx;
    pinhole.height = camera.ny;
    pinhole.fx = camera.fx;
    pinhole.fy = camera.fy;
    pinhole.cx = camera.cx;
    pinhole.cy = camera.cy;
    pinhole.camera_to_site = station_pose(kStation) * camera_to_scanner;
    const Scene::Site site = Scene::Site::room();
    std::vector<double> errors;
    for (int y = 20; y < image.height; y += 101)
        for (int x = 20; x < image.width; x += 97) {
            const Eigen::Vector3f c = Scene::color_along(site, pinhole.ray(x, y));
            Vec3f expected(c[0] * gain[0], c[1] * gain[1], c[2] * gain[2]);
            if (image.color_space == ColorImage::LINEAR)
                expected = srgb_to_linear(expected);
            errors.push_back((image.get_color(x, y) - expected).norm());
        }
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    return errors[errors.size() / 2];
}

} // namespace

// A 4608 x 3456 image is cut at (176, 176) and halved: its camera has cx 1064 and cy 776, other
// sizes and principal points are cut around their centre, and the stored pixels are what that
// camera sees.
TEST_F(Rtc360Images, CutToTheCentreAndHalved)
{
    std::vector<ManifestImage> images{full_image(0.0), full_image(120.0), full_image(240.0)};
    images[1].principalPoint = Eigen::Vector2d(2404.0, 1700.0);
    images[2].width = 4609;
    images[2].height = 3107;
    images[2].principalPoint = Eigen::Vector2d(2300.5, 1560.0);
    ImagesRead r;
    read_images(project(images), r);
    ASSERT_EQ(r.thrown, "");
    ASSERT_TRUE(r.result);
    ASSERT_EQ(r.images.size(), 3u);
    ASSERT_EQ(r.record.cameras.size(), 3u);
    const double expected[3][2] = {{1064.0, 776.0}, {1114.0, 762.0}, {(2300.5 - 176) / 2, (1560.0 - 1) / 2}};
    for (size_t i = 0; i < 3; ++i) {
        const Camera& cam = *r.record.cameras[i];
        EXPECT_EQ(cam.cx, expected[i][0]) << i;
        EXPECT_EQ(cam.cy, expected[i][1]) << i;
        EXPECT_EQ(cam.fx, 800.0);
        EXPECT_EQ(cam.fy, 800.0);
        EXPECT_EQ(cam.nx, 2128);
        EXPECT_EQ(cam.ny, 1552);
        EXPECT_EQ(cam.name.toStdString(), "Calibration_RTCImage" + std::to_string(i) + "_2128x1552");

        const ColorImage& image = *r.images[i];
        EXPECT_EQ(image.width, 2128);
        EXPECT_EQ(image.height, 1552);
        EXPECT_EQ(image.bits, 8);
        const VariantEntryMap& h = r.position->images[i]->header;
        EXPECT_EQ(text(h, "name"), "RTCImage000" + std::to_string(i));
        EXPECT_EQ(text(h, "suffix"), "jpg");
        EXPECT_EQ(integer(h, "cameraId"), int64_t(i));
        Eigen::Matrix4d mounting;
        ASSERT_TRUE(h.getMatrix("mounting", mounting));
        EXPECT_TRUE(mounting.isApprox(images[i].pose.inverse(), 1e-12));
        EXPECT_LT(median_color_error(image, cam, images[i].pose), 0.03) << i;
    }
}

TEST_F(Rtc360Images, FloatPixelsAreStoredLinear)
{
    ImagesRead r;
    read_images(project({full_image(60.0, Rtc360_PixelFormat_Rgb32f)}), r);
    ASSERT_EQ(r.images.size(), 1u);
    const ColorImage& image = *r.images[0];
    EXPECT_EQ(image.bits, 32);
    EXPECT_EQ(image.color_space, ColorImage::LINEAR);
    EXPECT_EQ(text(r.position->images[0]->header, "suffix"), "y16uv8");
    EXPECT_LT(median_color_error(image, *r.record.cameras[0], full_image(60.0).pose), 0.03);
}

// Cameras equal within 1e-8 are shared with the record's, new ones appended with their index in the
// name; images are numbered on from the position's images, also past a skipped pixel format.
TEST_F(Rtc360Images, CamerasSharedAndImagesNumberedPastSkippedOnes)
{
    std::vector<ManifestImage> images{full_image(0.0), full_image(90.0), full_image(180.0),
                                      full_image(270.0)};
    images[1].pixelFormat = 5;
    images[2].focalLength = 1600.0 + 2e-9;
    images[3].focalLength = 1700.0;
    ImagesRead r;
    for (int i = 0; i < 2; ++i) {
        auto other = std::make_shared<Camera>();
        other->fx = other->fy = 500.0 + i;
        other->nx = 2128;
        other->ny = 1552;
        r.record.cameras.push_back(other);
    }
    for (int i = 0; i < 3; ++i)
        r.position->images.push_back(std::make_shared<ScanProjectData::Image>());
    read_images(project(images), r);
    ASSERT_EQ(r.thrown, "");
    ASSERT_EQ(r.images.size(), 3u);
    ASSERT_EQ(r.position->images.size(), 6u);
    ASSERT_EQ(r.record.cameras.size(), 4u);
    EXPECT_EQ(r.record.cameras[2]->name.toStdString(), "Calibration_RTCImage2_2128x1552");
    EXPECT_EQ(r.record.cameras[3]->name.toStdString(), "Calibration_RTCImage3_2128x1552");
    EXPECT_EQ(r.record.cameras[3]->fx, 850.0);
    const std::pair<const char*, int64_t> expected[] = {
        {"RTCImage0003", 2}, {"RTCImage0005", 2}, {"RTCImage0006", 3}};
    for (size_t i = 0; i < 3; ++i) {
        const VariantEntryMap& h = r.position->images[3 + i]->header;
        EXPECT_EQ(text(h, "name"), expected[i].first);
        EXPECT_EQ(integer(h, "cameraId"), expected[i].second);
    }
    size_t new_cameras = 0;
    for (size_t at = r.out.find("New camera: "); at != std::string::npos;
         at = r.out.find("New camera: ", at + 1))
        ++new_cameras;
    EXPECT_EQ(new_cameras, 2u) << r.out;
    EXPECT_NE(r.out.find("\nNew camera: Calibration_RTCImage2_2128x1552\n"), std::string::npos);
    EXPECT_NE(r.err.find("Unsupported pixel format\n"), std::string::npos);
}

// The second white point when the first flag is set, else the third when the second flag is set,
// else the first one; its gains show in the image.
TEST_F(Rtc360Images, WhitePointChosenByTheFlags)
{
    const Rtc360_WhitePoint neutral{1.0f, 1.0f, 1.0f, 5500.0f};
    const Rtc360_WhitePoint half_red{0.5f, 1.0f, 1.0f, 6500.0f};
    const struct
    {
        bool first, second;
        int dimmed; // the value with half the red gain, the one chosen
    } cases[] = {{true, true, 1}, {false, true, 2}, {false, false, 0}};
    for (const auto& c : cases) {
        ImagesRead r;
        read_images(project({full_image(0.0)},
                            [&](ManifestSetup& s) {
                                for (Rtc360_WhitePoint& v : s.whitePoint.values)
                                    v = neutral;
                                s.whitePoint.values[c.dimmed] = half_red;
                                s.whitePoint.firstFlag = c.first;
                                s.whitePoint.secondFlag = c.second;
                            }),
                    r);
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_LT(median_color_error(*r.images[0], *r.record.cameras[0], full_image(0.0).pose,
                                     Vec3f(0.5f, 1.0f, 1.0f)),
                  0.03)
            << c.first << " " << c.second;
    }
}

TEST_F(Rtc360Images, ImagesSmallerThanTheCutAreRefused)
{
    ImagesRead r;
    read_images(project({full_image(0.0)},
                        [](ManifestSetup& s) { s.faults.imageWidth = 4000, s.faults.imageHeight = 3000; }),
                r);
    ASSERT_EQ(r.thrown, "");
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(r.images.empty());
    EXPECT_TRUE(r.position->images.empty());
    EXPECT_TRUE(r.record.cameras.empty());
    EXPECT_NE(r.warnings.find("RTC360 image RTCImage0000 of 4000 x 3000 pixels skipped"), std::string::npos)
        << r.warnings;
}

TEST_F(Rtc360Images, ASetupWithoutImagesHasNone)
{
    ImagesRead r;
    r.images.push_back(std::make_shared<ColorImage>());
    read_images(project({}), r);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.images.size(), 1u);
    EXPECT_TRUE(r.position->images.empty());
}

// A failing query leaves the operation with its code; what was appended before stays.
TEST_F(Rtc360Images, LibraryFailuresAreThrownAndKeepWhatWasRead)
{
    ImagesRead r;
    read_images(project({full_image(0.0), full_image(180.0)},
                        [](ManifestSetup& s) {
                            s.faults.calls["Rtc360_Image_PoseInM"] = {41, 1};
                        }),
                r);
    EXPECT_EQ(r.thrown, "ErrorCode: 41");
    EXPECT_EQ(r.position->images.size(), 1u);
    EXPECT_EQ(r.record.cameras.size(), 1u);

    ImagesRead g;
    read_images(project({full_image(0.0)},
                        [](ManifestSetup& s) {
                            s.faults.calls["Rtc360_ImportWorkflow_GetImages"] = {42, 0};
                        }),
                g);
    EXPECT_EQ(g.thrown, "ErrorCode: 42");
}
