/*
 * Checks the binary range-data format from both sides: scans are written and read back, and files
 * are also assembled byte by byte with FileBytes, so that a mistake shared by writer and reader
 * cannot hide. A file holds a type, a length-prefixed JSON header, the point count, the record
 * count and then the property records. Reading replaces what the target held before, while a
 * failed read can leave earlier records in it. Most tests work on string streams; those about file
 * handling use the fixture's temporary directory.
 */
#include "base/SplatCloud/RangeData.h"

#include "FileBytes.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

using namespace Noxa;
using Noxa::Test::FileBytes;
using Noxa::Test::LogCapture;
using Noxa::Test::read_file;
using Noxa::Test::write_file;

namespace {

// A small grid scan with most standard properties.
RangeData make_scan(size_t rows, size_t columns)
{
    RangeData r;
    r.header.setInt("numRows", static_cast<int64_t>(rows));
    r.header.setInt("numColumns", static_cast<int64_t>(columns));
    r.header.setDouble("dAzimuth", 0.01);
    r.header.setString("scanner", "Test");
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose(0, 3) = 12.5;
    r.header.setMatrix("sop", pose);
    const size_t n = rows * columns;
    r.resize(n);
    // kTimeStamps has to stay out of this list: the writer has no code for its type and would
    // refuse the whole scan.
    for (RangeData::Standard s :
         {RangeData::kRGB8, RangeData::kRGB16, RangeData::kRGB32, RangeData::kY16UV8,
          RangeData::kCartesianCoords, RangeData::kSphericalCompressedAngles, RangeData::kSphericalDistances,
          RangeData::kIntensities, RangeData::kIntensities8, RangeData::kRowColIndex})
        r.add_standard(s);
    PropertyHandle h;
    // Both calls fill the same handle, so afterwards h refers to "Custom16" and "Custom" is
    // reached as h - 1. This relies on the two being added directly after each other, with nothing
    // in between.
    r.add_property<int>(h, "Custom");
    r.add_property<unsigned short>(h, "Custom16");
    for (size_t i = 0; i < n; ++i) {
        // Runs through all 16 combinations of the four low status bits when the scan has at least
        // 16 points.
        r.status_bits()[i] = static_cast<unsigned char>(i % 16);
        r.rgb8()[i] = Vec3uc(i % 256, (i * 3) % 256, 7);
        r.rgb16()[i] = Vec3us(i % 65536, 1, 2);
        r.rgb32()[i] = Vec3f(i * 0.5f, 1.5f, -2.0f);
        // The product is cut to 32 bits, which spreads the values over the full range: point 1
        // gives 2654435761, point 2 wraps to 1013904226.
        r.y16uv8()[i] = static_cast<unsigned int>(i * 2654435761u);
        r.cartesian_coords()[i] = Vec3f(i * 0.001f, -1.0f * i, 3.0f);
        r.spherical_compressed_angles()[i] = static_cast<unsigned int>(i * 77);
        r.spherical_distances()[i] = 1.0f + i;
        r.intensities()[i] = i / float(n);
        r.intensities8()[i] = static_cast<unsigned char>(i);
        // Points are stored column by column. With 7 rows, point 9 is row 2 of column 1.
        r.row_col_index()[i] = Vec2ui(i % rows, i / rows);
        r.property<int>(h - 1, i) = -static_cast<int>(i);
        r.property<unsigned short>(h, i) = static_cast<unsigned short>(i * 5);
    }
    return r;
}

// Compares every property by slot, name, type and bytes.
void expect_same(const RangeData& a, const RangeData& b)
{
    // A failed ASSERT leaves only this helper, not the calling test, which carries on with its
    // next line.
    ASSERT_EQ(a.num_points(), b.num_points());
    EXPECT_EQ(a.header, b.header);
    // Slots can be empty and then yield null. They are skipped, so the scans are compared by the
    // order of their filled slots, not by slot number.
    std::vector<const PointPropertyBase*> pa, pb;
    for (size_t i = 0; i < a.properties().size(); ++i)
        if (a.properties().property(i))
            pa.push_back(a.properties().property(i));
    for (size_t i = 0; i < b.properties().size(); ++i)
        if (b.properties().property(i))
            pb.push_back(b.properties().property(i));
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); ++i) {
        EXPECT_EQ(pa[i]->name(), pb[i]->name());
        EXPECT_EQ(pa[i]->element_type(), pb[i]->element_type());
        // Fatal, because memcmp below reads as many bytes from the second array as the first one
        // holds.
        ASSERT_EQ(pa[i]->size(), pb[i]->size());
        EXPECT_EQ(0, std::memcmp(pa[i]->raw_data(), pb[i]->raw_data(), pa[i]->size() * pa[i]->element_size()))
            << pa[i]->name();
    }
}

