#pragma once
// The record of everything the imports brought into a project: a project header, the cameras of
// the imported images, mountings, and the scan positions with their scans and images, kept as
// plain records with one typed metadata map each and stored as "ScanProject.json" in the
// project's data directory.
//
// A scan position is identified by its index in the list (also the id of the application's scan
// built from it), so the list is only ever appended to or cleared. File paths are never stored:
// they are rebuilt from the record on demand (ScanProjectNames.cpp), from sanitised copies of the
// names, and a path that would leave the data directory is refused.
//
// The record has no lock: one thread owns it (the GUI thread in the application).

#include "base/Camera/Camera.h"
#include "base/Utils/VariantEntryMap.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

class ScanProjectData
{
public:
    struct Mounting
    {
        VariantEntryMap header;
    };
    struct Scan
    {
        VariantEntryMap header;
    };
    struct ImageLayer
    {
        ImageLayer();
        VariantEntryMap header; // "exposureStep" = 0 at construction
    };
    struct Image
    {
        VariantEntryMap header;
        std::vector<std::shared_ptr<ImageLayer>> layers;
    };
    struct ScanPos
    {
        ScanPos();
        VariantEntryMap header; // "hash" = 8 random characters at construction
        std::vector<std::shared_ptr<Image>> images;
        std::vector<std::shared_ptr<Scan>> scans;
    };

    using MountingPtr = std::shared_ptr<Mounting>;
    using ScanPtr = std::shared_ptr<Scan>;
    using ImageLayerPtr = std::shared_ptr<ImageLayer>;
    using ImagePtr = std::shared_ptr<Image>;
    using ScanPosPtr = std::shared_ptr<ScanPos>;
    using CameraPtr = std::shared_ptr<Camera>;

    // The fixed sub-folders of the data directory (folder_name gives their relative names).
    enum ScanFolder : int {
        ImageLayers = 0,
        DevelopedLayers = 1,
        MergedLayers = 2,
        DistortedImages = 3,
        UndistortedImages = 4,
        ProcessedImages = 5,
        DepthImages = 6,
        Masks = 7,
        Thumbnails = 8,
        PointCloudsInput = 9,
        PointCloudsProcessed = 10,
    };

    // Width argument of image_name / image_resolution that means "the camera's own width".
    static constexpr uint32_t kNoWidth = 0xFFFFFFFFu;

    // --- the record and its file (ScanProjectData.cpp) ---

    void clear();
    // Replaces the record by the file's content. On failure the record keeps what was read before
    // the failing element, and the reason goes to `why` when given. On success the header's
    // "projectFile" is the absolute path read.
    bool load(const std::string& path, std::string* why = nullptr);
    // Writes the whole record as plain JSON text through a temporary file and a rename; with a
    // `folder` (the data folder), only inside it (see FileReplace.h). The reason of a failure, for
    // the user, goes to `why` when given.
    bool save(const std::string& path, const std::string& folder = std::string(),
              std::string* why = nullptr) const;

    uint64_t scanpos_count() const { return scan_positions.size(); }
    // Empty, with a warning on standard output, for an index not below the count.
    ScanPosPtr get_scanpos(uint64_t scanpos) const;
    ImagePtr get_image(uint64_t scanpos, uint64_t image) const;
    // The camera named by the image's "cameraId"; empty for a missing image or a bad id.
    CameraPtr get_camera(uint64_t scanpos, uint64_t image) const;
    uint64_t scan_count(uint64_t scanpos) const;
    std::string scanpos_name(uint64_t scanpos) const;
    std::string scanpos_hash(uint64_t scanpos) const;
    // The position's "mainScan"; -1 when the position or the key is missing.
    int main_scan(uint64_t scanpos) const;
    // Whether the origin of the position's frame is the scanner. Imports of files that carry no
    // scanner position (text files, E57 scans stored relative to an offset) set the position's
    // kScannerAtOrigin to 0; every other position lacks the key, and its origin is the scanner.
    static constexpr const char* kScannerAtOrigin = "scannerAtOrigin";
    bool scanner_at_origin(uint64_t scanpos) const;
    // The scan's "type"; empty (without a message) when anything is missing.
    std::string scan_type(uint64_t scanpos, uint64_t scan) const;
    // Index of the first image whose "name" equals `name` exactly; -1 when there is none.
    int image_index(uint64_t scanpos, const std::string& name) const;

    // "ScanPos%04d": the name of an unnamed scan position, numbered from 1.
    static std::string default_scanpos_name(uint64_t number);

    // --- folders and file names (ScanProjectNames.cpp) ---
    // Every result is empty when no name can be made or the path would leave the data directory.

    static std::string folder_name(int folder);
    std::string project_file() const;
    // The absolute folder of "projectFile"; empty without one.
    std::string data_directory() const;
    // The position's sanitised "name", then "_" and its sanitised "hash" when it has one. A name
    // that sanitises to nothing gives default_scanpos_name(index + 1).
    std::string scanpos_folder(uint64_t scanpos) const;
    std::string scan_name(uint64_t scanpos, uint64_t scan, int folder) const;
    std::string pointcloud_name(uint64_t scanpos, const std::string& tag, int folder) const;
    std::string thumbnail_name(uint64_t scanpos) const;
    std::string image_name(uint64_t scanpos, uint64_t image, int folder, const std::string& tag,
                           uint32_t width, const std::string& suffix) const;
    std::string image_resolution(uint64_t scanpos, uint64_t image, uint32_t width) const;

    // --- poses and group paths (ScanProjectPoses.cpp) ---

    // The position's "sop", never with a broken rotation: identity when missing, not finite or
    // degenerate; rows that are not orthonormal (a scale too) are repaired to a rotation, a stored
    // mirror kept; last row 0, 0, 0, 1.
    Eigen::Matrix4d scanpos_sop(uint64_t scanpos) const;
    // mounting "matrix" * inverse("cop") for a valid "mountingId", else the image's "mounting";
    // identity when the data is missing or unusable.
    Eigen::Matrix4d image_pose(uint64_t scanpos, uint64_t image) const;
    std::vector<std::string> group_hierarchy(uint64_t scanpos) const;

    VariantEntryMap header;
    std::vector<CameraPtr> cameras;
    std::vector<MountingPtr> mountings;
    std::vector<ScanPosPtr> scan_positions;
};

} // namespace Noxa
