// The range-data file (".rbin"): file type 0, the header as compact JSON text, the point count and
// one compressed property record per property.
#include "base/SplatCloud/RangeData.h"

#include "base/File/BinaryIO.h"
#include "base/File/FileReplace.h"
#include "base/SplatCloud/PropertyRecords.h"
#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"
#include "platform/system/RegularFileStream.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

namespace Noxa {

namespace {

// Saves a scan to a stream and loads it back, with the file functions as thin wrappers around the
// stream functions. Writing first checks the point count and every property type, then emits the
// head and the records. Reading clears the scan, parses the head, walks the records to check them,
// and only then sizes the arrays and reads the data. A failed read does not bring back the earlier
// contents, and the header may already hold the values from the stream.
bool storable_in_range_file(uint32_t code)
{
    // The writer's check and both passes of the reader share this list, so a code added or dropped
    // here changes what can be saved and loaded alike.
    switch (code) {
    case 0:
    case 2:
    case 6:
    case 15:
    case 16:
    case 18:
    case 20:
    case 21:
    case 23:
        return true;
    default:
        return false;
    }
}

// Reads everything before the records: file type, header, point count and record count. False, with
// the reason logged, for a damaged header, a file type other than 0 or a negative record
// count.
bool read_file_head(std::istream& in, const std::string& name, VariantEntryMap& header, int32_t& type,
                    uint32_t& n, int32_t& records)
{
    int32_t header_length = 0;
    std::string text;
    QJsonParseError error{};
    QJsonDocument doc;
    // The order of the chain matters: a negative length is refused before the cast to unsigned,
    // which would turn -1 into 18446744073709551615.
    bool header_ok = read_i32_le(in, type) && read_i32_le(in, header_length) && header_length >= 0 &&
                     read_bytes_checked(in, static_cast<uint64_t>(header_length), text);
    if (header_ok) {
        // fromRawData refers to the bytes of text without copying them, so text must stay alive
        // and unchanged during parsing. The size fits an int because it came from a 32-bit length.
        doc = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())),
                                      &error);
        // Valid JSON is not enough: an array at the top level parses without error but is refused,
        // since the header needs an object.
        header_ok =
            error.error == QJsonParseError::NoError && doc.isObject() && header.fromJson(doc.object());
    }
    if (!header_ok) {
        NOXA_LOG_S(ERROR) << "could not open header: " << name;
        return false;
    }
    if (!read_u32_le(in, n)) {
        NOXA_LOG_S(ERROR) << "Range-data file cut short after the header: " << name;
        return false;
    }
    // Tested after the point count has been read, so a stream of another type that ends before
    // that count is reported as cut short instead.
    if (type != 0) {
        NOXA_LOG_S(ERROR) << "error: file type " << type << " not supported!!!";
        return false;
    }
    if (!read_i32_le(in, records)) {
        NOXA_LOG_S(ERROR) << "Range-data file cut short after the header: " << name;
        return false;
    }
    // The writer stores this count as unsigned, and both readings agree up to 2147483647. Anything
    // larger shows up here as negative and is refused.
    if (records < 0) {
        NOXA_LOG_S(ERROR) << "Damaged range-data file (negative record count " << records << "): " << name;
        return false;
    }
    return true;
}

} // namespace

