#pragma once
// A caller's memory bound to one field of a compressed vector, for reading or writing records.
// do_conversion allows integer <-> floating-point conversion; do_scaling applies a scaled-integer
// field's scale and offset (value = raw x scale + offset) instead of handing over the raw integer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Noxa {
namespace E57 {

enum class MemoryType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Float, Double, String };

template <class T> constexpr MemoryType memory_type_of()
{
    if constexpr (std::is_same_v<T, int8_t>)
        return MemoryType::Int8;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return MemoryType::UInt8;
    else if constexpr (std::is_same_v<T, int16_t>)
        return MemoryType::Int16;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return MemoryType::UInt16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return MemoryType::Int32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return MemoryType::UInt32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return MemoryType::Int64;
    else if constexpr (std::is_same_v<T, float>)
        return MemoryType::Float;
    else if constexpr (std::is_same_v<T, double>)
        return MemoryType::Double;
    else
        static_assert(sizeof(T) == 0, "unsupported buffer element type");
}

struct Buffer
{
    std::string path; // field path below the prototype, e.g. "cartesianX" or "nor:normalX"
    MemoryType type = MemoryType::Double;
    void* base = nullptr;
    size_t capacity = 0; // records
    size_t stride = 0;   // bytes between records
    bool do_conversion = false;
    bool do_scaling = false;
    std::vector<std::string>* strings = nullptr; // MemoryType::String

    template <class T>
    static Buffer of(const std::string& _path, T* _data, size_t _capacity, bool _doConversion = false,
                     bool _doScaling = false, size_t _stride = sizeof(T))
    {
        Buffer b;
        b.path = _path;
        b.type = memory_type_of<std::remove_const_t<T>>();
        b.base = const_cast<std::remove_const_t<T>*>(_data);
        b.capacity = _capacity;
        b.stride = _stride;
        b.do_conversion = _doConversion;
        b.do_scaling = _doScaling;
        return b;
    }
    // Strings: when reading, the vector is resized to the capacity; when writing, its size is it.
    static Buffer of_strings(const std::string& _path, std::vector<std::string>* _strings, size_t _capacity)
    {
        Buffer b;
        b.path = _path;
        b.type = MemoryType::String;
        b.strings = _strings;
        b.capacity = _capacity;
        return b;
    }
};

} // namespace E57
} // namespace Noxa
