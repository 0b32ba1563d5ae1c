/*
 * Appends values to one growing byte string, where each appending call returns the object, so a
 * fixture is written as a chain in file order and read back through str(). Integers are split into
 * bytes by shifting, so their layout does not depend on the host, while array elements are copied
 * as they lie in memory.
 */
#pragma once
// Builds little-endian byte fixtures of the binary file layouts.

#include <snappy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {
namespace Test {

class FileBytes
{
public:
    FileBytes& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    FileBytes& u32(uint32_t v) { return le(v, 4); }
    FileBytes& u64(uint64_t v) { return le(v, 8); }
    FileBytes& raw(const std::string& s)
    {
        m_bytes += s;
        return *this;
    }
    template <class T> FileBytes& plain(const std::vector<T>& v)
    {
        m_bytes.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
        return *this;
    }
    template <class T> FileBytes& compressed(const std::vector<T>& v)
    {
        std::string c;
        snappy::Compress(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T), &c);
        // The prefix counts the compressed bytes, not the elements, so it can only be written
        // after Compress has filled c.
        u64(c.size());
        return raw(c);
    }
    // name length, name, code, compressed array
    template <class T> FileBytes& record(const std::string& name, uint32_t code, const std::vector<T>& v)
    {
        u32(static_cast<uint32_t>(name.size()));
        raw(name);
        u32(code);
        return compressed(v);
    }
    const std::string& str() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    FileBytes& le(uint64_t v, int n)
    {
        // Lowest byte first: le(0x0102, 4) appends 02 01 00 00.
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string m_bytes;
};

} // namespace Test
} // namespace Noxa
