#pragma once
// The steps every import shares, apart from the job frame: the filters of a freshly read scan, its
// compact storage, the record of a new scan position, and where its point file goes.

#include "scan/Project/ScanProjectData.h"

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Noxa {

class RangeData;

// Marks weak and mixed returns and points at depth discontinuities as filtered. Scanner imports
// always use the spherical depth test; a file import uses the Cartesian one for a scan without
// spherical coordinates. A scan whose points are stored relative to an offset ("cartesianOffset":
// the frame's origin is not the scanner) skips the depth test. Intensities that are the same for
// every point filter nothing. Returns the notice of few_points_notice for the step that left the
// scan with almost no point (also logged as a warning), or an empty text. The notice names the
// scan `name`, or the one its header names when `name` is empty.
std::string filter_imported_scan(RangeData& scan, bool scanner_import,
                                 const std::string& name = std::string());

// Fewer than this share of a scan's points left is worth a notice in the window.
constexpr double kFewPointsShare = 0.01;
// "<scan>: <left> of <total> points left after <step>" when fewer than 1 % of the scan's `total`
// points are left after the step; empty otherwise.
std::string few_points_notice(const std::string& scan, uint64_t total, uint64_t left,
                              const std::string& step);

// Shrinks a scan before it is written: compact_imported_coordinates, compact_imported_intensities,
// then compact_imported_colors.
void compact_imported_scan(RangeData& scan);
// Spherical coordinates in their packed form instead of Cartesian ones (scans with spherical ones).
void compact_imported_coordinates(RangeData& scan);
// Intensities as bytes.
void compact_imported_intensities(RangeData& scan);
// High-dynamic-range colours ("RGB32") white-balanced, brightened and packed as "Y16UV8".
void compact_imported_colors(RangeData& scan);

// Appends the scan record `scan_name` (of "type" "RangeData" for range data) to the position and
// sets "mainScan" 0.
void add_imported_scan(const ScanProjectData::ScanPosPtr& position, const std::string& scan_name,
                       bool range_data);

// A new scan position "name", "sop", "mainScan" 0 with one scan `scan_name` (of "type" "RangeData"
// for range data; without a type it is a point cloud).
ScanProjectData::ScanPosPtr make_imported_position(const std::string& name, const Eigen::Matrix4d& sop,
                                                   const std::string& scan_name, bool range_data);

// Records on a new position that the origin of its frame is not the scanner (its
// ScanProjectData::kScannerAtOrigin 0): text files, and E57 scans whose points are stored relative
// to an offset ("cartesianOffset"), are in site or survey frames. Positions whose origin is the
// scanner carry no key.
void mark_origin_not_scanner(const ScanProjectData::ScanPosPtr& position);

// The name a position gets: `name`, or "ScanPos%04d" with `number` when the name is empty or gives
// no usable file name (only dots, say). The folder of a position must not depend on its id, which
// is known only once the position is in the project.
std::string imported_position_name(const std::string& name, uint64_t number);

// The position alone in a project record of the data directory, with the cameras so far: its
// images get their file names and cameras there before the position joins the project.
ScanProjectData imported_position_record(const std::string& data_directory,
                                         const ScanProjectData::ScanPosPtr& position,
                                         const std::vector<ScanProjectData::CameraPtr>& cameras);

// The terms of a scanner import in the log: how many tasks, whether their points are coloured and
// whether their images are stored.
void log_scanner_import_terms(size_t tasks, bool colorize, bool import_images);

// The point file of the position's first scan below the data directory; empty when none can be
// made inside it.
std::string imported_point_file(const std::string& data_directory,
                                const ScanProjectData::ScanPosPtr& position);

} // namespace Noxa
