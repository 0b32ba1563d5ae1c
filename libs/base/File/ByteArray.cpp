#include "base/File/ByteArray.h"

#include <snappy.h>

#include <cstdint>
#include <iostream>
#include <memory>

namespace Noxa {

namespace {

void put_u64_le(char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t get_u64_le(const char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

bool read_exact(std::istream& in, char* dest, size_t n)
{
    if (n == 0)
        return static_cast<bool>(in);
    in.read(dest, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n && !in.fail();
}

} // namespace

size_t max_compressed_byte_array_length(size_t n)
{
    return 32 + n + n / 6;
}

size_t write_byte_array(std::ostream& out, const char* data, size_t n, bool compress)
{
    size_t written = n;
    if (!compress) {
        out.write(data, static_cast<std::streamsize>(n));
    } else {
        std::unique_ptr<char[]> buffer(new char[snappy::MaxCompressedLength(n)]);
        size_t length = 0;
        snappy::RawCompress(data, n, buffer.get(), &length);
        char header[8];
        put_u64_le(header, length);
        out.write(header, 8);
        out.write(buffer.get(), static_cast<std::streamsize>(length));
        written = length;
    }
    if (out.bad() || out.fail()) {
        std::cerr << "write_byte_array(): bad stream" << std::endl;
        return 0;
    }
    return written;
}

bool read_byte_array(std::istream& in, char* dest, size_t n, bool compressed)
{
    if (!compressed) {
        if (!read_exact(in, dest, n)) {
            std::cerr << "read_byte_array(): bad stream" << std::endl;
            return false;
        }
        return true;
    }
    char header[8];
    if (!read_exact(in, header, 8))
        return false;
    const uint64_t length = get_u64_le(header);
    if (length > max_compressed_byte_array_length(n)) {
        std::cerr << "read_byte_array(): bad stream" << std::endl;
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[length]);
    if (!read_exact(in, buffer.get(), length)) {
        std::cerr << "read_byte_array(): bad stream" << std::endl;
        return false;
    }
    size_t announced = 0;
    if (!snappy::GetUncompressedLength(buffer.get(), length, &announced) || announced != n ||
        !snappy::RawUncompress(buffer.get(), length, dest)) {
        std::cerr << "read_byte_array(): data uncompress failed" << std::endl;
        return false;
    }
    return true;
}

bool stream_has_more_data(std::istream& in)
{
    if (!in.good())
        return false;
    const std::istream::pos_type pos = in.tellg();
    const int c = in.get();
    const bool more = c != std::istream::traits_type::eof();
    in.clear();
    in.seekg(pos);
    return more;
}

} // namespace Noxa
