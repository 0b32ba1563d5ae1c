// Folders and file names of a scan project, rebuilt from the record. Names taken from the record
// (scan positions, hashes, scans, images, suffixes) are sanitised before they become path
// components, and a finished path that does not lie inside the data directory is refused.

#include "scan/Project/ScanProjectData.h"

#include "base/File/PathNames.h"
#include "platform/log/Log.h"

#include <QFileInfo>

#include <climits>
#include <cmath>
#include <cstdio>

namespace Noxa {

namespace {

// Indexed by the ScanFolder values, so the entries must stay in the order of that enum:
// UndistortedImages = 4 picks "Images/3_Undistorted". The texts are part of the paths rebuilt from
// the record, so a changed entry means that files already written under the old folder are no
// longer found.
const char* const kFolderNames[] = {
    "Images/0_Layers",      "Images/1_DevelopedLayers", "Images/1_MergedLayers", "Images/2_Distored",
    "Images/3_Undistorted", "Images/4_Processed",       "Images/DepthImages",    "Images/Masks",
    "Images/Thumbnails",    "PointClouds/Input",        "PointClouds/Processed",
};

std::string image_default_name(uint64_t image)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "Image%04llu", static_cast<unsigned long long>(image + 1));
    return buf;
}

// The camera of an image, looked up without the accessors' warnings (the image is known to exist).
ScanProjectData::CameraPtr camera_of(const ScanProjectData& data, const ScanProjectData::Image& image)
{
    // Starts as a bad id, so an image without "cameraId" and one with a negative or too large id
    // all end in the empty pointer. The entry is handed out as stored, so callers test the result
    // before using it.
    int64_t id = -1;
    if (!image.header.getInt("cameraId", id) || id < 0 || uint64_t(id) >= data.cameras.size())
        return ScanProjectData::CameraPtr();
    return data.cameras[size_t(id)];
}

// "WIDTHxHEIGHT" for an image scaled to `width`, the height following from the camera's aspect
// ratio. With a camera of 8192 x 4096 and width 2048 the aspect is 2, the height 1024 and the text
// "2048x1024".
std::string resolution_text(const Camera& camera, uint32_t width)
{
    char buf[64];
    // Both sides are widened to 64 bits, so the unsigned width and the camera's size compare by
    // value. The camera's own height is used here, without rounding through the aspect.
    if (width == ScanProjectData::kNoWidth || int64_t(width) == int64_t(camera.nx)) {
        std::snprintf(buf, sizeof(buf), "%dx%d", int(camera.nx), int(camera.ny));
        return buf;
    }
    const double aspect = double(camera.nx) / double(camera.ny);
    // Adding 0.5 before floor rounds to the nearest whole pixel: 682.67 becomes 683. A camera with
    // nx = 0 yields infinity or a value that is not a number here, which the next test turns into
    // an empty text.
    const double height = std::floor(double(width) / aspect + 0.5);
    // a camera without a usable size gives no height (and must not reach an int conversion)
    if (!std::isfinite(height) || height < double(INT_MIN) || height > double(INT_MAX))
        return std::string();
    std::snprintf(buf, sizeof(buf), "%dx%d", int(width), int(height));
    return buf;
}

// `path` when it lies inside the data directory; else empty, with a message.
std::string inside_or_empty(const std::string& data_dir, const std::string& path)
{
    if (path_is_inside(QString::fromStdString(data_dir), QString::fromStdString(path)))
        return path;
    NOXA_LOG_S(ERROR) << "Refused path outside the project's data directory: " << path;
    return std::string();
}

// Puts the parts together without any check; callers sanitise the components first and pass the
// result through inside_or_empty.
std::string join(const std::string& data_dir, int folder, const std::string& scanpos_folder,
                 const std::string& file)
{
    return data_dir + "/" + ScanProjectData::folder_name(folder) + "/" + scanpos_folder + "/" + file;
}

} // namespace

std::string ScanProjectData::folder_name(int folder)
{
    // The bound comes from the table itself, so it follows when an entry is added.
    if (folder < 0 || folder >= int(sizeof(kFolderNames) / sizeof(kFolderNames[0])))
        return std::string();
    return kFolderNames[folder];
}

std::string ScanProjectData::project_file() const
{
    std::string file;
    header.getString("projectFile", file);
    return file;
}

std::string ScanProjectData::data_directory() const
{
    const std::string file = project_file();
    if (file.empty())
        return std::string();
    // QFileInfo resolves a relative "projectFile" against the current working directory, so the
    // paths built from it would change with that directory; load stores an absolute path.
    return QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
}

std::string ScanProjectData::scanpos_folder(uint64_t scanpos) const
{
    const ScanPosPtr pos = get_scanpos(scanpos);
    std::string name;
    // A position without a "name" key has no folder at all, whereas a name that is present but
    // sanitises to nothing gets the numbered default. Index 0 with such a name and the hash
    // "ab12cd34" gives "ScanPos0001_ab12cd34".
    if (!pos || !pos->header.getString("name", name))
        return std::string();
    std::string folder = sanitize_path_component(name, default_scanpos_name(scanpos + 1));
    std::string hash;
    if (pos->header.getString("hash", hash)) {
        hash = sanitize_path_component(hash);
        // The hash keeps positions of the same name in separate folders. It is left out, with its
        // underscore, when nothing remains of it.
        if (!hash.empty())
            folder += "_" + hash;
    }
    return folder;
}

