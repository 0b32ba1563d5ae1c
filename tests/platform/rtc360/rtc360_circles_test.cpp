// Scan circles of the RTC360 library stand-in: ray-cast from the setup's pose in the shared site,
// in both coordinate formats, with colours, flag packs and the manifest's data faults.

#include "support/Rtc360SimSession.h"

#include "platform/rtc360/Rtc360SimulatedProject.h"
#include "platform/scene/Site.h"
#include "platform/scene/SurfaceColor.h"

#include <Eigen/Geometry>

#include <cmath>
#include <functional>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

// The tests here share this place in the room, and some of their expectations depend on it: moving
// it changes what the rays hit, and with that the counts of saturated points and of ranges under
// 2.0.
const Station kStation{40.0, 0.5, -0.3, {4.2, 4.4, 1.6}};

// A project with one setup, shaped by `shape`.
Manifest project(const std::function<void(ManifestSetup&)>& shape)
{
    // The raster is set before `shape` runs, so a test can still replace it, as the half-read
    // enumerator test does with 400 by 200.
    return one_setup_project(kStation, [&](ManifestSetup& s) {
        // Together with the window this gives 5-degree steps both ways: azimuth 0 to 355 over 72
        // circles, polar angle 15 to 160 over 30 points. The literal numbers in the tests below
        // rest on it.
        s.raster = {72, 30};
        shape(s);
    });
}

// The expected values are worked out from the manifest's pose and window and from the site itself,
// never from what the library delivered. `dir_scanner` is in the scanner's frame, `hit` and
// `normal` are in the site's.
struct Truth
{
    Eigen::Vector3d dir_scanner; // unit
    double range;                // negative for a miss
    Eigen::Vector3d hit, normal;
};

// What circle c, point p should see.
Truth truth(const ManifestSetup& s, uint32_t c, uint32_t p)
{
    // A step is the extent divided by the raster size, so the window's far edge is not sampled:
    // 360 / 72 = 5 degrees, and the last circle, c = 71, lies at 355.
    const double phi = s.window.horizontalStartInRad + c * s.window.horizontalExtentInRad / s.raster.width;
    // p is not limited to the raster height. The data fault test relies on this when it asks for
    // points up to 44 of a 30-point raster.
    const double theta = s.window.verticalStartInRad + p * s.window.verticalExtentInRad / s.raster.height;
    Truth t;
    // The polar angle is counted from the scanner's +z axis, so theta = 0 looks straight up along
    // it and 90 degrees lies in its x-y plane.
    t.dir_scanner = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    const Eigen::Vector3d origin = s.scannerPose.topRightCorner<3, 1>();
    // A direction takes only the rotation of the pose; the translation goes into the ray's origin
    // alone.
    const Eigen::Vector3d dir = s.scannerPose.topLeftCorner<3, 3>() * t.dir_scanner;
    // Built on the first call and kept, since this function runs once per checked point.
    static const Scene::Site site = Scene::Site::room();
    // `cast` also fills in the normal, which the mixed-pixel checks need for the incidence angle.
    t.range = site.cast(origin, dir, t.normal);
    // This is a surface point only when the ray hit something; a negative range would put it
    // behind the scanner.
    t.hit = origin + t.range * dir;
    return t;
}

// The program's reading of spherical coordinates: degrees of azimuth and polar angle.
void to_degrees(const Circle& c, uint32_t p, double& h_deg, double& v_deg)
{
    // The library gives angles as pi/2 minus azimuth and pi/2 minus polar angle. Azimuth 300
    // degrees arrives as 90 - 300 = -210, turned to +150; here 90 - 150 = -60, and the added turn
    // makes it 300 again.
    float h = float(M_PI / 2.0 - double(c.coords[0][p]));
    float v = float(M_PI / 2.0 - double(c.coords[1][p]));
    if (h < 0.0f)
        h = float(double(h) + 2.0 * M_PI);
    // For the raster above the polar angle stays between 15 and 160 degrees, so this turn is not
    // needed there.
    if (v < 0.0f)
        v = float(double(v) + 2.0 * M_PI);
    h_deg = h * 180.0 / M_PI;
    v_deg = v * 180.0 / M_PI;
}