bool RangeData::write_binary_stream(std::ostream& out, bool verbose, const std::string& name) const
{
    Platform::Stopwatch timer;
    // The count is stored in 32 bits. Without this check the cast further down would wrap, and
    // 4294967296 points would be written as 0.
    if (m_num_points > 0xFFFFFFFFull) {
        NOXA_LOG_S(ERROR) << "Cannot write " << m_num_points << " points to " << name
                          << ": a range-data file holds at most 4294967295 points";
        return false;
    }
    // Every property must be storable before anything is written.
    uint32_t count = 0;
    for (size_t i = 0; i < m_props.size(); ++i) {
        const PointPropertyBase* p = m_props.property(i);
        // Empty slots in the property set are passed over and not counted, so the stored record
        // count can be lower than m_props.size().
        if (!p)
            continue;
        uint32_t code = 0;
        if (!p->type_code(code) || !storable_in_range_file(code)) {
            NOXA_LOG_S(ERROR) << "Unknown property type: " << p->name();
            return false;
        }
        ++count;
    }
    QJsonObject json;
    if (!header.toJson(json))
        return false;
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);

    write_i32_le(out, 0);
    // The length is in bytes of the UTF-8 text, not in characters, and the reader takes exactly
    // that many bytes.
    write_i32_le(out, text.size());
    out.write(text.constData(), text.size());
    write_u32_le(out, static_cast<uint32_t>(m_num_points));
    write_u32_le(out, count);
    if (out.good())
        write_property_records(out, *this);
    // Flushing before the check brings out write errors that were still hidden in the buffer, such
    // as a full disk.
    out.flush();
    if (!out.good()) {
        NOXA_LOG_S(ERROR) << "Could not write range-data file: " << name;
        return false;
    }
    if (verbose) {
        log_file_summary("Wrote SplatData", name, 0, count, m_num_points, timer.elapsed_s());
        print_properties();
    }
    return true;
}

bool RangeData::write_binary_file(const std::string& path, bool verbose, const std::string& folder) const
{
    // The lambda passes the final path as the name, so log messages show the file the caller asked
    // for.
    return replace_file_through_stream(
        path, [&](std::ostream& out) { return write_binary_stream(out, verbose, path); }, folder);
}

bool RangeData::read_binary_stream(std::istream& in, bool verbose, const std::string& name)
{
    Platform::Stopwatch timer;
    clear();

    int32_t type = 0;
    uint32_t n = 0;
    int32_t records = 0;
    if (!read_file_head(in, name, header, type, n, records))
        return false;
    const uint64_t count = static_cast<uint64_t>(records);

    // Walk the records first: nothing is allocated for a count or length that the file cannot hold.
    const RecordScan scan = scan_property_records(in, count, n, storable_in_range_file);
    if (scan.status == RecordScan::Damaged) {
        NOXA_LOG_S(ERROR) << "Damaged range-data file (record " << scan.records_ok << ": " << scan.problem
                          << "): " << name;
        return false;
    }
    // With no record to back it, the point count is just a number in the head, yet the status bits
    // added below take one byte per point. A count of 4294967295 would claim about 4 GB for a file
    // of a few bytes.
    if (scan.records_ok == 0 && n > kMaxPointsWithoutData) {
        NOXA_LOG_S(ERROR) << "Damaged range-data file (" << n << " points without point data): " << name;
        return false;
    }

    // clear() left a fresh "StatusBits". It is removed so that the array from the file can take
    // its place, and the scan is sized before the records are read into it.
    PropertyHandle status = m_handles[kStatusBits];
    remove_property(status);
    resize(n);

    // A cut record head cannot happen after the walk above.
    if (!read_property_records(in, *this, count, storable_in_range_file, name, nullptr,
                               "Unknown Property type."))
        return false;
    // The filters and the conversion rely on status bits: a file without them gets zeroed ones.
    if (!has(kStatusBits))
        add_standard(kStatusBits);
    update_handles();
    if (verbose) {
        log_file_summary("Loaded SplatData", name, type, count, n, timer.elapsed_s());
        print_properties();
    }
    return true;
}

bool RangeData::read_binary_file(const std::string& path, bool verbose)
{
    // Repeats what the stream reader does, so that a path that cannot be opened also leaves an
    // empty scan and not the previous one.
    clear();
    Platform::RegularFileStream in(path);
    if (!in.is_open()) {
        NOXA_LOG_S(ERROR) << "file not open: " << path << " (" << in.error() << ")";
        return false;
    }
    return read_binary_stream(in, verbose, path);
}

} // namespace Noxa