std::string ScanProjectData::scan_name(uint64_t scanpos, uint64_t scan, int folder) const
{
    const std::string dir = data_directory();
    if (dir.empty())
        return std::string();
    const std::string pos_folder = scanpos_folder(scanpos);
    if (pos_folder.empty())
        return std::string();
    // A non-empty folder shows that get_scanpos found the position, so the list can be indexed
    // directly here.
    const ScanPos& pos = *scan_positions[scanpos];
    if (scan >= pos.scans.size())
        return std::string();
    std::string name;
    if (!pos.scans[scan]->header.getString("name", name)) {
        NOXA_LOG_S(ERROR) << "scan_name: No base name for scan";
        return std::string();
    }
    std::string type;
    // The result is not tested because a scan without a type is no error: everything but
    // "RangeData" gets ".bin".
    pos.scans[scan]->header.getString("type", type);
    const std::string file = sanitize_path_component(name, default_scanpos_name(scanpos + 1)) +
                             (type == "RangeData" ? ".rbin" : ".bin");
    return inside_or_empty(dir, join(dir, folder, pos_folder, file));
}

std::string ScanProjectData::pointcloud_name(uint64_t scanpos, const std::string& tag, int folder) const
{
    if (!get_scanpos(scanpos))
        return std::string();
    // The file name derives from the main scan, so a position that has none cannot have a point
    // cloud name, even with scans in its list.
    const int main = main_scan(scanpos);
    if (main < 0) {
        NOXA_LOG_S(ERROR) << "Need an associated mainScan to get point cloud";
        return std::string();
    }
    const std::string p = scan_name(scanpos, uint64_t(main), folder);
    // Without a tag the result is the main scan's own file.
    if (p.empty() || tag.empty())
        return p;
    const std::string clean_tag = sanitize_path_component(tag);
    // Exactly one underscore separates name and tag whether or not the caller supplies it: "thumb"
    // and "_thumb" both turn "S.bin" into "S_thumb.bin".
    const std::string full_tag = (!clean_tag.empty() && clean_tag[0] == '_') ? clean_tag : "_" + clean_tag;
    const QFileInfo info(QString::fromStdString(p));
    // completeBaseName reaches to the last dot, so a scan name with dots stays whole: "a.b.bin"
    // splits into "a.b" and "bin".
    const std::string result = info.absolutePath().toStdString() + "/" +
                               info.completeBaseName().toStdString() + full_tag + "." +
                               info.suffix().toStdString();
    return inside_or_empty(data_directory(), result);
}

std::string ScanProjectData::thumbnail_name(uint64_t scanpos) const
{
    // The thumbnail lies beside the input point cloud, not in the Thumbnails folder. Its extension
    // is replaced below, so a main scan "S.rbin" gives "S_thumb.bin".
    const std::string q = pointcloud_name(scanpos, "_thumb", PointCloudsInput);
    if (q.empty())
        return q;
    const QFileInfo info(QString::fromStdString(q));
    return info.absolutePath().toStdString() + "/" + info.completeBaseName().toStdString() + ".bin";
}

std::string ScanProjectData::image_name(uint64_t scanpos, uint64_t image, int folder, const std::string& tag,
                                        uint32_t width, const std::string& suffix) const
{
    const ImagePtr img = get_image(scanpos, image);
    if (!img)
        return std::string();
    const CameraPtr camera = camera_of(*this, *img);
    if (!camera)
        return std::string();
    std::string name;
    if (!img->header.getString("name", name)) {
        NOXA_LOG_S(ERROR) << "image_name(): No base name for image";
        return std::string();
    }
    const std::string dir = data_directory();
    const std::string pos_folder = scanpos_folder(scanpos);
    if (dir.empty() || pos_folder.empty())
        return std::string();
    // The name grows in a fixed order: image name, tag, resolution, suffix. For example
    // "Image0001", tag "_hdr_" and width 2048 of a camera of 8192 x 4096 give
    // "Image0001_hdr_2048x1024.jpg".
    std::string file = sanitize_path_component(name, image_default_name(image));

    std::string t = tag;
    if (!t.empty() && t.front() == '_')
        t.erase(0, 1);
    // Tested for emptiness again because a tag of a single "_" has just become empty.
    if (!t.empty() && t.back() == '_')
        t.pop_back();
    t = sanitize_path_component(t);
    if (!t.empty())
        file += "_" + t;

    // The camera's own width adds nothing to the name, so passing that width and passing kNoWidth
    // lead to the same file.
    if (width != kNoWidth && int64_t(width) != int64_t(camera->nx)) {
        const std::string resolution = resolution_text(*camera, width);
        if (resolution.empty())
            return std::string();
        file += "_" + resolution;
    }

    // The caller's suffix goes before the stored one and may come with or without its dot. The
    // stored one is sanitised because it comes from the record, and without either there is no
    // name.
    if (!suffix.empty()) {
        file += suffix[0] == '.' ? suffix : "." + suffix;
    } else {
        std::string own;
        img->header.getString("suffix", own);
        own = sanitize_path_component(own);
        if (own.empty()) {
            NOXA_LOG_S(ERROR) << "No suffix available.";
            return std::string();
        }
        file += "." + own;
    }
    return inside_or_empty(dir, join(dir, folder, pos_folder, file));
}

std::string ScanProjectData::image_resolution(uint64_t scanpos, uint64_t image, uint32_t width) const
{
    // The ternary below keeps a missing image from being dereferenced; a missing image and a
    // missing camera both give an empty text.
    const ImagePtr img = get_image(scanpos, image);
    const CameraPtr camera = img ? camera_of(*this, *img) : CameraPtr();
    return camera ? resolution_text(*camera, width) : std::string();
}

} // namespace Noxa