class Rtc360Circles : public SimulatorTest
{
protected:
    // Mounts the project in a session of its own and reads setup 0 of job 0. The returned circles
    // are used after the session and its folder are gone; the session, declared last, goes first.
    std::vector<Circle> scan(const Manifest& m, bool colorized = false, int threads = 4)
    {
        ProjectFolder folder(m);
        SimSession s(folder.path(), threads);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(s.mount_error, 0);
        return read_scan(s, m.jobs[0].setups[0].uuid, colorized);
    }
};

} // namespace

TEST_F(Rtc360Circles, SphericalPointsLieOnTheSiteAlongTheRasterDirections)
{
    const Manifest m = project([](ManifestSetup&) {});
    const ManifestSetup& s = m.jobs[0].setups[0];
    const std::vector<Circle> circles = scan(m);
    ASSERT_EQ(circles.size(), 72u);
    bool wrapped = false;
    for (uint32_t c = 0; c < circles.size(); ++c) {
        const Circle& circle = circles[c];
        ASSERT_EQ(circle.points, 30u);
        EXPECT_EQ(circle.coordinate_format, Rtc360_CoordinateFormat_Spherical);
        EXPECT_EQ(circle.color_format, Rtc360_ColorFormat_None);
        for (uint32_t p = 0; p < circle.points; ++p) {
            const Truth t = truth(s, c, p);
            double h = 0, v = 0;
            to_degrees(circle, p, h, v);
            // Azimuth 0 may come back as 360 + 1e-5: pi/2 rounds up to a float.
            ASSERT_NEAR(std::remainder(h - 5.0 * c, 360.0), 0.0, 1e-4) << c << " " << p;
            // The polar angle is nowhere near 0 or 360 degrees, so unlike the azimuth it can be
            // compared directly.
            ASSERT_NEAR(v, 15.0 + 5.0 * p, 1e-4) << c << " " << p;
            ASSERT_GE(circle.coords[0][p], float(-M_PI));
            ASSERT_LE(circle.coords[0][p], float(M_PI));
            // Only values above pi/2 come out negative in to_degrees and need the turn. Azimuth
            // 275 is one: 90 - 275 = -185, delivered as 175. Azimuth 0 gives float(pi/2) itself,
            // which the strict comparison leaves out.
            wrapped = wrapped || circle.coords[0][p] > float(M_PI / 2);
            ASSERT_EQ(circle.valid(p), 1u); // the room is closed
            ASSERT_NEAR(circle.coords[2][p], t.range, 1e-5);
            ASSERT_NEAR(circle.intensities[p], Scene::surface_intensity(t.hit), 1e-6);
        }
    }
    EXPECT_TRUE(wrapped) << "some horizontal angles need the 2 pi turn";
}

TEST_F(Rtc360Circles, CartesianPointsAreTheSameMeasurementsInTheScannerFrame)
{
    const Manifest m =
        project([](ManifestSetup& s) { s.coordinateFormat = Rtc360_CoordinateFormat_Cartesian; });
    const ManifestSetup& s = m.jobs[0].setups[0];
    const std::vector<Circle> circles = scan(m);
    ASSERT_EQ(circles.size(), 72u);
    for (uint32_t c = 0; c < circles.size(); c += 7)
        for (uint32_t p = 0; p < circles[c].points; ++p) {
            const Truth t = truth(s, c, p);
            const Eigen::Vector3d got(circles[c].coords[0][p], circles[c].coords[1][p],
                                      circles[c].coords[2][p]);
            // The delivered x, y, z must be the range times the unit ray in the scanner's own
            // frame, with no pose applied yet.
            ASSERT_LT((got - t.range * t.dir_scanner).norm(), 1e-5);
            // Applying the manifest's pose must then bring the point onto the surface the ray hit,
            // which ties the scanner frame to the site frame.
            const Eigen::Vector3d site_point = (s.scannerPose * got.homogeneous()).head<3>();
            ASSERT_LT((site_point - t.hit).norm(), 1e-5);
        }
}

