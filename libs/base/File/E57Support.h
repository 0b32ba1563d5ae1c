#pragma once
// Scans in and out of E57 files (ASTM E2807) through our E57 layer (libs/e57).
// E57Reader turns one "/data3D" entry into a RangeData; E57Writer appends RangeData scans to a new
// file. Neither touches the process locale: the E57 layer reads and writes numbers without it.

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "e57/Node.h"

namespace Noxa {

class RangeData;

namespace E57 {
class ImageFile;
}

// Rotation block of a (not necessarily unit) quaternion; the last row and column are (0, 0, 0, 1).
Eigen::Matrix4d quaternion_to_matrix(double w, double x, double y, double z);

// The points of a scan keep the frame of the file: their pose is "sop". Points far from the
// frame's origin are stored relative to an offset that "sop" already holds; the header key
// "cartesianOffset" records it. Intensities come in 0..1 (NaN where the file says none was
// measured), colours as "RGB8" (grey where none was measured), and the grid is the one the row and
// column indices read span, not the range the file declares for them (see E57FieldReader.h).
class E57Reader
{
public:
    // Children of "/data3D"; 0 when the file has none or cannot be read.
    uint64_t n_scans(const std::string& path);
    // The same, telling a file that cannot be read (false, with the reason in `error`) from one
    // without scans (true, 0).
    bool count_scans(const std::string& path, uint64_t& count, std::string* error = nullptr);
    // Reads entry `index` of "/data3D" into `scan` (not cleared first); false with a log line and
    // the reason in `error` on failure. Opens the file for this one scan: E57ScanFile reads every
    // scan of a file from one opening.
    bool get_scan(const std::string& path, int32_t index, RangeData& scan, std::string* error = nullptr);
    // Pose of a "/data3D" entry; false (and the identity) when it has none. The quaternion is
    // normalised; one of zeros (or not finite) is no rotation, with a WARNING line.
    bool read_pose(const E57::Node& scan_node, Eigen::Matrix4d& pose);
};

class E57Writer
{
public:
    // Where the identifiers of the file and of its scans come from.
    using GuidSource = std::function<std::string()>;

    explicit E57Writer(GuidSource _guids = &E57Writer::random_guid);
    // Drops a file that finish() did not complete, as cancel() does: a writer left by an exception
    // or an early return never replaces the target with a partial file.
    ~E57Writer();
    E57Writer(const E57Writer&) = delete;
    E57Writer& operator=(const E57Writer&) = delete;

    bool open(const std::string& path);
    // Called between blocks of a scan's points (a fraction of a second apart on any scan size) with
    // the points of that scan written so far and its total; false stops the scan: add_scan()
    // returns false and stopped() is true. The file should then be cancelled.
    using BlockCheck = std::function<bool(uint64_t written, uint64_t total)>;
    void set_block_check(BlockCheck _check) { m_block_check = std::move(_check); }
    // Appends one scan; `guid` receives its identifier. May add "CartesianCoords" to the scan.
    // Every check runs before anything is written: a refused scan leaves the file as it was.
    bool add_scan(RangeData& scan, std::string& guid);
    // Finishes the file (XML section, checksums) and moves it over the target; false, with the
    // target as it was before and nothing else left behind, when that fails.
    bool finish();
    // Drops the unfinished file: the target stays as it was before open().
    void cancel();

    // Whether the block check stopped the last add_scan().
    bool stopped() const { return m_stopped; }
    // Why the last open(), add_scan() or finish() failed, naming the file and the system's reason
    // when there is one; empty when it did not fail.
    const std::string& error() const { return m_error; }

    // 36 characters, '-' at 8, 13, 18 and 23, digits and capital letters elsewhere.
    static std::string random_guid();

private:
    GuidSource m_guids;
    BlockCheck m_block_check;
    bool m_stopped = false;
    std::string m_error;
    std::unique_ptr<E57::ImageFile> m_file;
    E57::Node m_data3D;
    E57::Node m_images2D;
};

} // namespace Noxa
