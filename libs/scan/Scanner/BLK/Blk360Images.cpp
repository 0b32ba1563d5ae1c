// BLK360 panorama images into the project: each processed image of the device library becomes a
// median-filtered ColorImage, a camera of the project (shared with an equal one), an image record
// of the scan position and, when asked, an image file in the project's data directory.

#include "scan/Scanner/BLK/Blk360Import.h"

#include "base/File/FileFunctions.h"
#include "base/File/WrittenFiles.h"
#include "base/Image/ImageFilters.h"
#include "base/Utils/HalfFloat.h"
#include "base/Utils/MatrixUtilsEigen.h"
#include "base/Utils/RandomString.h"
#include "platform/log/Log.h"
#include "scan/Scanner/BLK/Blk360Handles.h"

#include <Eigen/LU>

#include <QString>

#include <cstdio>
#include <cstring>

namespace Noxa {

using namespace Blk360;

namespace {

// Tolerance for share_camera. Images with equal properties pass through the same arithmetic and
// get identical values, so a very small one is enough to recognise them.
constexpr double kCameraTolerance = 1e-12;

// What the library reports for one image. `data` is borrowed: nothing here releases it, and it is
// read while the caller's `images` still hold their handles.
struct ImageSource
{
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    Blk360_ImageProperties properties{};
};

// Eigen's default storage is column by column, so the array maps without a transpose: values[12]
// to values[14] are the first three rows of the last column. The result is a copy.
Eigen::Matrix4d column_major(const double (&values)[16])
{
    return Eigen::Map<const Eigen::Matrix4d>(values);
}

// The image's pixels, rows turned upside down: 8-bit for one byte per channel, float for half
// floats, and a black 8-bit image for any other channel size.
ColorImage decode_pixels(const ImageSource& src)
{
    const uint32_t w = src.properties.width, h = src.properties.height;
    // Needs a width and height above zero, which addImagesToProject checks first. The 64-bit
    // product cannot wrap as a 32-bit one could. An image of 4 x 2 has 24 samples, so 48 bytes
    // give 2 per channel; as the division rounds down, the pixels read below stay within `bytes`.
    const uint64_t per_channel = src.bytes / (uint64_t(w) * h * 3);
    ColorImage image(per_channel == 2 ? 32 : 8, ColorImage::LINEAR);
    image.resize(int(w), int(h));
    if (per_channel != 1 && per_channel != 2) {
        NOXA_LOG_F(ERROR, "Unknown image format. Bytes per channel: %llu",
                   static_cast<unsigned long long>(per_channel));
        return image;
    }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint64_t p = uint64_t(y) * w + x;
            // Row y goes to row h - 1 - y. In a 4 x 2 image the pixel x = 1, y = 0 is number 1 in
            // the source and lands at 1 * 4 + 1 = 5.
            const size_t dst = size_t(h - 1 - y) * w + x;
            if (per_channel == 1) {
                const uint8_t* c = src.data + 3 * p;
                image.colors_8[dst] = Vec3uc(c[0], c[1], c[2]);
            } else {
                uint16_t c[3];
                // Copied bytewise because the byte pointer need not be aligned for 16-bit values.
                // A pixel takes 6 bytes, three half floats.
                std::memcpy(c, src.data + 6 * p, sizeof(c));
                image.colors_32[dst] = Vec3f(half_to_float(c[0]), half_to_float(c[1]), half_to_float(c[2]));
            }
        }
    return image;
}

// The "mounting" matrix that ScanProjectData::image_pose returns for these images, which carry no
// "mountingId". It is the inverse of the turned transformation, with the second and third rows
// negated.
Eigen::Matrix4d mounting_of(const Eigen::Matrix4d& transformation)
{
    Eigen::Matrix4d turn = Eigen::Matrix4d::Identity();
    // Standing to the left of the transformation, the turn acts after it; the inverse therefore
    // undoes the turn first and the transformation second.
    turn.topLeftCorner<3, 3>() = rotation_about_axis(-M_PI / 2.0, 2) * rotation_about_axis(M_PI / 2.0, 0);
    const Eigen::Matrix4d w = (turn * transformation).inverse();
    Eigen::Matrix4d out = Eigen::Vector4d(1.0, -1.0, -1.0, 1.0).asDiagonal() * w;
    // Set exactly, so that rounding in the general 4 x 4 inverse leaves no residue in the last
    // row.
    out.row(3) = Eigen::RowVector4d(0.0, 0.0, 0.0, 1.0);
    return out;
}

// The index of the record's camera equal to the image's; a new one is appended.
int64_t share_camera(ScanProjectData& record, const Blk360_ImageProperties& p)
{
    const double w = p.width, h = p.height;
    auto camera = std::make_shared<Camera>();
    // The projection is relative to half the image size, so it is scaled to pixels: projection[0]
    // = 1 at a width of 8192 gives fx = 4096. Entries 8 and 9 are the first two rows of the third
    // column and shift the principal point from the centre; projection[9] = 0.1 at a height of
    // 1000 gives cy = 450.
    camera->fx = p.projection[0] * w / 2.0;
    camera->fy = p.projection[5] * h / 2.0;
    camera->cx = p.projection[8] * w / 2.0 + w / 2.0;
    camera->cy = -p.projection[9] * h / 2.0 + h / 2.0;
    camera->nx = int32_t(p.width);
    camera->ny = int32_t(p.height);
    // Empty entries are skipped and the first match wins. The returned index is stored as the
    // image's "cameraId", so cameras must not be reordered or removed while images refer to them.
    for (size_t i = 0; i < record.cameras.size(); ++i)
        if (record.cameras[i] && record.cameras[i]->isEqual(*camera, kCameraTolerance))
            return int64_t(i);
    char name[64];
    std::snprintf(name, sizeof(name), "Calibration_BLKImage_%ux%u", p.width, p.height);
    // The random tail tells apart cameras of the same size but different calibration.
    camera->name = QString::fromUtf8(name) + QString::fromStdString(randomString(6));
    record.cameras.push_back(camera);
    NOXA_LOG_F(INFO, "Adding camera to project: %s", camera->name.toUtf8().constData());
    return int64_t(record.cameras.size() - 1);
}

} // namespace