TEST_F(Rtc360Circles, TheColourisedScanCarriesTheSiteColourOfEachPoint)
{
    const Manifest with = project([](ManifestSetup& s) { s.images = image_ring(2, 0.0); });
    const ManifestSetup& s = with.jobs[0].setups[0];
    const std::vector<Circle> circles = scan(with, true);
    ASSERT_EQ(circles.size(), 72u);
    for (uint32_t c = 0; c < circles.size(); c += 5) {
        ASSERT_EQ(circles[c].color_format, Rtc360_ColorFormat_Float32);
        // Four bytes is the size of one float, so by default the values of a channel follow each
        // other without a gap. The data fault test widens this to 8.
        ASSERT_EQ(circles[c].color_stride, 4u);
        for (uint32_t p = 0; p < circles[c].points; ++p) {
            const Eigen::Vector3d expected = Scene::surface_color(truth(s, c, p).hit);
            for (int k = 0; k < 3; ++k)
                ASSERT_FLOAT_EQ(circles[c].colors[k][p], float(expected[k])) << c << " " << p << " " << k;
        }
    }
    // Images alone are not enough: the plain scan of the same project carries no colour.
    EXPECT_EQ(scan(with, false)[0].color_format, Rtc360_ColorFormat_None);
    // Without images there is nothing to colour from.
    EXPECT_EQ(scan(project([](ManifestSetup&) {}), true)[0].color_format, Rtc360_ColorFormat_None);
    // A colour format the program does not read is reported as it is, with no arrays.
    const Manifest odd = project([](ManifestSetup& s) {
        s.images = image_ring(1, 0.0);
        s.colorFormat = 7;
    });
    ProjectFolder folder(odd);
    SimSession session(folder.path());
    // This part calls the library directly, because it looks at the error left by each single
    // call.
    const Rtc360_Handle e =
        Rtc360_ImportWorkflow_GetColorizedScan(session.workflow, &odd.jobs[0].setups[0].uuid);
    ASSERT_TRUE(Rtc360_ScanCircleEnumerator_MoveNext(e));
    const Rtc360_Handle circle = Rtc360_ScanCircleEnumerator_Current(e);
    EXPECT_EQ(Rtc360_ScannedCircle_ColorFormat(circle), 7);
    // Channel 0 exists but has no data in this format, hence NotAvailable. Channel 3 is outside 0
    // to 2 and is refused as an argument, even though no channel has data here.
    EXPECT_EQ(Rtc360_ScannedCircle_Color(circle, 0), nullptr);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NotAvailable);
    EXPECT_EQ(Rtc360_ScannedCircle_Color(circle, 3), nullptr);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidArgument);
    Rtc360_ScannedCircle_Release(circle);
    Rtc360_ScanCircleEnumerator_Release(e);
}

// Flag packs follow the layout the manifest gives; saturation follows the intensity threshold and
// the mixed-pixel value the incidence angle.
TEST_F(Rtc360Circles, FlagPacksFollowTheManifestLayout)
{
    const struct
    {
        // Each field is {bit offset, bit count}, and the stride is the number of bytes that hold
        // the highest bit used: {8, 5} ends at bit 12 and needs 2 bytes, {16, 8} ends at bit 23
        // and needs 3. No field here crosses a byte border.
        FlagField validity, saturation, mixed;
        uint32_t stride;
    } layouts[] = {
        {{0, 1}, {1, 1}, {2, 4}, 1},
        {{3, 1}, {4, 2}, {8, 5}, 2},
        {{7, 1}, {12, 1}, {16, 8}, 3},
    };
    for (const auto& l : layouts) {
        const Manifest m = project([&](ManifestSetup& s) {
            s.validity = l.validity;
            s.saturation = l.saturation;
            s.mixedPixel = l.mixed;
            s.saturationAbove = 0.5;
        });
        const ManifestSetup& s = m.jobs[0].setups[0];
        const std::vector<Circle> circles = scan(m);
        int saturated = 0, plain = 0;
        for (uint32_t c = 0; c < circles.size(); c += 3) {
            const Circle& circle = circles[c];
            ASSERT_EQ(circle.flag_stride, l.stride);
            ASSERT_EQ(circle.mixed[0], l.mixed.offset);
            ASSERT_EQ(circle.mixed[1], l.mixed.size);
            for (uint32_t p = 0; p < circle.points; ++p) {
                const Truth t = truth(s, c, p);
                ASSERT_EQ(circle.valid(p), 1u);
                // The threshold itself counts as saturated. In the two-bit layout the field still
                // holds 0 or 1, not its largest value.
                const bool sat = Scene::surface_intensity(t.hit) >= 0.5;
                ASSERT_EQ(circle.saturated(p), sat ? 1u : 0u);
                (sat ? saturated : plain)++;
                // The absolute value makes the result independent of which way the normal points.
                const double cos_in =
                    std::abs(t.normal.dot(s.scannerPose.topLeftCorner<3, 3>() * t.dir_scanner));
                // The largest value the field can hold: 15 for 4 bits, 31 for 5, 255 for 8. A
                // surface hit head-on gives 0 and a grazing one nears the top; with a cosine of
                // 0.2 and 4 bits, 0.8 * 15 = 12.
                const uint32_t top = (1u << l.mixed.size) - 1;
                ASSERT_EQ(circle.mixed_pixel(p), uint32_t(std::lround((1.0 - cos_in) * top)))
                    << c << " " << p;
            }
        }
        // Both kinds must be well represented among the 720 points checked (24 circles of 30), or
        // the saturation comparison would prove little.
        EXPECT_GT(saturated, 100);
        EXPECT_GT(plain, 100);
    }
}

