// Panoramas: download progress, LDR and HDR images, their camera records, and the colouriser.

#include "Blk360Sim.h"

#include "platform/scene/SurfaceColor.h"

using namespace Noxa;
using namespace Noxa::Blk360;
using namespace Noxa::Blk360::Test;

namespace {

// Adds nothing to DeviceTest. The helpers below are free functions and a client-side image, so
// they can be used without the fixture.
class Blk360Panorama : public DeviceTest
{
};

// The standard sRGB decoding for one channel from 0 to 1: a straight line near black and a power
// curve above it. For example 0.5 becomes about 0.214.
float srgb_to_linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// An image copied out of the library, read the way the program reads it: the camera from the
// projection values, the pose from the transformation, rows turned so that row 0 is the top.
struct ClientImage
{
    uint32_t width = 0, height = 0, bytes_per_channel = 0;
    // Focal lengths and centre in pixels, for an image whose row 0 is at the top.
    double fx = 0, fy = 0, cx = 0, cy = 0;
    // Takes scanner-frame points to a camera frame with x to the right, y down and z forward, so
    // points in front have a positive z.
    Eigen::Matrix4d scanner_to_camera = Eigen::Matrix4d::Identity();
    std::vector<uint8_t> data;

    // Copies all it needs, so the object stays usable after the library's image is released.
    explicit ClientImage(Blk360_Handle image)
    {
        const Blk360_ImageProperties props = Blk360_Image_GetProperties(image);
        // Two 4x4 matrices of doubles take 2 x 128 = 256 bytes, and the width and height follow
        // them.
        width = at_offset<uint32_t>(props, 256);
        height = at_offset<uint32_t>(props, 260);
        const double* p = props.projection;
        // The projection works in coordinates from -1 to 1 across the image, so half the size
        // turns its values into pixels: 1.0 at a width of 400 gives a focal length of 200.
        fx = p[0] * width / 2.0;
        fy = p[5] * height / 2.0;
        // With no offset the centre is the middle of the image, 200 for a width of 400. The
        // vertical offset changes sign because rows count downwards here while the projection's y
        // points up.
        cx = p[8] * width / 2.0 + width / 2.0;
        cy = -p[9] * height / 2.0 + height / 2.0;
        const Eigen::Matrix4d t = Eigen::Map<const Eigen::Matrix4d>(props.transformation); // column by column
        // The turn sends x to -y, y to +z and z to -x. A view along -z with y up thus becomes a
        // view along +x with z up. The order of the two rotations matters: swapped, they give
        // another frame.
        Eigen::Matrix4d turn = Eigen::Matrix4d::Identity();
        turn.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(-M_PI / 2.0, Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(M_PI / 2.0, Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
        // Changes from y up and looking along -z to y down and looking along +z, the frame
        // project() expects.
        const Eigen::Matrix4d flip = Eigen::Vector4d(1.0, -1.0, -1.0, 1.0).asDiagonal();
        // The turned transformation leads from the camera to the scanner, so it is inverted before
        // the flip is applied on the camera's side.
        scanner_to_camera = flip * (turn * t).inverse();
        const uint64_t size = Blk360_Image_GetDataSizeInBytes(image);
        const auto* bytes = static_cast<const uint8_t*>(Blk360_Image_GetData(image));
        EXPECT_EQ(last_code(), 0u) << last_message();
        // An image without pixels would divide by 0, so its bytes per channel stay 0. Otherwise
        // 400 x 300 pixels with 360000 bytes give 1, and with 720000 bytes give 2.
        if (width && height)
            bytes_per_channel = uint32_t(size / (uint64_t(width) * height * 3));
        data.assign(bytes, bytes + size);
    }

    // The colour at pixel (x, y), row 0 at the top; HDR halves decoded.
    Eigen::Vector3f pixel(uint32_t x, uint32_t y) const
    {
        // The library stores the bottom row first. In a 400 x 300 image with one byte per channel,
        // pixel (0, 0) at the top is in stored row 299 and starts at byte 299 x 400 x 3 = 358800.
        const size_t at = (size_t(height - 1 - y) * width + x) * 3 * bytes_per_channel;
        Eigen::Vector3f c;
        for (int k = 0; k < 3; ++k) {
            if (bytes_per_channel == 1) {
                c[k] = data[at + k] / 255.0f;
            } else {
                // The half float is copied out of the byte array, since reading it through a cast
                // pointer would break the aliasing rules.
                uint16_t bits;
                std::memcpy(&bits, &data[at + 2 * k], 2);
                c[k] = float(Eigen::numext::bit_cast<Eigen::half>(bits));
            }
        }
        return c;
    }

    // The pixel a scanner-frame point falls on; false when it lies outside or behind.
    bool project(const Eigen::Vector3d& p, uint32_t& x, uint32_t& y) const
    {
        // The comparison is written negated so that a NaN depth is refused too. Depth 0 must not
        // reach the divisions below.
        const Eigen::Vector4d q = scanner_to_camera * p.homogeneous();
        if (!(q.z() > 0.0))
            return false;
        // Pixel centres lie at whole numbers, so rounding picks the nearest pixel. The values stay
        // signed until the range check, because -1 as an unsigned number would be huge. `x` and
        // `y` are set only when the result is true.
        const long u = std::lround(fx * q.x() / q.z() + cx), v = std::lround(fy * q.y() / q.z() + cy);
        if (u < 0 || v < 0 || u >= long(width) || v >= long(height))
            return false;
        x = uint32_t(u);
        y = uint32_t(v);
        return true;
    }
};

// The site's colour where a point lies: sRGB-encoded, or linear.
Eigen::Vector3f site_color(const Eigen::Matrix4d& pose, const Blk360_ChunkPoint& q, bool linear)
{
    // The surface colour depends on the place in the site, so the point goes from the scanner's
    // frame through the station's pose first.
    Eigen::Vector3f c = Scene::surface_color((pose * scanner_point(q).homogeneous()).head<3>()).cast<float>();
    if (linear)
        for (int k = 0; k < 3; ++k)
            c[k] = srgb_to_linear(c[k]);
    return c;
}

// Points of the scan that an image sees and whose pixel agrees with the site's colour there.
struct Agreement
{
    // `agreeing` counts a part of `seen`, so the two give the share of right pixels.
    size_t seen = 0, agreeing = 0;
};

// Measures how well an image's camera record fits the scan. A wrong pose, focal length or row
// order would put points on foreign pixels and lower the share that agrees. `linear` must match
// the image: true for HDR, false for LDR.
Agreement compare(const ClientImage& image, const std::vector<Blk360_ChunkPoint>& points,
                  const Station& station, bool linear)
{
    Agreement a;
    const Eigen::Matrix4d pose = station_to_site(station);
    for (const Blk360_ChunkPoint& q : points) {
        uint32_t x, y;
        // Points without a range have no place in the scene and are skipped. The order of the two
        // conditions also leaves `x` and `y` set whenever the loop goes on.
        if (q.range <= 0.0f || !image.project(scanner_point(q), x, y))
            continue;
        ++a.seen;
        // The worst of the three channels decides. 0.06 is about 15 steps of 255, which leaves
        // room for rounding to the nearest pixel.
        if ((image.pixel(x, y) - site_color(pose, q, linear)).cwiseAbs().maxCoeff() < 0.06f)
            ++a.agreeing;
    }
    return a;
}

Config large_images(bool hdr)
{
    Config c = quick_config();
    // One scan is enough for the colour comparison and keeps the larger images from being made for
    // the others.
    c.devices[0].measurements.resize(1);
    PanoramaConfig& p = *c.devices[0].measurements[0].panorama;
    p.hdr = hdr;
    // Three raw images make one HDR image, so 12 raw ones give 4 images, as many as the LDR
    // panorama has.
    p.rawImages = hdr ? 12 : 4;
    p.width = 400;
    p.height = 300;
    p.sampleStep = 1;
    return c;
}

// The counter of each progress event in the order of arrival, so a gap, a repeat or a swap shows
// when compared with the expected list.
std::vector<uint32_t> progress_values(const std::vector<Received>& events)
{
    std::vector<uint32_t> out;
    for (const Received& r : events)
        if (r.what == Received::PanoramaProgress)
            out.push_back(r.current);
    return out;
}

} // namespace

TEST_F(Blk360Panorama, AnHdrPanoramaOf27RawImagesGivesNineImagesAtEveryThirdProgress)
{
    open();
    const Blk360_Handle s = session();
    std::vector<Blk360_Handle> images;
    const auto events = download_panorama(s, 1002, images); // HDR, 27 raw images, 3 per image
    std::vector<uint32_t> expected(27);
    // Progress counts from 1, so the last of the 27 events says 27 of 27.
    for (uint32_t i = 0; i < 27; ++i)
        expected[i] = i + 1;
    EXPECT_EQ(progress_values(events), expected);
    for (const Received& r : events) {
        EXPECT_EQ(r.total, 27u);
        EXPECT_EQ(r.scan_id, 1002u);
    }
    // 27 raw images at 3 for each HDR image make 9.
    ASSERT_EQ(images.size(), 9u);
    for (Blk360_Handle image : images) {
        EXPECT_EQ(Blk360_Image_GetDataSizeInBytes(image), 96u * 96u * 3u * 2u); // half floats
        EXPECT_EQ(last_code(), 0u);
    }
    // Each image looks out at its own heading: their transformations differ.
    const Blk360_ImageProperties a = Blk360_Image_GetProperties(images[0]),
                                 b = Blk360_Image_GetProperties(images[1]);
    EXPECT_NE(std::memcmp(a.transformation, b.transformation, sizeof(a.transformation)), 0);
    release_images(images);
    Blk360_Session_Release(s);
}

TEST_F(Blk360Panorama, ImagesCanBeTakenOnlyOnceTheirRawImagesAreDownloaded)
{
    Config c = quick_config();
    c.waitLimitMs.reset();
    open(c);
    const Blk360_Handle s = session();
    const Workflows w(s);
    const Blk360_Handle data = w.data, processing = w.processing;
    const Blk360_Handle ldr = measurement(data, 1001), hdr = measurement(data, 1002);
    // Nothing has been downloaded yet. The index is a valid one, so the answer is "not available"
    // and not "invalid argument".
    Blk360_Measurement_GetImageAtIndex(ldr, 0);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    Blk360_ProcessingWorkflow_ProcessHDRImage(processing, hdr, 0);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);

