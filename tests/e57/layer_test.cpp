// The E57 layer's parts: checksums, number text, the element tree, field codecs, buffers and the
// file life cycle.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "e57/CompressedVectorReader.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/Crc32c.h"
#include "e57/E57Exception.h"
#include "e57/ImageFile.h"
#include "e57/NumberText.h"
#include "e57/XmlTree.h"
#include "support/FileContents.h"

using namespace Noxa;
using E57::Buffer;
using E57::ErrorCode;
using E57::Node;

namespace {

// Tests the E57 classes from the smallest parts up: checksum and number functions first, then the
// element tree, the field codecs and the life of a whole file. Codec and file tests mostly write a
// file under a temporary path, open it again and compare what comes back. Refusals go through
// code_of(), which turns the expected exception into its error code. The order in write_vector()
// is the usual one: put the vector in the tree, write, close the writer, close the file. The tests
// share no state, and the path carries the process id so that parallel runs do not collide.
std::string temp_path(const std::string& _name)
{
    return ::testing::TempDir() + "noxa_e57_layer_" + std::to_string(::getpid()) + "_" + _name;
}

// Tries to open the file for reading, so a file that is there but cannot be opened counts as
// missing.
bool exists(const std::string& _path)
{
    return bool(std::ifstream(_path));
}

// Runs the callable and returns the code of the E57Exception it throws. Other exception types pass
// through to the test.
template <class F> ErrorCode code_of(F&& _f)
{
    try {
        _f();
    } catch (const E57::E57Exception& e) {
        return e.code();
    }
    // Reached when nothing was thrown. The failure is already recorded; the code returned after it
    // is only a filler, and no test here expects it.
    ADD_FAILURE() << "no E57Exception";
    return ErrorCode::Unsupported;
}

// A file with one compressed vector of the given prototype, written from the given buffers.
void write_vector(const std::string& _path, Node _proto, const std::vector<Buffer>& _bufs, size_t _n)
{
    E57::ImageFile f(_path, E57::ImageFile::Mode::Write);
    Node cv = Node::compressed_vector(_proto, Node::vector(true));
    f.root().set("points", cv);
    E57::CompressedVectorWriter w(f, cv, _bufs);
    // If this throws on a refused value, neither close() runs and the file object is destroyed
    // unfinished, so nothing appears at the path. WriterRefusesValuesOutsideTheirBounds relies on
    // that.
    w.write(_n);
    w.close();
    f.close();
}

} // namespace

TEST(E57Crc, KnownValues)
{
    const char* s = "123456789";
    // The usual check input of CRC-32C. It is 9 bytes long, so it covers one 8-byte step and one
    // single byte.
    EXPECT_EQ(E57::crc32c(reinterpret_cast<const uint8_t*>(s), 9), 0xE3069283u);
    std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(E57::crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
    // Lengths around the 8-byte steps agree with a byte-wise computation.
    std::vector<uint8_t> data(1020);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    // Zero bytes, both sides of one 8-byte step, and both sides of the 1020 data bytes that a page
    // holds.
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 1019u, 1020u}) {
        // The reference works bit by bit with the reversed polynomial, starting from all ones and
        // inverting at the end. For length 0 that gives ~0xFFFFFFFF, which is 0.
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= data[i];
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        }
        EXPECT_EQ(E57::crc32c(data.data(), n), ~c) << n;
    }
}

