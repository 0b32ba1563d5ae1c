/*
 * Converts integers between streams and memory byte by byte with shifts, so the host's own byte
 * order has no influence on the stored form. The public functions for each width forward to one
 * template for reading and one for writing. Reads of raw bytes take their length from the caller
 * and compare it with what the stream still holds, which needs a stream that can seek.
 */
#include "base/File/BinaryIO.h"

namespace Noxa {

namespace {

template <typename T> bool read_le(std::istream& in, T& v)
{
    unsigned char b[sizeof(T)];
    in.read(reinterpret_cast<char*>(b), sizeof(T));
    if (static_cast<size_t>(in.gcount()) != sizeof(T) || in.fail())
        return false;
    // Bytes are joined in the unsigned type, where shifting into the top bit is well defined: 78
    // 56 34 12 gives 0x12345678.
    typename std::make_unsigned<T>::type u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<decltype(u)>(b[i]) << (8 * i);
    v = static_cast<T>(u);
    return true;
}

template <typename T> void write_le(std::ostream& out, T v)
{
    typename std::make_unsigned<T>::type u = static_cast<decltype(u)>(v);
    char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    out.write(b, sizeof(T));
}

} // namespace

uint64_t stream_bytes_left(std::istream& in)
{
    if (!in.good())
        return 0;
    const std::istream::pos_type pos = in.tellg();
    if (pos == std::istream::pos_type(-1))
        return 0;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(pos);
    if (!in.good() || end == std::istream::pos_type(-1) || end < pos)
        return 0;
    return static_cast<uint64_t>(end - pos);
}

bool read_u32_le(std::istream& in, uint32_t& v)
{
    return read_le(in, v);
}
bool read_i32_le(std::istream& in, int32_t& v)
{
    return read_le(in, v);
}
bool read_u64_le(std::istream& in, uint64_t& v)
{
    return read_le(in, v);
}

bool read_bytes_checked(std::istream& in, uint64_t n, std::string& s)
{
    // Tested before the resize, so a refused length neither allocates nor changes `s`. A stream
    // that cannot tell its position counts as 0 bytes left.
    if (n > stream_bytes_left(in))
        return false;
    s.resize(static_cast<size_t>(n));
    if (n == 0)
        return true;
    in.read(&s[0], static_cast<std::streamsize>(n));
    return static_cast<uint64_t>(in.gcount()) == n && !in.fail();
}

void write_u32_le(std::ostream& out, uint32_t v)
{
    write_le(out, v);
}
void write_i32_le(std::ostream& out, int32_t v)
{
    write_le(out, v);
}
void write_u64_le(std::ostream& out, uint64_t v)
{
    write_le(out, v);
}

} // namespace Noxa