// Works in two passes: the first only reads and checks, the second changes the record and writes
// files. An empty list succeeds and changes nothing. The mutex is held throughout.
bool Blk360Import::addImagesToProject(int scanpos, const PanoramaImages& images, ScanProjectData& record,
                                      bool writeFiles, WrittenFiles* written)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    beginOperation();
    if (images.empty())
        return true;
    // The sign is tested before the conversion, since -1 would become a huge unsigned index.
    const ScanProjectData::ScanPosPtr position =
        scanpos >= 0 ? record.get_scanpos(uint64_t(scanpos)) : ScanProjectData::ScanPosPtr();
    if (!position)
        return failLogged("No scan position " + std::to_string(scanpos) + " to add the BLK360 images to");
    // every image is read and checked before the record changes
    std::vector<ImageSource> sources(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        ImageSource& s = sources[i];
        s.data = static_cast<const uint8_t*>(Blk360_Image_GetData(images[i].handle()));
        // The library's error state is asked after every call, before its result is relied on.
        if (checkError())
            return false;
        s.bytes = Blk360_Image_GetDataSizeInBytes(images[i].handle());
        if (checkError())
            return false;
        s.properties = Blk360_Image_GetProperties(images[i].handle());
        if (checkError())
            return false;
        // A zero size would make decode_pixels divide by zero.
        if (s.properties.width == 0 || s.properties.height == 0 || !s.data)
            return failLogged("BLK360 image " + std::to_string(i) + " has no pixels (" +
                              std::to_string(s.properties.width) + " x " +
                              std::to_string(s.properties.height) + ")");
    }
    const std::string position_name = record.scanpos_name(uint64_t(scanpos));
    for (size_t i = 0; i < images.size(); ++i) {
        const ImageSource& s = sources[i];
        const ColorImage pixels = decode_pixels(s);
        ColorImage filtered;
        median_filter(pixels, filtered, 1, 3);
        // Chosen from the filtered image's depth: 8-bit images go to "jpg", float images to
        // "y16uv8". The same text is stored in the record, so image_name later finds the file
        // without being given a suffix.
        const std::string suffix = filtered.bits == 8 ? "jpg" : "y16uv8";
        char name_buffer[32];
        std::snprintf(name_buffer, sizeof(name_buffer), "BLKImage%d", int(i));
        const std::string name = name_buffer;

        const Eigen::Matrix4d transformation = column_major(s.properties.transformation);
        const int64_t camera = share_camera(record, s.properties);
        // An image of this name already in the position keeps its record unchanged, so a repeated
        // import adds no second entry; its file is still written when files are asked for.
        int index = record.image_index(uint64_t(scanpos), name);
        if (index < 0) {
            auto image = std::make_shared<ScanProjectData::Image>();
            VariantEntryMap& h = image->header;
            h.setString("name", name);
            h.setString("tag", "BLK360 Image");
            h.setMatrix("mounting", mounting_of(transformation));
            h.setMatrix("BLK360projection", column_major(s.properties.projection));
            h.setMatrix("BLK360transformation", transformation);
            h.setString("suffix", suffix);
            h.setInt("cameraId", camera);
            position->images.push_back(image);
            index = int(position->images.size() - 1);
        }
        if (!writeFiles)
            continue;
        // With no tag and kNoWidth the name is just the image name and suffix, such as
        // "BLKImage0.jpg", in the position's folder under "Images/3_Undistorted".
        const std::string path =
            record.image_name(uint64_t(scanpos), uint64_t(index), ScanProjectData::UndistortedImages, "",
                              ScanProjectData::kNoWidth, suffix);
        // An empty path stops here before any folder is made. With `written` given, that object
        // prepares the path instead of createPathForFile.
        const bool room = !path.empty() && (written ? written->prepare(path)
                                                    : createPathForFile(QString::fromStdString(path)));
        // Filled in beforehand because save is not called without a path or folder; when it is
        // called, it receives `why` for its own reason.
        std::string why = path.empty() ? "no file name for it inside the data folder"
                          : !room      ? "its folder cannot be made"
                                       : std::string();
        // A failure ends the import at once. Cameras and image records added up to this point,
        // including this image's, stay in the record.
        if (!room || !filtered.save(QString::fromStdString(path), false, 0,
                                    QString::fromStdString(record.data_directory()), &why))
            return failLogged("Could not write " + name + " of scanpos " + position_name +
                              (path.empty() ? std::string() : " to " + path) + ": " + why);
        NOXA_LOG_F(INFO, "Added %s to scanpos %s", name.c_str(), position_name.c_str());
    }
    return true;
}

} // namespace Noxa