    const Blk360_Handle queue = Blk360_EventQueue_New(1); // the download advances as we pop
    Blk360_DataManipulationWorkflow_OnProgress(data, queue);
    Blk360_DataManipulationWorkflow_DownloadPanorama(data, hdr);
    // Each pop frees the one place and lets the next raw image in, so the test controls how far
    // the download has come.
    for (uint32_t c_expected = 1; c_expected <= 2; ++c_expected) {
        ASSERT_TRUE(Blk360_EventQueue_Wait(queue, 200000));
        EXPECT_EQ(as<Blk360_ProgressEvent>(Blk360_EventQueue_Pop(queue)).current, c_expected);
    }
    // Raw image 2 may be in (the producer refills the queue's one place), image 0 needs 3 of them.
    ASSERT_TRUE(Blk360_EventQueue_Wait(queue, 200000));
    EXPECT_EQ(as<Blk360_ProgressEvent>(Blk360_EventQueue_Pop(queue)).current, 3u);
    const Blk360_Handle first = Blk360_ProcessingWorkflow_ProcessHDRImage(processing, hdr, 0);
    EXPECT_EQ(last_code(), 0u) << last_message();
    // HDR image 2 needs raw images 6 to 8, nine in all, and the full queue has held the download
    // far short of that.
    Blk360_ProcessingWorkflow_ProcessHDRImage(processing, hdr, 2);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    // 27 / 3 = 9 images have the indices 0 to 8. Index 9 will never exist, so it is a wrong
    // argument even while the download is still running.
    Blk360_ProcessingWorkflow_ProcessHDRImage(processing, hdr, 9);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument);
    // An LDR measurement has no HDR images to make, whatever the index.
    Blk360_ProcessingWorkflow_ProcessHDRImage(processing, ldr, 0);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument);
    // A raw HDR image is not processed in place.
    const Blk360_Handle raw = Blk360_Measurement_GetImageAtIndex(hdr, 1);
    EXPECT_EQ(last_code(), 0u);
    Blk360_ProcessingWorkflow_ProcessImage(processing, raw);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument);
    // The refused processing has changed nothing: the raw image still has no pixel data to give.
    EXPECT_EQ(Blk360_Image_GetData(raw), nullptr);
    EXPECT_EQ(last_code(), Blk360_Error_NotReady);
    Blk360_Image_Release(raw);
    Blk360_Image_Release(first);
    Blk360_EventQueue_Release(queue); // ends the download while the producer waits for room
    Blk360_Session_Release(s);
}

