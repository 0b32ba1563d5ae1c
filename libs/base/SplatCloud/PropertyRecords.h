#pragma once
// The property records shared by the type-3 point-cloud file and the range-data file:
//   u32 name length, name bytes, u32 type code, u64 compressed length C, C bytes of snappy data
// holding the n elements of the property. Readers first walk the records without allocating
// anything and check every length against the bytes left, then read them.

#include "base/SplatCloud/PointBaseKernel.h"
#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace Noxa {

// Element size of a type code, 0 for a code without a built-in element type.
size_t element_size_of_code(uint32_t code);

// Calls f(T()) for the element type of a code; false when the code has none built in.
template <class F> bool with_code_type(uint32_t code, F&& f)
{
    switch (code) {
    case 0:
        f(0.0f);
        return true;
    case 2:
        f(Vec3f());
        return true;
    case 3:
        f(0.0);
        return true;
    case 5:
        f(Vec3d());
        return true;
    case 6:
        f(0);
        return true;
    case 15:
        f(0u);
        return true;
    case 16:
        f(Vec2ui());
        return true;
    case 18:
        f(static_cast<unsigned short>(0));
        return true;
    case 20:
        f(Vec3us());
        return true;
    case 21:
        f(static_cast<unsigned char>(0));
        return true;
    case 23:
        f(Vec3uc());
        return true;
    default:
        return false;
    }
}

// A point count that no stored array vouches for is believed only this far, so that a damaged count
// cannot make a reader allocate much.
constexpr uint64_t kMaxPointsWithoutData = 65536;

// Logs what was read or written ("Loaded SplatData", "Wrote SplatData"), one line per message.
void log_file_summary(const char* what, const std::string& name, int64_t type, uint64_t properties,
                      uint64_t n, double seconds);

// Snappy cannot expand data by more than this factor (its longest copy, 64 bytes, takes 3 bytes).
constexpr uint64_t kMaxSnappyExpansion = 22;

// The outcome of walking the records.
struct RecordScan
{
    enum Status { Ok, UnknownCode, Damaged };
    Status status = Ok;
    uint32_t records_ok = 0; // records before the unknown code or the damage
    std::string problem;     // what is damaged
};

// Walks `count` records from the current position for n points, accepting the codes for which
// `allowed(code)` is true, and returns to the position. Allocates nothing beyond a name.
RecordScan scan_property_records(std::istream& in, uint64_t count, uint64_t n, bool (*allowed)(uint32_t));

// Reads one record head (name and code); false on a short read.
bool read_record_head(std::istream& in, std::string& name, uint32_t& code);

// Reads the compressed array of the record into a property of the code's type named `name` (found
// by name and exact type, else added). False when the array cannot be read.
bool read_record_array(std::istream& in, PointBaseKernel& points, const std::string& name, uint32_t code);

// Writes one record of a property (name, code, compressed array); false when the stream failed.
bool write_property_record(std::ostream& out, const PointPropertyBase& property, uint32_t code);

// Reads `count` records, already walked by scan_property_records(), into `points`. On failure logs
// `head_error` (when not null) for a cut record head, `unknown_code` for a code that `allowed` refuses, and
// for an unreadable array which property of the file `name` it was.
bool read_property_records(std::istream& in, PointBaseKernel& points, uint64_t count,
                           bool (*allowed)(uint32_t), const std::string& name, const char* head_error,
                           const char* unknown_code);

// Writes a record for every property of `points` (their codes checked by the caller); stops at the first
// failure and returns false then.
bool write_property_records(std::ostream& out, const PointBaseKernel& points);

} // namespace Noxa
