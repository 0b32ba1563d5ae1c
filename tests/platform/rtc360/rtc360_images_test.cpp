// Images of the RTC360 library stand-in: rendered from the shared site with each image's pinhole
// camera, consistent with the scan circles of the same setup.

#include "support/Rtc360SimSession.h"

#include "platform/rtc360/Rtc360SimulatedProject.h"
#include "platform/scene/PinholeCamera.h"
#include "platform/scene/Site.h"
#include "platform/scene/SurfaceColor.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <functional>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

// Every project in this file has its setup here, because project() passes this one station on.
// Image poses are given relative to the scanner, so site_camera() needs the setup's scanner pose
// before it can compare with the site.
const Station kStation{-25.0, 0.3, 0.4, {8.0, 6.5, 1.5}};
// Channel factors of 1 leave the rendered colours as they are, so pixels can be compared directly
// with the site's own surface colour.
const Rtc360_WhitePoint kNeutral{1.0f, 1.0f, 1.0f, 5500.0f};

// Builds one job with one setup, which the tests reach as jobs[0].setups[0]. The raster is set
// before `shape` runs, so a test may still replace it; 90 by 40 keeps a scan at 3600 points.
Manifest project(const std::function<void(ManifestSetup&)>& shape)
{
    return one_setup_project(kStation, [&](ManifestSetup& s) {
        s.raster = {90, 40};
        shape(s);
    });
}

// Leaves the principal point unset, and the library then reports the image centre: (80, 60) for
// these 160 by 120 pixels.
ManifestImage small_image(int32_t format)
{
    ManifestImage im;
    im.width = 160;
    im.height = 120;
    im.focalLength = 110.0;
    im.pixelFormat = format;
    return im;
}

// What the library reports about one image. `data` is the library's own pointer and is not copied,
// so an Image must not be used after for_each_image() has released its handle.
struct Image
{
    Rtc360_ImageResolution size{};
    Eigen::Matrix4d pose;
    int32_t format = 0;
    double focal = 0;
    Rtc360_PrincipalPoint principal{};
    const void* data = nullptr;

    // Rows follow each other without padding, so pixel (40, 70) of a 160 wide image has index 70 *
    // 160 + 40 = 11240 and starts at byte 33720 in Rgb8 or 134880 in Rgb32f. Bytes are scaled to
    // 0..1. Any format other than Rgb8 is read as three floats, and neither the coordinates nor a
    // null `data` are checked, so the caller must rule those out.
    Eigen::Vector3f pixel(int x, int y) const
    {
        const size_t i = size_t(y) * size.width + size_t(x);
        if (format == Rtc360_PixelFormat_Rgb8) {
            const uint8_t* p = static_cast<const uint8_t*>(data) + 3 * i;
            return Eigen::Vector3f(p[0], p[1], p[2]) / 255.0f;
        }
        Eigen::Vector3f v;
        // Copying the 12 bytes needs no assumption about how the library aligns its pixel buffer.
        std::memcpy(v.data(), static_cast<const uint8_t*>(data) + 12 * i, 12);
        return v;
    }
};

// Reads every image of the setup and hands it to `visit` while its handle is alive.
void for_each_image(const SimSession& s, const Rtc360_Uuid& setup, const Rtc360_WhitePoint& wp,
                    const std::function<void(const Image&)>& visit)
{
    // An ASSERT leaves this helper but not the test that called it. If the call fails, the visitor
    // never runs and the test goes on, so a test that depends on the visits counts them.
    const Rtc360_Handle e = Rtc360_ImportWorkflow_GetImages(s.workflow, &setup, &wp);
    ASSERT_EQ(Rtc360_Api_GetLastError(), 0);
    // A new enumerator stands before its first item, so MoveNext has to come before Current.
    while (Rtc360_ImageEnumerator_MoveNext(e)) {
        const Rtc360_Handle h = Rtc360_ImageEnumerator_Current(e);
        Image im;
        im.size = Rtc360_Image_Resolution(h);
        im.pose = to_matrix(Rtc360_Image_PoseInM(h));
        im.format = Rtc360_Image_PixelFormat(h);
        im.focal = Rtc360_Image_FocalLengthInPixel(h);
        im.principal = Rtc360_Image_PrincipalPointInPixel(h);
        // Checked before the pixels are fetched, because a format without pixels makes
        // Rtc360_Image_Data fail on purpose. That call is the last one before `visit`, so a
        // visitor can still read its error code.
        EXPECT_EQ(Rtc360_Api_GetLastError(), 0);
        im.data = Rtc360_Image_Data(h);
        visit(im);
        Rtc360_Image_Release(h);
    }
    Rtc360_ImageEnumerator_Release(e);
}