// The images' camera records, read as the program reads them, place each point on a pixel of its
// colour; the colouriser gives each point that colour.
TEST_F(Blk360Panorama, ImagesAndColouriserGiveEachPointTheColourOfItsPlace)
{
    // LDR colours are compared sRGB-encoded and HDR colours linear, so `hdr` is also passed on as
    // the `linear` argument.
    for (bool hdr : {false, true}) {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        const Config c = large_images(hdr);
        const MeasurementConfig& m = c.devices[0].measurements[0];
        open(c);
        const Blk360_Handle s = session(c);
        std::vector<Blk360_Handle> images;
        // The panorama comes before the point cloud, because its images are handed to the
        // colouriser during that download.
        download_panorama(s, m.scanId, images);
        ASSERT_EQ(images.size(), 4u);
        std::vector<Blk360_ChunkColor> colors;
        const std::vector<Blk360_ChunkPoint> points =
            points_of(download_point_cloud(s, m.scanId, images), m.scanId, &colors);
        // Colours belong to points by index, so a difference in length would pair them wrongly in
        // the loop below.
        ASSERT_EQ(colors.size(), points.size());

        size_t seen = 0;
        for (Blk360_Handle handle : images) {
            const ClientImage image(handle);
            EXPECT_EQ(image.bytes_per_channel, hdr ? 2u : 1u);
            const Agreement a = compare(image, points, m.station, hdr);
            // The share below says little when only a few points are seen, or none.
            EXPECT_GT(a.seen, 100u);
            // Nine in ten is enough because some points fall next to a colour edge, where rounding
            // may pick the neighbouring pixel. The limit is in whole numbers: 250 seen points need
            // more than 225.
            EXPECT_GT(a.agreeing, a.seen * 9 / 10) << a.agreeing << " of " << a.seen;
            // A point seen by two images counts twice in this sum.
            seen += a.seen;
        }
        EXPECT_GT(seen, points.size() / 2) << "the ring of images sees most of the scan";

        const Eigen::Matrix4d pose = station_to_site(m.station);
        size_t coloured = 0, agreeing = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const Eigen::Vector3f got(colors[i].red, colors[i].green, colors[i].blue);
            // An all-zero colour stands for a point without colour, so it is left out of the share
            // and not counted as wrong.
            if (got.isZero())
                continue; // no image sees it
            ++coloured;
            agreeing += (got - site_color(pose, points[i], hdr)).cwiseAbs().maxCoeff() < 0.06f ? 1 : 0;
        }
        // Leaving out uncoloured points could hide a colouriser that does nothing, so more than
        // half of the points must have a colour.
        EXPECT_GT(coloured, points.size() / 2);
        EXPECT_GT(agreeing, coloured * 9 / 10) << agreeing << " of " << coloured;
        release_images(images);
        Blk360_Session_Release(s);
        close();
    }
}