// gtest builds a new fixture for each test, so each starts with an empty directory, which
// QTemporaryDir deletes again when the test ends.
class RangeDataFile : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return (m_dir.path() + "/").toStdString() + name; }
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RangeDataFile, RoundTripKeepsHeaderAndEveryProperty)
{
    const RangeData scan = make_scan(7, 11);
    ASSERT_TRUE(scan.write_binary_file(path("scan.rbin"), false));
    // The target must be the only file left, so no temporary file from writing may remain beside
    // it.
    EXPECT_EQ(files(), QStringList{"scan.rbin"});
    RangeData back;
    // The normals and the "stale" entry are not in the file; they must be gone after reading,
    // which shows that old content is replaced and not merged.
    back.add_standard(RangeData::kNormals);
    back.header.setInt("stale", 1);
    LogCapture capture;
    ASSERT_TRUE(back.read_binary_file(path("scan.rbin"), true));
    expect_same(scan, back);
    EXPECT_NE(capture.infos().find("Loaded SplatData\n\tFile           : " + path("scan.rbin")),
              std::string::npos);
    EXPECT_NE(capture.infos().find("\tPoints         : 77\n"), std::string::npos);
    EXPECT_TRUE(back.has(RangeData::kRowColIndex));
    EXPECT_FALSE(back.has(RangeData::kNormals));
}

// Type 0, header length and compact JSON text, point count, record count, then one record per
// property: a scan with only status bits is exactly these bytes.
TEST_F(RangeDataFile, MinimalFileIsTypeHeaderCountAndOneStatusRecord)
{
    RangeData scan;
    scan.resize(3);
    scan.status_bits() = {1, 0, 8};
    std::stringstream out;
    ASSERT_TRUE(scan.write_binary_stream(out, false, "mem"));
    // A record is a 32-bit name length, the name, a 32-bit type code, a 64-bit compressed length
    // and the compressed array. Code 21 stands for unsigned char.
    const std::string expect = FileBytes()
                                   .i32(0)
                                   .i32(2)
                                   .raw("{}")
                                   .u32(3)
                                   .u32(1)
                                   .record("StatusBits", 21, std::vector<unsigned char>{1, 0, 8})
                                   .str();
    EXPECT_EQ(out.str(), expect);

    // Starts with 4 points and many properties, so the single filled slot counted below proves
    // that the others were dropped.
    RangeData back = make_scan(2, 2);
    std::istringstream in(expect);
    ASSERT_TRUE(back.read_binary_stream(in, false, "mem"));
    EXPECT_TRUE(back.header.empty());
    size_t filled = 0;
    for (size_t i = 0; i < back.properties().size(); ++i)
        filled += back.properties().property(i) != nullptr;
    EXPECT_EQ(filled, 1u);
    EXPECT_EQ(back.status_bits(), (std::vector<unsigned char>{1, 0, 8}));
}

TEST_F(RangeDataFile, HandBuiltFileIsReadAsLaidOut)
{
    // header with one entry, a later record of the same name and type replaces the first one's data,
    // and a file without "StatusBits" gets zeroed ones
    const std::string header = R"({"numRows": {"type": "int", "value": 2}})";
    // Type code 0 is float and 23 is Vec3uc. The record count of 3 includes both "Intensities"
    // records, though they end up in one property.
    const std::string bytes = FileBytes()
                                  .i32(0)
                                  .i32(static_cast<int32_t>(header.size()))
                                  .raw(header)
                                  .u32(2)
                                  .u32(3)
                                  .record("Intensities", 0, std::vector<float>{0.25f, 0.5f})
                                  .record("RGB8", 23, std::vector<Vec3uc>{Vec3uc(1, 2, 3), Vec3uc(4, 5, 6)})
                                  .record("Intensities", 0, std::vector<float>{0.75f, 1.0f})
                                  .str();
    std::istringstream in(bytes);
    RangeData r;
    ASSERT_TRUE(r.read_binary_stream(in, false, "mem"));
    int64_t rows = 0;
    EXPECT_TRUE(r.header.getInt("numRows", rows));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(r.intensities(), (std::vector<float>{0.75f, 1.0f}));
    EXPECT_EQ(r.rgb8()[1], Vec3uc(4, 5, 6));
    ASSERT_TRUE(r.has(RangeData::kStatusBits));
    EXPECT_EQ(r.status_bits(), (std::vector<unsigned char>{0, 0}));
}