// A field may reach over a byte border when the manifest says so (the program must refuse it); its
// bits are laid out in order from the pack's first byte.
TEST_F(Rtc360Circles, AFieldOverAByteBorderIsDeliveredBitByBit)
{
    // Bits 6 to 9: two in the first byte and two in the second, so the pack grows to 2 bytes.
    const Manifest m = project([](ManifestSetup& s) { s.mixedPixel = {6, 4}; });
    const ManifestSetup& s = m.jobs[0].setups[0];
    const std::vector<Circle> circles = scan(m);
    ASSERT_EQ(circles[0].flag_stride, 2u);
    int nonzero = 0;
    for (uint32_t c = 0; c < circles.size(); c += 9)
        for (uint32_t p = 0; p < circles[c].points; ++p) {
            const uint8_t* pack = &circles[c].flags[2 * p];
            // The first byte supplies the low bits, so bit 8 of the word is bit 0 of the second
            // byte, whatever the byte order of the machine.
            const uint32_t word = uint32_t(pack[0]) | uint32_t(pack[1]) << 8;
            const Truth t = truth(s, c, p);
            const double cos_in = std::abs(t.normal.dot(s.scannerPose.topLeftCorner<3, 3>() * t.dir_scanner));
            ASSERT_EQ((word >> 6) & 0xF, uint32_t(std::lround((1.0 - cos_in) * 15)));
            // After the shift, mask 0xC picks word bits 8 and 9. A value of 3 would sit wholly in
            // the first byte and prove nothing about the border; 4 or more reaches over it.
            nonzero += ((word >> 6) & 0xC) != 0; // the bits in the second byte are used
        }
    EXPECT_GT(nonzero, 0);
}

TEST_F(Rtc360Circles, DataFaultsShapeTheDeliveredCircles)
{
    const Manifest m = project([](ManifestSetup& s) {
        s.images = image_ring(1, 0.0);
        s.faults.circleCount = 6;
        // Pairs of circle index and point count: one circle too short, one longer than the
        // raster's 30, one empty.
        s.faults.circlePoints = {{1, 7}, {2, 45}, {3, 0}};
        s.faults.colorStride = 8;
        s.faults.flagPackStride = 3;
        s.faults.invalidEvery = 7;
    });
    const ManifestSetup& s = m.jobs[0].setups[0];
    const std::vector<Circle> circles = scan(m, true);
    ASSERT_EQ(circles.size(), 6u);
    const uint32_t counts[] = {30, 7, 45, 0, 30, 30};
    for (uint32_t c = 0; c < 6; ++c) {
        const Circle& circle = circles[c];
        ASSERT_EQ(circle.points, counts[c]);
        // The flag bytes follow the circle's real point count, so the empty circle has none.
        ASSERT_EQ(circle.flags.size(), size_t(counts[c]) * 3);
        ASSERT_EQ(circle.color_stride, 8u);
        for (uint32_t p = 0; p < circle.points; ++p) {
            // Points are numbered by the raster height of 30, not by the altered counts, and every
            // seventh is dropped. In circle 0 the first is p = 6; in circle 2 it is p = 2, as 62 %
            // 7 = 6.
            const bool dropped = (uint64_t(c) * 30 + p) % 7 == 6;
            const Truth t = truth(s, c, p); // a long circle goes on past the window's end
            ASSERT_EQ(circle.valid(p), dropped ? 0u : 1u) << c << " " << p;
            // A dropped point keeps its place in the arrays with range 0, so later points do not
            // move up.
            ASSERT_EQ(circle.coords[2][p], dropped ? 0.0f : float(t.range));
            if (!dropped)
                ASSERT_FLOAT_EQ(circle.colors[1][p], float(Scene::surface_color(t.hit)[1]));
        }
    }
}

