// Damaged files: every change below must end in an E57Exception, never a crash, a hang or a huge
// allocation. Checksums are recomputed after each change so that the parsing behind them is hit.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "E57TestUtil.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/Crc32c.h"
#include "e57/E57Exception.h"
#include "support/TestData.h"

using namespace Noxa;
namespace NT = Noxa::Test;

namespace {

using Bytes = std::vector<uint8_t>;

// Damages copies of a small two-scan E57 file and checks that reading each one ends in an
// E57Exception. The fixture writes the file once for the suite and shares its path and its logical
// bytes, which are the file without the 4 checksum bytes of each 1024-byte page. Tests edit a copy
// of those bytes, paged() puts the checksums back, and expect_refused() writes the result to a
// temporary file and reads it through. The zero-record test expects success instead, and the page
// test flips bits in the raw file so that the checksums no longer match.
std::string temp_path(const std::string& _name)
{
    return ::testing::TempDir() + "noxa_e57_dmg_" + std::to_string(::getpid()) + "_" + _name;
}

// A file that cannot be opened gives an empty vector rather than an error. Binary mode matters
// because the bytes are compared with fixed page offsets.
Bytes load(const std::string& _path)
{
    std::ifstream in(_path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Data bytes without the page checksums.
Bytes logical(const Bytes& _file)
{
    Bytes out;
    // Copies 1020 of every 1024 bytes, so 2048 bytes in give 2040 out. A last page shorter than
    // 1024 bytes is dropped.
    for (size_t p = 0; p + 1024 <= _file.size(); p += 1024)
        out.insert(out.end(), _file.begin() + long(p), _file.begin() + long(p + 1020));
    return out;
}

// Reads a little-endian number byte by byte, so the host's byte order and alignment do not matter.
// There is no bounds check: 8 bytes must exist at _at.
uint64_t get64(const Bytes& _b, size_t _at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(_b[_at + size_t(i)]) << (8 * i);
    return v;
}

void set64(Bytes& _b, size_t _at, uint64_t _v)
{
    // A buffer too short for the field is left unchanged, unlike in get64, which expects the bytes
    // to be there.
    if (_b.size() < _at + 8)
        return;
    for (int i = 0; i < 8; ++i)
        _b[_at + size_t(i)] = uint8_t(_v >> (8 * i));
}

uint64_t to_logical(uint64_t _phys)
{
    // Each whole page before the offset holds 1020 data bytes, so physical 2058 (two pages and 10
    // bytes) becomes 2050. The offset must point at data, not at the last 4 bytes of a page.
    return _phys / 1024 * 1020 + _phys % 1024;
}

// Pages with fresh checksums; the header's physical length follows unless _keepLength.
Bytes paged(Bytes _logical, bool _keepLength = false)
{
    // Rounds up to whole pages: 2050 bytes need 3 pages, and an empty input gives 0 pages and an
    // empty file.
    size_t pages = (_logical.size() + 1019) / 1020;
    _logical.resize(pages * 1020, 0);
    // Byte 16 of the header holds the physical length. It must be set before the loop below, since
    // the first page's checksum covers it. After the resize, the size check fails only for an
    // empty file.
    if (!_keepLength && _logical.size() >= 24)
        set64(_logical, 16, pages * 1024);
    Bytes out;
    for (size_t p = 0; p < pages; ++p) {
        out.insert(out.end(), _logical.begin() + long(p * 1020), _logical.begin() + long(p * 1020 + 1020));
        // The page was just appended behind earlier pages that already have their checksums, so it
        // starts at a multiple of 1024 in the output.
        uint32_t c = E57::crc32c(out.data() + p * 1024, 1020);
        // The checksum is stored with its highest byte first, the opposite of the header numbers
        // written by set64.
        for (int i = 3; i >= 0; --i)
            out.push_back(uint8_t(c >> (8 * i)));
    }
    return out;
}

// Opens the file and reads every field of every scan.
void read_everything(const std::string& _path)
{
    E57::ImageFile f(_path, E57::ImageFile::Mode::Read);
    // A file without data3D, or a scan without points, returns normally. Damage that merely hid
    // them would therefore show up as a failed test in expect_refused.
    const E57::Node d = f.root().find("/data3D");
    if (!d)
        return;
    for (int64_t i = 0; i < d.child_count(); ++i)
        if (const E57::Node points = d.child(i).find("points"))
            NT::read_all_fields(f, points);
}

// A small file of our own: two scans, several packets and pages, integers, floats and scaled integers.
std::string make_sample()
{
    const std::string path = temp_path("sample.e57");
    E57::ImageFile f(path, E57::ImageFile::Mode::Write);
    f.root().set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
    f.root().set("data3D", E57::Node::vector(true));
    for (int s = 0; s < 2; ++s) {
        // With 20000 records cartesianY alone takes 160000 bytes, so a section spans many pages
        // and a cut 5000 bytes into it falls inside its data.
        const size_t n = 20000;
        std::vector<double> x(n), y(n);
        std::vector<int32_t> i(n);
        for (size_t k = 0; k < n; ++k) {
            // The largest value is 199.99, which is 199990 in steps of 0.001 and so lies within
            // the declared bounds.
            x[k] = double(k) * 0.01;
            y[k] = -double(k);
            // Runs through 0 to 999, so the declared maximum really occurs. The case that lowers
            // the maximum to 500 depends on that.
            i[k] = int32_t(k % 1000);
        }
        E57::Node proto = E57::Node::structure();
        proto.set("cartesianX", E57::Node::scaled_integer(0, 0, 1000000, 0.001));
        proto.set("cartesianY", E57::Node::floating(0.0));
        proto.set("intensity", E57::Node::integer(0, 0, 999));
        E57::Node scan = E57::Node::structure();
        f.root().get("/data3D").append(scan);
        E57::Node pts = E57::Node::compressed_vector(proto, E57::Node::vector(true));
        scan.set("points", pts);
        E57::CompressedVectorWriter w(f, pts,
                                      {E57::Buffer::of("cartesianX", x.data(), n, false, true),
                                       E57::Buffer::of("cartesianY", y.data(), n),
                                       E57::Buffer::of("intensity", i.data(), n)});
        w.write(n);
        // The writer is closed before the next scan starts and before the file itself is closed.
        w.close();
    }
    f.close();
    return path;
}

// Positions found in a file's logical bytes, ready to be used as indexes into them. The section
// starts are in the order of the XML, so the first belongs to the first scan.
struct Layout
{
    uint64_t xmlStart = 0, xmlLength = 0;
    std::vector<uint64_t> sections; // logical starts
    std::string xml;
};

// Takes the offsets from the header without checking them, so it must be called while the header
// is still sound. Offsets are stored as physical positions and converted here; the XML length
// already counts data bytes.
Layout layout(const Bytes& _logical)
{
    Layout l;
    l.xmlStart = to_logical(get64(_logical, 24));
    l.xmlLength = get64(_logical, 32);
    l.xml.assign(_logical.begin() + long(l.xmlStart), _logical.begin() + long(l.xmlStart + l.xmlLength));
    // Steps one character past each match to find the next. The 12 skips the searched text itself,
    // and stoull stops at the closing quote.
    for (size_t at = 0; (at = l.xml.find("fileOffset=\"", at)) != std::string::npos; ++at)
        l.sections.push_back(to_logical(std::stoull(l.xml.substr(at + 12))));
    return l;
}

// Swaps the XML for another text at the same start, so only the length at byte 32 needs an update.
// Whatever followed the old XML is dropped. The result has no checksums until it goes through
// paged().
Bytes with_xml(Bytes _logical, const std::string& _xml)
{
    Layout l = layout(_logical);
    _logical.resize(l.xmlStart);
    _logical.insert(_logical.end(), _xml.begin(), _xml.end());
    set64(_logical, 32, _xml.size());
    return _logical;
}

std::string replace_once(std::string _s, const std::string& _from, const std::string& _to)
{
    size_t at = _s.find(_from);
    // Stops the test if the text is missing. Otherwise the file would stay undamaged and the
    // failure would point at the reader instead of at this search. Only the first match is
    // replaced, which for the record count is the first scan's.
    if (at == std::string::npos)
        throw std::runtime_error("no \"" + _from + "\" in the XML");
    return _s.replace(at, _from.size(), _to);
}

// The lambdas take the bytes by value, so every case starts from the sound sample and no damage
// carries over to the next.
struct Damage
{
    const char* name;
    std::function<Bytes(const Bytes& logical)> apply; // returns the damaged file (paged)
};

// Only an E57Exception with a message counts as a refusal. The std::runtime_error that
// read_all_fields throws on a short read is not caught here.
void expect_refused(const Bytes& _file, const std::string& _what)
{
    const std::string path = temp_path("damaged.e57");
    {
        // The inner scope closes the stream, so all bytes are on disk before the file is opened
        // for reading.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(_file.data()), std::streamsize(_file.size()));
    }
    try {
        read_everything(path);
        // Records the failure without leaving the function, so the remaining cases still run.
        ADD_FAILURE() << _what << ": read without error";
    } catch (const E57::E57Exception& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    std::remove(path.c_str());
}

class DamagedFile : public ::testing::Test
{
protected:
    // Runs once before the first test. Tests must treat both members as read-only and change
    // copies.
    static void SetUpTestSuite()
    {
        s_path = make_sample();
        s_logical = logical(load(s_path));
    }
    static void TearDownTestSuite() { std::remove(s_path.c_str()); }
    static std::string s_path;
    static Bytes s_logical;
};
std::string DamagedFile::s_path;
Bytes DamagedFile::s_logical;

// Guards the other tests: if the sample itself could not be read, every damaged copy would be
// refused for the wrong reason.
TEST_F(DamagedFile, SampleIsSound)
{
    EXPECT_NO_THROW(read_everything(s_path));
}

// Cut the file at every section boundary (and inside each section and the header), keeping whole
// pages with sound checksums so that only the missing data can be noticed.
TEST_F(DamagedFile, TruncatedAtEverySectionBoundary)
{
    Layout l = layout(s_logical);
    // The first four cuts leave nothing, part of the header, all but its last byte, and just the
    // header. The last one drops 3 characters of the closing tag, and paged() fills the gap with
    // zero bytes.
    std::vector<uint64_t> cuts = {
        0, 8, 47, 48, l.xmlStart, l.xmlStart + l.xmlLength / 2, l.xmlStart + l.xmlLength - 3};
    for (uint64_t s : l.sections) {
        // The cuts at the start, at 16 and beyond hit the section's header, the beginning of its
        // packets and the packet data.
        cuts.push_back(s);
        cuts.push_back(s + 16);
        cuts.push_back(s + 32);
        cuts.push_back(s + 40);
        cuts.push_back(s + 5000);
    }
    for (uint64_t cut : cuts) {
        // The clamp keeps the end iterator inside the sample if a section lies closer than 5000
        // bytes to its end.
        Bytes b(s_logical.begin(), s_logical.begin() + long(std::min<uint64_t>(cut, s_logical.size())));
        expect_refused(paged(b), "cut at " + std::to_string(cut));
        // The same cut without the header knowing (header still claims the full length).
        expect_refused(paged(b, true), "cut at " + std::to_string(cut) + " keeping the length");
    }
    // Raw byte truncations that are not whole pages.
    Bytes whole = load(s_path);
    // These skip paged(): 1023 is one byte short of a page, 1025 one byte more, and the last cut
    // loses a single checksum byte.
    for (size_t cut : {size_t(0), size_t(1), size_t(47), size_t(1023), size_t(1025), whole.size() - 1})
        expect_refused(Bytes(whole.begin(), whole.begin() + long(cut)), "raw cut at " + std::to_string(cut));
}

TEST_F(DamagedFile, HugeCountsAndLengths)
{
    Layout l = layout(s_logical);
    const uint64_t sec = l.sections.at(0);
    // The section stores the physical offset of its first packet at byte 16. The packet cases
    // below index into the logical bytes with the converted value.
    const uint64_t data = to_logical(get64(s_logical, size_t(sec) + 16));
    std::vector<Damage> cases = {
        {"signature",
         [](Bytes b) {
             b[0] = 'X';
             return paged(b);
         }},
        {"version",
         [](Bytes b) {
             b[8] = 7;
             return paged(b);
         }},
        {"page size",
         [](Bytes b) {
             // Only the field changes; paged() still builds pages of 1024 bytes.
             set64(b, 40, 4096);
             return paged(b);
         }},
        {"xml offset beyond the file",
         [](Bytes b) {
             set64(b, 24, uint64_t(1) << 60);
             return paged(b);
         }},
        {"xml offset in a checksum",
         [](Bytes b) {
             // Bytes 1020 to 1023 of a page are its checksum, so 1022 points at no data.
             set64(b, 24, 1022);
             return paged(b);
         }},
        {"xml length huge",
         [](Bytes b) {
             // Adding any start offset to this length wraps around 64 bits, so a plain comparison
             // of the sum with the file size would miss it.
             set64(b, 32, ~uint64_t(0));
             return paged(b);
         }},
        {"xml length zero",
         [](Bytes b) {
             set64(b, 32, 0);
             return paged(b);
         }},
        {"physical length wrong",
         [](Bytes b) {
             Bytes p = paged(b);
             // Claims one page more than there is. The size comes from a first call to paged(),
             // and the second call must keep the length or it would write the right one back.
             set64(b, 16, p.size() + 1024);
             return paged(b, true);
         }},
        {"section id",
         [sec](Bytes b) {
             b[sec] = 9;
             return paged(b);
         }},
        {"section length huge",
         [sec](Bytes b) {
             // This is 2^64 - 6, so adding the section's start wraps to a small number.
             set64(b, sec + 8, ~uint64_t(0) - 5);
             return paged(b);
         }},
        {"section length short",
         [sec](Bytes b) {
             set64(b, sec + 8, 40);
             return paged(b);
         }},
        {"data offset beyond",
         [sec](Bytes b) {
             set64(b, sec + 16, uint64_t(1) << 62);
             return paged(b);
         }},
        {"packet type",
         [data](Bytes b) {
             b[data] = 7;
             return paged(b);
         }},
        {"packet length past section",
         [data](Bytes b) {
             b[data + 2] = 0xFF;
             b[data + 3] = 0xFF;
             return paged(b);
         }},
        {"bytestream count",
         [data](Bytes b) {
             // The prototype has three fields, so 200 bytestreams cannot match it.
             b[data + 4] = 200;
             return paged(b);
         }},
        {"bytestream length",
         [data](Bytes b) {
             b[data + 6] = 0xFF;
             b[data + 7] = 0xFF;
             return paged(b);
         }},
        {"record count huge",
         [](Bytes b) {
             Layout x = layout(b);
             // The number still fits in a signed 64-bit integer, so it parses and must be refused
             // as a count.
             return paged(with_xml(
                 b, replace_once(x.xml, "recordCount=\"20000\"", "recordCount=\"9000000000000000000\"")));
         }},
        {"record count negative",
         [](Bytes b) {
             Layout x = layout(b);
             return paged(with_xml(b, replace_once(x.xml, "recordCount=\"20000\"", "recordCount=\"-5\"")));
         }},
        {"record count too big for the data",
         [](Bytes b) {
             Layout x = layout(b);
             // One record more than the section holds, the smallest excess possible.
             return paged(with_xml(b, replace_once(x.xml, "recordCount=\"20000\"", "recordCount=\"20001\"")));
         }},
        {"file offset huge",
         [](Bytes b) {
             Layout x = layout(b);
             // The new digits go in front of the old ones, so an offset of 48 would become
             // 9999999999948.
             return paged(with_xml(b, replace_once(x.xml, "fileOffset=\"", "fileOffset=\"99999999999")));
         }},
        {"bounds narrowed below the data",
         [](Bytes b) {
             Layout x = layout(b);
             // The stored values reach 999. The range 0 to 500 also needs 9 bits a value where 0
             // to 999 needs 10, so the packed data no longer fits the prototype.
             return paged(with_xml(b, replace_once(x.xml, "maximum=\"999\"", "maximum=\"500\"")));
         }},
        {"xml cut",
         [](Bytes b) {
             Layout x = layout(b);
             // The header gets the shorter length, so the damage is in the XML text alone.
             return paged(with_xml(b, x.xml.substr(0, x.xml.size() / 2)));
         }},
        {"xml not xml", [](Bytes b) { return paged(with_xml(b, "\x01\x02 garbage <<<")); }},
        {"xml nested deeply",
         [](Bytes b) {
             std::string x = "<e57Root type=\"Structure\">";
             // Leaves 5001 elements open, so a parser that recursed once per level would go that
             // deep.
             for (int i = 0; i < 5000; ++i)
                 x += "<a type=\"Structure\">";
             return paged(with_xml(b, x));
         }},
        {"xml entity bomb",
         [](Bytes b) {
             std::string x = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
             // Each entity refers to the one before it four times. The first is 10 characters, so
             // the eleventh would expand to 10 * 4^11, almost 42 million.
             for (int i = 1; i < 12; ++i)
                 x += "<!ENTITY a" + std::to_string(i) + " \"&a" +
                      (i > 1 ? std::to_string(i - 1) : std::string()) + ";&a" +
                      (i > 1 ? std::to_string(i - 1) : std::string()) + ";&a" +
                      (i > 1 ? std::to_string(i - 1) : std::string()) + ";&a" +
                      (i > 1 ? std::to_string(i - 1) : std::string()) + ";\">";
             x += "]><e57Root type=\"Structure\"><s type=\"String\">&a11;</s></e57Root>";
             return paged(with_xml(b, x));
         }},
        {"unknown element type",
         [](Bytes b) {
             Layout x = layout(b);
             return paged(with_xml(b, replace_once(x.xml, "type=\"Float\"", "type=\"Quaternion\"")));
         }},
        {"bad number",
         [](Bytes b) {
             Layout x = layout(b);
             // Starts with a digit, so a parser that stopped at the first bad character would
             // accept it as 9.
             return paged(with_xml(b, replace_once(x.xml, "maximum=\"999\"", "maximum=\"9x9\"")));
         }},
        {"undeclared prefix",
         [](Bytes b) {
             Layout x = layout(b);
             return paged(with_xml(b, replace_once(x.xml, "<intensity ", "<foo:intensity ")));
         }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        expect_refused(d.apply(s_logical), d.name);
    }
}

// With 0 records nothing is read from a compressed vector's section: a damaged section header, or
// none at all, does not matter then. With records, the same damage is refused (HugeCountsAndLengths).
TEST_F(DamagedFile, ZeroRecordsReadNothingFromTheirSection)
{
    const uint64_t sec = layout(s_logical).sections.at(0);
    Bytes b = s_logical;
    b[sec] = 9;
    set64(b, sec + 8, ~uint64_t(0) - 5);
    // The first match is the first scan's count. The second scan keeps its 20000 records.
    const std::string xml = replace_once(layout(b).xml, "recordCount=\"20000\"", "recordCount=\"0\"");
    const std::string path = temp_path("zero.e57");
    for (const std::string& x : {xml, replace_once(xml, "fileOffset=\"", "fileOffset=\"99999999999")}) {
        Bytes file = paged(with_xml(b, x));
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before it is opened below.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        E57::ImageFile f(path, E57::ImageFile::Mode::Read);
        auto first = NT::read_all_fields(f, f.root().get("/data3D/0/points"));
        EXPECT_TRUE(first.at("cartesianX").empty());
        // The second scan's section is untouched and must still be read in full beside the damaged
        // one.
        EXPECT_EQ(NT::read_all_fields(f, f.root().get("/data3D/1/points")).at("cartesianX").size(), 20000u);
    }
    std::remove(path.c_str());
}

// A page checksum broken anywhere is found, in the header page, a data page and the XML.
TEST_F(DamagedFile, EveryPageChecked)
{
    Bytes whole = load(s_path);
    for (size_t page = 0; page < whole.size() / 1024; ++page) {
        Bytes b = whole;
        // Byte 500 lies in the data part of every page. In the first page it is behind the header
        // fields, so nothing but the checksum can reveal the change.
        b[page * 1024 + 500] ^= 0x10;
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string path = temp_path("crc.e57");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        try {
            read_everything(path);
            ADD_FAILURE() << "no error";
        } catch (const E57::E57Exception& e) {
            // The code is checked too: a flipped bit noticed later as a bad value would not prove
            // that the page was verified.
            EXPECT_EQ(e.code(), E57::ErrorCode::BadChecksum) << e.what();
        }
        std::remove(path.c_str());
    }
}

} // namespace
