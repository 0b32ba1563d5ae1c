/*
 * Tests how a point cloud is written to and read from its three binary file types. Every file
 * starts with a type number and a point count; type 1 stores plain arrays in a fixed order, type 2
 * the same order compressed, and type 3 a list of named, typed records. The cases build the
 * expected bytes by hand and compare them with the writer's output, or feed them to the reader.
 * The rest checks that unsupported properties, cut files and false counts are refused with a
 * message, and that a failed write leaves the existing file alone.
 */
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/SplatDataBase.h"

#include "FileBytes.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cfloat>
#include <fstream>
#include <sstream>

using namespace Noxa;
using Noxa::Test::FileBytes;
using Noxa::Test::LogCapture;
using Noxa::Test::read_file;
using Noxa::Test::write_file;

namespace {

// Three points with the four classic properties.
SplatDataBase classic_cloud()
{
    // Each point differs in position, radius and colour, so swapped or shifted elements show up in
    // a comparison. Colours are added before radii here, while the file stores radii first.
    SplatDataBase c;
    c.resize(3);
    c.add_normals();
    c.add_colors();
    c.add_radii();
    for (size_t i = 0; i < 3; ++i) {
        c.set_point(i, Vec3f(i, 2.0f * i, -1.0f));
        c.set_normal(i, Vec3f(0, 0, 1));
        c.set_radius(i, 0.5f + i);
        c.set_color(i, 10, 20, static_cast<unsigned char>(i), 255);
    }
    return c;
}

// Lists the names in slot order, with "" for an empty slot, so comparing two lists also compares
// the handle of each property.
std::vector<std::string> names(const SplatDataBase& c)
{
    std::vector<std::string> v;
    for (size_t i = 0; i < c.properties().size(); ++i)
        v.push_back(c.properties().property(i) ? c.properties().property(i)->name() : "");
    return v;
}

// Each test gets its own fixture object and so its own temporary directory, which is deleted with
// its contents when the fixture is destroyed.
class PointCloudFile : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return (m_dir.path() + "/").toStdString() + name; }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PointCloudFile, ClassicCloudIsTypeOne)
{
    SplatDataBase c = classic_cloud();
    EXPECT_EQ(choose_point_cloud_file_type(c), 1u);
    ASSERT_TRUE(c.write_binary_file(path("a.bin").c_str(), kPointCloudFileAuto));
    const std::string bytes = read_file(path("a.bin"));
    // The header takes 4 + 4 bytes, and each of the 3 points takes 12 for the position, 12 for the
    // normal, 4 for the radius and 4 for the colour: 8 + 3 * 32 = 104.
    ASSERT_EQ(bytes.size(), 104u);
    const std::string expect = FileBytes()
                                   .i32(1)
                                   .u32(3)
                                   .plain(c.points())
                                   .plain(c.normals())
                                   .plain(c.radii())
                                   .plain(c.colors())
                                   .str();
    EXPECT_EQ(bytes, expect);

    SplatDataBase back;
    ASSERT_TRUE(back.open_binary_file(path("a.bin").c_str()));
    // Reading creates the properties in file order, so Radii comes before Colors although the
    // source cloud added them the other way round.
    EXPECT_EQ(names(back), (std::vector<std::string>{"Points", "Normals", "Radii", "Colors"}));
    EXPECT_EQ(back.points(), c.points());
    EXPECT_EQ(back.radii(), c.radii());
    EXPECT_EQ(back.colors(), c.colors());

    // optional trailing arrays: Indices, then Cliplines
    const std::vector<int> indices = {5, -1, 7};
    const std::vector<Vec3f> clip = {Vec3f(1, 0, 2), Vec3f(0, 1, 3), Vec3f(1, 0, -FLT_MAX)};
    // Nothing in the header announces the extra arrays; only the bytes after the colours do. Here
    // 12 bytes follow for 3 indices, and the next file adds another 36 for 3 cliplines.
    write_file(path("b.bin"), FileBytes().raw(expect).plain(indices).str());
    ASSERT_TRUE(back.open_binary_file(path("b.bin").c_str()));
    EXPECT_EQ(back.indices(), indices);
    EXPECT_FALSE(back.has_cliplines());
    write_file(path("c.bin"), FileBytes().raw(expect).plain(indices).plain(clip).str());
    ASSERT_TRUE(back.open_binary_file(path("c.bin").c_str()));
    EXPECT_EQ(back.cliplines(), clip);
}