TEST_F(Rtc360Circles, PointsNearerThanTheMinimumRangeAreInvalid)
{
    const Manifest m = project([](ManifestSetup& s) { s.minRange = 2.0; });
    const ManifestSetup& s = m.jobs[0].setups[0];
    const std::vector<Circle> circles = scan(m);
    int invalid = 0;
    for (uint32_t c = 0; c < circles.size(); ++c)
        for (uint32_t p = 0; p < circles[c].points; ++p) {
            // The limit is strict: a range of exactly 2.0 is still valid.
            const bool near = truth(s, c, p).range < 2.0;
            ASSERT_EQ(circles[c].valid(p), near ? 0u : 1u);
            // Checked both ways: a near point has intensity 0, and a valid point must not.
            ASSERT_EQ(circles[c].intensities[p] == 0.0f, near);
            invalid += near;
        }
    EXPECT_GT(invalid, 0) << "the floor below the scanner is nearer";
}

// The circles are computed on the pool threads ahead of the reader; the result depends neither on
// the number of threads nor on the order in which they finish.
TEST_F(Rtc360Circles, ScansAreTheSameWithAndWithoutPoolThreads)
{
    const Manifest m = project([](ManifestSetup& s) {
        s.rangeNoise = 0.003;
        s.images = image_ring(1, 0.0);
    });
    // With 0 pool threads the reader has to do the work itself; with 8 the circles may finish in
    // any order.
    const std::vector<Circle> a = scan(m, true, 0), b = scan(m, true, 8);
    ASSERT_EQ(a.size(), b.size());
    double sum_sq = 0.0;
    size_t n = 0;
    for (size_t c = 0; c < a.size(); ++c) {
        for (int k = 0; k < 3; ++k) {
            // Exact equality although noise is on, so the noise must not depend on which thread
            // computes a circle or when.
            ASSERT_EQ(a[c].coords[k], b[c].coords[k]);
            ASSERT_EQ(a[c].colors[k], b[c].colors[k]);
        }
        ASSERT_EQ(a[c].flags, b[c].flags);
        for (uint32_t p = 0; p < a[c].points; ++p, ++n) {
            const double e = a[c].coords[2][p] - truth(m.jobs[0].setups[0], uint32_t(c), p).range;
            sum_sq += e * e;
        }
    }
    // The root mean square of the range errors over 72 * 30 = 2160 points must match the noise set
    // in the manifest to within a tenth.
    EXPECT_NEAR(std::sqrt(sum_sq / double(n)), 0.003, 0.0003);
}

TEST_F(Rtc360Circles, AnEnumeratorLeftHalfReadIsReleasedCleanly)
{
    // A large raster, so that after three of 400 circles much work is still outstanding when the
    // enumerator goes.
    const Manifest m = project([](ManifestSetup& s) { s.raster = {400, 200}; });
    ProjectFolder folder(m);
    SimSession s(folder.path(), 8);
    const Rtc360_Handle e = Rtc360_ImportWorkflow_GetScan(s.workflow, &m.jobs[0].setups[0].uuid);
    // The enumerator starts before the first circle, so MoveNext has to come before Current.
    EXPECT_EQ(Rtc360_ScanCircleEnumerator_Current(e), 0u);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NoCurrentItem);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Rtc360_ScanCircleEnumerator_MoveNext(e));
        const Rtc360_Handle c = Rtc360_ScanCircleEnumerator_Current(e);
        const float* ranges = Rtc360_ScannedCircle_Coordinates(c, 2);
        ASSERT_NE(ranges, nullptr);
        // Reads the last of the 200 points while the circle is still held; the pointer is not used
        // after the release below.
        EXPECT_GT(ranges[199], 0.0f);
        Rtc360_ScannedCircle_Release(c);
    }
    Rtc360_ScanCircleEnumerator_Release(e); // with circles still being computed ahead
    s.close();
}
