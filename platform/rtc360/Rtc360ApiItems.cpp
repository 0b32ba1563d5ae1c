// Scanned circles, their flag packs, and images.

#include "platform/rtc360/Rtc360Api.h"

#include "platform/rtc360/detail/Resolve.h"

namespace Noxa {
namespace Rtc360 {

using namespace detail;

namespace {

// A query on a circle: `answer` gets the circle's data and the call.
template <class T, class F> T circle_query(const char* name, Rtc360_Handle circle, F answer)
{
    Call call(name);
    const auto c = resolve_object<CircleObject>(call, circle, Kind::Circle);
    // When the handle does not resolve, `answer` is not run and the caller gets T{}: zero for
    // numbers, null for pointers. The local `c` keeps the circle alive while the answer is worked
    // out, even if another thread releases the handle meanwhile.
    return c ? answer(*c->data, call) : T{};
}

// The counterpart of circle_query for images. It passes the image object itself and not as const,
// because Rtc360_Image_Data renders into it on demand.
template <class T, class F> T image_query(const char* name, Rtc360_Handle image, F answer)
{
    Call call(name);
    const auto im = resolve_object<ImageObject>(call, image, Kind::Image);
    return im ? answer(*im, call) : T{};
}

} // namespace

uint32_t Rtc360_ScannedCircle_PointCount(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_ScannedCircle_PointCount", circle,
                                  [](const CircleData& d, Call&) { return d.points; });
}

int32_t Rtc360_ScannedCircle_CoordinateFormat(Rtc360_Handle circle)
{
    return circle_query<int32_t>("Rtc360_ScannedCircle_CoordinateFormat", circle,
                                 [](const CircleData& d, Call&) { return d.coordinate_format; });
}

// Each component has an array of its own, so the coordinates are not interleaved and a caller
// needs three calls to get them all. The result points into the circle's data, without a copy.
const float* Rtc360_ScannedCircle_Coordinates(Rtc360_Handle circle, uint32_t component)
{
    return circle_query<const float*>(
        "Rtc360_ScannedCircle_Coordinates", circle, [component](const CircleData& d, Call& call) {
            // Only 0, 1 and 2 are valid; 3 or more gives null with InvalidArgument, and the array
            // is not indexed.
            return component < 3
                       ? d.coords[component].data()
                       : call.fail(Rtc360_Error_InvalidArgument, static_cast<const float*>(nullptr));
        });
}

const float* Rtc360_ScannedCircle_Intensities(Rtc360_Handle circle)
{
    return circle_query<const float*>("Rtc360_ScannedCircle_Intensities", circle,
                                      [](const CircleData& d, Call&) { return d.intensities.data(); });
}

int32_t Rtc360_ScannedCircle_ColorFormat(Rtc360_Handle circle)
{
    return circle_query<int32_t>("Rtc360_ScannedCircle_ColorFormat", circle,
                                 [](const CircleData& d, Call&) { return d.color_format; });
}

const void* Rtc360_ScannedCircle_Color(Rtc360_Handle circle, uint32_t channel)
{
    return circle_query<const void*>(
        "Rtc360_ScannedCircle_Color", circle, [channel](const CircleData& d, Call& call) {
            // Must come before the lookup below, which would otherwise index past the three
            // channels.
            if (channel >= 3)
                return call.fail(Rtc360_Error_InvalidArgument, static_cast<const void*>(nullptr));
            // An empty channel gets an explicit error, since data() of an empty container need not
            // be null and the caller could take it for real colours.
            if (d.colors[channel].empty())
                return call.fail(Rtc360_Error_NotAvailable, static_cast<const void*>(nullptr));
            // Untyped, so the caller has to ask for the colour format and stride before reading
            // through it.
            return static_cast<const void*>(d.colors[channel].data());
        });
}

uint32_t Rtc360_ScannedCircle_ColorStride(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_ScannedCircle_ColorStride", circle,
                                  [](const CircleData& d, Call&) { return d.color_stride; });
}

// The bytes alone do not tell where a flag sits: FlagPackStride gives the stride, and the
// Rtc360_FlagPack calls give the offset and size of each field in bits.
const uint8_t* Rtc360_ScannedCircle_FlagPacks(Rtc360_Handle circle)
{
    return circle_query<const uint8_t*>("Rtc360_ScannedCircle_FlagPacks", circle,
                                        [](const CircleData& d, Call&) { return d.flags.data(); });
}

uint32_t Rtc360_ScannedCircle_FlagPackStride(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_ScannedCircle_FlagPackStride", circle,
                                  [](const CircleData& d, Call&) { return d.flag_stride; });
}

// The pointers handed out for coordinates, intensities, colours and flags lead into the circle's
// data, so a caller must finish with them before releasing the circle.
void Rtc360_ScannedCircle_Release(Rtc360_Handle circle)
{
    Call call("Rtc360_ScannedCircle_Release");
    release_object<CircleObject>(call, circle, Kind::Circle);
}

