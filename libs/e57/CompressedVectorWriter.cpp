/*
 * Encodes records from the caller's buffers into the packets of a compressed vector section. The
 * constructor binds a buffer to each prototype field and reserves the section header; write()
 * encodes chunk by chunk into one byte stream per field, and emit_packet() cuts packets from these
 * streams whenever a full one is waiting. close() flushes the rest, then fills in the header and
 * stores the section's position and record count in the node. Streams grow at different rates, so
 * a packet need not hold the same records for each field.
 */
#include "e57/CompressedVectorWriter.h"

#include <algorithm>

#include "e57/Codec.h"
#include "e57/ImageFile.h"
#include "e57/NumberText.h"

namespace Noxa {
namespace E57 {

using namespace detail;

namespace {

// The largest packet whose length minus one fits the 16-bit length field.
constexpr size_t kMaxPacket = 65536;

// Appends the low bytes of v, least significant first, whatever the host's byte order.
void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

struct CompressedVectorWriter::Impl
{
    struct Stream
    {
        std::vector<uint8_t> out; // encoded bytes not yet in a packet, from `taken` on
        size_t taken = 0;
        uint64_t acc = 0; // bit-packing: bits not yet forming a whole 64-bit word
        unsigned accBits = 0;
        // Leaves out the bits in acc, which become bytes only when a word fills up or in close().
        size_t pending() const { return out.size() - taken; }
    };

    ImageFile& file;
    PagedFile& pf;
    Node cv;
    std::vector<Field> fields;
    std::vector<Buffer> bufs; // in field order
    std::vector<Stream> streams;
    uint64_t sectionStart = 0, dataStart = 0;
    int64_t records = 0;
    bool open = false;
    std::vector<int64_t> ints;
    std::vector<double> dbls;
    std::vector<uint8_t> packet;

    Impl(ImageFile& f, Node v) : file(f), pf(f.paged_file()), cv(v) {}

    // Payload that fits beside 6 header bytes, 2 length bytes per stream and up to 3 padding
    // bytes, rounded down to whole 64-bit words. For three fields 65536 - 6 - 6 - 3 = 65521, which
    // gives 65520.
    size_t capacity() const { return ((kMaxPacket - 6 - 2 * fields.size() - 3) / 8) * 8; }

    // Requires v to have no bits set beyond its width; accBits stays below 64 between calls. With
    // 60 bits waiting, a 10-bit value puts its low 4 bits on top of the word, which is written
    // out, and its other 6 bits start the next word.
    void push_bits(Stream& s, uint64_t v, unsigned bits)
    {
        s.acc |= v << s.accBits;
        if (s.accBits + bits >= 64) {
            size_t o = s.out.size();
            s.out.resize(o + 8);
            std::memcpy(s.out.data() + o, &s.acc, 8);
            // An empty accumulator gets here only with a 64-bit value, which fills the word by
            // itself; shifting by 64 would be undefined.
            s.acc = s.accBits == 0 ? 0 : v >> (64 - s.accBits);
            s.accBits = s.accBits + bits - 64;
        } else {
            s.accBits += bits;
        }
    }

    // Appends records [at, at + k) of one field to its stream; k is at most kChunk, the size of
    // the scratch arrays. The numeric values of a step are all range-checked before any of them is
    // appended.
    void encode(size_t fi, size_t at, size_t k)
    {
        const Field& f = fields[fi];
        const Buffer& b = bufs[fi];
        Stream& s = streams[fi];
        switch (f.kind) {
        case Kind::BitPack: {
            int64_t* v = ints.data();
            if (f.scaled && b.do_scaling) {
                double* d = dbls.data();
                get_doubles(b, at, d, k);
                for (size_t i = 0; i < k; ++i) {
                    // Undoes the reader's raw x scale + offset and rounds to the nearest raw
                    // integer: with scale 0.001 and offset 0, 1.2344 is stored as 1234. The
                    // negated test below also refuses NaN.
                    double r = std::nearbyint((d[i] - f.offset) / f.scale);
                    if (!(r >= double(f.minimum) && r <= double(f.maximum)))
                        raise(ErrorCode::ValueOutOfRange, "field \"" + f.path + "\": value " +
                                                              format_double(d[i]) +
                                                              " outside the range of its scaled integer");
                    v[i] = int64_t(r);
                }
            } else {
                get_ints(b, at, v, k, f.path);
            }
            for (size_t i = 0; i < k; ++i)
                if (v[i] < f.minimum || v[i] > f.maximum)
                    raise(ErrorCode::ValueOutOfRange,
                          "field \"" + f.path + "\": value " + std::to_string(v[i]) + " outside [" +
                              std::to_string(f.minimum) + ", " + std::to_string(f.maximum) + "]");
            // The check above has shown each value to equal the minimum, which the reader restores
            // without any stored bits.
            if (f.bits == 0)
                return;
            // Stores the distance from the minimum, taken as unsigned: -5 in a range that starts
            // at -10 is packed as 5.
            for (size_t i = 0; i < k; ++i)
                push_bits(s, uint64_t(v[i]) - uint64_t(f.minimum), f.bits);
            return;
        }
        case Kind::Float32:
        case Kind::Float64: {
            double* d = dbls.data();
            get_doubles(b, at, d, k);
            // Bounds are tested on the double, before a Float32 field narrows it.
            for (size_t i = 0; i < k; ++i)
                if (d[i] < f.fmin || d[i] > f.fmax)
                    raise(ErrorCode::ValueOutOfRange,
                          "field \"" + f.path + "\": value " + format_double(d[i]) + " outside [" +
                              format_double(f.fmin) + ", " + format_double(f.fmax) + "]");
            size_t o = s.out.size();
            if (f.kind == Kind::Float32) {
                s.out.resize(o + 4 * k);
                for (size_t i = 0; i < k; ++i) {
                    float x = float(d[i]);
                    std::memcpy(s.out.data() + o + 4 * i, &x, 4);
                }
            } else {
                s.out.resize(o + 8 * k);
                std::memcpy(s.out.data() + o, d, 8 * k);
            }
            return;
        }
        case Kind::String:
            for (size_t i = 0; i < k; ++i) {
                const std::string& str = (*b.strings)[at + i];
                // The lowest bit of the prefix tells the two forms apart: 127 bytes give the
                // single byte 254, 128 bytes give 257 spread over eight bytes.
                if (str.size() < 128)
                    put_le(s.out, uint64_t(str.size()) << 1, 1);
                else
                    put_le(s.out, (uint64_t(str.size()) << 1) | 1, 8);
                s.out.insert(s.out.end(), str.begin(), str.end());
            }
            return;
        }
    }

