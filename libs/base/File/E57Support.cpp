/*
 * Reads scan counts, poses and single scans from E57 files, opening the file anew for each
 * count_scans() or get_scan() call. get_scan() finds the entry, copies its name, times and pose
 * into the scan's header, and then reads the points if there are any. The helpers report a missing
 * list or entry with a null node, and raise an E57Exception for a node of the wrong type below it.
 * The public methods that open files catch those exceptions and return false with the reason.
 */
#include "base/File/E57Support.h"

#include "base/File/E57FieldReader.h"
#include "base/File/E57Log.h"
#include "base/File/E57ScanStorage.h"
#include "base/SplatCloud/RangeData.h"
#include "e57/CompressedVectorReader.h"
#include "e57/E57Exception.h"
#include "e57/ImageFile.h"
#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"

#include <algorithm>
#include <cmath>

namespace Noxa {

namespace {

// The file's "/data3D" vector; a null node, with its ERROR line, when it has none or another node.
E57::Node data3D_of(const E57::ImageFile& _file)
{
    // A null node is returned for both a missing list and one of the wrong type, so a caller that
    // must tell them apart looks for "/data3D" itself first, as count_scans() does.
    const E57::Node data3D = _file.root().find("/data3D");
    if (!data3D) {
        NOXA_LOG_F(ERROR, "File doesn't contain 3D images.");
        return E57::Node();
    }
    if (data3D.type() != E57::NodeType::Vector) {
        NOXA_LOG_F(ERROR, "File Corrupted. Error during opening.");
        return E57::Node();
    }
    return data3D;
}

// Entry `_index` of "/data3D" as a structure; a null node, with its ERROR line, when there is none.
E57::Node scan_entry(const E57::ImageFile& _file, int32_t _index)
{
    const E57::Node data3D = data3D_of(_file);
    if (!data3D)
        return E57::Node();
    // With 3 entries the indices 0 to 2 are accepted; a negative index is refused as well.
    if (data3D.child_count() == 0 || _index < 0 || _index >= data3D.child_count()) {
        NOXA_LOG_F(ERROR, "File doesn't contain valid informations.");
        return E57::Node();
    }
    E57::Node node = data3D.child(_index);
    // An entry that exists but is no structure raises an exception instead of returning null, so
    // get_scan() reports the reason from the exception.
    if (node.type() != E57::NodeType::Structure)
        E57::raise(E57::ErrorCode::BadType, node.path_name() + " is not a structure");
    return node;
}

// Name and acquisition times of a scan entry into the header; its elements on the detail log.
void read_identity(const E57::Node& _node, int32_t _index, RangeData& _scan)
{
    if (const E57::Node name = _node.find("name"))
        _scan.header.setString("name", name.string_value());
    for (const char* key : {"acquisitionStart", "acquisitionEnd"}) {
        const E57::Node time = _node.find(key);
        if (time && time.type() == E57::NodeType::Structure)
            if (const E57::Node value = time.find("dateTimeValue"))
                _scan.header.setDouble(key, value.float_value());
    }
    NOXA_VLOG_F(kE57Detail, "get_scan: %d", int(_index));
    for (int64_t i = 0; i < _node.child_count(); ++i)
        NOXA_VLOG_F(kE57Detail, "\t%s", _node.child(i).element_name().c_str());
}

// The points of a scan entry: one property per group of fields.
bool read_points(E57::ImageFile& _file, const E57::Node& _node, const E57::Node& _points, int32_t _index,
                 const std::string& _path, RangeData& _scan)
{
    if (_points.type() != E57::NodeType::CompressedVector)
        E57::raise(E57::ErrorCode::BadType, _points.path_name() + " is not a compressed vector");
    // The count is checked against the section's size before anything is allocated for it.
    const size_t n = size_t(E57::CompressedVectorReader::checked_record_count(_file, _points));
    // Properties the scan already has are grown to n points here, before the field reader prepares
    // its own.
    resize_mapped(_scan, n);
    NOXA_LOG_S(INFO) << "Reading scan " << _index << " with " << n << " points";
    E57FieldReader fields(_node, _points, _scan);
    if (!fields.prepare())
        return false;
    if (!fields.read(_file)) {
        NOXA_LOG_S(ERROR) << "Failed to parse E57 file: " << _path;
        return false;
    }
    // Reached only when the records were read completely; after a failure the scan keeps its new
    // size but finish() is not run.
    fields.finish();
    return true;
}

} // namespace

Eigen::Matrix4d quaternion_to_matrix(double w, double x, double y, double z)
{
    // Expects a unit quaternion: the diagonal uses w * w + x * x - y * y - z * z, so a quaternion
    // of length 2 would scale the result by 4. For w = z = 0.7071 the first row becomes (0, -1, 0)
    // and the second (1, 0, 0), a quarter turn about z. The fourth row and column stay as in the
    // identity.
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 0) = w * w + x * x - y * y - z * z;
    m(0, 1) = 2 * (x * y - w * z);
    m(0, 2) = 2 * (x * z + w * y);
    m(1, 0) = 2 * (x * y + w * z);
    m(1, 1) = w * w - x * x + y * y - z * z;
    m(1, 2) = 2 * (y * z - w * x);
    m(2, 0) = 2 * (x * z - w * y);
    m(2, 1) = 2 * (y * z + w * x);
    m(2, 2) = w * w - x * x - y * y + z * z;
    return m;
}