TEST(E57NumberText, RoundTripsAndRejects)
{
    // Each value must come back as exactly the same double, so the text has to carry enough
    // digits. The list includes the largest double and values that have no exact decimal form.
    for (double v :
         {0.0, -0.0, 1.5, -2.25e-300, 1.7976931348623157e308, 9.9999999999999995e-007, 0.1, 1e22}) {
        double back = 0;
        ASSERT_TRUE(E57::parse_double(E57::format_double(v), back)) << v;
        EXPECT_EQ(back, v);
    }
    double d;
    // Spaces around the number and a leading plus sign are accepted.
    EXPECT_TRUE(E57::parse_double(" +1e3 ", d));
    EXPECT_EQ(d, 1000.0);
    EXPECT_TRUE(E57::parse_double("9.8736658529799521e+008", d));
    EXPECT_EQ(d, 987366585.29799521);
    // Too large or too small for a double is not an error: the result becomes infinity or 0 and
    // the call still succeeds.
    EXPECT_TRUE(E57::parse_double("1e400", d));
    EXPECT_TRUE(std::isinf(d));
    EXPECT_TRUE(E57::parse_double("1e-400", d));
    EXPECT_EQ(d, 0.0);
    // The whole text must be one number. A decimal comma, trailing letters or a second number is
    // refused, not cut off.
    for (const char* bad : {"", " ", "1,5", "1.5x", "abc", "1 2", "--1"})
        EXPECT_FALSE(E57::parse_double(bad, d)) << bad;
    int64_t i;
    // The smallest value has no positive counterpart in 64 bits, so parsing the digits as a
    // positive int64_t and negating afterwards would overflow.
    EXPECT_TRUE(E57::parse_int("-9223372036854775808", i));
    EXPECT_EQ(i, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(E57::format_int(i), "-9223372036854775808");
    // The first is one above the largest int64_t. Fractions, hexadecimal and exponents are not
    // integers here, even where their value would be whole.
    for (const char* bad : {"9223372036854775808", "1.0", "", "0x10", "1e3"})
        EXPECT_FALSE(E57::parse_int(bad, i)) << bad;
}

TEST(E57Tree, PathsTypesAndNames)
{
    Node root = Node::structure();
    Node data = Node::vector(true);
    // A Node is a handle to a shared element. Children added to data after this line are therefore
    // also found through root.
    root.set("data3D", data);
    Node scan = Node::structure();
    data.append(scan);
    Node pose = Node::structure();
    scan.set("pose", pose);
    pose.set("x", Node::floating(1.5));
    scan.set("name", Node::string("a"));
    EXPECT_EQ(root.get("/data3D/0/pose/x").path_name(), "/data3D/0/pose/x");
    EXPECT_EQ(scan.get("pose/x").float_value(), 1.5);
    // A leading slash starts the search at the root of the tree, even when it is asked of a node
    // further down.
    EXPECT_EQ(pose.get("/data3D/0/name").string_value(), "a");
    // Children of a vector have no names of their own, so their index serves as one.
    EXPECT_EQ(data.child(0).element_name(), "0");
    EXPECT_EQ(scan.child_count(), 2);
    EXPECT_TRUE(root.is_defined("data3D/0/pose"));
    EXPECT_FALSE(root.is_defined("data3D/1"));
    EXPECT_FALSE(root.is_defined("data3D/-1"));
    EXPECT_TRUE(pose.find("/data3D/0/name").same(scan.get("name")));
    EXPECT_TRUE(scan.find("pose/x/y").is_null()); // below a terminal node
    EXPECT_TRUE(scan.find("name/0").is_null());
    EXPECT_TRUE(Node().find("a").is_null()); // a null handle finds nothing, without throwing
    // get() throws where find() returns a null node.
    EXPECT_EQ(code_of([&] { root.get("nothing"); }), ErrorCode::BadPath);
    EXPECT_EQ(code_of([&] { scan.get_float("name"); }), ErrorCode::BadType);
    EXPECT_EQ(code_of([&] { scan.get("name").integer_value(); }), ErrorCode::BadType);
    // A name already taken is a BadPath, while a name containing the path separator is a BadNode.
    EXPECT_EQ(code_of([&] { scan.set("name", Node::string("b")); }), ErrorCode::BadPath);
    EXPECT_EQ(code_of([&] { scan.set("bad/name", Node::string("b")); }), ErrorCode::BadNode);
    // The node already has a parent, scan, and cannot be put in a second place.
    EXPECT_EQ(code_of([&] { root.set("again", pose); }), ErrorCode::BadState);
    EXPECT_EQ(code_of([&] { Node::integer(5, 0, 4); }), ErrorCode::ValueOutOfRange);
    // With false, the vector takes children of one type only, and here the first child sets it to
    // integer.
    Node homo = Node::vector(false);
    homo.append(Node::integer(1));
    EXPECT_EQ(code_of([&] { homo.append(Node::string("x")); }), ErrorCode::BadType);
}

TEST(E57Tree, BitsForRange)
{
    // The width depends on the distance between the bounds, not on their size. Equal bounds need
    // no bits, and 0 to 256 has 257 values, one too many for 8 bits.
    EXPECT_EQ(E57::bits_for_range(5, 5), 0u);
    EXPECT_EQ(E57::bits_for_range(0, 1), 1u);
    EXPECT_EQ(E57::bits_for_range(0, 255), 8u);
    EXPECT_EQ(E57::bits_for_range(0, 256), 9u);
    EXPECT_EQ(E57::bits_for_range(-262144, 262143), 19u);
    // The distance is 2^64 - 1, which does not fit in a signed integer and must be computed
    // unsigned.
    EXPECT_EQ(E57::bits_for_range(INT64_MIN, INT64_MAX), 64u);
}

// One structure with 200,000 children: built, written, parsed and searched by name in time linear in
// their number (a check of every new name against every earlier sibling would not finish here); a
// repeated name is still refused among many, in memory and in the XML.
TEST(E57Tree, StructureWithManyChildren)
{
    constexpr int64_t kChildren = 200000;
    const std::string path = temp_path("wide.e57");
    {
        E57::ImageFile f(path, E57::ImageFile::Mode::Write);
        Node wide = Node::structure();
        f.root().set("wide", wide);
        for (int64_t i = 0; i < kChildren; ++i)
            wide.set("c" + std::to_string(i), Node::integer(i));
        // Repeats the first name, one from the middle and the last.
        for (const char* again : {"c0", "c100000", "c199999"})
            EXPECT_EQ(code_of([&] { wide.set(again, Node::integer(0)); }), ErrorCode::BadPath) << again;
        f.close();
    }
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    Node wide = f.root().get("wide");
    // An assertion, because the lookups by index below make sense only if all children are there.
    ASSERT_EQ(wide.child_count(), kChildren);
    for (int64_t i : {int64_t(0), int64_t(15), int64_t(16), int64_t(123457), kChildren - 1}) {
        EXPECT_EQ(wide.child(i).element_name(), "c" + std::to_string(i));
        EXPECT_EQ(f.root().get_integer("/wide/c" + std::to_string(i)), i);
    }
    // The names end at c199999, so this is the first one that does not exist.
    EXPECT_TRUE(wide.find("c" + std::to_string(kChildren)).is_null());
    std::remove(path.c_str());

    // Children in XML with one name given twice, after enough others to be looked up by index.
    std::string xml = "<e57Root type=\"Structure\"><wide type=\"Structure\">";
    for (int64_t i = 0; i < 1000; ++i)
        xml += "<c" + std::to_string(i) + " type=\"Integer\"/>";
    // Repeats one of the thousand names above. The parser reports this as BadNode, while set()
    // reports a repeated name as BadPath.
    xml += "<c500 type=\"Integer\"/></wide></e57Root>";
    E57::Extensions ext;
    EXPECT_EQ(code_of([&] { E57::parse_xml(xml.data(), xml.size(), ext); }), ErrorCode::BadNode);
}

// Integer fields of every width class survive a write and a read, across packet boundaries.
TEST(E57Codec, IntegerWidths)
{
    struct Range
    {
        int64_t lo, hi;
    };
    // Covers widths from 0 bits (7 to 7) up to all 64, with negative bounds and spans just off a
    // power of two. For example, 2^40 + 3 needs 41 bits.
    const Range ranges[] = {{7, 7},
                            {0, 1},
                            {-1, 0},
                            {0, 2},
                            {-66, 66},
                            {0, 255},
                            {-262144, 262143},
                            {1, 1000000},
                            {0, (int64_t(1) << 40) + 3},
                            {0, INT64_MAX},
                            {INT64_MIN, INT64_MAX}};
    // Reading in chunks of 997 gives 50 full chunks and a last one of 171 records, so a partly
    // filled buffer is tested too.
    const size_t n = 50021;
    Node proto = Node::structure();
    std::vector<std::vector<int64_t>> values(std::size(ranges));
    std::vector<Buffer> bufs;
    // A fixed seed gives the same values in every run, so a failure can be repeated.
    uint64_t seed = 12345;
    for (size_t r = 0; r < std::size(ranges); ++r) {
        const std::string name = "f" + std::to_string(r);
        proto.set(name, Node::integer(ranges[r].lo, ranges[r].lo, ranges[r].hi));
        // Unsigned subtraction, since the distance between the widest bounds would overflow
        // int64_t.
        uint64_t span = uint64_t(ranges[r].hi) - uint64_t(ranges[r].lo);
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // For the full 64-bit range span + 1 would wrap to 0 and the modulo would divide by
            // zero, so the seed is used as it is.
            uint64_t off = span == UINT64_MAX ? seed : seed % (span + 1);
            if (i < 4)
                off = i % 2 ? span : 0; // the bounds themselves
            // The addition is unsigned as well. For -66 to 66 an offset of 132 wraps around to 66.
            values[r].push_back(int64_t(uint64_t(ranges[r].lo) + off));
        }
        // The buffer refers to the vector's own storage, so it is made once the vector is full and
        // no push_back can move the data.
        bufs.push_back(Buffer::of(name, values[r].data(), n));
    }
    const std::string path = temp_path("widths.e57");
    write_vector(path, proto, bufs, n);
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    Node cv = f.root().get("points");
    ASSERT_EQ(cv.record_count(), int64_t(n));
    // Read every other field, in chunks of an odd size, leaving the rest undecoded.
    std::vector<std::vector<int64_t>> got(std::size(ranges), std::vector<int64_t>(997));
    std::vector<Buffer> rb;
    for (size_t r = 0; r < std::size(ranges); r += 2)
        rb.push_back(Buffer::of("f" + std::to_string(r), got[r].data(), 997));
    E57::CompressedVectorReader reader(f, cv, rb);
    size_t at = 0;
    // read() returns how many records it put in the buffers, and 0 at the end. Each call
    // overwrites the chunk before it, so the comparison is done inside the loop.
    while (size_t k = reader.read()) {
        for (size_t r = 0; r < std::size(ranges); r += 2)
            for (size_t i = 0; i < k; ++i)
                ASSERT_EQ(got[r][i], values[r][at + i]) << "field " << r << " record " << at + i;
        at += k;
    }
    // Without this check a reader that stopped early, or returned nothing at all, would pass the
    // loop.
    EXPECT_EQ(at, n);
    std::remove(path.c_str());
}