TEST_F(PointCloudFile, SixPropertiesAreTypeTwoAndRoundTrip)
{
    SplatDataBase c = classic_cloud();
    c.add_indices();
    c.add_cliplines();
    c.set_index(1, 42);
    c.set_clipline(2, Vec3f(0, 1, 0.5f));
    EXPECT_EQ(choose_point_cloud_file_type(c), 2u);
    std::stringstream s;
    ASSERT_TRUE(write_point_cloud_stream(c, s, 2, "mem"));
    // The layout has no names or type codes, so the order of these arrays is the format itself.
    // Changing it would make existing type 2 files load wrongly.
    const std::string expect = FileBytes()
                                   .i32(2)
                                   .u32(3)
                                   .compressed(c.points())
                                   .compressed(c.normals())
                                   .compressed(c.radii())
                                   .compressed(c.colors())
                                   .compressed(c.indices())
                                   .compressed(c.cliplines())
                                   .str();
    EXPECT_EQ(s.str(), expect);
    SplatDataBase back;
    // The same stream can be read at once, because a stringstream keeps separate positions for
    // writing and reading.
    ASSERT_TRUE(read_point_cloud_stream(back, s, "mem"));
    EXPECT_EQ(back.indices(), c.indices());
    EXPECT_EQ(back.cliplines(), c.cliplines());
    EXPECT_EQ(back.points(), c.points());
}

// A status, double or unsigned short property has no place in the fixed layouts, so the automatic
// choice falls to type 3, which stores each property as a record of its own.
TEST_F(PointCloudFile, OtherCloudsAreTypeThreeWithEveryProperty)
{
    SplatDataBase c = classic_cloud();
    c.add_status_bits();
    c.set_status_bit(1, SplatDataBase::kStatusSelected, true);
    PropertyHandle h;
    c.add_property<double>(h, "TimeStamp");
    // A float could not hold this value: near 1.6 billion its steps are 128 apart. The exact
    // comparison after reading proves that all 8 bytes were stored.
    c.property<double>(h, 2) = 1615989909.042;
    c.add_property<unsigned short>(h, "Label");
    c.property<unsigned short>(h, 0) = 65535;
    EXPECT_EQ(choose_point_cloud_file_type(c), 3u);
    c.set_verbose(true);
    LogCapture capture;
    ASSERT_TRUE(c.write_binary_file(path("t3.bin").c_str(), kPointCloudFileAuto));
    EXPECT_NE(capture.infos().find("Wrote SplatData\n"), std::string::npos);
    // Seven properties: Points, the three classic ones, the status bits, TimeStamp and Label.
    EXPECT_NE(capture.infos().find("\tFile type      : 3\n\tProperties     : 7\n"), std::string::npos);

    SplatDataBase back;
    ASSERT_TRUE(back.open_binary_file(path("t3.bin").c_str()));
    EXPECT_EQ(names(back), names(c));
    EXPECT_EQ(back.status_bits(), c.status_bits());
    ASSERT_TRUE(back.get_property<double>(h, "TimeStamp"));
    EXPECT_EQ(back.property<double>(h, 2), 1615989909.042);
    ASSERT_TRUE(back.get_property<unsigned short>(h, "Label"));
    EXPECT_EQ(back.property<unsigned short>(h, 0), 65535);
}

