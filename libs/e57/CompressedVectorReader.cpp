/*
 * Decodes fields of a compressed vector into the caller's buffers. The constructor validates the
 * section and gives each requested field a channel: a queue of undecoded bytes with a read
 * position. read() runs fill() for one channel after another; when a queue lacks a whole value,
 * fetch_packet() reads the next data packet and hands its bytestreams to the channels they belong
 * to, so one channel's shortage feeds the others too. Values may straddle packets, since the
 * queues join the pieces. The image file and the buffers' memory must outlive the reads.
 */
#include "e57/CompressedVectorReader.h"

#include <algorithm>

#include "e57/Codec.h"
#include "e57/ImageFile.h"

namespace Noxa {
namespace E57 {

using namespace detail;

namespace {

constexpr size_t kSectionHeader = 32;
constexpr size_t kPad = 16; // zero bytes kept after a queue so that 64-bit loads stay inside it

// Assembles the number byte by byte, so the result does not depend on the host's byte order.
uint64_t le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// A string's length prefix: one byte (even, the length times two) or eight (odd, the little-endian
// length times two). Sets n and returns the prefix size; 0 when a long prefix is cut off by the
// left bytes.
size_t string_prefix(const uint8_t* p, size_t left, uint64_t& n)
{
    // Needs left to be at least 1, as the first byte is read at once. A first byte of 10 is even
    // and means a string of 5 bytes.
    if ((p[0] & 1) == 0) {
        n = p[0] >> 1;
        return 1;
    }
    if (left < 8)
        return 0;
    n = le64(p) >> 1;
    return 8;
}

// Logical file positions: the section header, one past the section's last byte, and the first
// packet.
struct Section
{
    uint64_t start = 0, end = 0, data = 0;
};

// Keeps the order of the prototype's leaves, which fetch_packet() relies on: bytestream i of a
// packet belongs to field i.
std::vector<Field> describe_all(const Node& cv)
{
    Node proto = cv.prototype();
    std::vector<Field> fields;
    for (const Node& leaf : proto.leaves())
        fields.push_back(describe(leaf, proto));
    return fields;
}

// Bounds what the header and the node claim before packets are read or memory is sized by them.
// The positions of the section and its data are stored as physical offsets and converted to
// logical ones here, while the section length is used as a logical length directly.
Section check_section(ImageFile& file, const Node& cv, const std::vector<Field>& fields)
{
    PagedFile& pf = file.paged_file();
    const std::string where = cv.path_name();
    int64_t records = cv.record_count();
    uint64_t total = pf.logical_length();
    Section s;
    s.start = physical_to_logical(cv.file_offset());
    // The start is tested first so that total - s.start cannot wrap; comparing against the
    // difference also avoids an overflowing sum.
    if (s.start > total || kSectionHeader > total - s.start)
        raise(ErrorCode::BadSection, where + ": section header outside the file");
    uint8_t h[kSectionHeader];
    pf.read(s.start, h, kSectionHeader);
    if (h[0] != 1)
        raise(ErrorCode::BadSection,
              where + ": section id " + std::to_string(h[0]) + " is not a compressed vector");
    uint64_t len = le64(h + 8);
    if (len < kSectionHeader || len > total - s.start)
        raise(ErrorCode::BadSection,
              where + ": section length " + std::to_string(len) + " does not fit the file");
    s.end = s.start + len;
    if (records > 0) {
        s.data = physical_to_logical(le64(h + 16));
        if (s.data < s.start + kSectionHeader || s.data > s.end)
            raise(ErrorCode::BadSection, where + ": data offset outside its section");
    } else {
        // Without records the data offset in the header is ignored.
        s.data = s.end;
    }
    // Every record costs at least one bit of the section (or a byte per string).
    uint64_t bitsPerRecord = 0;
    for (const Field& f : fields)
        bitsPerRecord += f.kind == Kind::BitPack   ? f.bits
                         : f.kind == Kind::Float32 ? 32
                         : f.kind == Kind::Float64 ? 64
                                                   : 8;
    // Fields with a single possible value contribute 0 bits; the minimum of 1 keeps the division
    // below defined.
    bitsPerRecord = std::max<uint64_t>(bitsPerRecord, 1);
    // Three double fields take 192 bits, so 2400 bytes of data admit at most 100 records. Packet
    // headers are not deducted, which makes this an upper bound and not an exact count.
    if (records < 0 || uint64_t(records) > ((s.end - s.data) * 8) / bitsPerRecord)
        raise(ErrorCode::BadSection,
              where + ": record count " + std::to_string(records) + " does not fit its section");
    return s;
}

} // namespace

struct CompressedVectorReader::Impl
{
    // One requested field: where its values go, and the bytes fetched for it but not yet decoded.
    // The queue's size is kept at len + kPad.
    struct Channel
    {
        size_t field = 0;
        Buffer buf;
        std::vector<uint8_t> q; // unread bytestream bytes (plus kPad zero bytes)
        size_t len = 0;         // valid bytes in q
        uint64_t pos = 0;       // read position: bits for bit-packed fields, bytes otherwise
    };