// The camera of an image as the library describes it, placed in the site.
Scene::PinholeCamera site_camera(const ManifestSetup& s, const Image& im)
{
    Scene::PinholeCamera cam;
    cam.width = int(im.size.width);
    cam.height = int(im.size.height);
    cam.fx = cam.fy = im.focal;
    cam.cx = im.principal.x;
    cam.cy = im.principal.y;
    // The image pose takes camera coordinates to the scanner and the scanner pose takes those to
    // the site, so the scanner pose has to stand on the left.
    cam.camera_to_site = s.scannerPose * im.pose;
    return cam;
}

// The expected colour is computed without the library: a ray is cast through the pixel into the
// same room the images are rendered from, and the surface is coloured at the hit point.
Eigen::Vector3f site_color(const Scene::PinholeCamera& cam, int x, int y)
{
    // Built on the first call and shared by all later ones, since this function runs for thousands
    // of pixels.
    static const Scene::Site site = Scene::Site::room();
    const Scene::Ray r = cam.ray(x, y);
    const double t = site.cast(r.origin, r.direction);
    return Scene::surface_color(r.origin + t * r.direction).cast<float>();
}

class Rtc360Images : public SimulatorTest
{
};

} // namespace

TEST_F(Rtc360Images, ImagesComeInTheirOrderWithTheirCameraData)
{
    // The three images differ in format, and the last one also in principal point and focal
    // length, so a swapped order or data taken from a neighbour would show.
    const Manifest m = project([](ManifestSetup& s) {
        s.images = image_ring(3, 15.0, small_image(Rtc360_PixelFormat_Rgb8));
        // The middle image gets a format without pixels, which also shows that its failure does
        // not end the enumeration.
        s.images[1].pixelFormat = 5;
        s.images[2].pixelFormat = Rtc360_PixelFormat_Rgb32f;
        s.images[2].principalPoint = Eigen::Vector2d(70.5, 66.25);
        s.images[2].focalLength = 140.0;
    });
    ProjectFolder folder(m);
    SimSession s(folder.path());
    const ManifestSetup& setup = m.jobs[0].setups[0];
    EXPECT_TRUE(Rtc360_ImportWorkflow_HasImages(s.workflow, &setup.uuid));
    int i = 0;
    for_each_image(s, setup.uuid, kNeutral, [&](const Image& im) {
        EXPECT_EQ(im.size.width, 160u);
        EXPECT_EQ(im.size.height, 120u);
        EXPECT_EQ(im.pose, setup.images[size_t(i)].pose);
        EXPECT_EQ(im.format, setup.images[size_t(i)].pixelFormat);
        EXPECT_EQ(im.focal, setup.images[size_t(i)].focalLength);
        if (i == 1) {
            EXPECT_EQ(im.data, nullptr) << "format 5 has no pixels here";
            EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NotAvailable);
        } else {
            EXPECT_NE(im.data, nullptr);
        }
        // Images without a principal point of their own report half their size, 160 / 2 and 120 /
        // 2.
        const Eigen::Vector2d pp = i == 2 ? Eigen::Vector2d(70.5, 66.25) : Eigen::Vector2d(80.0, 60.0);
        EXPECT_EQ(Eigen::Vector2d(im.principal.x, im.principal.y), pp);
        ++i;
    });
    EXPECT_EQ(i, 3);
}

// What the program's colouring relies on: a pixel shows the site's colour where the ray through it
// (image point (x, y), camera at scanner pose times image pose) meets the site.
TEST_F(Rtc360Images, EveryPixelShowsTheSiteColourSeenThroughItsCamera)
{
    const Manifest m = project([](ManifestSetup& s) {
        s.images = image_ring(2, -20.0, small_image(Rtc360_PixelFormat_Rgb8));
        // The second image covers the float format together with an off-centre principal point.
        s.images[1].pixelFormat = Rtc360_PixelFormat_Rgb32f;
        s.images[1].principalPoint = Eigen::Vector2d(90.25, 50.5);
        // Moves the camera away from the scanner's origin, so a translation lost or applied in the
        // wrong order would change the colours.
        s.images[1].pose.topRightCorner<3, 1>() = Eigen::Vector3d(0.05, -0.02, 0.1);
    });
    ProjectFolder folder(m);
    SimSession s(folder.path());
    const ManifestSetup& setup = m.jobs[0].setups[0];
    for_each_image(s, setup.uuid, kNeutral, [&](const Image& im) {
        const Scene::PinholeCamera cam = site_camera(setup, im);
        // A step of 3 tests 40 rows of 54 pixels in each image, which covers the whole frame at a
        // ninth of the cost.
        for (int y = 0; y < cam.height; y += 3)
            for (int x = 0; x < cam.width; x += 3) {
                const Eigen::Vector3f truth = site_color(cam, x, y);
                // Multiplying by 255 and rounding recovers the stored byte. The truth is rounded
                // to the nearest value too, so 0.5 becomes 127.5 and then 128, where cutting off
                // the fraction would give 127.
                if (im.format == Rtc360_PixelFormat_Rgb8) {
                    const Eigen::Vector3f bytes = im.pixel(x, y) * 255.0f;
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(std::lround(bytes[k]), std::lround(truth[k] * 255.0f)) << x << ", " << y;
                } else {
                    // Floats are compared without tolerance, so rendering and site_color() have to
                    // arrive at identical values.
                    ASSERT_EQ(im.pixel(x, y), truth) << x << ", " << y;
                }
            }
    });
}

