/*
 * Stores properties as a sequence of self-describing records and reads them back. Loading takes
 * two passes over the same bytes: scan_property_records() checks names, codes and lengths and puts
 * the stream back, then read_property_records() unpacks the arrays into the point set. The type
 * code in each record selects the element type through with_code_type(), for sizes as well as for
 * the arrays created. Writing walks the filled slots in order and stops at the first failure.
 */
#include "base/SplatCloud/PropertyRecords.h"

#include "base/File/BinaryIO.h"
#include "base/File/ByteArray.h"
#include "platform/log/Log.h"

#include <iostream>

namespace Noxa {

void log_file_summary(const char* what, const std::string& name, int64_t type, uint64_t properties,
                      uint64_t n, double seconds)
{
    NOXA_LOG_S(INFO) << what;
    NOXA_LOG_S(INFO) << "\tFile           : " << name;
    NOXA_LOG_S(INFO) << "\tFile type      : " << type;
    NOXA_LOG_S(INFO) << "\tProperties     : " << properties;
    NOXA_LOG_S(INFO) << "\tPoints         : " << n;
    NOXA_LOG_S(INFO) << "\tTime           : " << seconds << "s";
}

size_t element_size_of_code(uint32_t code)
{
    // Stays 0 when the code has no built-in type, because the lambda is then not called. Code 3
    // (double) gives 8.
    size_t size = 0;
    with_code_type(code, [&](auto tag) { size = sizeof(tag); });
    return size;
}

namespace {

bool scan_one_record(std::istream& in, uint64_t n, std::string& problem, bool& known,
                     bool (*allowed)(uint32_t))
{
    uint32_t code = 0;
    // Turns false only for a refused code. In the other failures it stays true and `problem` says
    // what is damaged, which is how the caller tells the two outcomes apart.
    known = true;
    uint32_t name_length = 0;
    // The length is compared with the bytes left before the name is read, so a damaged value
    // cannot ask for a string of up to 4 GiB.
    if (!read_u32_le(in, name_length) || name_length > stream_bytes_left(in)) {
        problem = "name length beyond the end of the file";
        return false;
    }
    std::string name;
    if (!read_bytes_checked(in, name_length, name) || !read_u32_le(in, code)) {
        problem = "record cut short";
        return false;
    }
    if (!allowed(code)) {
        known = false;
        return false;
    }
    uint64_t compressed = 0;
    if (!read_u64_le(in, compressed) || compressed > stream_bytes_left(in)) {
        problem = "array of \"" + name + "\" beyond the end of the file";
        return false;
    }
    // The compressed length must fit the point count from both sides. For 1000 floats the array
    // takes 4000 bytes: 100 compressed bytes could expand to at most 100 * 22 + 16 = 2216 and are
    // refused, while 200 allow 4416 and pass.
    const uint64_t bytes = n * element_size_of_code(code);
    if (compressed > max_compressed_byte_array_length(bytes) ||
        bytes > compressed * kMaxSnappyExpansion + 16) {
        problem = "array of \"" + name + "\" does not match the point count";
        return false;
    }
    in.seekg(static_cast<std::streamoff>(compressed), std::ios::cur);
    if (!in.good()) {
        problem = "record cut short";
        return false;
    }
    return true;
}

} // namespace

RecordScan scan_property_records(std::istream& in, uint64_t count, uint64_t n, bool (*allowed)(uint32_t))
{
    RecordScan result;
    const std::istream::pos_type start = in.tellg();
    for (uint64_t i = 0; i < count; ++i) {
        bool known = true;
        if (!scan_one_record(in, n, result.problem, known, allowed)) {
            result.status = known ? RecordScan::Damaged : RecordScan::UnknownCode;
            break;
        }
        ++result.records_ok;
    }
    // A failed read leaves the stream in an error state in which seekg() does nothing, so the
    // state is cleared first.
    in.clear();
    in.seekg(start);
    return result;
}

bool read_record_head(std::istream& in, std::string& name, uint32_t& code)
{
    uint32_t name_length = 0;
    return read_u32_le(in, name_length) && read_bytes_checked(in, name_length, name) && read_u32_le(in, code);
}

bool read_record_array(std::istream& in, PointBaseKernel& points, const std::string& name, uint32_t code)
{
    bool ok = false;
    with_code_type(code, [&](auto tag) {
        using T = decltype(tag);
        PropertyHandle h = kNoProperty;
        if (!points.get_property<T>(h, name))
            points.add_property<T>(h, name);
        PointPropertyT<T>& p = points.property_array<T>(h);
        // The byte count comes from the property's current size, not from the record, so the point
        // set must have its final point count before any record is read.
        ok = read_byte_array(in, static_cast<char*>(p.raw_data()), p.size() * sizeof(T), true);
    });
    return ok;
}

bool write_property_record(std::ostream& out, const PointPropertyBase& property, uint32_t code)
{
    const std::string& name = property.name();
    write_u32_le(out, static_cast<uint32_t>(name.size()));
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    write_u32_le(out, code);
    const size_t bytes = property.size() * property.element_size();
    const size_t written = write_byte_array(out, static_cast<const char*>(property.raw_data()), bytes, true);
    // The stream keeps its error state, so this one test also covers the name and the code written
    // before the array.
    return written > 0 && out.good();
}

bool read_property_records(std::istream& in, PointBaseKernel& points, uint64_t count,
                           bool (*allowed)(uint32_t), const std::string& name, const char* head_error,
                           const char* unknown_code)
{
    for (uint64_t i = 0; i < count; ++i) {
        std::string property_name;
        uint32_t code = 0;
        if (!read_record_head(in, property_name, code)) {
            if (head_error)
                NOXA_LOG_S(ERROR) << head_error;
            return false;
        }
        if (!allowed(code)) {
            NOXA_LOG_S(ERROR) << unknown_code;
            return false;
        }
        // Properties read from earlier records stay in `points` when a later record fails; nothing
        // is rolled back.
        if (!read_record_array(in, points, property_name, code)) {
            NOXA_LOG_S(ERROR) << "This should not happen";
            NOXA_LOG_S(ERROR) << "Could not read property \"" << property_name << "\" of: " << name;
            return false;
        }
    }
    return true;
}

bool write_property_records(std::ostream& out, const PointBaseKernel& points)
{
    const PointPropContainter& properties = points.properties();
    for (size_t i = 0; i < properties.size(); ++i) {
        const PointPropertyBase* p = properties.property(i);
        // Slots emptied by a removal get no record. The number of records is therefore the number
        // of filled slots, which can be smaller than properties.size().
        if (!p)
            continue;
        uint32_t code = 0;
        p->type_code(code);
        if (!write_property_record(out, *p, code))
            return false;
    }
    return true;
}

} // namespace Noxa
