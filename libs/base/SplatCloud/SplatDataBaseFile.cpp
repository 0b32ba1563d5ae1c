// Reading and writing the cloud's binary point-cloud file.
#include "base/File/BinaryIO.h"
#include "base/File/ByteArray.h"
#include "base/File/FileReplace.h"
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/PropertyRecords.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"
#include "platform/system/RegularFileStream.h"

#include <cfloat>
#include <iostream>

namespace Noxa {

namespace {

// The writer's check and both passes of the record reader use this one list, so a code added here
// is accepted in both directions.
bool storable_in_point_cloud_file(uint32_t code)
{
    switch (code) {
    case 0:
    case 2:
    case 3:
    case 6:
    case 15:
    case 18:
    case 21:
        return true;
    default:
        return false;
    }
}

size_t filled_slots(const SplatDataBase& cloud)
{
    // Slots can be null, so the size of the container is not the number of properties.
    size_t k = 0;
    for (size_t i = 0; i < cloud.properties().size(); ++i)
        k += cloud.properties().property(i) != nullptr;
    return k;
}

template <class T> bool write_array(std::ostream& out, const std::vector<T>& v, bool compress)
{
    // An empty uncompressed array has no bytes to write, so a result of 0 is accepted while the
    // stream is good. An empty compressed array must still report a positive result.
    return write_byte_array(out, reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T), compress) >
               0 ||
           (v.empty() && !compress && out.good());
}

template <class T> bool read_array(std::istream& in, std::vector<T>& v, bool compressed)
{
    // Fills exactly the current size of v, so the caller must have resized the cloud beforehand.
    return read_byte_array(in, reinterpret_cast<char*>(v.data()), v.size() * sizeof(T), compressed);
}

// Checks that the next array of `bytes` uncompressed bytes fits in the file, and steps over it.
bool skip_array(std::istream& in, uint64_t bytes, bool compressed)
{
    // An uncompressed array has no length in the file; a compressed one is preceded by its stored
    // length in 64 bits.
    uint64_t length = bytes;
    if (compressed) {
        if (!read_u64_le(in, length))
            return false;
        // The stored length must be plausible both ways: not longer than compression could make
        // it, and not so short that it could never expand to `bytes`.
        if (length > max_compressed_byte_array_length(bytes) || bytes > length * kMaxSnappyExpansion + 16)
            return false;
    }
    // Compared explicitly because seeking past the end of a file need not fail. The length prefix
    // has already been consumed at this point.
    if (length > stream_bytes_left(in))
        return false;
    in.seekg(static_cast<std::streamoff>(length), std::ios::cur);
    return in.good();
}

// Walks the arrays of a type-1 or type-2 file; returns the number of optional arrays (0 to 2), or
// -1 when an array does not fit.
int scan_classic_arrays(std::istream& in, uint64_t n, bool compressed)
{
    const std::istream::pos_type start = in.tellg();
    int optional = -1;
    // Points, normals, radii and colors in file order. n is 64 bits wide here, so 12 * n cannot
    // wrap even for 4294967295 points.
    const uint64_t required[4] = {12 * n, 12 * n, 4 * n, 4 * n};
    bool ok = true;
    for (uint64_t bytes : required)
        ok = ok && skip_array(in, bytes, compressed);
    if (ok) {
        optional = 0;
        // Nothing in the header announces the optional arrays; leftover data does. With 10 points
        // uncompressed, 320 bytes hold the required arrays, 360 add the indices and 480 the clip
        // lines too. Clip lines therefore cannot occur without indices.
        if (stream_has_more_data(in)) {
            optional = skip_array(in, 4 * n, compressed) ? 1 : -1;
            if (optional == 1 && stream_has_more_data(in))
                optional = skip_array(in, 12 * n, compressed) ? 2 : -1;
        }
    }
    // The flags are cleared first, because seekg does nothing on a stream that has failed. The
    // caller then reads from the first array again.
    in.clear();
    in.seekg(start);
    return optional;
}

bool read_classic(SplatDataBase& cloud, std::istream& in, uint32_t n, bool compressed,
                  const std::string& name, uint64_t& properties)
{
    // n comes straight from the file. Scanning before resize means that a count the data cannot
    // back is refused before memory is allocated for it.
    const int optional = scan_classic_arrays(in, n, compressed);
    if (optional < 0) {
        NOXA_LOG_S(ERROR) << "open_binary_file() error reading binary file";
        NOXA_LOG_S(ERROR) << "Point-cloud file cut short or damaged: " << name;
        return false;
    }
    cloud.reset();
    cloud.add_normals();
    cloud.add_radii();
    cloud.add_colors();
    cloud.resize(n);
    // The order must match write_point_cloud_stream, since the arrays carry no names.
    bool ok = read_array(in, cloud.points(), compressed) && read_array(in, cloud.normals(), compressed) &&
              read_array(in, cloud.radii(), compressed) && read_array(in, cloud.colors(), compressed);
    properties = 4;
    if (ok && optional >= 1) {
        cloud.add_indices();
        std::fill(cloud.indices().begin(), cloud.indices().end(), -1);
        ok = read_array(in, cloud.indices(), compressed);
        ++properties;
    }
    if (ok && optional >= 2) {
        cloud.add_cliplines();
        std::fill(cloud.cliplines().begin(), cloud.cliplines().end(), Vec3f(1.0f, 0.0f, -FLT_MAX));
        ok = read_array(in, cloud.cliplines(), compressed);
        ++properties;
    }
    // The scan checks lengths only, so reading can still fail here, for example in decompression.
    // The cloud then already has n points with partly read values, and the caller must go by the
    // result.
    if (!ok) {
        NOXA_LOG_S(ERROR) << "open_binary_file() error reading binary file";
        return false;
    }
    return true;
}

bool read_records(SplatDataBase& cloud, std::istream& in, uint32_t n, const std::string& name,
                  uint64_t& properties)
{
    int32_t records = 0;
    if (!read_i32_le(in, records)) {
        NOXA_LOG_S(ERROR) << "open_binary_file() error reading binary file";
        return false;
    }
    // Checked before the conversion to unsigned, where -1 would become a huge count.
    if (records < 0) {
        NOXA_LOG_S(ERROR) << "open_binary_file() error reading binary file";
        NOXA_LOG_S(ERROR) << "Damaged point-cloud file (negative record count " << records << "): " << name;
        return false;
    }
    const uint64_t count = static_cast<uint64_t>(records);
    // Scans the records before the cloud is changed, with the same type check as the actual read
    // below.
    const RecordScan scan = scan_property_records(in, count, n, storable_in_point_cloud_file);
    if (scan.status == RecordScan::Damaged) {
        NOXA_LOG_S(ERROR) << "open_binary_file() error reading binary file";
        NOXA_LOG_S(ERROR) << "Damaged point-cloud file (record " << scan.records_ok << ": " << scan.problem
                          << "): " << name;
        return false;
    }
    // Without any record the file holds nothing that backs n, so the count alone may only cause a
    // limited allocation.
    if (scan.records_ok == 0 && n > kMaxPointsWithoutData) {
        NOXA_LOG_S(ERROR) << "open_binary_file() error reading binary file";
        NOXA_LOG_S(ERROR) << "Damaged point-cloud file (" << n << " points without point data): " << name;
        return false;
    }
    cloud.reset();
    cloud.resize(n);
    if (!read_property_records(in, cloud, count, storable_in_point_cloud_file, name,
                               "open_binary_file() error reading binary file",
                               "open_binary_file() unknown Property type"))
        return false;
    // The records may have brought in standard properties, which has_normals and the accessors see
    // only once the caches are refreshed.
    cloud.update_handles();
    properties = count;
    return true;
}

} // namespace