    ImageFile& file;
    PagedFile& pf;
    Node cv;
    std::vector<Field> fields;
    std::vector<int> channelOf; // per field, -1 when not read
    std::vector<Channel> channels;
    Section sec;
    // Logical position of the next packet to look at.
    uint64_t next = 0;
    // Records in the vector, and records handed out by completed read() calls.
    int64_t total = 0, delivered = 0;
    std::vector<uint8_t> packet;
    // Scratch for one decode step, kChunk values each, shared by the channels.
    std::vector<int64_t> ints;
    std::vector<double> dbls;
    bool open = true;

    Impl(ImageFile& f, Node v) : file(f), pf(f.paged_file()), cv(v) {}

    // Appends the bytestreams of the next data packet to the queues, skipping index and empty
    // packets on the way. Running out of section raises, because fill() asks for a packet only
    // while records are still owed.
    void fetch_packet()
    {
        for (;;) {
            if (next >= sec.end || sec.end - next < 4)
                raise(ErrorCode::BadPacket,
                      cv.path_name() + ": data ends before its " + std::to_string(total) + " records");
            uint8_t h[4];
            pf.read(next, h, 4);
            // The length is stored minus one, so 16 bits cover packets of 1 to 65536 bytes. It is
            // thus at least 1 here, and skipping a packet always moves forward.
            uint64_t len = uint64_t(le16(h + 2)) + 1;
            if (len > sec.end - next)
                raise(ErrorCode::BadPacket, cv.path_name() + ": packet runs past the end of its section");
            if (h[0] == 0 || h[0] == 2) { // index or empty packet
                next += len;
                continue;
            }
            if (h[0] != 1)
                raise(ErrorCode::BadPacket, cv.path_name() + ": unknown packet type " + std::to_string(h[0]));
            if (len < 6)
                raise(ErrorCode::BadPacket, cv.path_name() + ": data packet too short");
            packet.resize(len);
            pf.read(next, packet.data(), len);
            size_t count = le16(packet.data() + 4);
            if (count != fields.size())
                raise(ErrorCode::BadPacket, cv.path_name() + ": packet has " + std::to_string(count) +
                                                " bytestreams for " + std::to_string(fields.size()) +
                                                " fields");
            // Six fixed bytes and a 16-bit length per bytestream precede the data: with three
            // fields the first stream starts at byte 12.
            size_t at = 6 + 2 * count;
            if (at > len)
                raise(ErrorCode::BadPacket, cv.path_name() + ": packet header longer than the packet");
            for (size_t i = 0; i < count; ++i) {
                size_t n = le16(packet.data() + 6 + 2 * i);
                // The position never exceeds len at this point, so the subtraction cannot wrap.
                if (n > len - at)
                    raise(ErrorCode::BadPacket, cv.path_name() + ": bytestreams longer than their packet");
                if (channelOf[i] >= 0 && n > 0) {
                    Channel& c = channels[size_t(channelOf[i])];
                    // Compacting first lets the resize reuse the room of decoded bytes. The zero
                    // padding is then written again behind the new end, because the appended bytes
                    // have replaced the old one.
                    compact(c);
                    c.q.resize(c.len + n + kPad);
                    std::memcpy(c.q.data() + c.len, packet.data() + at, n);
                    std::memset(c.q.data() + c.len + n, 0, kPad);
                    c.len += n;
                }
                at += n;
            }
            next += len;
            return;
        }
    }

    // Drops the whole consumed bytes from the front of a queue. For bit-packed fields the offset
    // within a byte survives: at bit 40003, 5000 bytes go and pos becomes 3.
    void compact(Channel& c)
    {
        const Field& f = fields[c.field];
        size_t bytes = f.kind == Kind::BitPack ? size_t(c.pos / 8) : size_t(c.pos);
        if (bytes < 4096 || bytes < c.len / 2)
            return; // amortised: move only when half is consumed
        std::memmove(c.q.data(), c.q.data() + bytes, c.len - bytes);
        c.len -= bytes;
        c.q.resize(c.len + kPad);
        std::memset(c.q.data() + c.len, 0, kPad);
        c.pos -= f.kind == Kind::BitPack ? uint64_t(bytes) * 8 : bytes;
    }

