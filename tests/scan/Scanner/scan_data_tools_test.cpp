// Colouring a structured scan from the images of its scan position: projection through each image's
// camera and pose, border weights and their blend, the colour property by bit depth, points no image
// sees, and the refusals that leave the scan unchanged.

#include "scan/Scanner/ScanDataTools.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

using namespace Noxa;

namespace {

const Vec3f kA(0.8f, 0.2f, 0.1f);
const Vec3f kB(0.1f, 0.6f, 0.9f);

Camera camera(double cx)
{
    Camera c;
    c.fx = c.fy = 100.0;
    c.cx = cx;
    c.cy = 40.0;
    c.nx = 100;
    c.ny = 80;
    return c;
}

std::shared_ptr<ColorImage> uniform(int bits, const Vec3f& color)
{
    auto image = std::make_shared<ColorImage>(bits, bits == 32 ? ColorImage::LINEAR : ColorImage::SRGB);
    image->resize(100, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            if (bits == 8)
                image->set_color_8(x, y,
                                   Vec3uc(uint8_t(color[0] * 255 + 0.5f), uint8_t(color[1] * 255 + 0.5f),
                                          uint8_t(color[2] * 255 + 0.5f)));
            else if (bits == 16)
                image->set_color_16(x, y,
                                    Vec3us(uint16_t(color[0] * 65535 + 0.5f),
                                           uint16_t(color[1] * 65535 + 0.5f),
                                           uint16_t(color[2] * 65535 + 0.5f)));
            else
                image->set_color_32(x, y, color);
        }
    return image;
}

// One scan position whose images are added with their camera and scanner -> camera pose.
struct Colouring
{
    Colouring() { record.scan_positions.push_back(std::make_shared<ScanProjectData::ScanPos>()); }

    void add_image(const Camera& cam, const std::shared_ptr<ColorImage>& image,
                   const Eigen::Matrix4d& mounting = Eigen::Matrix4d::Identity())
    {
        record.cameras.push_back(std::make_shared<Camera>(cam));
        auto rec = std::make_shared<ScanProjectData::Image>();
        rec->header.setMatrix("mounting", mounting);
        rec->header.setInt("cameraId", int64_t(record.cameras.size()) - 1);
        record.scan_positions[0]->images.push_back(rec);
        images.push_back(image);
    }
    void set_points(const std::vector<Vec3f>& points)
    {
        scan.resize(points.size());
        scan.add_standard(RangeData::kCartesianCoords);
        scan.cartesian_coords() = points;
    }
    bool run()
    {
        Noxa::Test::ConsoleCapture console;
        const bool ok = ScanDataTools::colorize(record, images, 0, scan);
        out = console.out();
        err = console.err();
        return ok;
    }

    ScanProjectData record;
    std::vector<std::shared_ptr<ColorImage>> images;
    RangeData scan;
    std::string out, err;
};

// The point (0, 0, 5) at the centre of an image from a camera with cx 50, and where a second camera
// with principal point x `cx` puts it.
Colouring centre_and_second(int bits_a, int bits_b, double cx)
{
    Colouring c;
    c.add_image(camera(50.0), uniform(bits_a, kA));
    c.add_image(camera(cx), uniform(bits_b, kB));
    c.set_points({Vec3f(0.0f, 0.0f, 5.0f)});
    return c;
}

} // namespace

// A sample's weight is (d / (0.05 W))^2 within 5% of the image width of the border (d the distance
// to the nearest border), 1 further in; pixels that truncate into the image still count.
TEST(Colorize, SamplesAreBlendedWithTheirBorderWeights)
{
    const struct
    {
        double cx; // where the second camera sees the point
        double weight_b;
    } cases[] = {{50.0, 1.0},    {5.0, 1.0},  {1.0, 0.04},   {2.5, 0.25},
                 {-1.2, 0.0576}, {-1.6, 0.0}, {99.4, 0.0144}};
    for (const auto& c : cases) {
        Colouring col = centre_and_second(32, 32, c.cx);
        ASSERT_TRUE(col.run());
        const Vec3f expected = (kA + float(c.weight_b) * kB) / float(1.0 + c.weight_b);
        const Vec3f got = col.scan.rgb32()[0];
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-5) << "cx " << c.cx;
        EXPECT_EQ(col.scan.status_bits()[0] & RangeData::kStatusExcluded, 0);
    }
}

// The point is projected through the image's pose and camera and sampled bilinearly there.
TEST(Colorize, PointsAreProjectedThroughTheImagePose)
{
    auto ramp = std::make_shared<ColorImage>(32, ColorImage::LINEAR);
    ramp->resize(100, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            ramp->set_color_32(x, y, Vec3f(x / 100.0f, y / 80.0f, 0.5f));
    // a camera turned towards the scanner's x axis, 0.3 m above the scanner
    Eigen::Matrix4d camera_to_scanner = Eigen::Matrix4d::Identity();
    camera_to_scanner.topLeftCorner<3, 3>() =
        Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()).toRotationMatrix();
    camera_to_scanner(2, 3) = 0.3;
    Colouring col;
    col.add_image(camera(50.0), ramp, camera_to_scanner.inverse());
    const Eigen::Vector3d p(4.0, 0.5, -0.2);
    col.set_points({Vec3f(4.0f, 0.5f, -0.2f)});
    ASSERT_TRUE(col.run());
    const Eigen::Vector3d q = (camera_to_scanner.inverse() * p.homogeneous()).head<3>();
    const double u = 100.0 * q.x() / q.z() + 50.0, v = 100.0 * q.y() / q.z() + 40.0;
    ASSERT_GT(u, 10.0);
    ASSERT_LT(v, 70.0);
    const Vec3f got = col.scan.rgb32()[0];
    EXPECT_NEAR(got[0], u / 100.0, 1e-5);
    EXPECT_NEAR(got[1], v / 80.0, 1e-5);
}