TEST_F(RangeDataFile, UnstorablePropertyFailsAndKeepsOldFile)
{
    const RangeData good = make_scan(2, 3);
    ASSERT_TRUE(good.write_binary_file(path("scan.rbin"), false));
    const std::string before = read_file(path("scan.rbin"));

    RangeData scan = make_scan(2, 3);
    // One property without a type code is enough to fail the write, although the others could be
    // stored.
    scan.add_standard(RangeData::kTimeStamps);
    LogCapture capture;
    EXPECT_FALSE(scan.write_binary_file(path("scan.rbin"), false));
    EXPECT_EQ(capture.errors(), "Unknown property type: TimeStamps\n");
    // The failed write must leave the earlier file unchanged to the byte, not truncated or half
    // written.
    EXPECT_EQ(read_file(path("scan.rbin")), before);
    EXPECT_EQ(files(), QStringList{"scan.rbin"});

    EXPECT_FALSE(good.write_binary_file(path("missing/dir/scan.rbin"), false));
}

TEST_F(RangeDataFile, UnknownCodeStopsAfterEarlierRecords)
{
    const std::string bytes =
        FileBytes()
            .i32(0)
            .i32(2)
            .raw("{}")
            .u32(2)
            .u32(2)
            .record("Intensities", 0, std::vector<float>{0.25f, 0.5f})
            .record("CartesiandCoords", 5, std::vector<Vec3d>{Vec3d(1, 2, 3), Vec3d(4, 5, 6)})
            .str();
    std::istringstream in(bytes);
    RangeData r;
    LogCapture capture;
    EXPECT_FALSE(r.read_binary_stream(in, false, "mem"));
    EXPECT_NE(capture.errors().find("Unknown Property type."), std::string::npos);
    // The record before the unknown one stays loaded, so callers must go by the return value and
    // not by whether the scan has data.
    ASSERT_TRUE(r.has(RangeData::kIntensities));
    EXPECT_EQ(r.intensities()[1], 0.5f);
}