    // Writes the section header over its placeholder and points the vector at the section.
    void finish_section(int64_t _records)
    {
        // Builds 32 bytes, the size reserved by the constructor: id 1 and seven zeros, the section
        // length, the position of the first packet, and eight zeros.
        std::vector<uint8_t> h;
        h.push_back(1);
        h.resize(8, 0);
        // Measured to the current end of the file, so whatever was appended since the header
        // counts as part of the section. The length is logical while the positions are physical,
        // as the reader's check_section() expects.
        put_le(h, pf.logical_length() - sectionStart, 8);
        put_le(h, logical_to_physical(dataStart), 8);
        put_le(h, 0, 8);
        pf.overwrite(sectionStart, h.data(), h.size());
        cv.set_file_offset(logical_to_physical(sectionStart));
        cv.set_record_count(_records);
    }

    size_t total_pending() const
    {
        size_t t = 0;
        for (auto& s : streams)
            t += s.pending();
        return t;
    }

    // Moves up to capacity() bytes from the streams into one packet. As long as bytes are pending
    // it takes at least one, which the loops in write() and close() need in order to end.
    void emit_packet()
    {
        const size_t cap = capacity();
        size_t total = total_pending();
        std::vector<size_t> take(streams.size(), 0);
        if (total <= cap) {
            for (size_t i = 0; i < streams.size(); ++i)
                take[i] = streams[i].pending();
        } else {
            // Share the packet in proportion to what each stream has waiting, in whole 64-bit words.
            size_t sum = 0;
            for (size_t i = 0; i < streams.size(); ++i) {
                // With a capacity of 65520 and streams of 100000 and 50000 bytes, the shares are
                // 43680 and 21840. The product is taken in 128 bits so that it cannot overflow.
                take[i] = std::min(streams[i].pending(),
                                   size_t((unsigned __int128)streams[i].pending() * cap / total) / 8 * 8);
                sum += take[i];
            }
            // With many streams every share may round down to 0; then the first stream with bytes
            // waiting supplies the packet alone.
            for (size_t i = 0; i < streams.size() && sum == 0; ++i) {
                take[i] = std::min(streams[i].pending(), cap);
                sum += take[i];
            }
        }
        packet.clear();
        packet.push_back(1);
        packet.push_back(0);
        put_le(packet, 0, 2); // length, below
        put_le(packet, streams.size(), 2);
        for (size_t t : take)
            put_le(packet, t, 2);
        for (size_t i = 0; i < streams.size(); ++i) {
            Stream& s = streams[i];
            packet.insert(packet.end(), s.out.begin() + long(s.taken),
                          s.out.begin() + long(s.taken + take[i]));
            s.taken += take[i];
            // Erasing shifts the rest of the vector, so it waits until the stream is drained or
            // more than 1 MiB of it has been taken.
            if (s.taken == s.out.size() || s.taken > (1u << 20)) {
                s.out.erase(s.out.begin(), s.out.begin() + long(s.taken));
                s.taken = 0;
            }
        }
        // The padding counts in the packet length but in none of the stream lengths, so the reader
        // steps over it.
        while (packet.size() % 4)
            packet.push_back(0);
        // Stored minus one: a packet of 65536 bytes is recorded as 65535.
        uint64_t lm1 = packet.size() - 1;
        packet[2] = uint8_t(lm1);
        packet[3] = uint8_t(lm1 >> 8);
        pf.append(packet.data(), packet.size());
    }
};

CompressedVectorWriter::CompressedVectorWriter(ImageFile& _file, Node _vector, std::vector<Buffer> _buffers)
    : m(std::make_unique<Impl>(_file, _vector))
{
    if (_vector.type() != NodeType::CompressedVector)
        raise(ErrorCode::BadType, _vector.path_name() + " is not a compressed vector");
    // Finishing a section sets the file offset, so a nonzero one marks a written vector even if it
    // has no records.
    if (_vector.record_count() != 0 || _vector.file_offset() != 0)
        raise(ErrorCode::BadState, _vector.path_name() + " was already written");
    Node proto = _vector.prototype();
    for (const Node& leaf : proto.leaves())
        m->fields.push_back(describe(leaf, proto));
    if (m->fields.empty())
        raise(ErrorCode::BadNode, _vector.path_name() + ": empty prototype");
    m->bufs.resize(m->fields.size());
    std::vector<bool> bound(m->fields.size(), false);
    for (Buffer& b : _buffers) {
        const size_t idx = field_index(m->fields, b, _vector);
        if (bound[idx])
            raise(ErrorCode::BadBuffer, "field \"" + b.path + "\" has two buffers");
        check_buffer(m->fields[idx], b);
        m->bufs[idx] = b;
        bound[idx] = true;
    }
    // Unlike the reader, the writer needs every field bound, since each packet carries a stream
    // for each field.
    for (size_t i = 0; i < bound.size(); ++i)
        if (!bound[i])
            raise(ErrorCode::BadBuffer, "field \"" + m->fields[i].path + "\" has no buffer");
    m->streams.resize(m->fields.size());
    m->ints.resize(kChunk);
    m->dbls.resize(kChunk);
    // Placed after the argument checks: a constructor that throws runs no destructor, so
    // writer_closed() would not follow.
    _file.writer_opened();
    m->open = true;
    PagedFile& pf = m->pf;
    pf.pad_to(4);
    m->sectionStart = pf.logical_length();
    uint8_t zeros[32] = {};
    pf.append(zeros, 32); // the section header is written by close()
    m->dataStart = pf.logical_length();
}

CompressedVectorWriter::~CompressedVectorWriter()
{
    if (!m->open)
        return;
    // Abandoned (e.g. a value refused mid-way): the section becomes a valid one of zero records, so
    // that the file stays readable. Packets already written stay inside it, unreferenced.
    try {
        m->finish_section(0);
    } catch (const E57Exception&) {
    }
    m->open = false;
    m->file.writer_closed();
}

void CompressedVectorWriter::write(size_t _count)
{
    write(0, _count);
}

// Tests all buffers before encoding anything, so a short one is refused with the streams
// unchanged.
void CompressedVectorWriter::write(size_t _first, size_t _count)
{
    if (!m->open)
        raise(ErrorCode::BadState, "compressed vector writer is closed");
    for (size_t i = 0; i < m->bufs.size(); ++i) {
        const Buffer& b = m->bufs[i];
        size_t cap = b.type == MemoryType::String ? std::min(b.capacity, b.strings->size()) : b.capacity;
        // Written without _first + _count, which could wrap. With a capacity of 100, asking for 50
        // records from record 60 fails because 100 - 50 is less than 60.
        if (cap < _count || cap - _count < _first)
            raise(ErrorCode::BadBuffer, "field \"" + b.path + "\": buffer holds fewer records than asked");
    }
    const size_t cap = m->capacity();
    // Emitting after each chunk keeps the streams from growing with _count; less than one packet's
    // payload stays queued for the next call or close().
    for (size_t at = _first; at < _first + _count; at += kChunk) {
        size_t k = std::min(kChunk, _first + _count - at);
        for (size_t i = 0; i < m->fields.size(); ++i)
            m->encode(i, at, k);
        while (m->total_pending() >= cap)
            m->emit_packet();
    }
    m->records += int64_t(_count);
}

void CompressedVectorWriter::close()
{
    if (!m->open)
        return;
    // The last partial words of the bit-packed streams.
    for (auto& s : m->streams) {
        // 13 waiting bits become 2 bytes whose top 3 bits are zero. The stream no longer ends on a
        // whole word after this, so no more values may be encoded.
        size_t bytes = (s.accBits + 7) / 8;
        for (size_t i = 0; i < bytes; ++i)
            s.out.push_back(uint8_t(s.acc >> (8 * i)));
        s.acc = 0;
        s.accBits = 0;
    }
    while (m->total_pending() > 0)
        m->emit_packet();
    // Comes after the last packet, because the header takes the section's length from the end of
    // the file.
    m->finish_section(m->records);
    m->open = false;
    m->file.writer_closed();
}

} // namespace E57
} // namespace Noxa