// Points behind every camera or outside every image keep their colour, are marked 0x8 and are not
// counted; a point on the camera plane is projected without the division.
TEST(Colorize, PointsNoImageSeesKeepTheirColourAndAreExcluded)
{
    Colouring col;
    col.add_image(camera(50.0), uniform(32, kA));
    col.add_image(camera(50.0), uniform(32, kB), Eigen::Matrix4d(Eigen::Vector4d(-1, 1, -1, 1).asDiagonal()));
    col.set_points({Vec3f(0.0f, 0.0f, 5.0f), Vec3f(30.0f, 0.0f, 0.5f), Vec3f(0.2f, 0.1f, 1e-7f)});
    col.scan.add_standard(RangeData::kRGB32);
    col.scan.rgb32()[1] = Vec3f(0.3f);
    ASSERT_TRUE(col.run());
    EXPECT_EQ(col.scan.rgb32()[1], Vec3f(0.3f));
    EXPECT_EQ(col.scan.status_bits()[1], RangeData::kStatusExcluded);
    EXPECT_EQ(col.scan.status_bits()[0], 0);
    // (0.2, 0.1, 1e-7) lies at (20, 10) undivided: in front of the first camera, behind the second
    EXPECT_EQ(col.scan.status_bits()[2], 0);
    EXPECT_NEAR(col.scan.rgb32()[2][0], kA[0], 1e-6);
    EXPECT_EQ(col.out, "Colorizing form 2 images.\n2 / 3 points colored.\n");
}

TEST(Colorize, PropertyFollowsTheLargestBitDepth)
{
    // 8 and 16 bits mixed: "RGB16", the 8-bit samples scaled to [0, 1] like the others
    Colouring mixed = centre_and_second(8, 16, 50.0);
    ASSERT_TRUE(mixed.run());
    ASSERT_TRUE(mixed.scan.has(RangeData::kRGB16));
    EXPECT_FALSE(mixed.scan.has(RangeData::kRGB8));
    const Vec3f a8 = mixed.images[0]->get_color(0, 0), b16 = mixed.images[1]->get_color(0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mixed.scan.rgb16()[0][i],
                  uint16_t(std::min(1.0f, (a8[i] + b16[i]) / 2.0f) * 65535.0f + 0.5f));

    // 8 bits: "RGB8"; an "RGB8" of the right type is reused, one of another type left alone
    Colouring eight = centre_and_second(8, 8, 50.0);
    PropertyHandle other = kNoProperty;
    eight.scan.add_property<float>(other, "RGB8");
    ASSERT_TRUE(eight.run());
    ASSERT_TRUE(eight.scan.has(RangeData::kRGB8));
    EXPECT_EQ(eight.scan.rgb8()[0], Vec3uc(115, 102, 128));
    EXPECT_TRUE(eight.scan.get_property<float>(other, "RGB8"));
    const size_t properties = eight.scan.properties().size();
    ASSERT_TRUE(eight.run());
    EXPECT_EQ(eight.scan.properties().size(), properties);

    Colouring floats = centre_and_second(16, 32, 50.0);
    ASSERT_TRUE(floats.run());
    EXPECT_TRUE(floats.scan.has(RangeData::kRGB32));
}

TEST(Colorize, RefusalsLeaveTheScanUnchanged)
{
    Noxa::Test::LogCapture log;
    Colouring no_xyz = centre_and_second(8, 8, 50.0);
    no_xyz.scan = RangeData();
    no_xyz.scan.resize(1);
    EXPECT_FALSE(no_xyz.run());
    EXPECT_NE(log.take().find("Expecting cartesian coordinates for range data.\n"), std::string::npos);

    Colouring short_list = centre_and_second(8, 8, 50.0);
    short_list.images.pop_back();
    EXPECT_FALSE(short_list.run());
    EXPECT_EQ(short_list.err,
              "Expecting size of vector of images to match with number of images in this scanpos\n");

    Colouring none;
    none.set_points({Vec3f(0.0f, 0.0f, 5.0f)});
    EXPECT_FALSE(none.run());
    EXPECT_NE(log.take().find("Unknown bitrate of input images\n"), std::string::npos);
    EXPECT_EQ(none.out, "Colorizing form 0 images.\n");

    Colouring no_camera = centre_and_second(8, 8, 50.0);
    no_camera.record.scan_positions[0]->images[1]->header.setInt("cameraId", 9);
    EXPECT_FALSE(no_camera.run());

    Colouring no_position = centre_and_second(8, 8, 50.0);
    EXPECT_FALSE(ScanDataTools::colorize(no_position.record, no_position.images, 1, no_position.scan));

    for (const Colouring* c : {&short_list, &none, &no_camera, &no_position}) {
        EXPECT_FALSE(c->scan.has(RangeData::kRGB8));
        EXPECT_EQ(c->scan.status_bits()[0], 0);
    }
}