// The six FlagPack calls take the circle's handle, not a pointer to a pack, because the layout is
// stored once for the whole circle. Offset and size belong together: offset 2 with size 3 covers
// bits 2 to 4.
uint32_t Rtc360_FlagPack_ValidityOffsetInBits(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_FlagPack_ValidityOffsetInBits", circle,
                                  [](const CircleData& d, Call&) { return d.validity.offset; });
}

uint32_t Rtc360_FlagPack_ValiditySizeInBits(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_FlagPack_ValiditySizeInBits", circle,
                                  [](const CircleData& d, Call&) { return d.validity.size; });
}

uint32_t Rtc360_FlagPack_SaturationOffsetInBits(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_FlagPack_SaturationOffsetInBits", circle,
                                  [](const CircleData& d, Call&) { return d.saturation.offset; });
}

uint32_t Rtc360_FlagPack_SaturationSizeInBits(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_FlagPack_SaturationSizeInBits", circle,
                                  [](const CircleData& d, Call&) { return d.saturation.size; });
}

uint32_t Rtc360_FlagPack_MixedPixelProbabilityOffsetInBits(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_FlagPack_MixedPixelProbabilityOffsetInBits", circle,
                                  [](const CircleData& d, Call&) { return d.mixed_pixel.offset; });
}

uint32_t Rtc360_FlagPack_MixedPixelProbabilitySizeInBits(Rtc360_Handle circle)
{
    return circle_query<uint32_t>("Rtc360_FlagPack_MixedPixelProbabilitySizeInBits", circle,
                                  [](const CircleData& d, Call&) { return d.mixed_pixel.size; });
}

// Read from the image's own copy of the manifest entry, so it includes a size override applied
// when the image was made. An unresolved handle gives an empty resolution.
Rtc360_ImageResolution Rtc360_Image_Resolution(Rtc360_Handle image)
{
    return image_query<Rtc360_ImageResolution>("Rtc360_Image_Resolution", image, [](ImageObject& im, Call&) {
        return Rtc360_ImageResolution{im.manifest.width, im.manifest.height};
    });
}

Rtc360_Matrix4x4 Rtc360_Image_PoseInM(Rtc360_Handle image)
{
    return image_query<Rtc360_Matrix4x4>("Rtc360_Image_PoseInM", image,
                                         [](ImageObject& im, Call&) { return to_record(im.manifest.pose); });
}

int32_t Rtc360_Image_PixelFormat(Rtc360_Handle image)
{
    return image_query<int32_t>("Rtc360_Image_PixelFormat", image,
                                [](ImageObject& im, Call&) { return im.manifest.pixelFormat; });
}

double Rtc360_Image_FocalLengthInPixel(Rtc360_Handle image)
{
    return image_query<double>("Rtc360_Image_FocalLengthInPixel", image,
                               [](ImageObject& im, Call&) { return im.manifest.focalLength; });
}

// Has no NotAvailable case: the image enumerator has already filled in either the manifest's point
// or the centre of the image.
Rtc360_PrincipalPoint Rtc360_Image_PrincipalPointInPixel(Rtc360_Handle image)
{
    return image_query<Rtc360_PrincipalPoint>(
        "Rtc360_Image_PrincipalPointInPixel", image, [](ImageObject& im, Call&) {
            return Rtc360_PrincipalPoint{im.principal_point.x(), im.principal_point.y()};
        });
}

// Renders on the first call and keeps the pixels in the image object, so later calls return the
// same buffer. The pointer is good only as long as that object lives.
const void* Rtc360_Image_Data(Rtc360_Handle image)
{
    return image_query<const void*>("Rtc360_Image_Data", image, [](ImageObject& im, Call& call) {
        const int32_t format = im.manifest.pixelFormat;
        // Tested before any rendering: other pixel formats are refused with NotAvailable, though
        // the image's resolution, pose and format can still be queried.
        if (format != Rtc360_PixelFormat_Rgb8 && format != Rtc360_PixelFormat_Rgb32f)
            return call.fail(Rtc360_Error_NotAvailable, static_cast<const void*>(nullptr));
        try {
            // With call_once, threads asking for the same image at the same time wait for a single
            // rendering. If it throws, the flag stays unset, so the next call tries again rather
            // than returning unfinished pixels.
            std::call_once(im.rendered, [&im] { render_image(im, *im.workflow->api->pool); });
        } catch (const std::exception& ex) {
            // The exception's text goes only to the log; the caller sees just NotAvailable.
            im.workflow->api->log(true, std::string("Rendering an image failed: ") + ex.what());
            return call.fail(Rtc360_Error_NotAvailable, static_cast<const void*>(nullptr));
        }
        return static_cast<const void*>(im.pixels.data());
    });
}

void Rtc360_Image_Release(Rtc360_Handle image)
{
    Call call("Rtc360_Image_Release");
    release_object<ImageObject>(call, image, Kind::Image);
}

} // namespace Rtc360
} // namespace Noxa