uint32_t choose_point_cloud_file_type(const SplatDataBase& cloud)
{
    // Types 1 and 2 have fixed sets of arrays, so the number of properties must match exactly. A
    // cloud with points, normals, radii and colors gets type 1; adding intensities makes five
    // properties and leads to type 3, which keeps them.
    const size_t k = filled_slots(cloud);
    const bool classic = cloud.has_normals() && cloud.has_radii() && cloud.has_colors();
    if (classic && k == 4 && !cloud.has_cliplines() && !cloud.has_indices())
        return 1;
    if (classic && k == 6 && cloud.has_cliplines() && cloud.has_indices())
        return 2;
    return 3;
}

bool write_point_cloud_stream(const SplatDataBase& cloud, std::ostream& out, uint32_t type,
                              const std::string& name)
{
    Platform::Stopwatch timer;
    const uint64_t n = cloud.num_points();
    // The header stores the count in 32 bits, so a larger one would be cut by the cast below.
    if (n > 0xFFFFFFFFull) {
        NOXA_LOG_S(ERROR) << "Cannot write " << n << " points to " << name
                          << ": a point-cloud file holds at most 4294967295 points";
        return false;
    }
    if (type < 1 || type > 3) {
        NOXA_LOG_S(ERROR) << "write_binary_file_internal() unknown file type: " << type;
        return false;
    }
    const bool classic = cloud.has_normals() && cloud.has_radii() && cloud.has_colors();
    // A caller may ask for a type directly. Only missing properties are refused; properties beyond
    // those of type 1 or 2 are not written.
    if ((type == 1 && !classic) ||
        (type == 2 && !(classic && cloud.has_indices() && cloud.has_cliplines()))) {
        NOXA_LOG_S(ERROR) << "write_binary_file_internal() the cloud lacks properties of file type " << type
                          << ": " << name;
        return false;
    }
    // In layout 3 every property must be storable before anything is written.
    uint64_t properties = 0;
    if (type == 3) {
        for (size_t i = 0; i < cloud.properties().size(); ++i) {
            const PointPropertyBase* p = cloud.properties().property(i);
            if (!p)
                continue;
            uint32_t code = 0;
            if (!p->type_code(code)) {
                NOXA_LOG_S(ERROR) << "write_binary_file_internal() could not determine property type: "
                                  << p->name();
                return false;
            }
            if (!storable_in_point_cloud_file(code)) {
                NOXA_LOG_S(ERROR) << "write_binary_file_internal() unknown property type when writing array: "
                                  << p->name();
                return false;
            }
            // This count is written ahead of the records, so null slots must not be included.
            ++properties;
        }
    }

    // read_point_cloud_stream expects these two fields first, in this order, for all three types.
    write_i32_le(out, static_cast<int32_t>(type));
    write_u32_le(out, static_cast<uint32_t>(n));
    bool ok = out.good();
    if (type == 1 || type == 2) {
        const bool compress = type == 2;
        ok = ok && write_array(out, cloud.points(), compress) &&
             write_array(out, cloud.normals(), compress) && write_array(out, cloud.radii(), compress) &&
             write_array(out, cloud.colors(), compress);
        properties = 4;
        if (type == 2) {
            // Indices come before clip lines, as scan_classic_arrays expects.
            ok = ok && write_array(out, cloud.indices(), true) && write_array(out, cloud.cliplines(), true);
            properties = 6;
        }
    } else {
        write_i32_le(out, static_cast<int32_t>(properties));
        ok = ok && write_property_records(out, cloud);
    }
    // Flushed before the check, so that an error in writing buffered data still shows in
    // out.good().
    out.flush();
    if (!ok || !out.good()) {
        NOXA_LOG_S(ERROR) << "write_binary_file_internal() could not write: " << name;
        return false;
    }
    if (cloud.verbose())
        log_file_summary("Wrote SplatData", name, type, properties, n, timer.elapsed_s());
    return true;
}