TEST(E57Codec, FloatsStringsAndScaledIntegers)
{
    const size_t n = 3000;
    std::vector<float> fs(n);
    std::vector<double> ds(n), sc(n);
    std::vector<std::string> ss(n);
    for (size_t i = 0; i < n; ++i) {
        fs[i] = float(i) * 0.37f - 100.0f;
        ds[i] = double(i) * 1e-7 + 1e6;
        // The stored integers run from -1500 to 1499, inside the bounds of -2000 to 2000. Record 0
        // is 235.0, stored as -1500.
        sc[i] = double(int64_t(i) - 1500) * 0.01 + 250.0;
        // Mixes empty, short and long strings of 200 to 249 characters, so that records of very
        // different sizes follow each other.
        ss[i] = i % 3 == 0   ? std::string()
                : i % 3 == 1 ? "p" + std::to_string(i)
                             : std::string(200 + i % 50, char('a' + i % 26));
    }
    // Characters that are special in XML and a two-byte UTF-8 letter must come back unchanged from
    // the binary section.
    ss[5] = "]]> <&> \xC3\xA9";
    Node proto = Node::structure();
    proto.set("f", Node::floating(0.0, E57::FloatPrecision::Single));
    proto.set("d", Node::floating(0.0));
    proto.set("s", Node::string(""));
    proto.set("sc", Node::scaled_integer(0, -2000, 2000, 0.01, 250.0));
    const std::string path = temp_path("mixed.e57");
    write_vector(path, proto,
                 {Buffer::of("f", fs.data(), n), Buffer::of("d", ds.data(), n),
                  Buffer::of_strings("s", &ss, n), Buffer::of("sc", sc.data(), n, false, true)},
                 n);
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    Node cv = f.root().get("points");
    EXPECT_EQ(cv.prototype().get("sc").scale(), 0.01);
    EXPECT_EQ(cv.prototype().get("sc").offset(), 250.0);
    std::vector<double> gf(n), gd(n), gsc(n);
    std::vector<int32_t> raw(n);
    std::vector<std::string> gs;
    {
        // The single-precision field is read into doubles, which needs the conversion flag. The
        // scaled field asks for scaled values as well.
        E57::CompressedVectorReader r(f, cv,
                                      {Buffer::of("f", gf.data(), n, true), Buffer::of("d", gd.data(), n),
                                       Buffer::of_strings("s", &gs, n),
                                       Buffer::of("sc", gsc.data(), n, true, true)});
        ASSERT_EQ(r.read(), n);
    }
    {
        // Without the scaling flag the same field gives its stored integers.
        E57::CompressedVectorReader r(f, cv, {Buffer::of("sc", raw.data(), n)});
        ASSERT_EQ(r.read(), n);
    }
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(gf[i], double(fs[i]));
        ASSERT_EQ(gd[i], ds[i]);
        ASSERT_EQ(gs[i], ss[i]) << i;
        // Scaling multiplies and adds in floating point, so a small rounding difference is
        // allowed. The other fields must match exactly, as widening a float to double loses
        // nothing.
        ASSERT_NEAR(gsc[i], sc[i], 1e-9);
        ASSERT_EQ(raw[i], int32_t(i) - 1500);
    }
    std::remove(path.c_str());
}