    // Number of complete values in the queue, 0 when another packet is needed. Ten unread bytes
    // hold 6 values of 12 bits; the remaining 8 bits wait for the next packet. A string counts, as
    // one, only when its prefix and all its bytes have arrived.
    size_t available(const Channel& c) const
    {
        const Field& f = fields[c.field];
        switch (f.kind) {
        case Kind::BitPack:
            // Zero-width values need no bytes, so the supply is unlimited and fill() limits the
            // step.
            return f.bits == 0 ? SIZE_MAX : size_t((uint64_t(c.len) * 8 - c.pos) / f.bits);
        case Kind::Float32:
            return (c.len - size_t(c.pos)) / 4;
        case Kind::Float64:
            return (c.len - size_t(c.pos)) / 8;
        case Kind::String: {
            size_t left = c.len - size_t(c.pos);
            if (left == 0)
                return 0;
            uint64_t n = 0;
            const size_t pre = string_prefix(c.q.data() + c.pos, left, n);
            if (pre == 0)
                return 0;
            // Refused at once; otherwise fill() would go on queueing packets for a string that
            // cannot become complete.
            if (n > sec.end - sec.start)
                raise(ErrorCode::BadPacket, f.path + ": string longer than its section");
            return left - pre >= n ? 1 : 0;
        }
        }
        return 0;
    }

    // Expects k to be within both what available() returned and kChunk, the size of the scratch
    // arrays.
    void decode(Channel& c, size_t at, size_t k)
    {
        switch (fields[c.field].kind) {
        case Kind::BitPack:
            decode_bits(c, at, k);
            break;
        case Kind::Float32:
            decode_floats<float>(c, at, k, MemoryType::Float);
            break;
        case Kind::Float64:
            decode_floats<double>(c, at, k, MemoryType::Double);
            break;
        case Kind::String: {
            // available() has checked that the prefix and the string are in the queue.
            const uint8_t* p = c.q.data() + c.pos;
            uint64_t n = 0;
            const size_t pre = string_prefix(p, c.len - size_t(c.pos), n);
            (*c.buf.strings)[at].assign(reinterpret_cast<const char*>(p + pre), size_t(n));
            c.pos += pre + n;
            break;
        }
        }
    }

    void decode_bits(Channel& c, size_t at, size_t k)
    {
        const Field& f = fields[c.field];
        int64_t* v = ints.data();
        if (f.bits == 0) {
            std::fill(v, v + k, f.minimum);
        } else {
            const uint8_t* q = c.q.data();
            uint64_t pos = c.pos;
            const unsigned bits = f.bits;
            // Shifting a 64-bit one by 64 is undefined, so the full width has its own case.
            const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
            // Subtracted as unsigned, since maximum - minimum can exceed the int64 range.
            const uint64_t span = uint64_t(f.maximum) - uint64_t(f.minimum);
            bool bad = false;
            for (size_t i = 0; i < k; ++i, pos += bits) {
                const uint8_t* p = q + (pos >> 3);
                unsigned sh = unsigned(pos & 7);
                uint64_t w = load_u64(p) >> sh;
                // A value can touch nine bytes: 60 bits starting at bit 7 take 57 from the first
                // load and 3 from p[8]. The queue's padding keeps both reads inside it.
                if (bits + sh > 64)
                    w |= uint64_t(p[8]) << (64 - sh);
                w &= mask;
                // The bit width can hold more than the declared range, for example 6 and 7 in the
                // 3 bits of a range from 0 to 5. The flag is gathered over the loop and raised
                // before any value of this step is stored.
                bad |= w > span;
                v[i] = int64_t(uint64_t(f.minimum) + w);
            }
            c.pos = pos;
            if (bad)
                raise(ErrorCode::BadPacket, f.path + ": value outside its declared bounds");
        }
        if (f.scaled && c.buf.do_scaling) {
            double* d = dbls.data();
            for (size_t i = 0; i < k; ++i)
                d[i] = double(v[i]) * f.scale + f.offset;
            put_doubles(c.buf, at, d, k, f.path);
        } else {
            put_ints(c.buf, at, v, k, f.path);
        }
    }

