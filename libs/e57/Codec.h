/*
 * Turns the leaves of a prototype into flat field descriptions and moves record values between a
 * caller's strided memory and arrays of int64 or double. describe() prepares a field;
 * field_index() and check_buffer() then bind and validate a buffer, and the element copies rely on
 * that check having passed, since they do not test the pointer or the stride themselves.
 * dispatch() turns the buffer's run-time MemoryType into a C++ type, so that one template per
 * direction and value family serves the numeric element types. Strings bypass these copies.
 */
#pragma once
// Internal to the E57 layer: field descriptions and buffer element conversions shared by the
// compressed-vector reader and writer.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "e57/Buffer.h"
#include "e57/E57Exception.h"
#include "e57/Node.h"

namespace Noxa {
namespace E57 {
namespace detail {

// Records converted between the packets and the caller's buffers in one step, reading and writing.
constexpr size_t kChunk = 2048;

// How a field's values lie in its bytestream: integers and scaled integers are both bit-packed,
// floats keep their full width, strings carry a length prefix.
enum class Kind { BitPack, Float32, Float64, String };

// One prototype leaf, with the properties its codec needs copied out so that the inner loops do
// not query the node.
struct Field
{
    Node node;
    std::string path;
    Kind kind = Kind::BitPack;
    // Width of one packed value; 0 means that every value equals the minimum and nothing is
    // stored.
    unsigned bits = 0;
    // Bounds of the raw integer, before scale and offset; packed values are stored as their
    // distance from minimum.
    int64_t minimum = 0, maximum = 0;
    bool scaled = false;
    double scale = 1.0, offset = 0.0;
    // Bounds of Float32 and Float64 fields, which the writer enforces.
    double fmin = 0.0, fmax = 0.0;
};

// Accepts integer, scaled integer, float and string leaves; another node type raises, so later
// code can switch on kind without a fallback.
inline Field describe(const Node& _leaf, const Node& _prototype)
{
    Field f;
    f.node = _leaf;
    f.path = _leaf.path_below(_prototype);
    switch (_leaf.type()) {
    case NodeType::Integer:
    case NodeType::ScaledInteger:
        f.kind = Kind::BitPack;
        f.minimum = _leaf.integer_minimum();
        f.maximum = _leaf.integer_maximum();
        f.bits = bits_for_range(f.minimum, f.maximum);
        f.scaled = _leaf.type() == NodeType::ScaledInteger;
        if (f.scaled) {
            f.scale = _leaf.scale();
            f.offset = _leaf.offset();
        }
        break;
    case NodeType::Float:
        f.kind = _leaf.precision() == FloatPrecision::Single ? Kind::Float32 : Kind::Float64;
        f.fmin = _leaf.float_minimum();
        f.fmax = _leaf.float_maximum();
        break;
    case NodeType::String:
        f.kind = Kind::String;
        break;
    default:
        raise(ErrorCode::Unsupported, _leaf.path_name() + ": a " + node_type_name(_leaf.type()) +
                                          " cannot be a compressed vector field");
    }
    return f;
}

inline bool is_integer_memory(MemoryType t)
{
    return t != MemoryType::Float && t != MemoryType::Double && t != MemoryType::String;
}

inline size_t memory_size(MemoryType t)
{
    switch (t) {
    case MemoryType::Int8:
    case MemoryType::UInt8:
        return 1;
    case MemoryType::Int16:
    case MemoryType::UInt16:
        return 2;
    case MemoryType::Int32:
    case MemoryType::UInt32:
    case MemoryType::Float:
        return 4;
    case MemoryType::Int64:
    case MemoryType::Double:
        return 8;
    case MemoryType::String:
        return 0;
    }
    return 0;
}

// Whether the values of a field travel as integers (raw or unscaled) or as doubles for this buffer.
inline bool travels_as_double(const Field& f, const Buffer& b)
{
    // A scaled field without do_scaling hands over its raw integer, so it counts as an integer
    // here.
    return f.kind == Kind::Float32 || f.kind == Kind::Float64 || (f.scaled && b.do_scaling);
}

inline void check_buffer(const Field& f, const Buffer& b)
{
    if (b.type == MemoryType::String || f.kind == Kind::String) {
        if (b.type != MemoryType::String || f.kind != Kind::String || !b.strings)
            raise(ErrorCode::BadBuffer, "field \"" + f.path + "\": strings need a string buffer");
        return;
    }
    // A null base is accepted with a capacity of 0, where no element is touched.
    if (!b.base && b.capacity > 0)
        raise(ErrorCode::BadBuffer, "field \"" + f.path + "\": null buffer");
    if (b.stride < memory_size(b.type))
        raise(ErrorCode::BadBuffer, "field \"" + f.path + "\": stride too small");
    bool dbl = travels_as_double(f, b);
    // The two sides disagree when both are true (doubles against integer memory) or both are false
    // (integers against float or double memory). An int32_t buffer for a Float32 field therefore
    // needs do_conversion.
    if (dbl == is_integer_memory(b.type) && !b.do_conversion)
        raise(ErrorCode::BadBuffer, "field \"" + f.path + "\" needs type conversion for this buffer type");
}

// Index of the prototype field a buffer is bound to; raises when the prototype has no such field.
inline size_t field_index(const std::vector<Field>& fields, const Buffer& b, const Node& _vector)
{
    // The size stands for "not found", as no valid index can equal it.
    size_t idx = fields.size();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].path == b.path)
            idx = i;
    if (idx == fields.size())
        raise(ErrorCode::BadPath, _vector.path_name() + ": no field \"" + b.path + "\"");
    return idx;
}

// Compares in 64 bits, before any narrowing: 200 fits uint8_t but not int8_t, whose maximum is
// 127.
template <class T> bool fits(int64_t v)
{
    if constexpr (std::is_same_v<T, uint64_t>)
        return v >= 0;
    else
        return v >= int64_t(std::numeric_limits<T>::lowest()) && v <= int64_t(std::numeric_limits<T>::max());
}

// Store raw integers into a buffer of element type T (integer or floating).
template <class T>
void put_ints(const Buffer& b, size_t at, const int64_t* v, size_t n, const std::string& path)
{
    // The position counts records, not bytes: record 3 with a stride of 24 starts at byte 72.
    auto* p = static_cast<uint8_t*>(b.base) + at * b.stride;
    for (size_t i = 0; i < n; ++i, p += b.stride) {
        T x;
        if constexpr (std::is_integral_v<T>) {
            if (!fits<T>(v[i]))
                raise(ErrorCode::ValueOutOfRange,
                      "field \"" + path + "\": value " + std::to_string(v[i]) + " does not fit the buffer");
            x = T(v[i]);
        } else {
            // No range check is needed, as each int64 lies within the range of float; above 2^24 a
            // float may round it, so 16777217 becomes 16777216.
            x = T(v[i]);
        }
        // Copied bytewise because the caller's stride may leave elements unaligned for T.
        std::memcpy(p, &x, sizeof(T));
    }
}

template <class T>
void put_doubles(const Buffer& b, size_t at, const double* v, size_t n, const std::string& path)
{
    auto* p = static_cast<uint8_t*>(b.base) + at * b.stride;
    for (size_t i = 0; i < n; ++i, p += b.stride) {
        T x;
        if constexpr (std::is_integral_v<T>) {
            // Drops the fraction before the range test, so 127.9 still goes into an int8_t as 127.
            // The negated comparison also refuses NaN, for which both tests are false.
            double r = std::trunc(v[i]);
            if (!(r >= double(std::numeric_limits<T>::lowest()) &&
                  r <= double(std::numeric_limits<T>::max())))
                raise(ErrorCode::ValueOutOfRange, "field \"" + path + "\": value does not fit the buffer");
            x = T(r);
        } else {
            x = T(v[i]);
        }
        std::memcpy(p, &x, sizeof(T));
    }
}

// Calls f with a zero value of the element type; the callers use only its type, through decltype.
// For String nothing is called, so string buffers have to be handled before this point.
template <class F> void dispatch(MemoryType t, F&& f)
{
    switch (t) {
    case MemoryType::Int8:
        f(int8_t());
        break;
    case MemoryType::UInt8:
        f(uint8_t());
        break;
    case MemoryType::Int16:
        f(int16_t());
        break;
    case MemoryType::UInt16:
        f(uint16_t());
        break;
    case MemoryType::Int32:
        f(int32_t());
        break;
    case MemoryType::UInt32:
        f(uint32_t());
        break;
    case MemoryType::Int64:
        f(int64_t());
        break;
    case MemoryType::Float:
        f(float());
        break;
    case MemoryType::Double:
        f(double());
        break;
    case MemoryType::String:
        break;
    }
}

inline void put_ints(const Buffer& b, size_t at, const int64_t* v, size_t n, const std::string& path)
{
    // The explicit template argument selects the template above; a plain call would come back to
    // this overload.
    dispatch(b.type, [&](auto t) { put_ints<decltype(t)>(b, at, v, n, path); });
}
inline void put_doubles(const Buffer& b, size_t at, const double* v, size_t n, const std::string& path)
{
    dispatch(b.type, [&](auto t) { put_doubles<decltype(t)>(b, at, v, n, path); });
}

// Fetch buffer elements as int64 (rounded from floating types) or as doubles.
template <class T> void get_ints(const Buffer& b, size_t at, int64_t* v, size_t n, const std::string& path)
{
    auto* p = static_cast<const uint8_t*>(b.base) + at * b.stride;
    for (size_t i = 0; i < n; ++i, p += b.stride) {
        T x;
        std::memcpy(&x, p, sizeof(T));
        if constexpr (std::is_integral_v<T>) {
            if constexpr (std::is_same_v<T, uint64_t>)
                v[i] = int64_t(x);
            else
                v[i] = int64_t(x);
        } else {
            // Rounds to nearest, with ties to even in the default rounding mode: 2.5 becomes 2 and
            // 3.5 becomes 4. put_doubles() truncates instead.
            double r = std::nearbyint(double(x));
            // The lower limit, -2^63, is itself an int64, but 2^63 is one past the largest, hence
            // >= on one side and < on the other. NaN fails as well.
            if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
                raise(ErrorCode::ValueOutOfRange,
                      "field \"" + path + "\": value does not fit a 64-bit integer");
            v[i] = int64_t(r);
        }
    }
}

// Cannot fail, so it takes no path for a message; int64 values beyond 2^53 may be rounded to a
// neighbouring double.
template <class T> void get_doubles(const Buffer& b, size_t at, double* v, size_t n)
{
    auto* p = static_cast<const uint8_t*>(b.base) + at * b.stride;
    for (size_t i = 0; i < n; ++i, p += b.stride) {
        T x;
        std::memcpy(&x, p, sizeof(T));
        v[i] = double(x);
    }
}

inline void get_ints(const Buffer& b, size_t at, int64_t* v, size_t n, const std::string& path)
{
    dispatch(b.type, [&](auto t) { get_ints<decltype(t)>(b, at, v, n, path); });
}
inline void get_doubles(const Buffer& b, size_t at, double* v, size_t n)
{
    dispatch(b.type, [&](auto t) { get_doubles<decltype(t)>(b, at, v, n); });
}

// Works at any alignment; the caller guarantees that eight bytes can be read from p.
inline uint64_t load_u64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v; // little-endian hosts
}

} // namespace detail
} // namespace E57
} // namespace Noxa