TEST(E57Codec, BufferMismatchesAreRefused)
{
    const size_t n = 10;
    // Within the field's bounds of -5 to 5, so the write succeeds, but not representable in the
    // unsigned buffer used at the end.
    std::vector<int32_t> v(n, -3);
    Node proto = Node::structure();
    proto.set("i", Node::integer(0, -5, 5));
    const std::string path = temp_path("mismatch.e57");
    write_vector(path, proto, {Buffer::of("i", v.data(), n)}, n);
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    Node cv = f.root().get("points");
    std::vector<float> fl(n);
    std::vector<uint8_t> u8(n);
    std::vector<std::string> s;
    // An integer field does not go into a float buffer unless conversion is asked for. This and
    // the next three mismatches are refused by the constructor, before any record is read.
    EXPECT_EQ(code_of([&] { E57::CompressedVectorReader r(f, cv, {Buffer::of("i", fl.data(), n)}); }),
              ErrorCode::BadBuffer);
    EXPECT_EQ(code_of([&] { E57::CompressedVectorReader r(f, cv, {Buffer::of_strings("i", &s, n)}); }),
              ErrorCode::BadBuffer);
    EXPECT_EQ(
        code_of([&] { E57::CompressedVectorReader r(f, cv, {Buffer::of("nope", fl.data(), n, true)}); }),
        ErrorCode::BadPath);
    EXPECT_EQ(code_of([&] { E57::CompressedVectorReader r(f, cv, {}); }), ErrorCode::BadBuffer);
    // The constructor accepts this buffer, because whether the values fit is known only when they
    // are read.
    E57::CompressedVectorReader r(f, cv, {Buffer::of("i", u8.data(), n)});
    EXPECT_EQ(code_of([&] { r.read(); }), ErrorCode::ValueOutOfRange); // -3 in an unsigned byte
    std::remove(path.c_str());
}