bool write_binary_file_internal(const SplatDataBase& cloud, const char* path, uint32_t file_type,
                                const std::string& folder, Platform::Durability durability)
{
    // A null path becomes an empty name, since a std::string must not be built from a null
    // pointer.
    const std::string target = path ? path : "";
    return replace_file_through_stream(
        target, [&](std::ostream& out) { return write_point_cloud_stream(cloud, out, file_type, target); },
        folder, durability);
}

bool read_point_cloud_stream(SplatDataBase& cloud, std::istream& in, const std::string& name)
{
    Platform::Stopwatch timer;
    // From here on the old points are gone, even if the header turns out to be unreadable.
    cloud.clear();
    int32_t type = 0;
    uint32_t n = 0;
    if (!read_i32_le(in, type) || !read_u32_le(in, n)) {
        NOXA_LOG_S(ERROR) << "open_binary_file() ifs is bad after reading header";
        return false;
    }
    uint64_t properties = 0;
    bool ok = false;
    if (type == 1 || type == 2) {
        ok = read_classic(cloud, in, n, type == 2, name, properties);
    } else if (type == 3) {
        ok = read_records(cloud, in, n, name, properties);
    } else {
        NOXA_LOG_S(ERROR) << "open_binary_file() unknown file type: " << type;
        return false;
    }
    if (!ok)
        return false;
    if (cloud.verbose())
        log_file_summary("Loaded SplatData", name, type, properties, n, timer.elapsed_s());
    return true;
}

bool SplatDataBase::open_binary_file(const char* path)
{
    // Done before opening, so a file that cannot be opened leaves a cloud without points and not
    // the previous content.
    clear();
    Platform::RegularFileStream in(path ? path : "");
    if (!in.is_open()) {
        NOXA_LOG_S(ERROR) << "open_binary_file() unable to open: " << (path ? path : "") << " (" << in.error()
                          << ")";
        return false;
    }
    return read_point_cloud_stream(*this, in, path);
}

bool SplatDataBase::write_binary_file(const char* path, uint32_t file_type, const std::string& folder,
                                      Platform::Durability durability)
{
    // Resolved here because write_point_cloud_stream accepts only types 1 to 3.
    if (file_type == kPointCloudFileAuto)
        file_type = choose_point_cloud_file_type(*this);
    return write_binary_file_internal(*this, path, file_type, folder, durability);
}

} // namespace Noxa
