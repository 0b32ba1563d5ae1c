#pragma once
// The files of a point-cloud project: the manifest "<name>.rcp" (JSON) lists the scans with their
// metadata, options and the relative name of each scan's binary point file, which lies in the
// folder "<name>_scans" beside it.
//
// Manifest: {"format": "NoxaPointCloudProject", "version": 1, "scans": [{"name", "description",
//   "file", "transform" (16 numbers, row by row), "structured", "rows", "columns", "pointCount",
//   "attributes", "coordinateType", "options": {"pointSpacing", "keepStructure", "filterNoise"}}]}
// Scan file: "NXRCSCN1", attribute mask (uint32), coordinate type (int32), point count (uint64),
//   then one array per attribute in the order of its bit: positions 3 x double, colours 4 x uint8,
//   intensities uint8, rows uint32, columns uint32; little-endian.
//
// Files are written through a temporary file and a rename. The readers take every file as
// untrusted: sizes are checked against the bytes present before anything is allocated.

#include "platform/recap/RecapPointBuffer.h"
#include "platform/recap/RecapTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Noxa {
namespace Recap {

// One scan as the manifest lists it; `points` is filled only by read_project.
struct RCProjectScan
{
    RCScanMetadata metadata;
    RCScanImportOptions options;
    std::string file; // relative to the manifest's folder: "<name>_scans/<file name>"
    uint64_t pointCount = 0;
    uint32_t attributes = 0;
    int32_t coordinateType = RCCoordinateCartesian;
    RCPointBuffer points;
};

struct RCProject
{
    std::vector<RCProjectScan> scans;
};

// "<folder of the manifest>/<base name without .rcp>_scans" and its relative form "<base>_scans".
std::string scan_folder_path(const std::string& manifest_path);
std::string scan_folder_name(const std::string& manifest_path);

// Called after each block of bytes (a fraction of a second of writing) with the share of the
// file written so far, 0..1; false stops the writing.
using ScanFileBlockCheck = std::function<bool(double done)>;
// Bytes in one block.
constexpr size_t kScanFileBlockBytes = size_t(4) << 20;
// False with the reason in `error` when the file could not be written, or "cancelled" when
// `go_on` stopped it; the target is then as it was and no temporary file is left.
bool write_scan_file(const std::string& path, const RCPointBuffer& points, std::string& error,
                     const ScanFileBlockCheck& go_on = ScanFileBlockCheck());
bool read_scan_file(const std::string& path, RCPointBuffer& points, std::string& error);

bool write_manifest(const std::string& path, const RCProject& project, std::string& error);
// The manifest only (no points). A scan's "file" must be "<name>_scans/<plain file name>".
bool read_manifest(const std::string& path, RCProject& project, std::string& error);
// The manifest and every scan file it names; each file must agree with its manifest entry.
bool read_project(const std::string& path, RCProject& project, std::string& error);

} // namespace Recap
} // namespace Noxa