TEST(E57Codec, WriterRefusesValuesOutsideTheirBounds)
{
    const std::string path = temp_path("bounds.e57");
    // The third value is above the maximum of 10 used below.
    std::vector<int32_t> v = {0, 1, 11};
    std::vector<double> d = {0.5, 2.0};
    EXPECT_EQ(code_of([&] {
                  Node p = Node::structure();
                  p.set("i", Node::integer(0, 0, 10));
                  write_vector(path, p, {Buffer::of("i", v.data(), 3)}, 3);
              }),
              ErrorCode::ValueOutOfRange);
    EXPECT_EQ(code_of([&] {
                  Node p = Node::structure();
                  // The bounds apply to the stored integers: 0.5 becomes 50 and fits, but 2.0
                  // becomes 200 and exceeds 100.
                  p.set("s", Node::scaled_integer(0, 0, 100, 0.01));
                  write_vector(path, p, {Buffer::of("s", d.data(), 2, false, true)}, 2);
              }),
              ErrorCode::ValueOutOfRange);
    EXPECT_EQ(code_of([&] {
                  Node p = Node::structure();
                  p.set("f", Node::floating(0.0, E57::FloatPrecision::Double, 0.0, 1.0));
                  write_vector(path, p, {Buffer::of("f", d.data(), 2)}, 2);
              }),
              ErrorCode::ValueOutOfRange);
    EXPECT_EQ(code_of([&] {
                  Node p = Node::structure();
                  p.set("i", Node::integer(0, 0, 10));
                  p.set("j", Node::integer(0, 0, 10));
                  // Writes only 2 records, so the bad third value is not touched and the missing
                  // buffer is the one possible reason for the refusal.
                  write_vector(path, p, {Buffer::of("i", v.data(), 3)}, 2); // "j" has no buffer
              }),
              ErrorCode::BadBuffer);
    // A failed write leaves no file behind.
    EXPECT_FALSE(exists(path));
    // The unfinished data must be gone too, not just missing under its final name.
    EXPECT_TRUE(Noxa::Test::temporaries_beside(path).empty());
}