uint64_t E57Reader::n_scans(const std::string& path)
{
    uint64_t count = 0;
    // The result is ignored, so 0 stands for an unreadable file as well as for one without scans.
    // Callers that need the difference use count_scans().
    count_scans(path, count);
    return count;
}

bool E57Reader::count_scans(const std::string& path, uint64_t& count, std::string* error)
{
    // Cleared first, so that a failure leaves 0 and not the caller's old value.
    count = 0;
    try {
        E57::ImageFile file(path, E57::ImageFile::Mode::Read);
        // a file without "/data3D" holds no scans; one whose "/data3D" is something else is damaged
        if (!file.root().find("/data3D")) {
            NOXA_LOG_F(WARNING, "File doesn't contain 3D images.");
            return true;
        }
        // The list is known to exist here, so a null node can only mean that it has the wrong
        // type.
        const E57::Node data3D = data3D_of(file);
        if (!data3D) {
            if (error)
                *error = "\"/data3D\" is not a list of scans";
            return false;
        }
        count = uint64_t(data3D.child_count());
        return true;
    } catch (const E57::E57Exception& e) {
        NOXA_LOG_S(ERROR) << "Error during reading file: " << path << " what: " << e.what();
        if (error)
            *error = e.what();
        return false;
    }
}

bool E57Reader::read_pose(const E57::Node& scan_node, Eigen::Matrix4d& pose)
{
    // Set before anything else, so the caller has a usable matrix even when false is returned for
    // a missing pose.
    pose.setIdentity();
    const E57::Node p = scan_node.find("pose");
    if (!p) {
        NOXA_LOG_F(INFO, "No pose defined, set to identity.");
        return false;
    }
    // Rotation and translation are optional on their own: a pose with only a translation keeps the
    // rotation (1, 0, 0, 0), and one with only a rotation stays at the origin.
    double w = 1, x = 0, y = 0, z = 0;
    if (p.find("rotation")) {
        w = p.get_float("rotation/w");
        x = p.get_float("rotation/x");
        y = p.get_float("rotation/y");
        z = p.get_float("rotation/z");
    }
    double t[3] = {0, 0, 0};
    if (p.find("translation")) {
        t[0] = p.get_float("translation/x");
        t[1] = p.get_float("translation/y");
        t[2] = p.get_float("translation/z");
    }
    const E57::Node description = scan_node.find("description");
    // The sign change needs both the exact description text and a "sphericalBounds" element; other
    // files keep their translation as stored.
    if (description && description.type() == E57::NodeType::String &&
        description.string_value() == "this file is generated by Autodesk ReCap" &&
        scan_node.find("sphericalBounds")) {
        NOXA_LOG_F(INFO, "Negating translation for specific e57 produced by Autodesk ReCap.");
        for (double& v : t)
            v = -v;
    }
    // Writers round the quaternion, and some write zeros for no rotation: only its direction counts.
    const double largest = std::max({std::abs(w), std::abs(x), std::abs(y), std::abs(z)});
    // Four zeros give a largest value of 0, and an infinite component gives an infinite one.
    // Neither can be normalised, so the rotation is dropped while the translation is kept.
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        NOXA_LOG_F(WARNING, "Pose rotation (%g, %g, %g, %g) is no rotation: taken as none", w, x, y, z);
        w = 1, x = y = z = 0;
    } else {
        // Dividing by the largest component first keeps the squares from overflowing or vanishing:
        // 1e200 squared no longer fits a double. For (2, 0, 0, 2) this gives (1, 0, 0, 1), then a
        // length of 1.4142 and finally (0.7071, 0, 0, 0.7071).
        w /= largest, x /= largest, y /= largest, z /= largest;
        const double length = std::sqrt(w * w + x * x + y * y + z * z);
        w /= length, x /= length, y /= length, z /= length;
    }
    pose = quaternion_to_matrix(w, x, y, z);
    // The translation goes in after the rotation, because quaternion_to_matrix() returns a whole
    // new matrix with a zero fourth column above its last row.
    pose(0, 3) = t[0];
    pose(1, 3) = t[1];
    pose(2, 3) = t[2];
    return true;
}

bool E57Reader::get_scan(const std::string& path, int32_t index, RangeData& scan, std::string* error)
{
    Platform::Stopwatch timer;
    const auto because = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    try {
        E57::ImageFile file(path, E57::ImageFile::Mode::Read);
        // The cause of a null node has already been logged by the helper; only the text for the
        // caller is added here.
        const E57::Node node = scan_entry(file, index);
        if (!node)
            return because("the file holds no scan " + std::to_string(index + 1));
        read_identity(node, index, scan);
        Eigen::Matrix4d pose;
        // A missing pose is no failure: the matrix is then the identity, and "sop" is set in
        // either case.
        read_pose(node, pose);
        scan.header.setMatrix("sop", pose);
        // A scan without points is no failure: it ends with its header.
        if (const E57::Node points = node.find("points"))
            if (!read_points(file, node, points, index, path, scan))
                return because("the point records could not be read");
        file.close();
        NOXA_LOG_S(INFO) << "Read file after: " << timer.elapsed_ms();
        return true;
    } catch (const E57::E57Exception& e) {
        NOXA_LOG_S(ERROR) << "Error during reading file: " << path << " what: " << e.what();
        // The scan is not rolled back: header values read before the exception stay in it.
        return because(e.what());
    }
}

} // namespace Noxa