// Ready once initialised with an image of its measurement, unless the device's colouriser is faulty.
TEST_F(Blk360Panorama, TheColouriserIsReadyOnceInitialisedWithAnImageOfItsMeasurement)
{
    for (bool never_ready : {false, true}) {
        SCOPED_TRACE(never_ready ? "faulty colouriser" : "sound colouriser");
        Config c = quick_config();
        c.devices[0].measurements[0].faults.colorizerNeverReady = never_ready;
        open(c);
        const Blk360_Handle s = session();
        std::vector<Blk360_Handle> images;
        download_panorama(s, 1001, images);
        const Workflows w(s);
        const Blk360_Handle z = Blk360_PointCloudColorizer_New(1024);
        EXPECT_FALSE(Blk360_PointCloudColorizer_IsReady(z));
        // Order matters: an image can be added only after the colouriser has been initialised for
        // a measurement.
        Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage(w.processing, z, images[0]);
        EXPECT_EQ(last_code(), Blk360_Error_NotReady);
        // The images belong to scan 1001, so initialising with 1002 makes the next one a foreign
        // image. Initialising alone does not make the colouriser ready.
        Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize(w.processing, z, measurement(w.data, 1002));
        EXPECT_FALSE(Blk360_PointCloudColorizer_IsReady(z));
        Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage(w.processing, z, images[0]);
        EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument) << "an image of another measurement";
        // Initialising again replaces the measurement, so the same colouriser now takes the images
        // it refused before.
        Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize(w.processing, z, measurement(w.data, 1001));
        for (Blk360_Handle image : images)
            Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage(w.processing, z, image);
        EXPECT_EQ(last_code(), 0u);
        // The faulty colouriser accepts its images without an error. Only this question shows the
        // fault, so a client has to ask before relying on colours.
        EXPECT_EQ(Blk360_PointCloudColorizer_IsReady(z), !never_ready);
        // A colouriser for no points at all is refused when it is created.
        Blk360_PointCloudColorizer_New(0);
        EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument);
        Blk360_PointCloudColorizer_Release(z);
        release_images(images);
        Blk360_Session_Release(s);
        close();
    }
}

TEST_F(Blk360Panorama, AMeasurementWithoutPanoramaHasNothingToDownload)
{
    Config c = quick_config();
    c.devices[0].measurements[0].panorama.reset();
    open(c);
    const Blk360_Handle s = session();
    const Blk360_Handle data = Blk360_DataManipulationWorkflow_Create(s);
    const Blk360_Handle m = measurement(data, 1001);
    Blk360_DataManipulationWorkflow_DownloadPanorama(data, m);
    // The missing panorama is reported by the call itself, so a client need not wait for events
    // that would not come.
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    Blk360_Measurement_GetImageAtIndex(m, 0);
    EXPECT_EQ(last_code(), Blk360_Error_NotAvailable);
    // The record can still be read without a panorama, and its byte at offset 156 is then 0.
    EXPECT_EQ(at_offset<uint8_t>(Blk360_Measurement_GetInfo(m), 156), 0u);
    Blk360_DataManipulationWorkflow_Release(data);
    Blk360_Session_Release(s);
}
