// A setup's panorama images: cut to their centre, halved and median-filtered, each with a camera
// (shared with an equal one of the record) and an image record of the scan position.

#include "scan/Scanner/RTC/Rtc360Import.h"

#include "base/Image/ImageFilters.h"
#include "base/Utils/ColorConversion.h"
#include "platform/log/Log.h"
#include "platform/rtc360/Rtc360Api.h"
#include "platform/system/HighResTimer.h"
#include "scan/Scanner/RTC/Rtc360Calls.h"
#include "scan/Scanner/RTC/Rtc360Session.h"

#include <Eigen/LU>

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace Noxa {

using namespace Rtc360;
using namespace Rtc360Calls;

namespace {

constexpr int kCropWidth = 4256;
constexpr int kCropHeight = 3104;
// Stored images are half the crop in each direction: 4256 x 3104 becomes 2128 x 1552.
constexpr int kStoredWidth = kCropWidth / 2;
constexpr int kStoredHeight = kCropHeight / 2;
constexpr double kCameraTolerance = 1e-8;

struct ImageInfo
{
    Rtc360_ImageResolution size{};
    Eigen::Matrix4d pose; // camera -> scanner
    int32_t format = 0;
    double focal = 0.0;
    Rtc360_PrincipalPoint principal{};
    int ox = 0, oy = 0; // crop offsets
};

// Collects what is needed to crop the image and to describe its camera. Each library value passes
// through checked(), so the first failing query throws and no half-filled result is returned.
ImageInfo query_image(Rtc360_Handle image)
{
    ImageInfo info;
    info.size = checked(Rtc360_Image_Resolution(image));
    const Rtc360_Matrix4x4 pose = checked(Rtc360_Image_PoseInM(image));
    // The 16 values are laid out row by row: m[7] goes to row 1, column 3.
    for (int i = 0; i < 16; ++i)
        info.pose(i / 4, i % 4) = pose.m[i];
    info.format = checked(Rtc360_Image_PixelFormat(image));
    info.focal = checked(Rtc360_Image_FocalLengthInPixel(image));
    info.principal = checked(Rtc360_Image_PrincipalPointInPixel(image));
    // Centres the crop window: a width of 4456 gives ox = 100. The cast to signed 64 bits comes
    // before the subtraction, so a narrower image gives a negative offset instead of wrapping
    // round; read_image turns such images away before the offsets index any pixels.
    info.ox = (int64_t(info.size.width) - kCropWidth) / 2;
    info.oy = (int64_t(info.size.height) - kCropHeight) / 2;
    return info;
}

// The first flag wins: with both set the result is values[1], and values[2] is taken only when the
// first is clear and the second set. Without either flag it is values[0].
Rtc360_WhitePoint chosen_white_point(const Rtc360_WhitePointInformation& info)
{
    if (info.firstFlag)
        return info.values[1];
    if (info.secondFlag)
        return info.values[2];
    return info.values[0];
}

// The format must hold exactly one unsigned long long conversion. "RTCImage%04llu" with 7 gives
// "RTCImage0007"; numbers above 9999 take more digits. Text beyond 63 characters is cut.
std::string numbered(const char* format, uint64_t number)
{
    char name[64];
    std::snprintf(name, sizeof(name), format, static_cast<unsigned long long>(number));
    return name;
}

// The index of the first camera of the record equal to the image's; a new camera is appended.
int64_t share_camera(ScanProjectData& record, const ImageInfo& info)
{
    auto camera = std::make_shared<Camera>();
    // The intrinsics are moved from the full image to the stored one. The focal length only needs
    // the halving, while the principal point first loses the crop offset: with ox = 100 and
    // principal x = 2228, cx is 1064, the middle of 2128 columns.
    camera->fx = camera->fy = info.focal * 0.5;
    camera->cx = (info.principal.x - info.ox) * 0.5;
    camera->cy = (info.principal.y - info.oy) * 0.5;
    camera->nx = kStoredWidth;
    camera->ny = kStoredHeight;
    for (size_t i = 0; i < record.cameras.size(); ++i)
        if (record.cameras[i] && record.cameras[i]->isEqual(*camera, kCameraTolerance))
            return int64_t(i);
    // The number in the name is the index the camera is about to get: with three cameras present
    // it is "Calibration_RTCImage3_2128x1552", and 3 is returned.
    char name[96];
    std::snprintf(name, sizeof(name), "Calibration_RTCImage%d_%dx%d", int(record.cameras.size()),
                  kStoredWidth, kStoredHeight);
    camera->name = QString::fromUtf8(name);
    std::cout << "\nNew camera: " << name << std::endl;
    record.cameras.push_back(camera);
    return int64_t(record.cameras.size() - 1);
}

// The centre window of the library's pixels: float pixels decoded to linear, bytes as they are.
std::shared_ptr<ColorImage> crop_pixels(const void* data, const ImageInfo& info)
{
    const bool floats = info.format == Rtc360_PixelFormat_Rgb32f;
    auto out = std::make_shared<ColorImage>(floats ? 32 : 8, floats ? ColorImage::LINEAR : ColorImage::SRGB);
    out->resize(kCropWidth, kCropHeight);
    const size_t width = info.size.width;
#pragma omp parallel for schedule(static)
    // Each pass writes only its own output row, so the threads need no locking.
    for (int y = 0; y < kCropHeight; ++y) {
        // Counted in pixels of the full image; src multiplies by 3 because the three channels of a
        // pixel lie next to each other.
        const size_t row = (size_t(info.oy) + size_t(y)) * width + size_t(info.ox);
        for (int x = 0; x < kCropWidth; ++x) {
            const size_t src = 3 * (row + size_t(x)), dst = size_t(y) * kCropWidth + size_t(x);
            if (floats) {
                const float* p = static_cast<const float*>(data) + src;
                out->colors_32[dst] = srgb_to_linear(Vec3f(p[0], p[1], p[2]));
            } else {
                const uint8_t* p = static_cast<const uint8_t*>(data) + src;
                out->colors_8[dst] = Vec3uc(p[0], p[1], p[2]);
            }
        }
    }
    return out;
}

// Reads one image; null for an image that is skipped.
std::shared_ptr<ColorImage> read_image(Rtc360_Handle image, const std::string& name, ScanProjectData& record,
                                       ScanProjectData::ImagePtr& out_record)
{
    const ImageInfo info = query_image(image);
    if (info.size.width < unsigned(kCropWidth) || info.size.height < unsigned(kCropHeight)) {
        // the crop window would reach outside the library's pixels
        std::cerr << "Image smaller than " << kCropWidth << " x " << kCropHeight << " pixels" << std::endl;
        NOXA_LOG_F(WARNING, "RTC360 image %s of %u x %u pixels skipped: smaller than %d x %d", name.c_str(),
                   info.size.width, info.size.height, kCropWidth, kCropHeight);
        return nullptr;
    }
    const int64_t camera = share_camera(record, info);
    out_record = std::make_shared<ScanProjectData::Image>();
    out_record->header.setString("name", name);
    // The library's pose leads from camera to scanner; the record keeps the opposite direction,
    // hence the inverse.
    out_record->header.setMatrix("mounting", info.pose.inverse());
    out_record->header.setInt("cameraId", camera);
    if (info.format != Rtc360_PixelFormat_Rgb32f && info.format != Rtc360_PixelFormat_Rgb8) {
        std::cerr << "Unsupported pixel format" << std::endl;
        return nullptr;
    }
    out_record->header.setString("suffix", info.format == Rtc360_PixelFormat_Rgb32f ? "y16uv8" : "jpg");
    const void* data = checked(Rtc360_Image_Data(image));
    if (!data)
        throw std::runtime_error("RTC360 image without pixels");
    // The crop serves twice, as the source of the halving and then as the target of the median
    // filter, so the returned pointer holds the finished half-size image.
    const std::shared_ptr<ColorImage> crop = crop_pixels(data, info);
    ColorImage halved;
    half_size(*crop, halved, 2);
    median_filter(halved, *crop, 1, 3);
    return crop;
}

} // namespace

bool Rtc360Import::readImages(const Project& project, int job, int setup, ScanProjectData& record,
                              const ScanProjectData::ScanPosPtr& position,
                              std::vector<std::shared_ptr<ColorImage>>& images)
{
    // Both argument checks run before the session is opened, so a wrong index or a missing
    // position costs no library session.
    const SetupRef ref = find_setup(project, job, setup);
    if (!position)
        throw std::invalid_argument("readImages: no scan position");
    Rtc360Session session(project.dir);
    const Rtc360_Handle workflow = session.workflow();
    enable_hardware_acceleration(workflow);
    if (!Rtc360_ImportWorkflow_HasImages(workflow, &ref.setup_uuid)) {
        session.close();
        return false;
    }
    // a white point that cannot be read would darken every image
    const Rtc360_WhitePoint white = chosen_white_point(
        checked(Rtc360_ImportWorkflow_GetSetupWhitePointInformation(workflow, &ref.setup_uuid)));
    // Declared after the session, so that an exception releases the enumerator before the session
    // is destroyed.
    ScopedHandle enumerator(Rtc360_ImportWorkflow_GetImages(workflow, &ref.setup_uuid, &white),
                            Rtc360_ImageEnumerator_Release);
    check_code();

    Platform::Stopwatch timer;
    // Numbering goes on after the images the position already has and also advances for skipped
    // ones. With 2 present and the second new image skipped, the names are RTCImage0002 and
    // RTCImage0004.
    uint64_t number = position->images.size();
    images.clear();
    while (Rtc360_ImageEnumerator_MoveNext(enumerator.get())) {
        const std::string name = numbered("RTCImage%04llu", number);
        ScopedHandle image(checked(Rtc360_ImageEnumerator_Current(enumerator.get())), Rtc360_Image_Release);
        ScanProjectData::ImagePtr image_record;
        // Pixels and record are appended together, so the entries of `images` match the last
        // entries of position->images in order.
        if (std::shared_ptr<ColorImage> pixels = read_image(image.get(), name, record, image_record)) {
            images.push_back(pixels);
            position->images.push_back(image_record);
        }
        image.release();
        ++number;
        std::cout << "\rGot image " << name << ": " << timer.elapsed_ms() << "ms" << std::string(31, ' ')
                  << std::flush;
        timer.restart();
    }
    std::cout << std::endl;
    // Released by hand before the session closes, so that the check below can still read the last
    // error and throw.
    enumerator.release();
    check_code();
    session.close();
    return true;
}

} // namespace Noxa