TEST_F(PointCloudFile, TypeThreeWithoutRecordsGivesPointsOnly)
{
    // Type 3, 10 points, 0 records. The target starts as a full cloud of 3 points, so the checks
    // also show that its old normals and point count do not survive the read.
    std::istringstream in(FileBytes().i32(3).u32(10).i32(0).str());
    SplatDataBase c = classic_cloud();
    ASSERT_TRUE(read_point_cloud_stream(c, in, "mem"));
    EXPECT_EQ(c.num_points(), 10u);
    EXPECT_EQ(names(c)[0], "Points");
    EXPECT_FALSE(c.has_normals());
}

TEST_F(PointCloudFile, UnstorableTypesAreRefused)
{
    SplatDataBase c = classic_cloud();
    PropertyHandle h;
    // Vec3uc does have a type code, 23, but the file format does not accept it. Having a code is
    // therefore not enough for a property to be storable.
    c.add_property<Vec3uc>(h, "RGB");
    LogCapture capture;
    std::stringstream s;
    EXPECT_FALSE(write_point_cloud_stream(c, s, 3, "mem"));
    EXPECT_EQ(capture.errors(),
              "write_binary_file_internal() unknown property type when writing array: RGB\n");
    // The types must be checked before the header goes out, otherwise a refused cloud would leave
    // a partial file in the stream.
    EXPECT_TRUE(s.str().empty());

    std::istringstream in(FileBytes().i32(3).u32(2).i32(1).record("RGB", 23, std::vector<Vec3uc>(2)).str());
    // Drops the message of the failed write, so that the next check sees only what the reader
    // reports.
    capture.reset();
    EXPECT_FALSE(read_point_cloud_stream(c, in, "mem"));
    EXPECT_NE(capture.errors().find("open_binary_file() unknown Property type"), std::string::npos);

    // explicit classic layouts need their properties
    SplatDataBase bare;
    // This cloud has points but no normals, radii or colours. Asking for a fixed layout by number
    // must fail and not fill the gaps.
    bare.resize(2);
    capture.reset();
    EXPECT_FALSE(write_point_cloud_stream(bare, s, 2, "mem"));
    EXPECT_FALSE(write_point_cloud_stream(bare, s, 1, "mem"));
}

TEST_F(PointCloudFile, FailedWriteKeepsOldFile)
{
    SplatDataBase c = classic_cloud();
    ASSERT_TRUE(c.write_binary_file(path("a.bin").c_str(), kPointCloudFileAuto));
    const std::string before = read_file(path("a.bin"));
    PropertyHandle h;
    // The extra property makes the second write to the same path fail.
    c.add_property<Vec3d>(h, "Precise");
    LogCapture capture;
    EXPECT_FALSE(c.write_binary_file(path("a.bin").c_str(), kPointCloudFileAuto));
    EXPECT_EQ(read_file(path("a.bin")), before);
    // Exactly one file may be left, so a failed write must not leave a temporary file beside the
    // old one either.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"a.bin"});
}

