/*
 * Keeps one E57 file open and reads scans from it by index. open() finds "/data3D" and stores the
 * file, the node and the count, which read_scan() then uses for each request without opening the
 * file again. A scan's header values are filled first, then its points pass through
 * E57FieldReader. E57 exceptions are caught in open() and read_scan(), which turn them into a log
 * line, an error text and false.
 */
#include "base/File/E57ScanFile.h"

#include "base/File/E57FieldReader.h"
#include "base/File/E57Log.h"
#include "base/File/E57ScanStorage.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/RangeData.h"
#include "e57/CompressedVectorReader.h"
#include "e57/E57Exception.h"
#include "e57/ImageFile.h"
#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"

#include <Eigen/Core>

namespace Noxa {

namespace {

// Name and acquisition times of a scan entry into the header; its elements on the detail log.
void read_identity(const E57::Node& _node, int32_t _index, RangeData& _scan)
{
    if (const E57::Node name = _node.find("name"))
        _scan.header.setString("name", name.string_value());
    for (const char* key : {"acquisitionStart", "acquisitionEnd"}) {
        const E57::Node time = _node.find(key);
        // An entry without a time structure, or without a value in it, leaves the header key
        // untouched.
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
    // The scan gets its n points before the field reader is built on it.
    resize_mapped(_scan, n);
    NOXA_LOG_S(INFO) << "Reading scan " << _index << " with " << n << " points";
    E57FieldReader fields(_node, _points, _scan);
    // The order is fixed: prepare(), then read(), then finish(), and a failure in either of the
    // first two skips the rest.
    if (!fields.prepare())
        return false;
    if (!fields.read(_file)) {
        NOXA_LOG_S(ERROR) << "Failed to parse E57 file: " << _path;
        return false;
    }
    fields.finish();
    return true;
}

} // namespace

E57ScanFile::E57ScanFile() = default;

E57ScanFile::~E57ScanFile() = default;

bool E57ScanFile::open(const std::string& path, std::string* error)
{
    // The previous file is dropped first, so after a failed open() the object is closed rather
    // than still serving the old file.
    close();
    m_path = path;
    try {
        auto file = std::make_unique<E57::ImageFile>(path, E57::ImageFile::Mode::Read);
        const E57::Node data3D = file->root().find("/data3D");
        if (data3D && data3D.type() != E57::NodeType::Vector) {
            NOXA_LOG_F(ERROR, "File Corrupted. Error during opening.");
            if (error)
                *error = "\"/data3D\" is not a list of scans";
            return false;
        }
        m_hasData3D = bool(data3D);
        m_count = data3D ? uint64_t(data3D.child_count()) : 0;
        m_data3D = data3D;
        // The file is stored last, once nothing is left that can fail. is_open() looks only at
        // this pointer, so an exception before this point leaves the object closed.
        m_file = std::move(file);
        return true;
    } catch (const E57::E57Exception& e) {
        NOXA_LOG_S(ERROR) << "Error during reading file: " << path << " what: " << e.what();
        if (error)
            *error = e.what();
        return false;
    }
}

bool E57ScanFile::read_scan(int32_t index, RangeData& scan, std::string* error)
{
    Platform::Stopwatch timer;
    const auto because = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_file)
        return because("the file is not open");
    if (!m_hasData3D) {
        NOXA_LOG_F(ERROR, "File doesn't contain 3D images.");
        return because("the file holds no scan " + std::to_string(int64_t(index) + 1));
    }
    // The sign is tested before the conversion to unsigned, where a negative index would become a
    // huge one.
    if (index < 0 || uint64_t(index) >= m_count) {
        NOXA_LOG_F(ERROR, "File doesn't contain valid informations.");
        // Messages count scans from 1, so index 4 is reported as scan 5. The widening keeps the
        // addition from overflowing at the largest index.
        return because("the file holds no scan " + std::to_string(int64_t(index) + 1));
    }
    try {
        const E57::Node node = m_data3D.child(index);
        if (node.type() != E57::NodeType::Structure)
            E57::raise(E57::ErrorCode::BadType, node.path_name() + " is not a structure");
        read_identity(node, index, scan);
        Eigen::Matrix4d pose;
        // The result is not needed: an entry without a pose leaves the matrix at identity, and
        // that is stored as "sop".
        E57Reader().read_pose(node, pose);
        scan.header.setMatrix("sop", pose);
        // A scan without points is no failure: it ends with its header.
        if (const E57::Node points = node.find("points"))
            if (!read_points(*m_file, node, points, index, m_path, scan))
                return because("the point records could not be read");
        // A failure before this point does not undo what was already read, so the scan may hold a
        // name, times, a pose or resized properties.
        NOXA_LOG_S(INFO) << "Read file after: " << timer.elapsed_ms();
        return true;
    } catch (const E57::E57Exception& e) {
        NOXA_LOG_S(ERROR) << "Error during reading file: " << m_path << " what: " << e.what();
        return because(e.what());
    }
}

void E57ScanFile::close()
{
    // The node is released before the file it came from.
    m_data3D = E57::Node();
    m_file.reset();
    m_hasData3D = false;
    m_count = 0;
}

} // namespace Noxa