// Scan points and images agree: a point of the scan, projected into an image with the image's pose
// and camera data, lands on a pixel of its own colour.
TEST_F(Rtc360Images, ScanPointsProjectIntoTheImagesAtTheirOwnColour)
{
    const Manifest m = project([](ManifestSetup& s) {
        ManifestImage im = small_image(Rtc360_PixelFormat_Rgb32f);
        im.width = 400;
        im.height = 300;
        im.focalLength = 260.0;
        // Away from the centre (200, 150), so that assuming a centred principal point would shift
        // the projection.
        im.principalPoint = Eigen::Vector2d(205.0, 140.0);
        s.images = image_ring(4, 0.0, im);
        // Cartesian coordinates let coords[0] to coords[2] be used directly as x, y and z.
        s.coordinateFormat = Rtc360_CoordinateFormat_Cartesian;
    });
    ProjectFolder folder(m);
    SimSession s(folder.path());
    const ManifestSetup& setup = m.jobs[0].setups[0];
    const std::vector<Circle> circles = read_scan(s, setup.uuid, true);
    int checked = 0, close = 0;
    for_each_image(s, setup.uuid, kNeutral, [&](const Image& im) {
        // The image pose leads from camera to scanner, so projecting needs its inverse. Scan
        // points are already in scanner coordinates, which is why the scanner pose plays no part
        // here.
        const Eigen::Matrix4d scanner_to_camera = im.pose.inverse();
        for (const Circle& c : circles)
            for (uint32_t p = 0; p < c.points; ++p) {
                const Eigen::Vector4d q(c.coords[0][p], c.coords[1][p], c.coords[2][p], 1.0);
                const Eigen::Vector3d cam = (scanner_to_camera * q).head<3>();
                // A point behind the camera would project to a mirrored position, and z = 0 would
                // divide by zero.
                if (cam.z() <= 0.0)
                    continue;
                // With focal length 260, a point at camera coordinates (1, 0, 2) lands at u = 260
                // * 1 / 2 + 205 = 335 and v = 140.
                const double u = im.focal * cam.x() / cam.z() + im.principal.x;
                const double v = im.focal * cam.y() / cam.z() + im.principal.y;
                // Pixels are centred on whole coordinates, so rounding finds the nearest one. The
                // bounds are tested after rounding because u = 399.6 becomes 400, one past the
                // last column.
                const int x = int(std::lround(u)), y = int(std::lround(v));
                if (x < 0 || y < 0 || x >= int(im.size.width) || y >= int(im.size.height))
                    continue;
                const Eigen::Vector3f point_color(c.colors[0][p], c.colors[1][p], c.colors[2][p]);
                ++checked;
                // The tolerance is needed because the nearest pixel may look up to half a pixel
                // beside the point in either direction. The comparison adds 1 or 0 to the count.
                close += (im.pixel(x, y) - point_color).norm() < 0.03f;
            }
    });
    // Requires enough projected points for the share below to mean something; with 2000 of them,
    // more than 1900 have to match.
    EXPECT_GT(checked, 1000);
    EXPECT_GT(close, checked * 95 / 100) << "only object edges may differ";
}