TEST_F(PointCloudFile, DamagedFilesFailCleanly)
{
    SplatDataBase c = classic_cloud();
    c.add_status_bits();
    std::vector<std::string> valid;
    // One cloud serves all three types. Indices and cliplines are added just before type 2, so
    // that its stream holds all six arrays, and they stay in the cloud for type 3.
    for (uint32_t type : {1u, 2u, 3u}) {
        if (type == 2) {
            c.add_indices();
            c.add_cliplines();
        }
        std::stringstream s;
        ASSERT_TRUE(write_point_cloud_stream(c, s, type, "mem"));
        valid.push_back(s.str());
    }
    for (size_t t = 0; t < valid.size(); ++t) {
        const std::string& good = valid[t];
        // Tries every length shorter than the whole stream, from 0 bytes up. Type 3 has no
        // exceptions below, because its header states the number of records and a missing tail is
        // noticed.
        for (size_t cut = 0; cut < good.size(); ++cut) {
            // a classic file cut right after array 4 or 5 is a shorter valid file
            const size_t cliplines = t == 0 ? 36 : FileBytes().compressed(c.cliplines()).size();
            const size_t indices = t == 0 ? 12 : FileBytes().compressed(c.indices()).size();
            if (t < 2 && (cut == good.size() - cliplines || cut == good.size() - cliplines - indices))
                continue;
            std::istringstream in(good.substr(0, cut));
            SplatDataBase r;
            LogCapture capture;
            EXPECT_FALSE(read_point_cloud_stream(r, in, "mem")) << "type " << t + 1 << " cut at " << cut;
        }
    }

    struct Case
    {
        const char* name;
        std::string bytes;
        // Only a part of the expected error text; it is searched for in the captured log, which
        // may hold more.
        const char* message;
    };
    // Each entry makes one claim that its bytes do not back up. With type 1, 0xFFFFFFFF points
    // would need about 51 GB for the positions alone, but 64 bytes follow. The case with 1000
    // records holds one, so it fails at record 1, counted from 0. The garbage array has a correct
    // length of 5, but its bytes do not decompress.
    const Case cases[] = {
        {"empty file", "", "open_binary_file() ifs is bad after reading header"},
        {"type 7", FileBytes().i32(7).u32(3).str(), "open_binary_file() unknown file type: 7"},
        {"negative type", FileBytes().i32(-1).u32(3).str(), "open_binary_file() unknown file type: -1"},
        {"type 1 huge count", FileBytes().i32(1).u32(0xFFFFFFFF).raw(std::string(64, 'a')).str(),
         "open_binary_file() error reading binary file"},
        {"type 2 huge count", FileBytes().i32(2).u32(0xFFFFFFFF).compressed(std::vector<Vec3f>(2)).str(),
         "open_binary_file() error reading binary file"},
        {"type 2 huge length", FileBytes().i32(2).u32(2).u64(~0ull).str(),
         "open_binary_file() error reading binary file"},
        {"type 3 huge count",
         FileBytes().i32(3).u32(0xFFFFFFFF).i32(1).record("Points", 2, std::vector<Vec3f>(2)).str(),
         "does not match the point count"},
        {"type 3 huge count without records", FileBytes().i32(3).u32(0xFFFFFFFF).i32(0).str(),
         "points without point data"},
        {"type 3 huge name length", FileBytes().i32(3).u32(2).i32(1).u32(0x80000000).raw("Points").str(),
         "name length beyond the end"},
        // a negative count must not read as "no records" and load zeroed points as a success
        {"type 3 negative record count",
         FileBytes().i32(3).u32(2).i32(-1).record("Points", 2, std::vector<Vec3f>(2, Vec3f(1, 2, 3))).str(),
         "Damaged point-cloud file (negative record count -1): mem"},
        {"type 3 most negative record count", FileBytes().i32(3).u32(0).i32(INT32_MIN).str(),
         "negative record count -2147483648"},
        {"type 3 record count beyond the records",
         FileBytes().i32(3).u32(2).i32(1000).record("Points", 2, std::vector<Vec3f>(2)).str(),
         "Damaged point-cloud file (record 1"},
        {"type 3 garbage array",
         FileBytes()
             .i32(3)
             .u32(2)
             .i32(1)
             .u32(6)
             .raw("Points")
             .u32(2)
             .u64(5)
             .raw("\xff\xff\xff\xff\xff")
             .str(),
         "This should not happen"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::istringstream in(k.bytes);
        SplatDataBase r;
        LogCapture capture;
        EXPECT_FALSE(read_point_cloud_stream(r, in, "mem"));
        EXPECT_NE(capture.errors().find(k.message), std::string::npos) << capture.errors();
    }

    // Starts with 3 points, so the final count of 0 shows that a failed open empties the cloud and
    // does not keep the old contents.
    SplatDataBase r = classic_cloud();
    LogCapture capture;
    EXPECT_FALSE(r.open_binary_file(path("no/such/dir/a.bin").c_str()));
    EXPECT_EQ(capture.errors(), "open_binary_file() unable to open: " + path("no/such/dir/a.bin") +
                                    " (cannot open: No such file or directory)\n");
    EXPECT_EQ(r.num_points(), 0u);
}
