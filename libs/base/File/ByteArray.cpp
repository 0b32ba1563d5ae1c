/*
 * Stores bulk arrays either plain or as a length followed by snappy data, and reads both forms
 * back into a buffer the caller owns. Compression and decompression run through small adapters
 * between snappy and the standard streams, so on a seekable stream the compressed array is never
 * held in memory whole. The reader checks the stored length and the size snappy announces against
 * the expected size before it lets snappy write to the destination. Whether an array is compressed
 * is not recorded here, so reader and writer must be given the same flag.
 */
#include "base/File/ByteArray.h"

#include <snappy-sinksource.h>
#include <snappy.h>

#include <algorithm>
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
    // The step through unsigned char matters where char is signed: a byte such as 0x80 would
    // otherwise widen with its sign and set all the higher bits.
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

// Compressed output goes straight to the stream, so no buffer of the whole compressed array is needed.
class StreamSink : public snappy::Sink
{
public:
    explicit StreamSink(std::ostream& out) : m_out(out) {}
    void Append(const char* bytes, size_t n) override { m_out.write(bytes, static_cast<std::streamsize>(n)); }

private:
    std::ostream& m_out;
};

// Exactly `length` compressed bytes of the stream, read in chunks.
class StreamSource : public snappy::Source
{
public:
    // m_left counts the payload bytes not yet skipped, including those already waiting in the
    // buffer.
    StreamSource(std::istream& in, uint64_t length) : m_in(in), m_left(length) {}

    size_t Available() const override { return static_cast<size_t>(m_left); }

    const char* Peek(size_t* len) override
    {
        // Refills only once the chunk is used up, so repeated calls without Skip() give the same
        // bytes. read_byte_array relies on this to look at the start of the data before snappy
        // reads it from the beginning.
        if (m_pos == m_filled)
            fill();
        *len = m_filled - m_pos;
        return m_buffer.get() + m_pos;
    }

    void Skip(size_t n) override
    {
        // Both counters move together, otherwise Available() would no longer match the data still
        // to come.
        m_pos += n;
        m_left -= n;
    }

    bool short_read() const { return m_short; }

private:
    void fill()
    {
        m_pos = m_filled = 0;
        // Never asks for more than the payload has left, so whatever follows it in the stream
        // stays unread. A payload of 300000 bytes is read as 262144 and then 37856.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(m_left, kChunk));
        if (want == 0)
            return;
        if (!m_buffer)
            m_buffer.reset(new char[kChunk]);
        m_in.read(m_buffer.get(), static_cast<std::streamsize>(want));
        m_filled = static_cast<size_t>(m_in.gcount());
        if (m_filled < want) {
            // the stream ended early: report no more data than actually arrived
            m_short = true;
            m_left = m_filled;
        }
    }

    static constexpr size_t kChunk = 1 << 18;
    std::istream& m_in;
    uint64_t m_left;
    std::unique_ptr<char[]> m_buffer;
    size_t m_pos = 0, m_filled = 0;
    bool m_short = false;
};

// Snappy's varint of the uncompressed length at the start of a compressed array.
bool parse_varint32(const char* p, size_t available, uint64_t& value)
{
    // Seven bits per byte, lowest group first, with the high bit set while more follow: AC 02
    // gives 44 + (2 << 7) = 300.
    value = 0;
    for (size_t i = 0; i < 5 && i < available; ++i) {
        const unsigned char b = static_cast<unsigned char>(p[i]);
        value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        // Five groups can carry 35 bits, so the finished value still has to be held against the
        // 32-bit limit. Data that ends while the high bit is set falls through to false.
        if (!(b & 0x80))
            return value <= 0xFFFFFFFFull;
    }
    return false;
}

} // namespace

size_t max_compressed_byte_array_length(size_t n)
{
    // For n = 600 this is 32 + 600 + 100 = 732. read_byte_array uses it as the largest length it
    // accepts from a stream.
    return 32 + n + n / 6;
}

size_t write_byte_array(std::ostream& out, const char* data, size_t n, bool compress)
{
    size_t written = n;
    if (!compress) {
        out.write(data, static_cast<std::streamsize>(n));
    } else {
        const std::ostream::pos_type start = out.tellp();
        if (start == std::ostream::pos_type(-1)) {
            // not seekable: compress in memory first
            std::unique_ptr<char[]> buffer(new char[snappy::MaxCompressedLength(n)]);
            size_t length = 0;
            snappy::RawCompress(data, n, buffer.get(), &length);
            char header[8];
            put_u64_le(header, length);
            out.write(header, 8);
            out.write(buffer.get(), static_cast<std::streamsize>(length));
            written = length;
        } else {
            // the length is patched in once the compressed data is out
            char header[8] = {};
            out.write(header, 8);
            snappy::ByteArraySource source(data, n);
            StreamSink sink(out);
            const size_t length = snappy::Compress(&source, &sink);
            // Noted before going back to the header, so that the stream can return here and the
            // next write lands after the payload.
            const std::ostream::pos_type end = out.tellp();
            put_u64_le(header, length);
            out.seekp(start);
            out.write(header, 8);
            out.seekp(end);
            written = length;
        }
    }
    // One test at the end is enough because a stream's error flags stay set after a failed write.
    // A plain array of 0 bytes also gives 0, so there the stream's state tells success from
    // failure.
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
    // Decompressed straight from the stream into the destination, in chunks: no buffer of the
    // whole compressed array, and snappy never writes beyond the n bytes it announced.
    StreamSource source(in, length);
    size_t available = 0;
    // Peek() consumes nothing, and the first chunk is large enough to hold the whole varint of at
    // most five bytes.
    const char* head = source.Peek(&available);
    uint64_t announced = 0;
    if (source.short_read()) {
        std::cerr << "read_byte_array(): bad stream" << std::endl;
        return false;
    }
    // The order matters: RawUncompress is not told the size of `dest` and writes as many bytes as
    // the data announces, so the announced size must equal n before it is called.
    if (!parse_varint32(head, available, announced) || announced != n ||
        !snappy::RawUncompress(&source, dest)) {
        // A payload cut off in a later chunk makes snappy fail as well; the flag separates that
        // case from corrupt data.
        if (source.short_read()) {
            std::cerr << "read_byte_array(): bad stream" << std::endl;
            return false;
        }
        std::cerr << "read_byte_array(): data uncompress failed" << std::endl;
        return false;
    }
    if (source.short_read()) {
        std::cerr << "read_byte_array(): bad stream" << std::endl;
        return false;
    }
    // snappy may stop before the announced end of the payload; the stream continues after it
    if (source.Available() > 0) {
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
    // Trying to read past the end sets the eof and fail bits, and seekg() does nothing while the
    // fail bit is set, so the flags are cleared first.
    in.clear();
    in.seekg(pos);
    return more;
}

} // namespace Noxa