TEST_F(Rtc360Images, TheWhitePointPassedScalesTheChannels)
{
    // The float format keeps byte rounding out of the comparison of scaled channels.
    const Manifest m = project([](ManifestSetup& s) { s.images = {small_image(Rtc360_PixelFormat_Rgb32f)}; });
    ProjectFolder folder(m);
    SimSession s(folder.path());
    const ManifestSetup& setup = m.jobs[0].setups[0];
    Eigen::Vector3f neutral, tinted;
    for_each_image(s, setup.uuid, kNeutral, [&](const Image& im) { neutral = im.pixel(40, 70); });
    // The temperature changes along with the factors, yet the expected values follow from the
    // three channel factors alone.
    for_each_image(s, setup.uuid, {0.5f, 1.0f, 1.5f, 3000.0f},
                   [&](const Image& im) { tinted = im.pixel(40, 70); });
    EXPECT_FLOAT_EQ(tinted[0], 0.5f * neutral[0]);
    EXPECT_FLOAT_EQ(tinted[1], neutral[1]);
    EXPECT_FLOAT_EQ(tinted[2], 1.5f * neutral[2]);
    // A white point is required: passing null is an argument error, not a request for neutral
    // colours.
    Rtc360_ImportWorkflow_GetImages(s.workflow, &setup.uuid, nullptr);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidArgument);
}

// Full-size images render fast enough with a sampling step and stay exact on the step's grid.
TEST_F(Rtc360Images, FullSizeImagesAreExactOnTheirSamplingGrid)
{
    const Manifest m = project([](ManifestSetup& s) {
        ManifestImage im;
        im.sampleStep = 16;
        // The centre of the image, and a multiple of 16 in both directions: 144 * 16 and 108 * 16.
        im.principalPoint = Eigen::Vector2d(2304.0, 1728.0);
        s.images = {im};
    });
    ProjectFolder folder(m);
    SimSession s(folder.path(), 8);
    const ManifestSetup& setup = m.jobs[0].setups[0];
    for_each_image(s, setup.uuid, kNeutral, [&](const Image& im) {
        ASSERT_EQ(im.size.width, 4608u);
        ASSERT_EQ(im.size.height, 3456u);
        const Scene::PinholeCamera cam = site_camera(setup, im);
        // 3440 and 4592 are the last multiples of 16 inside the image. 3455 and 4607 are the last
        // row and column; they lie off that grid and must be exact as well.
        for (int y : {0, 16, 1728, 3440, 3455})
            for (int x : {0, 16, 2304, 4592, 4607}) {
                const Eigen::Vector3f truth = site_color(cam, x, y) * 255.0f;
                const Eigen::Vector3f got = im.pixel(x, y) * 255.0f;
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(std::lround(got[k]), std::lround(truth[k])) << x << ", " << y;
            }
    });
}

TEST_F(Rtc360Images, TheSmallImageFaultShrinksEveryImage)
{
    const Manifest m = project([](ManifestSetup& s) {
        s.images = image_ring(2, 0.0);
        s.images[0].sampleStep = s.images[1].sampleStep = 8;
        // The fault replaces the size the images were set up with, and the principal point follows
        // to the centre of the smaller image, (500, 400).
        s.faults.imageWidth = 1000;
        s.faults.imageHeight = 800;
    });
    ProjectFolder folder(m);
    SimSession s(folder.path());
    int n = 0;
    for_each_image(s, m.jobs[0].setups[0].uuid, kNeutral, [&](const Image& im) {
        EXPECT_EQ(im.size.width, 1000u);
        EXPECT_EQ(im.size.height, 800u);
        EXPECT_EQ(im.principal.x, 500.0);
        EXPECT_EQ(im.principal.y, 400.0);
        EXPECT_GT(im.pixel(999, 799).sum(), 0.0f); // the last pixel is there and rendered
        ++n;
    });
    EXPECT_EQ(n, 2);
}

TEST_F(Rtc360Images, ASetupWithoutImagesHasNone)
{
    Manifest m = project([](ManifestSetup&) {});
    ManifestSetup& listed_empty = add_setup(m.jobs[0], "Claims images", 3, {});
    // The flag claims images while the list stays empty. Such a setup yields a valid enumerator
    // without items, whereas the setup without the flag yields no enumerator at all.
    listed_empty.hasImages = true;
    ProjectFolder folder(m);
    SimSession s(folder.path());
    const Rtc360_Uuid& none = m.jobs[0].setups[0].uuid;
    EXPECT_FALSE(Rtc360_ImportWorkflow_HasImages(s.workflow, &none));
    EXPECT_EQ(Rtc360_Api_GetLastError(), 0);
    // The null handle comes with an error code, so there is nothing to release here.
    EXPECT_EQ(Rtc360_ImportWorkflow_GetImages(s.workflow, &none, &kNeutral), 0u);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NotAvailable);

    int n = 0;
    for_each_image(s, m.jobs[0].setups[1].uuid, kNeutral, [&](const Image&) { ++n; });
    EXPECT_EQ(n, 0);
}