// A vector whose writer is dropped after a refused value stays a valid vector of zero records.
TEST(E57File, AbandonedVectorLeavesAReadableFile)
{
    const std::string path = temp_path("abandoned.e57");
    std::vector<int32_t> v(100000, 3);
    // The bad value sits far into the data, so 90000 good records come before it in the same call.
    v[90000] = 99;
    {
        E57::ImageFile f(path, E57::ImageFile::Mode::Write);
        Node p = Node::structure();
        p.set("i", Node::integer(0, 0, 10));
        Node cv = Node::compressed_vector(p, Node::vector(true));
        f.root().set("points", cv);
        {
            // The inner scope destroys the writer without close(). The file object must remain
            // usable afterwards, which the next string and close() show.
            E57::CompressedVectorWriter w(f, cv, {Buffer::of("i", v.data(), v.size())});
            EXPECT_EQ(code_of([&] { w.write(v.size()); }), ErrorCode::ValueOutOfRange);
        }
        f.root().set("after", Node::string("still here"));
        f.close();
    }
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    // The records before the bad value do not count: the vector is complete or it is empty.
    EXPECT_EQ(E57::CompressedVectorReader::checked_record_count(f, f.root().get("points")), 0);
    EXPECT_EQ(f.root().get_string("after"), "still here");
    std::remove(path.c_str());
}

TEST(E57File, WriteIsAtomicAndKeepsTheOldFileOnFailure)
{
    const std::string path = temp_path("atomic.e57");
    {
        E57::ImageFile f(path, E57::ImageFile::Mode::Write);
        f.root().set("formatName", Node::string("first"));
        f.close();
    }
    {
        // Opening an existing path for writing must leave the old file alone; only close()
        // replaces it.
        E57::ImageFile f(path, E57::ImageFile::Mode::Write);
        f.root().set("formatName", Node::string("second"));
        // dropped without close()
    }
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    // The first content is still there, and the check after it makes sure that the dropped attempt
    // left no temporary file.
    EXPECT_EQ(f.root().get_string("formatName"), "first");
    EXPECT_TRUE(Noxa::Test::temporaries_beside(path).empty());
    std::remove(path.c_str());
}

TEST(E57File, ExtensionsBlobsAndLocale)
{
    // Copied into a string because the pointer setlocale returns may be invalidated by later calls
    // to it.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string path = temp_path("ext.e57");
    std::vector<uint8_t> blob(5000);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i * 13);
    {
        E57::ImageFile f(path, E57::ImageFile::Mode::Write);
        f.root().set("nor:thing", Node::floating(0.25));
        // The refused close() leaves the file open, so the prefix can be declared and close()
        // called again below.
        EXPECT_EQ(code_of([&] { f.close(); }), ErrorCode::BadNode); // prefix not declared yet
        f.add_extension("nor", "http://www.libe57.org/E57_EXT_surface_normals.txt");
        Node b = Node::blob(int64_t(blob.size()));
        f.root().set("image", b);
        // The node is created with its full size and placed in the tree first; its bytes are
        // written afterwards.
        f.write_blob(b, blob.data(), blob.size());
        f.root().set("big", Node::integer(INT64_MAX, INT64_MIN, INT64_MAX));
        // Smaller than the smallest normal double, so it checks that such values are not rounded
        // to 0 on the way through the text.
        f.root().set("tiny", Node::floating(-2.5e-310));
        f.close();
    }
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    std::string uri;
    EXPECT_TRUE(f.extension_uri("nor", uri));
    EXPECT_EQ(f.root().get_float("nor:thing"), 0.25);
    EXPECT_EQ(f.root().get_integer("big"), INT64_MAX);
    EXPECT_EQ(f.root().get_float("tiny"), -2.5e-310);
    std::vector<uint8_t> back(100);
    // Offset 4900 plus 100 bytes ends exactly at the blob's 5000 bytes, the last range allowed.
    f.read_blob(f.root().get("image"), 4900, back.data(), 100);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), blob.begin() + 4900));
    // This range would end at 5050 and is refused as a whole rather than shortened to the 50 bytes
    // that exist.
    EXPECT_EQ(code_of([&] { f.read_blob(f.root().get("image"), 4950, back.data(), 100); }),
              ErrorCode::BadBuffer);
    // Writing and parsing numbers must not change the locale of the process.
    EXPECT_EQ(before, std::setlocale(LC_NUMERIC, nullptr));
    std::remove(path.c_str());
}