TEST_F(RangeDataFile, DamagedFilesFailCleanly)
{
    RangeData scan = make_scan(3, 4);
    std::stringstream out;
    ASSERT_TRUE(scan.write_binary_stream(out, false, "mem"));
    const std::string good = out.str();

    // every truncation of a valid file fails, whatever section it cuts
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::istringstream in(good.substr(0, cut));
        RangeData r;
        LogCapture capture;
        EXPECT_FALSE(r.read_binary_stream(in, false, "mem")) << "cut at " << cut;
        EXPECT_FALSE(capture.errors().empty()) << "cut at " << cut;
    }

    // Fits the cases that declare 4 points. Where a count is damaged, the record itself is still
    // valid, so the count alone must cause the failure.
    const std::string status_record =
        FileBytes().record("StatusBits", 21, std::vector<unsigned char>(4, 0)).str();
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Each case breaks one field and names a part of the expected message. The header is read
    // before the type is judged: type 1 with a good header gets the file-type error, whereas the
    // point-cloud bytes fail earlier, since their count 4 is taken as a header length and the four
    // zero bytes after it are not JSON. Lengths near the top of their range, such as 0xFFFFFFF0,
    // must be compared with the bytes that remain, not allocated or added up first. The "array of
    // another length" case packs 3 status values for 4 points.
    const Case cases[] = {
        {"negative header length", FileBytes().i32(0).i32(-5).raw("{}").str(), "could not open header: mem"},
        {"huge header length", FileBytes().i32(0).i32(0x7FFFFFFF).raw("{}").str(),
         "could not open header: mem"},
        {"header not JSON", FileBytes().i32(0).i32(3).raw("abc").u32(0).u32(0).str(),
         "could not open header: mem"},
        {"wrong file type", FileBytes().i32(1).i32(2).raw("{}").u32(4).u32(0).str(),
         "error: file type 1 not supported!!!"},
        {"point-cloud file", FileBytes().i32(3).u32(4).i32(0).str(), "could not open header: mem"},
        {"huge point count",
         FileBytes().i32(0).i32(2).raw("{}").u32(0xFFFFFFFF).u32(1).raw(status_record).str(),
         "does not match the point count"},
        {"huge count without data", FileBytes().i32(0).i32(2).raw("{}").u32(0xFFFFFFFF).u32(0).str(),
         "points without point data"},
        {"huge record count",
         FileBytes().i32(0).i32(2).raw("{}").u32(4).u32(0x7FFFFFFF).raw(status_record).str(),
         "Damaged range-data file"},
        // a negative count must not read as "no records" and load zeroed points as a success
        {"negative record count", FileBytes().i32(0).i32(2).raw("{}").u32(4).i32(-3).raw(status_record).str(),
         "Damaged range-data file (negative record count -3): mem"},
        {"most negative record count", FileBytes().i32(0).i32(2).raw("{}").u32(0).i32(INT32_MIN).str(),
         "negative record count -2147483648"},
        {"huge name length",
         FileBytes().i32(0).i32(2).raw("{}").u32(4).u32(1).u32(0xFFFFFFF0).raw("StatusBits").str(),
         "name length beyond the end"},
        {"huge compressed length",
         FileBytes().i32(0).i32(2).raw("{}").u32(4).u32(1).u32(10).raw("StatusBits").u32(21).u64(~0ull).str(),
         "beyond the end of the file"},
        {"garbage array",
         FileBytes()
             .i32(0)
             .i32(2)
             .raw("{}")
             .u32(4)
             .u32(1)
             .u32(10)
             .raw("StatusBits")
             .u32(21)
             .u64(4)
             .raw("\xff\xff\xff\xff")
             .str(),
         "This should not happen"},
        {"array of another length",
         FileBytes()
             .i32(0)
             .i32(2)
             .raw("{}")
             .u32(4)
             .u32(1)
             .record("StatusBits", 21, std::vector<unsigned char>(3, 0))
             .str(),
         "This should not happen"},
        {"unknown code",
         FileBytes().i32(0).i32(2).raw("{}").u32(4).u32(1).record("X", 24, std::vector<int>(4, 0)).str(),
         "Unknown Property type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        RangeData r;
        LogCapture capture;
        EXPECT_FALSE(r.read_binary_stream(in, false, "mem"));
        // Looks for a part of the text because other errors may be logged along with the expected
        // one.
        EXPECT_NE(capture.errors().find(c.message), std::string::npos) << capture.errors();
    }

    LogCapture capture;
    RangeData r;
    EXPECT_FALSE(r.read_binary_file(path("missing.rbin"), false));
    // The words in brackets are the operating system's text for a file that does not exist, so
    // this exact comparison depends on the platform's wording.
    EXPECT_EQ(capture.errors(),
              "file not open: " + path("missing.rbin") + " (cannot open: No such file or directory)\n");
}

TEST_F(RangeDataFile, WriterRefusesMoreThan32BitPoints)
{
    // The count is checked before any property is touched, so a huge count needs no memory here.
    struct HugeScan : RangeData
    {
        // Sets the count alone and leaves the property arrays at their old size, so nothing may
        // index points by it while it is raised.
        void fake_count(uint64_t n) { m_num_points = n; }
    } scan;
    // 0x100000000 is 4294967296, one more than the 32-bit point count in the file can hold. Cut to
    // 32 bits it would be written as 0.
    scan.fake_count(0x100000000ull);
    std::stringstream out;
    LogCapture capture;
    EXPECT_FALSE(scan.write_binary_stream(out, false, "mem"));
    // The refusal has to come before the first byte, so not even the type or header may be in the
    // stream.
    EXPECT_TRUE(out.str().empty());
    EXPECT_NE(capture.errors().find("at most 4294967295 points"), std::string::npos);
    // Brings the count back in line with the empty arrays before the scan is destroyed.
    scan.fake_count(0);
}