    // Floats of the file's width T: copied straight into a packed buffer of the same type,
    // otherwise converted through doubles.
    template <class T> void decode_floats(Channel& c, size_t at, size_t k, MemoryType same)
    {
        const Buffer& b = c.buf;
        const uint8_t* p = c.q.data() + c.pos;
        if (b.type == same && b.stride == sizeof(T)) {
            std::memcpy(static_cast<uint8_t*>(b.base) + at * sizeof(T), p, k * sizeof(T));
        } else {
            double* d = dbls.data();
            for (size_t i = 0; i < k; ++i) {
                T x;
                std::memcpy(&x, p + sizeof(T) * i, sizeof(T));
                d[i] = double(x);
            }
            put_doubles(b, at, d, k, fields[c.field].path);
        }
        c.pos += k * sizeof(T);
    }

    // Decode records [done, n) of one channel into its buffer.
    void fill(Channel& c, size_t done, size_t n)
    {
        // A fetch may reallocate this channel's queue, so decode() takes its pointers afresh in
        // each step.
        while (done < n) {
            size_t avail = available(c);
            if (avail == 0) {
                fetch_packet();
                continue;
            }
            size_t k = std::min({avail, n - done, kChunk});
            if (fields[c.field].kind == Kind::String)
                k = 1;
            decode(c, done, k);
            done += k;
        }
    }
};

// Runs the same check as the constructor, so that a caller can size its buffers by the result.
int64_t CompressedVectorReader::checked_record_count(ImageFile& _file, Node _vector)
{
    // Nothing is read from the section of a vector without records, so its section is not looked at.
    if (_vector.record_count() == 0)
        return 0;
    check_section(_file, _vector, describe_all(_vector));
    return _vector.record_count();
}

CompressedVectorReader::CompressedVectorReader(ImageFile& _file, Node _vector, std::vector<Buffer> _buffers)
    : m(std::make_unique<Impl>(_file, _vector))
{
    if (_buffers.empty())
        raise(ErrorCode::BadBuffer, _vector.path_name() + ": no buffers to read into");
    m->fields = describe_all(_vector);
    m->total = _vector.record_count();
    if (m->total != 0) { // without records nothing is read from the section
        m->sec = check_section(_file, _vector, m->fields);
        m->next = m->sec.data;
    }
    m->channelOf.assign(m->fields.size(), -1);
    // Buffers may come in any order; channelOf leads from a prototype field to its channel. A
    // second buffer for the same field is refused, as a bytestream feeds one channel.
    for (Buffer& b : _buffers) {
        const size_t idx = field_index(m->fields, b, _vector);
        if (m->channelOf[idx] >= 0)
            raise(ErrorCode::BadBuffer, "field \"" + b.path + "\" has two buffers");
        check_buffer(m->fields[idx], b);
        Impl::Channel c;
        c.field = idx;
        c.buf = b;
        c.q.assign(kPad, 0);
        m->channelOf[idx] = int(m->channels.size());
        m->channels.push_back(std::move(c));
    }
    m->ints.resize(kChunk);
    m->dbls.resize(kChunk);
}

// Defined here, where Impl is a complete type, as unique_ptr needs for deleting it.
CompressedVectorReader::~CompressedVectorReader() = default;

// The smallest buffer capacity and the records left bound each call: with 2500 records and
// capacities of 1000 and 800, successive calls return 800, 800, 800, 100 and then 0.
size_t CompressedVectorReader::read()
{
    if (!m->open)
        raise(ErrorCode::BadState, "compressed vector reader is closed");
    size_t n = SIZE_MAX;
    for (auto& c : m->channels)
        n = std::min(n, c.buf.capacity);
    n = size_t(std::min<uint64_t>(n, uint64_t(m->total - m->delivered)));
    if (n == 0)
        return 0;
    // String vectors are only grown; after a shorter last read, the entries past the returned
    // count still hold earlier strings.
    for (auto& c : m->channels) {
        if (c.buf.type == MemoryType::String && c.buf.strings->size() < n)
            c.buf.strings->resize(n);
    }
    // Interleave the fields chunk by chunk so that the queued bytestreams stay small.
    for (size_t at = 0; at < n; at += kChunk) {
        size_t end = std::min(n, at + kChunk);
        for (auto& c : m->channels)
            m->fill(c, at, end);
    }
    // Advanced only after every channel has decoded its n records.
    m->delivered += int64_t(n);
    return n;
}

// Only bars further reads; the queues are released with the object.
void CompressedVectorReader::close()
{
    m->open = false;
}

} // namespace E57
} // namespace Noxa
