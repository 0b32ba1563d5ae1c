// E57Reader and E57Writer: the shared E57 files against the independent reader's values
// (tests/e57/fixtures, made with web-e57), the reader's and writer's special cases and refusals, and
// round trips of our own files through our reader and through web-e57.

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <sstream>

#include "base/File/E57ScanEntry.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/RangeData.h"
#include "e57/CompressedVectorReader.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/ImageFile.h"
#include "platform/log/Log.h"
#include "support/E57Fixtures.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/ForeignE57.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/TestData.h"

using namespace Noxa;
namespace NT = Noxa::Test;

namespace {

// The fixture texts lie in the source tree, so the build passes its path in as a macro.
const std::string kTestsDir = NOXA_TESTS_DIR;

std::string temp_path(const std::string& _name)
{
    // The process id keeps test runs that go on at the same time from writing to each other's
    // files.
    return ::testing::TempDir() + "noxa_e57s_" + std::to_string(::getpid()) + "_" + _name;
}

// World points of valid points, as an E57 viewer shows them: the pose applied (it holds the offset
// of points stored relative to one). A scan read only in spherical coordinates is converted by the
// scan's own conversion, as the program and the writer convert it.
std::vector<Eigen::Vector3d> world_points(const RangeData& _scan)
{
    // Starts as the identity, which leaves the points of a scan without "sop" where they are.
    Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
    _scan.header.getMatrix("sop", sop);
    // The conversion adds a property to the scan, so it works on a copy and the caller's scan
    // stays as it was read.
    RangeData cartesian = _scan;
    if (!cartesian.has(RangeData::kCartesianCoords))
        EXPECT_TRUE(cartesian.add_cartesian_coords());
    std::vector<Eigen::Vector3d> out;
    for (size_t k = 0; k < _scan.num_points(); ++k) {
        // Skipped points leave no gap in the result: its index counts valid points only and
        // differs from the scan's index after the first invalid one.
        if (_scan.status_bits()[k] & RangeData::kStatusInvalid)
            continue;
        const Vec3f& c = cartesian.cartesian_coords()[k];
        const Eigen::Vector3d p(c[0], c[1], c[2]);
        // The homogeneous form appends a 1, which lets the 4x4 matrix apply its translation along
        // with the rotation.
        out.push_back((sop * p.homogeneous()).head<3>());
    }
    return out;
}

// Collects what the logging layer receives while it lives.
class LogCapture
{
public:
    // Registers `this` as the callback's context under a fixed name, so the object must not move
    // while it lives, and the destructor has to remove the callback before the memory goes.
    LogCapture() { Log::add_callback("e57-support-test", &collect, this, Log::Verbosity_INFO); }
    ~LogCapture() { Log::remove_callback("e57-support-test"); }
    const std::string& text() const { return m_text; }
    size_t count(const std::string& _part) const
    {
        size_t n = 0;
        // Advances by the length of the part, so overlapping matches count once. The part must not
        // be empty, because the search would then stay at the same place.
        for (size_t at = 0; (at = m_text.find(_part, at)) != std::string::npos; at += _part.size())
            ++n;
        return n;
    }

private:
    static void collect(void* _self, const Log::Message& _m)
    {
        // The line break keeps the end of one message and the start of the next from forming a
        // match together.
        static_cast<LogCapture*>(_self)->m_text += std::string(_m.message) + "\n";
    }
    std::string m_text;
};

// The points of an E57 file as web-e57 prints them ("x y z [r g b]" per valid point, pose applied);
// false when node or web-e57 is not installed.
bool web_e57_rows(const std::string& _path, std::vector<std::vector<double>>& _rows)
{
    const std::string tool = NT::testdata_dir() + "/../tools/e57-to-text.mjs";
    // The environment variable wins over the folder beside the build, so another installation can
    // be used.
    std::string pkg = std::getenv("WEB_E57_DIR") ? std::getenv("WEB_E57_DIR") : std::string();
    if (pkg.empty()) // installed into the build folder: <build>/tests/base/<this test>
        pkg = std::filesystem::read_symlink("/proc/self/exe")
                  .parent_path()
                  .parent_path()
                  .parent_path()
                  .string() +
              "/node_modules/web-e57";
    // Checks everything the command needs before running it, so a machine without the tools gets
    // false, which the callers turn into a skip and not a failure.
    if (std::system("node --version > /dev/null 2>&1") != 0 || !std::ifstream(pkg + "/e57.js") ||
        !std::ifstream(tool))
        return false;
    const std::string out = _path + ".txt";
    // The single quotes keep paths with blanks in one piece for the shell.
    const std::string cmd = "WEB_E57_DIR='" + pkg + "' node --no-warnings --experimental-wasm-modules '" +
                            tool + "' '" + _path + "' XYZ > '" + out + "'";
    // Once the tools are there, a failing run is a test failure; the function still returns true,
    // and the callers then find the rows missing.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    _rows.clear();
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        // The numbers use a point as decimal sign, whatever locale the process runs in.
        ls.imbue(std::locale::classic());
        std::vector<double> row;
        for (double v; ls >> v;)
            row.push_back(v);
        if (!row.empty())
            _rows.push_back(row);
    }
    std::remove(out.c_str());
    return true;
}

class ReadSharedFile : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ReadSharedFile, MatchesIndependentReader)
{
    const std::string name = GetParam();
    const std::string path = NT::testdata_path("e57/" + name);
    if (!NT::testdata_exists("e57/" + name))
        GTEST_SKIP();
    const NT::Expected fx = NT::load_fixture(kTestsDir + "/e57/fixtures/" + name + ".txt");
    E57Reader reader;
    ASSERT_EQ(reader.n_scans(path), fx.scans.size());
    for (size_t s = 0; s < fx.scans.size(); ++s) {
        RangeData scan;
        ASSERT_TRUE(reader.get_scan(path, int32_t(s), scan));
        std::vector<Eigen::Vector3d> w = world_points(scan);
        // Stops the test when the counts differ, because the fixture's indices go into `w`
        // unchecked below.
        ASSERT_EQ(int64_t(w.size()), fx.scans[s].count);
        const bool rgb = scan.has(RangeData::kRGB8);
        // The fixture counts valid points only, while colours are stored for every point. This
        // list leads from the fixture's index to the scan's: with point 1 invalid, the fixture's
        // point 1 is the scan's point 2.
        std::vector<size_t> valid;
        for (size_t k = 0; k < scan.num_points(); ++k)
            if (!(scan.status_bits()[k] & RangeData::kStatusInvalid))
                valid.push_back(k);
        for (const NT::ExpectedPoint& ep : fx.scans[s].points) {
            const int64_t k = ep.index;
            const std::vector<double>& v = ep.values;
            // The tolerance grows with the coordinate, about 2e-6 near the origin and 0.002 at
            // 1000, since the stored points have single precision.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(w[size_t(k)][c], v[size_t(c)], 2e-6 * (1 + std::abs(v[size_t(c)])))
                    << name << " point " << k;
            if (rgb) {
                const Vec3uc& col = scan.rgb8()[valid[size_t(k)]];
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(double(col[c]), v.at(size_t(3 + c)));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(E57, ReadSharedFile, ::testing::ValuesIn(NT::kValidSharedE57Files),
                         NT::file_test_name);

// A damaged file is refused with one line through the logging layer, and nothing on the console.
TEST(E57ReaderCases, DamagedFilesAreRefused)
{
    if (!NT::testdata_exists("e57/bad-crc.e57"))
        GTEST_SKIP();
    E57Reader reader;
    RangeData scan;
    // Catches the console output beside the log, so that a message which bypasses the logging
    // layer is found as well.
    NT::ConsoleCapture console;
    LogCapture log;
    // An unreadable file reports 0 scans, so 0 alone does not tell it from a file without scans;
    // the log line does.
    EXPECT_EQ(reader.n_scans(NT::testdata_path("e57/bad-crc.e57")), 0u);
    EXPECT_EQ(log.count("Error during reading file: " + NT::testdata_path("e57/bad-crc.e57") + " what: "),
              1u);
    EXPECT_EQ(reader.n_scans(NT::testdata_path("e57/corrupt_crc.e57")), 0u);
    EXPECT_FALSE(reader.get_scan(NT::testdata_path("e57/corrupt_crc.e57"), 0, scan));
    // Counting the scans and reading one fail separately, with a line each.
    EXPECT_EQ(log.count("Error during reading file: " + NT::testdata_path("e57/corrupt_crc.e57") + " what: "),
              2u);
    // The file holds one scan, so 1 is just past the end and -1 is below the start. Both get a
    // message of their own, not the one for reading errors.
    EXPECT_FALSE(reader.get_scan(NT::testdata_path("e57/bunnyFloat.e57"), 1, scan));
    EXPECT_FALSE(reader.get_scan(NT::testdata_path("e57/bunnyFloat.e57"), -1, scan));
    EXPECT_EQ(log.count("File doesn't contain valid informations."), 2u);
    EXPECT_EQ(reader.n_scans(temp_path("missing.e57")), 0u);
    // One line from the first file, two from the second and one from the missing file; the two
    // wrong scan indices add none.
    EXPECT_EQ(log.count("Error during reading file: "), 4u);
    EXPECT_EQ(console.out(), "");
}

// A vector of 0 records is read without looking at its section, which here is no compressed-vector
// section: the scan has no points.
TEST(E57ReaderCases, ZeroRecordsWithoutTheirSection)
{
    if (!NT::testdata_exists("e57/InvalidCVHeader.e57"))
        GTEST_SKIP();
    E57Reader reader;
    RangeData scan;
    EXPECT_EQ(reader.n_scans(NT::testdata_path("e57/InvalidCVHeader.e57")), 1u);
    ASSERT_TRUE(reader.get_scan(NT::testdata_path("e57/InvalidCVHeader.e57"), 0, scan));
    EXPECT_EQ(scan.num_points(), 0u);
    // The scan's metadata is still read when there are no points.
    EXPECT_TRUE(scan.header.contains("sop"));
}

// The values of one field of a file's first scan, read through the E57 layer alone (scaled
// integers scaled).
std::vector<double> raw_field(const std::string& _path, const std::string& _field)
{
    E57::ImageFile f(_path, E57::ImageFile::Mode::Read);
    const E57::Node points = f.root().get("/data3D/0/points");
    // The child count of the points is the number of records, which sizes the buffer so that a
    // single read() takes them all.
    std::vector<double> v(size_t(points.child_count()));
    // Only scaled integers need the scale applied; for plain integers and floats the stored value
    // is already the one wanted.
    const bool scaled = points.prototype().get(_field).type() == E57::NodeType::ScaledInteger;
    E57::CompressedVectorReader r(f, points, {E57::Buffer::of(_field, v.data(), v.size(), true, scaled)});
    EXPECT_EQ(r.read(), v.size());
    r.close();
    return v;
}

// 16-bit colours (a LAS conversion) come as bytes scaled from their declared 0..65535.
TEST(E57ReaderCases, SixteenBitColoursAreScaledToBytes)
{
    const std::string path = NT::testdata_path("e57/ColourRepresentation.e57");
    if (!NT::testdata_exists("e57/ColourRepresentation.e57"))
        GTEST_SKIP();
    RangeData scan;
    ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
    ASSERT_EQ(scan.num_points(), 153u);
    ASSERT_TRUE(scan.has(RangeData::kRGB8));
    const char* fields[3] = {"colorRed", "colorGreen", "colorBlue"};
    int distinct = 0;
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> raw = raw_field(path, fields[c]);
        // The factor is 1/257: a stored 65535 becomes 255, and 32768 gives 127.502 and is rounded
        // to 128. Cutting off the fraction would give 127.
        for (size_t k = 0; k < raw.size(); ++k)
            ASSERT_EQ(int(scan.rgb8()[k][c]), int(std::lround(raw[k] * 255.0 / 65535.0)))
                << fields[c] << " " << k;
        // Counts the channels whose values differ among the points. Without this the comparison
        // above could pass on a file of one flat colour.
        distinct += int(std::count_if(raw.begin(), raw.end(), [&](double v) { return v != raw[0]; }) > 0);
    }
    EXPECT_GT(distinct, 0) << "the file has more than one colour";
}

// Colours in every encoding writers use come back as the same bytes. A colour flagged as not
// measured ("isColorInvalid") shows a neutral grey, not its stored value, and leaves the range found
// from the values read alone (here a stored 65535 among floats of 0..1).
TEST(E57ReaderCases, ColoursOfEveryEncodingComeAsBytes)
{
    using C = NT::ForeignE57::Colour;
    // `limits` makes the file state its colour limits, `flags` adds the marks for colours not
    // measured, and `unmeasured` is the value stored under such a mark.
    const struct
    {
        const char* what;
        C colour;
        bool limits, flags;
        double unmeasured;
    } cases[] = {
        {"integers 0..255", C::Bytes, false, false, 0},
        {"integers 0..65535", C::Integer16, false, false, 0},
        {"floats 0..1", C::FloatUnit, false, false, 0},
        {"scaled integers", C::Scaled, false, false, 0},
        {"floats without a range, colorLimits 0..65535", C::FloatUndeclared, true, false, 0},
        {"floats without a range or limits", C::FloatUndeclared, false, false, 0},
        {"integers 0..255, some not measured", C::Bytes, false, true, 0},
        {"integers 0..65535, some not measured", C::Integer16, false, true, 0},
        {"floats without a range or limits, some not measured", C::FloatUndeclared, false, true, 65535}};
    const std::string path = temp_path("colours.e57");
    const Vec3uc grey(128, 128, 128);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NT::ForeignE57 style;
        style.colour = c.colour;
        style.limits = c.limits;
        style.colour_flags = c.flags;
        style.unmeasured = c.unmeasured;
        const NT::ForeignScan truth = NT::write_foreign_e57(path, style);
        RangeData scan;
        ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
        ASSERT_EQ(scan.num_points(), truth.valid.size());
        ASSERT_TRUE(scan.has(RangeData::kRGB8));
        size_t unmeasured = 0;
        for (size_t k = 0; k < truth.valid.size(); ++k) {
            // A colour that was not measured is checked first, whether or not its point is valid.
            // A measured colour is compared only if the point is valid.
            if (!truth.colour_measured[k]) {
                ++unmeasured;
                ASSERT_EQ(scan.rgb8()[k], grey) << "point " << k;
            } else if (truth.valid[k]) {
                ASSERT_EQ(scan.rgb8()[k], truth.rgb[k]) << "point " << k;
            }
        }
        // Makes sure that the file really held flagged colours when the case asks for them, and
        // none otherwise.
        EXPECT_EQ(unmeasured > 0, c.flags);
    }
    std::remove(path.c_str());
}

// Intensities come in 0..1 from the range the file states for them, whatever their encoding. One
// flagged as not measured ("isIntensityInvalid") is NaN, whatever value was stored.
TEST(E57ReaderCases, IntensitiesOfEveryEncodingComeInZeroToOne)
{
    using I = NT::ForeignE57::Intensity;
    // The ranges start below zero, stop at 2047 or are narrower than the integer type, so dividing
    // by the largest value of the type would be wrong for many of them.
    const struct
    {
        const char* what;
        I intensity;
        bool limits, flags;
    } cases[] = {{"float 0..1", I::Unit, false, false},
                 {"float -2048..2047", I::Signed12Bit, false, false},
                 {"integer 0..2047", I::Integer11Bit, false, false},
                 {"scaled integer from -100", I::Scaled, false, false},
                 {"float without a range, intensityLimits", I::FloatUndeclared, true, false},
                 {"integer 0..65535, intensityLimits 0..4095", I::Limits12In16, false, false},
                 {"float 0..1, some not measured", I::Unit, false, true},
                 {"scaled integer from -100, some not measured", I::Scaled, false, true}};
    const std::string path = temp_path("intensities.e57");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NT::ForeignE57 style;
        style.intensity = c.intensity;
        style.limits = c.limits;
        style.intensity_flags = c.flags;
        const NT::ForeignScan truth = NT::write_foreign_e57(path, style);
        RangeData scan;
        ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
        ASSERT_EQ(scan.num_points(), truth.valid.size());
        size_t unmeasured = 0;
        for (size_t k = 0; k < truth.valid.size(); ++k) {
            // The known values use NaN for an intensity that was not measured. The case needs its
            // own branch because NaN compares unequal to everything, itself included.
            if (std::isnan(truth.intensity[k])) {
                ++unmeasured;
                ASSERT_TRUE(std::isnan(scan.intensities()[k])) << "point " << k;
            } else if (truth.valid[k]) {
                ASSERT_NEAR(scan.intensities()[k], truth.intensity[k], 1e-6) << "point " << k;
            }
        }
        EXPECT_EQ(unmeasured > 0, c.flags);
    }
    std::remove(path.c_str());
}

// Without a stated range the values read give it: the lowest valid one becomes 0, the highest 1.
// The value stored for an intensity that was not measured takes no part.
TEST(E57ReaderCases, IntensitiesWithoutAStatedRangeAreScaledByTheirOwn)
{
    const struct
    {
        const char* what;
        bool flags;
    } cases[] = {{"all measured", false}, {"some not measured, stored as -5000", true}};
    const std::string path = temp_path("intensities_own.e57");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NT::ForeignE57 style;
        style.intensity = NT::ForeignE57::Intensity::FloatUndeclared;
        style.intensity_flags = c.flags;
        // Were this value taken for the lowest one, all measured intensities would be shifted up
        // towards 1.
        style.unmeasured = -5000.0;
        const NT::ForeignScan truth = NT::write_foreign_e57(path, style);
        RangeData scan;
        ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
        // The start values are the wrong way round on purpose: the true intensities lie in 0..1,
        // so the first valid one replaces what it has to. Starting at 0 and 1 would hide the real
        // limits.
        double lo = 1, hi = 0;
        for (size_t k = 0; k < truth.valid.size(); ++k)
            if (truth.valid[k] && !std::isnan(truth.intensity[k])) {
                lo = std::min(lo, truth.intensity[k]);
                hi = std::max(hi, truth.intensity[k]);
            }
        for (size_t k = 0; k < truth.valid.size(); ++k) {
            if (std::isnan(truth.intensity[k]))
                ASSERT_TRUE(std::isnan(scan.intensities()[k])) << "point " << k;
            else if (truth.valid[k])
                ASSERT_NEAR(scan.intensities()[k], (truth.intensity[k] - lo) / (hi - lo), 1e-6)
                    << "point " << k;
        }
    }
    std::remove(path.c_str());
}

// The shared files: an integer field declared -66..66, a scaled-integer one -66.6..66.6 (both with
// their "intensityLimits"), and a float one without range or limits whose value stays.
TEST(E57ReaderCases, SharedIntensitiesComeInZeroToOne)
{
    if (!NT::testdata_exists("e57/integer_intensity.e57"))
        GTEST_SKIP();
    // The limits 0 and 1 of the float file turn the formula below into "the value as stored".
    const struct
    {
        const char* file;
        double lo, hi;
    } cases[] = {{"e57/integer_intensity.e57", -66.0, 66.0},
                 {"e57/scaled_integer_intensity.e57", -66.6, 66.6},
                 {"e57/float_intensity_without_min_max.e57", 0.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = NT::testdata_path(c.file);
        RangeData scan;
        ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
        const std::vector<double> raw = raw_field(path, "intensity");
        ASSERT_EQ(scan.num_points(), raw.size());
        for (size_t k = 0; k < raw.size(); ++k) {
            // For the limits -66 and 66 a stored -66 becomes 0, a stored 0 becomes 0.5 and 66
            // becomes 1.
            EXPECT_NEAR(scan.intensities()[k], (raw[k] - c.lo) / (c.hi - c.lo), 1e-6) << k;
            // The range is checked without tolerance, so a rounding error that ends just above 1
            // or below 0 fails although the line before would let it pass.
            EXPECT_TRUE(scan.intensities()[k] >= 0.0f && scan.intensities()[k] <= 1.0f) << k;
        }
    }
    // The file does hold a value at the lower limit, so the test covers the scaling of a negative
    // number down to 0.
    EXPECT_EQ(raw_field(NT::testdata_path("e57/integer_intensity.e57"), "intensity")[0], -66.0);
    RangeData c;
    ASSERT_TRUE(E57Reader().get_scan(NT::testdata_path("e57/bunnyFloat.e57"), 0, c));
    Eigen::Matrix4d sop;
    ASSERT_TRUE(c.header.getMatrix("sop", sop));
    // A scan without a pose still gets a "sop" in its header, so callers find a matrix there.
    EXPECT_TRUE(sop.isIdentity()); // no pose
    std::string name;
    EXPECT_TRUE(c.header.getString("name", name));
    EXPECT_EQ(name, "bunny");
}

// The function does not normalise: for w = 2 the diagonal is w squared, 4, while the last element
// stays 1. Reading a pose from a file has to take care of the length before, as the test of the
// pose quaternion shows.
TEST(E57ReaderCases, QuaternionOfLengthTwoScalesByFour)
{
    Eigen::Matrix4d m = quaternion_to_matrix(2, 0, 0, 0);
    EXPECT_EQ(m(0, 0), 4.0);
    EXPECT_EQ(m(1, 1), 4.0);
    EXPECT_EQ(m(3, 3), 1.0);
    // A turn by 90 degrees about z: the element (0, 1) is -2 * w * z = -2 * 0.5 = -1.
    Eigen::Matrix4d r = quaternion_to_matrix(std::sqrt(0.5), 0, 0, std::sqrt(0.5));
    EXPECT_NEAR(r(0, 1), -1.0, 1e-12);
    EXPECT_NEAR(r(1, 0), 1.0, 1e-12);
}

// A file made with the E57 layer directly, for the cases no shared file has.
void write_special(const std::string& _path, double _offset, int64_t _rowMin, bool _recap,
                   size_t _points = 20)
{
    E57::ImageFile f(_path, E57::ImageFile::Mode::Write);
    f.root().set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
    f.root().set("data3D", E57::Node::vector(true));
    E57::Node scan = E57::Node::structure();
    // The scan goes into the tree first and is filled afterwards. This works because a Node refers
    // to shared data, so later changes to `scan` reach the file.
    f.root().get("/data3D").append(scan);
    if (_recap)
        scan.set("description", E57::Node::string("this file is generated by Autodesk ReCap"));
    E57::Node sb = E57::Node::structure();
    // Bounds of 6 radians across and 2 radians in height give round figures for the angle steps
    // checked in the grid test.
    sb.set("azimuthStart", E57::Node::floating(-3.0));
    sb.set("azimuthEnd", E57::Node::floating(3.0));
    sb.set("elevationMinimum", E57::Node::floating(-1.0));
    sb.set("elevationMaximum", E57::Node::floating(1.0));
    scan.set("sphericalBounds", sb);
    // The pose has a translation but no rotation, so the reader has to supply the identity for the
    // missing part.
    E57::Node pose = E57::Node::structure();
    E57::Node tr = E57::Node::structure();
    tr.set("x", E57::Node::floating(1.0));
    tr.set("y", E57::Node::floating(2.0));
    tr.set("z", E57::Node::floating(3.0));
    pose.set("translation", tr);
    scan.set("pose", pose);
    E57::Node proto = E57::Node::structure();
    // A coordinate is the stored integer times 0.001 plus the offset, so the field reaches 1000 to
    // each side of the offset.
    for (const char* a : {"cartesianX", "cartesianY", "cartesianZ"})
        proto.set(a, E57::Node::scaled_integer(0, -1000000, 1000000, 0.001, _offset));
    // The declared row range starts at `_rowMin` and spans ten rows; the rows written below fill
    // it exactly.
    proto.set("rowIndex", E57::Node::integer(_rowMin, _rowMin, _rowMin + 9));
    proto.set("columnIndex", E57::Node::integer(0, 0, 1));
    E57::Node pts = E57::Node::compressed_vector(proto, E57::Node::vector(true));
    scan.set("points", pts);
    // The buffers hold 20 records whatever `_points` is, so `_points` must not exceed 20.
    std::vector<double> x(20), y(20), z(20);
    std::vector<int32_t> r(20), c(20);
    for (int i = 0; i < 20; ++i) {
        // The steps are multiples of 0.25, which are whole numbers of thousandths, so the scaling
        // loses nothing.
        x[size_t(i)] = _offset + i * 0.5;
        y[size_t(i)] = _offset - i * 0.25;
        z[size_t(i)] = _offset + 1.0;
        // Ten rows to a column: record 13 is row 3, counted from `_rowMin`, of column 1.
        r[size_t(i)] = int32_t(_rowMin + i % 10);
        c[size_t(i)] = i / 10;
    }
    E57::CompressedVectorWriter w(f, pts,
                                  {E57::Buffer::of("cartesianX", x.data(), 20, false, true),
                                   E57::Buffer::of("cartesianY", y.data(), 20, false, true),
                                   E57::Buffer::of("cartesianZ", z.data(), 20, false, true),
                                   E57::Buffer::of("rowIndex", r.data(), 20),
                                   E57::Buffer::of("columnIndex", c.data(), 20)});
    w.write(_points);
    // The writer of the points is closed before the file it writes into.
    w.close();
    f.close();
}

// A large scaled-integer offset: the points are kept relative to the rounded centre of their box
// and the pose carries it, so that the scan stays where it belongs.
TEST(E57ReaderCases, LargeOffsetIsFoldedIntoThePose)
{
    const std::string path = temp_path("offset.e57");
    write_special(path, 500000.0, 0, false);
    E57Reader reader;
    RangeData scan;
    ASSERT_TRUE(reader.get_scan(path, 0, scan));
    std::vector<double> off;
    ASSERT_TRUE(scan.header.getDoubleVec("cartesianOffset", off));
    // The box runs from 500000 to 500009.5 in x, with its centre at 500004.75, rounded to 500005.
    // In y it runs from 499995.25 to 500000, which gives 499997.625 and 499998. All z are 500001.
    EXPECT_EQ(off, (std::vector<double>{500005.0, 499998.0, 500001.0}));
    Eigen::Matrix4d sop;
    ASSERT_TRUE(scan.header.getMatrix("sop", sop));
    EXPECT_EQ(sop(0, 3), 500006.0); // the file's translation (1, 2, 3) and the offset
    EXPECT_EQ(sop(1, 3), 500000.0);
    EXPECT_EQ(sop(2, 3), 500004.0);
    PropertyHandle h;
    // No property in double precision remains under this name; the scan carries its points in
    // single precision relative to the offset.
    EXPECT_FALSE(scan.get_property<Vec3d>(h, "CartesiandCoords"));
    // Point 3 lies at 500001.5, 499999.25, 500001 in the file. Less the offset this is -3.5, 1.25,
    // 0.
    EXPECT_FLOAT_EQ(scan.cartesian_coords()[3][0], -3.5f);
    EXPECT_FLOAT_EQ(scan.cartesian_coords()[3][1], 1.25f);
    EXPECT_FLOAT_EQ(scan.cartesian_coords()[3][2], 0.0f);
    const std::vector<Eigen::Vector3d> w = world_points(scan);
    ASSERT_EQ(w.size(), 20u);
    // Offset and translation added back give 500001.5 + 1 and so on. Quarters are exact in binary,
    // so the comparison needs no tolerance.
    EXPECT_EQ(w[3], Eigen::Vector3d(500002.5, 500001.25, 500004.0));
    // Small offsets stay absolute.
    write_special(path, 100.0, 0, false);
    RangeData small;
    ASSERT_TRUE(reader.get_scan(path, 0, small));
    EXPECT_FALSE(small.header.contains("cartesianOffset"));
    // The point is read as 100 + 3 * 0.5, with nothing taken off, and the pose below holds the
    // file's translation alone.
    EXPECT_FLOAT_EQ(small.cartesian_coords()[3][0], 101.5f);
    ASSERT_TRUE(small.header.getMatrix("sop", sop));
    EXPECT_EQ(sop(0, 3), 1.0);
    std::remove(path.c_str());
}

// Coordinates in every encoding, near the frame's origin or in a national grid: the world points
// are where they belong to a fifth of a millimetre, and points far from the origin are stored
// relative to an offset the pose carries.
TEST(E57ReaderCases, FarCoordinatesKeepTheirPlaceAndPrecision)
{
    using C = NT::ForeignE57::Coordinates;
    // At more than five million metres single precision steps by 0.5 m, so a reader that narrowed
    // the values before taking off an offset would miss the tolerance by far.
    const Eigen::Vector3d grid(512345.8, 5412348.4, 312.0);
    // `world` puts the points themselves far away and not only the pose; `offset` tells whether
    // the reader is expected to move them. The two agree in every case.
    const struct
    {
        const char* what;
        C coordinates;
        bool world, bounds, declared, spherical;
        double tolerance;
        bool offset;
    } cases[] = {
        {"scaled integers with a large offset", C::Scaled, true, false, false, false, 2e-4, true},
        {"doubles without bounds", C::Double, true, false, false, false, 2e-4, true},
        {"doubles with bounds", C::Double, true, true, false, false, 2e-4, true},
        {"doubles declaring their range", C::Double, true, false, true, false, 2e-4, true},
        {"doubles with spherical coordinates", C::Double, true, true, false, true, 2e-4, true},
        // single precision has 0.5 m there already in the file: the points are kept, not sharpened
        {"singles", C::Single, true, false, false, false, 0.5, true},
        {"scanner frame, the pose far away", C::Double, false, false, false, false, 2e-4, false},
        {"scanner frame with bounds", C::Single, false, true, false, false, 2e-4, false},
    };
    const std::string path = temp_path("far.e57");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NT::ForeignE57 style;
        style.coordinates = c.coordinates;
        style.world = c.world;
        style.shift = grid;
        style.scaled_offset = Eigen::Vector3d(500000.0, 5400000.0, 0.0);
        style.bounds = c.bounds;
        style.declared_ranges = c.declared;
        style.spherical = c.spherical;
        const NT::ForeignScan truth = NT::write_foreign_e57(path, style);
        RangeData scan;
        ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
        ASSERT_EQ(scan.num_points(), truth.valid.size());
        std::vector<double> off;
        EXPECT_EQ(scan.header.getDoubleVec("cartesianOffset", off), c.offset);
        // Angles and distances are measured from the file's own origin. After the points are moved
        // to the offset they would no longer describe the same places, so they must not stay in
        // the scan.
        EXPECT_FALSE(scan.has(RangeData::kSphericalCoords)) << "measured from the file's origin";
        Eigen::Matrix4d sop;
        ASSERT_TRUE(scan.header.getMatrix("sop", sop));
        if (c.offset) {
            ASSERT_EQ(off.size(), 3u);
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(off[size_t(a)], std::round(off[size_t(a)])) << "whole metres";
                // The offset is near the middle of the points, not exactly at the shift, so it is
                // only compared roughly.
                EXPECT_NEAR(off[size_t(a)], grid[a], 20.0);
            }
            const Eigen::Vector3d t = sop.topRightCorner<3, 1>();
            // With points in world coordinates the file's pose adds nothing, so the translation is
            // the offset alone.
            EXPECT_EQ(t, Eigen::Vector3d(off[0], off[1], off[2]));
        }
        double worst = 0;
        for (size_t k = 0; k < truth.valid.size(); ++k) {
            // The valid marks have to survive the move as well, since a wrong one would shift the
            // comparison to points without a true position.
            ASSERT_EQ(!(scan.status_bits()[k] & RangeData::kStatusInvalid), bool(truth.valid[k])) << k;
            if (!truth.valid[k])
                continue;
            const Vec3f& p = scan.cartesian_coords()[k];
            // Within 30 m of the origin single precision steps by about 2e-6 m, which is what
            // makes the tolerance of 2e-4 reachable.
            EXPECT_LT(p.norm(), 30.0f) << "stored near the origin, point " << k;
            const Eigen::Vector3d w = (sop * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
            worst = std::max(worst, (w - truth.world[k]).norm());
        }
        EXPECT_LT(worst, c.tolerance);
    }
    std::remove(path.c_str());
}

// Writers round the quaternion or write zeros for "no rotation": the pose is always a rotation.
TEST(E57ReaderCases, PoseQuaternionIsNormalised)
{
    const double s = std::sqrt(0.5);
    const Eigen::Matrix3d quarterTurn =
        Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.7 and 0.7 have a squared length of 0.98, which would shrink the points if used as it is.
    // The squares of 1e200 exceed a double, so the length cannot be found by plainly summing
    // squares.
    const struct
    {
        const char* what;
        double w, x, y, z;
        Eigen::Matrix3d rotation;
        bool warning;
    } cases[] = {{"unit", s, 0, 0, s, quarterTurn, false},
                 {"rounded short", 0.7, 0, 0, 0.7, quarterTurn, false},
                 {"length two", 2, 0, 0, 0, Eigen::Matrix3d::Identity(), false},
                 {"huge", 1e200, 0, 0, 1e200, quarterTurn, false},
                 {"all zeros", 0, 0, 0, 0, Eigen::Matrix3d::Identity(), true},
                 {"not a number", nan, 0, 0, 1, Eigen::Matrix3d::Identity(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The nodes are built in memory, since read_pose() takes a scan node and needs no file.
        E57::Node scan = E57::Node::structure(), pose = E57::Node::structure(),
                  rotation = E57::Node::structure(), translation = E57::Node::structure();
        rotation.set("w", E57::Node::floating(c.w));
        rotation.set("x", E57::Node::floating(c.x));
        rotation.set("y", E57::Node::floating(c.y));
        rotation.set("z", E57::Node::floating(c.z));
        translation.set("x", E57::Node::floating(10.0));
        translation.set("y", E57::Node::floating(20.0));
        translation.set("z", E57::Node::floating(30.0));
        pose.set("rotation", rotation);
        pose.set("translation", translation);
        scan.set("pose", pose);
        LogCapture log;
        Eigen::Matrix4d m;
        ASSERT_TRUE(E57Reader().read_pose(scan, m));
        const Eigen::Matrix3d r = m.topLeftCorner<3, 3>();
        EXPECT_TRUE(r.isApprox(c.rotation, 1e-12)) << m;
        const Eigen::Vector3d t = m.topRightCorner<3, 1>();
        // The translation is kept even when the rotation is unusable and replaced by the identity.
        EXPECT_EQ(t, Eigen::Vector3d(10, 20, 30));
        EXPECT_EQ(m.row(3), Eigen::RowVector4d(0, 0, 0, 1));
        // A length that can be corrected passes silently; only a quaternion that gives no
        // direction at all is worth a warning, and just one.
        EXPECT_EQ(log.count("is no rotation"), c.warning ? 1u : 0u) << log.text();
    }
}

TEST(E57ReaderCases, GridFromOneAndReCapTranslation)
{
    const std::string path = temp_path("grid.e57");
    // Rows are declared 1 to 10 and the description names ReCap, so one file covers both special
    // cases.
    write_special(path, 0.0, 1, true);
    E57Reader reader;
    RangeData scan;
    ASSERT_TRUE(reader.get_scan(path, 0, scan));
    int64_t rows = 0, cols = 0;
    ASSERT_TRUE(scan.header.getInt("numRows", rows));
    ASSERT_TRUE(scan.header.getInt("numColumns", cols));
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(cols, 2);
    // Indices relative to the declared minimum: inside numRows x numColumns.
    EXPECT_EQ(scan.row_col_index()[0][0], 0u);
    // The last record has row 10 and column 1 in the file; less the minimum row of 1 it is row 9.
    EXPECT_EQ(scan.row_col_index()[19][0], 9u);
    EXPECT_EQ(scan.row_col_index()[19][1], 1u);
    double d = 0;
    ASSERT_TRUE(scan.header.getDouble("dAzimuth", d));
    // The azimuth runs from -3 to 3 over 2 columns, so the step is 3.
    EXPECT_DOUBLE_EQ(d, 3.0);
    ASSERT_TRUE(scan.header.getDouble("fieldOfViewHeightDeg", d));
    // The elevation runs from -1 to 1, which is 2 radians or about 114.6 degrees.
    EXPECT_NEAR(d, 2.0 * 180.0 / 3.141592653589793, 1e-12);
    Eigen::Matrix4d sop;
    ASSERT_TRUE(scan.header.getMatrix("sop", sop));
    // With the ReCap description the translation is taken with the opposite sign: 1 becomes -1 and
    // 3 becomes -3. The second file below lacks the description, and its 1 stays.
    EXPECT_EQ(sop(0, 3), -1.0);
    EXPECT_EQ(sop(2, 3), -3.0);
    write_special(path, 0.0, 0, false);
    RangeData plain;
    ASSERT_TRUE(reader.get_scan(path, 0, plain));
    ASSERT_TRUE(plain.header.getMatrix("sop", sop));
    EXPECT_EQ(sop(0, 3), 1.0);
    std::remove(path.c_str());
}

// The "indexBounds" (row minimum and maximum, column minimum and maximum) of our E57 file of `_scan`.
std::vector<int64_t> exported_index_bounds(RangeData& _scan)
{
    // The scan is not const because add_scan() may add properties to it.
    const std::string path = temp_path("bounds.e57");
    {
        E57Writer writer;
        EXPECT_TRUE(writer.open(path));
        std::string guid;
        EXPECT_TRUE(writer.add_scan(_scan, guid));
        EXPECT_TRUE(writer.finish());
    }
    // Read through the E57 layer and not through E57Reader, which works out a grid of its own and
    // would hide what the writer stored.
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    const E57::Node node = f.root().get("/data3D/0");
    std::vector<int64_t> bounds;
    for (const char* key : {"rowMinimum", "rowMaximum", "columnMinimum", "columnMaximum"})
        bounds.push_back(node.get_integer(std::string("indexBounds/") + key));
    f.close();
    std::remove(path.c_str());
    return bounds;
}

// Writers often declare "rowIndex" and "columnIndex" far wider than the scan uses, up to the limits
// of their type: the grid comes from the indices read, which start at 0, whatever was declared and
// wherever the file's indices start. The angle steps and our export of the scan follow that grid.
TEST(E57ReaderCases, GridIsTakenFromTheIndicesRead)
{
    using X = NT::ForeignE57::Indices;
    // `origin` is the first index in the file. All cases hold the same grid, so the expected
    // result does not depend on declaration or origin.
    const struct
    {
        const char* what;
        X indices;
        int64_t origin;
    } cases[] = {{"declared as written", X::Exact, 0},
                 {"declared up to 2^31 - 1", X::Wide, 0},
                 {"declared over the 32-bit range", X::Full32, 0},
                 {"declared over the 64-bit range", X::Full64, 0},
                 {"from -7, declared as written", X::Exact, -7},
                 {"from -7, declared up to 2^31 - 1", X::Wide, -7},
                 {"from 1000, declared over the 64-bit range", X::Full64, 1000}};
    const std::string path = temp_path("grid_declared.e57");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NT::ForeignE57 style;
        style.indices = c.indices;
        style.index_origin = c.origin;
        style.spherical_bounds = true;
        const NT::ForeignScan truth = NT::write_foreign_e57(path, style);
        RangeData scan;
        ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
        int64_t rows = 0, cols = 0;
        ASSERT_TRUE(scan.header.getInt("numRows", rows));
        ASSERT_TRUE(scan.header.getInt("numColumns", cols));
        EXPECT_EQ(rows, truth.rows);
        EXPECT_EQ(cols, truth.columns);
        // Every cell has a point, so the product of the grid sizes is the number of points, and
        // the formula below can give the cell of each one.
        ASSERT_EQ(scan.num_points(), size_t(truth.rows) * size_t(truth.columns));
        // the full grid is written column by column
        for (size_t k = 0; k < scan.num_points(); ++k)
            ASSERT_EQ(scan.row_col_index()[k],
                      Vec2ui(uint32_t(k % size_t(truth.rows)), uint32_t(k / size_t(truth.rows))))
                << "point " << k;
        double d = 0;
        ASSERT_TRUE(scan.header.getDouble("dAzimuth", d));
        // The step is the angle range divided by the number of columns found. With a declared
        // width of 2^31 it would be practically 0.
        EXPECT_DOUBLE_EQ(d, (truth.azimuth_end - truth.azimuth_start) / truth.columns);
        ASSERT_TRUE(scan.header.getDouble("dElevation", d));
        EXPECT_DOUBLE_EQ(d, (truth.elevation_maximum - truth.elevation_minimum) / truth.rows);
        // The written bounds start at 0 even if the file read had its first index at -7 or 1000,
        // and the maximum is inclusive.
        EXPECT_EQ(exported_index_bounds(scan), (std::vector<int64_t>{0, rows - 1, 0, cols - 1}));
    }
    std::remove(path.c_str());
}

// Indices a 32-bit value cannot hold are refused with the reason, before any grid is made of them.
TEST(E57ReaderCases, IndicesBeyondThirtyTwoBitsAreRefused)
{
    const std::string path = temp_path("grid_64.e57");
    // 2^33 is too large even for an unsigned 32-bit value, and -2^40 is below the signed range, so
    // both ends are covered.
    for (const int64_t origin : {int64_t(1) << 33, -(int64_t(1) << 40)}) {
        SCOPED_TRACE(origin);
        NT::ForeignE57 style;
        style.indices = NT::ForeignE57::Indices::Full64;
        style.index_origin = origin;
        NT::write_foreign_e57(path, style);
        LogCapture log;
        RangeData scan;
        EXPECT_FALSE(E57Reader().get_scan(path, 0, scan));
        EXPECT_EQ(log.count("does not fit the buffer"), 1u) << log.text();
        // The read stops before the header gets a grid, so no caller can size anything by indices
        // that were not read.
        EXPECT_FALSE(scan.header.contains("numRows"));
    }
    std::remove(path.c_str());
}

// A scan without points has no indices to take a grid from: it gets none, neither the declared one
// nor "RowColIndex", and our writer takes it as it is.
TEST(E57ReaderCases, ScanWithoutPointsHasNoGrid)
{
    const std::string path = temp_path("grid_empty.e57");
    // The file still declares ten rows and two columns and has angle bounds, so a reader that
    // trusted the declaration would put a grid into the header.
    write_special(path, 0.0, 0, false, 0);
    RangeData scan;
    ASSERT_TRUE(E57Reader().get_scan(path, 0, scan));
    EXPECT_EQ(scan.num_points(), 0u);
    for (const char* key : {"numRows", "numColumns", "dAzimuth", "dElevation"})
        EXPECT_FALSE(scan.header.contains(key)) << key;
    EXPECT_FALSE(scan.has(RangeData::kRowColIndex));
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path + ".out"));
        std::string guid;
        // With the index property left behind but no grid sizes, the writer would refuse the scan,
        // as the list of refusals shows.
        EXPECT_TRUE(writer.add_scan(scan, guid));
        EXPECT_TRUE(writer.finish());
    }
    std::remove(path.c_str());
    std::remove((path + ".out").c_str());
}

// ---- writer ----

RangeData make_structured(size_t _rows, size_t _cols, uint32_t _seed)
{
    RangeData s;
    s.resize(_rows * _cols);
    s.add_standard(RangeData::kCartesianCoords);
    s.add_standard(RangeData::kRowColIndex);
    s.add_standard(RangeData::kRGB8);
    s.add_standard(RangeData::kIntensities);
    uint32_t v = _seed;
    // A linear congruential generator on unsigned numbers, which wrap around at 2^32. The same
    // seed gives the same scan again, which lets a test rebuild a scan and not keep a copy.
    auto next = [&v] { return v = v * 1664525u + 1013904223u; };
    for (size_t c = 0; c < _cols; ++c)
        for (size_t r = 0; r < _rows; ++r) {
            // Points lie column by column. The groups by column need this order, because a group
            // is stored as a start index and a count.
            size_t k = c * _rows + r;
            s.cartesian_coords()[k] = Vec3f(float(next() % 100000) / 1000.f - 50.f,
                                            float(next() % 100000) / 1000.f, float(next() % 1000) / 100.f);
            s.row_col_index()[k] = Vec2ui(uint32_t(r), uint32_t(c));
            s.rgb8()[k] = Vec3uc(uint8_t(next()), uint8_t(next()), uint8_t(next()));
            s.intensities()[k] = float(next() % 1000) / 1000.f;
            // About one point in 13 is filtered, so the scans normally mix valid and invalid
            // points and the tests meet both.
            if (next() % 13 == 0)
                s.status_bits()[k] = RangeData::kStatusFiltered;
        }
    s.header.setInt("numRows", int64_t(_rows));
    s.header.setInt("numColumns", int64_t(_cols));
    // Asks the writer to store the points in groups, one per column, and requires the grid sizes
    // set just above.
    s.header.setInt("GroupedBy", 1);
    s.header.setString("name", "structured");
    s.header.setDouble("acquisitionStart", 1000.5);
    s.header.setDouble("acquisitionEnd", 1010.25);
    // The quaternion takes half the angle, so this is a turn by 0.6 radians about z.
    Eigen::Matrix4d sop = quaternion_to_matrix(std::cos(0.3), 0, 0, std::sin(0.3));
    sop(0, 3) = 12.5;
    sop(1, 3) = -4.0;
    sop(2, 3) = 1.25;
    s.header.setMatrix("sop", sop);
    return s;
}

// Has neither grid, colours, pose nor name, so it covers what the writer leaves out or fills in. A
// count of 0 is allowed and gives an empty scan.
RangeData make_unstructured(size_t _n)
{
    RangeData s;
    s.resize(_n);
    s.add_standard(RangeData::kCartesianCoords);
    for (size_t k = 0; k < _n; ++k)
        s.cartesian_coords()[k] = Vec3f(float(k) * 0.01f, -float(k) * 0.02f, 5.0f);
    return s;
}

// A scan read back from our file holds what was written: pose, name, points and their fields.
void expect_read_back(const RangeData& _written, const RangeData& _back)
{
    ASSERT_EQ(_back.num_points(), _written.num_points());
    // A scan without a pose is expected to come back with the identity. The reader's header must
    // have a matrix in either case.
    Eigen::Matrix4d a = Eigen::Matrix4d::Identity(), b;
    _written.header.getMatrix("sop", a);
    ASSERT_TRUE(_back.header.getMatrix("sop", b));
    EXPECT_TRUE(a.isApprox(b, 1e-12));
    for (size_t k = 0; k < _written.num_points(); ++k) {
        // Compared exactly, since the coordinates go through the file without losing a bit.
        ASSERT_EQ(_back.cartesian_coords()[k], _written.cartesian_coords()[k]) << k;
        // The file only knows valid and invalid, so a filtered point comes back with the lowest
        // status bit set and not as filtered.
        ASSERT_EQ(bool(_back.status_bits()[k] & 1), !_written.is_valid(k)) << k;
        // Colours stand for the whole set of make_structured(): a scan passed in with colours
        // needs indices and intensities too.
        if (_written.has(RangeData::kRGB8)) {
            ASSERT_EQ(_back.rgb8()[k], _written.rgb8()[k]);
            ASSERT_EQ(_back.row_col_index()[k], _written.row_col_index()[k]);
            ASSERT_EQ(_back.intensities()[k], _written.intensities()[k]);
        }
    }
    std::string name, backName;
    _written.header.getString("name", name);
    _back.header.getString("name", backName);
    EXPECT_EQ(backName, name);
}

// web-e57's rows are the valid points of the scans, at the world points our reader gives, with
// their colours.
void expect_rows(const std::vector<std::vector<double>>& _rows, const std::vector<RangeData>& _scans,
                 const std::vector<std::vector<Eigen::Vector3d>>& _world)
{
    // The rows of all scans follow each other without a separator, so this index runs on across
    // the scans, while `w` below starts anew for each.
    size_t row = 0;
    for (size_t i = 0; i < _scans.size(); ++i) {
        const RangeData& s = _scans[i];
        size_t w = 0;
        for (size_t k = 0; k < s.num_points(); ++k) {
            // `_world` and the rows hold valid points only, so `k` alone moves on here; `w` and
            // `row` stay.
            if (!s.is_valid(k))
                continue;
            ASSERT_LT(row, _rows.size());
            const std::vector<double>& p = _rows[row++];
            ASSERT_GE(p.size(), 3u);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(p[size_t(c)], _world[i][w][c], 1e-9 * (1 + std::abs(p[size_t(c)])))
                    << "scan " << i << " point " << k;
            if (s.has(RangeData::kRGB8)) {
                ASSERT_EQ(p.size(), 6u);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(int(p[size_t(3 + c)]), s.rgb8()[k][c]);
            }
            ++w;
        }
    }
    // Rows left over would mean that invalid points were exported as valid or that a scan came
    // twice.
    EXPECT_EQ(row, _rows.size());
}

TEST(E57WriterCases, RoundTripThroughOurReaderAndWebE57)
{
    const std::string path = temp_path("scans.e57");
    // Mixes scans with and without a grid in one file, so that a field set left over from the scan
    // before would show.
    std::vector<RangeData> scans = {make_structured(37, 53, 1), make_unstructured(4000),
                                    make_structured(3, 2, 9)};
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        for (RangeData& s : scans) {
            std::string guid;
            ASSERT_TRUE(writer.add_scan(s, guid));
            EXPECT_EQ(guid.size(), 36u);
        }
        ASSERT_TRUE(writer.finish());
    }
    E57Reader reader;
    ASSERT_EQ(reader.n_scans(path), scans.size());
    std::vector<std::vector<Eigen::Vector3d>> world;
    for (size_t i = 0; i < scans.size(); ++i) {
        RangeData back;
        ASSERT_TRUE(reader.get_scan(path, int32_t(i), back));
        expect_read_back(scans[i], back);
        world.push_back(world_points(back));
    }
    // The points and colours as web-e57 sees them.
    std::vector<std::vector<double>> rows;
    const bool installed = web_e57_rows(path, rows);
    // Removed before the possible skip, which leaves the test at once.
    std::remove(path.c_str());
    // The round trip through our own reader is already checked here; the skip concerns only the
    // second opinion.
    if (!installed)
        GTEST_SKIP() << "node or web-e57 not installed";
    expect_rows(rows, scans, world);
}

// A scan stored only in spherical coordinates, read and written again, is where the independent
// reader puts the points of the original file.
TEST(E57WriterCases, SphericalScanKeepsItsCoordinatesThroughReadAndWrite)
{
    if (!NT::testdata_exists("e57/tiny_spherical.e57"))
        GTEST_SKIP();
    const NT::Expected fx = NT::load_fixture(kTestsDir + "/e57/fixtures/tiny_spherical.e57.txt");
    RangeData scan;
    ASSERT_TRUE(E57Reader().get_scan(NT::testdata_path("e57/tiny_spherical.e57"), 0, scan));
    // The reader leaves the scan in spherical form and adds no converted points. The conversion
    // tested here is therefore the one add_scan() makes.
    ASSERT_TRUE(scan.has(RangeData::kSphericalCoords));
    ASSERT_FALSE(scan.has(RangeData::kCartesianCoords));
    // The horizon in front of the scanner: elevation 0 is the polar angle 90.
    EXPECT_FLOAT_EQ(scan.spherical_coords()[0][2], 90.0f);
    const std::string path = temp_path("spherical_again.e57");
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        std::string guid;
        ASSERT_TRUE(writer.add_scan(scan, guid));
        ASSERT_TRUE(writer.finish());
    }
    std::vector<std::vector<double>> rows;
    const bool installed = web_e57_rows(path, rows);
    std::remove(path.c_str());
    if (!installed)
        GTEST_SKIP() << "node or web-e57 not installed";
    ASSERT_EQ(int64_t(rows.size()), fx.scans.at(0).count);
    for (const NT::ExpectedPoint& ep : fx.scans[0].points)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rows[size_t(ep.index)][size_t(c)], ep.values[size_t(c)], 2e-6)
                << "point " << ep.index;
}

TEST(E57WriterCases, GroupsBoundsAndInvalidStates)
{
    const std::string path = temp_path("groups.e57");
    RangeData grid = make_structured(3, 2, 5);
    // Sets known extremes in place of the generated values, so that the limits in the file can be
    // foretold.
    grid.intensities()[0] = 0.2f;
    grid.intensities()[1] = 0.9f;
    for (size_t k = 2; k < 6; ++k)
        grid.intensities()[k] = 0.5f;
    // Clears the marks from the generator, so that point 4 is the only invalid one.
    for (auto& b : grid.status_bits())
        b = 0;
    grid.status_bits()[4] = RangeData::kStatusFiltered;
    RangeData flat = make_unstructured(10);
    for (auto& p : flat.cartesian_coords())
        p[2] = 5.0f; // all in one plane
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        std::string guid;
        ASSERT_TRUE(writer.add_scan(grid, guid));
        ASSERT_TRUE(writer.add_scan(flat, guid));
        ASSERT_TRUE(writer.finish());
    }
    E57::ImageFile f(path, E57::ImageFile::Mode::Read);
    E57::Node s0 = f.root().get("/data3D/0"), s1 = f.root().get("/data3D/1");
    EXPECT_EQ(f.root().get_string("formatName"), "ASTM E57 3D Imaging Data File");
    // The list of images is present but empty.
    EXPECT_EQ(f.root().get("/images2D").child_count(), 0);
    // The value went through single precision, so it is double(0.2f) that comes back, which
    // differs from the double 0.2.
    EXPECT_EQ(s0.get_float("intensityLimits/intensityMinimum"), double(0.2f));
    EXPECT_EQ(s0.get_float("intensityLimits/intensityMaximum"), double(0.9f));
    EXPECT_EQ(s0.get_integer("indexBounds/rowMaximum"), 2);
    EXPECT_EQ(s0.get_float("acquisitionEnd/dateTimeValue"), 1010.25);
    EXPECT_TRUE(s0.is_defined("points/prototype/cartesianInvalidState"));
    // The field for invalid points is only written for a scan that has some; this one has none.
    EXPECT_FALSE(s1.is_defined("points/prototype/cartesianInvalidState"));
    EXPECT_FALSE(s1.is_defined("pointGroupingSchemes"));
    EXPECT_FALSE(s1.is_defined("acquisitionStart"));
    // A scan without a pose is written with the rotation "none", a quaternion with w = 1.
    EXPECT_EQ(s1.get_float("pose/rotation/w"), 1.0);
    // The points all lie at z = 5, yet the box is 0.002 thick: the writer gives a flat box some
    // depth, so its minimum and maximum differ.
    EXPECT_NEAR(s1.get_float("cartesianBounds/zMaximum") - s1.get_float("cartesianBounds/zMinimum"), 0.002,
                1e-6);
    E57::Node groups = s0.get("pointGroupingSchemes/groupingByLine/groups");
    EXPECT_EQ(s0.get_string("pointGroupingSchemes/groupingByLine/idElementName"), "columnIndex");
    std::vector<int64_t> a(2), b(2), c(2);
    E57::CompressedVectorReader r(f, groups,
                                  {E57::Buffer::of("startPointIndex", a.data(), 2),
                                   E57::Buffer::of("idElementValue", b.data(), 2),
                                   E57::Buffer::of("pointCount", c.data(), 2)});
    ASSERT_EQ(r.read(), 2u);
    // Three rows and two columns: column 0 starts at point 0 and column 1 at point 3, each with 3
    // points.
    EXPECT_EQ(a, (std::vector<int64_t>{0, 3}));
    EXPECT_EQ(b, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(c, (std::vector<int64_t>{3, 3}));
    std::vector<uint8_t> inv(6);
    E57::CompressedVectorReader ri(f, s0.get("points"),
                                   {E57::Buffer::of("cartesianInvalidState", inv.data(), 6)});
    ASSERT_EQ(ri.read(), 6u);
    // Point 4, the filtered one, is the only one marked.
    EXPECT_EQ(inv, (std::vector<uint8_t>{0, 0, 0, 0, 1, 0}));
    std::remove(path.c_str());
}

TEST(E57WriterCases, NoScanWithoutAnOpenFile)
{
    std::string guid;
    E57Writer closed;
    RangeData s = make_unstructured(3);
    EXPECT_FALSE(closed.add_scan(s, guid));
    E57Writer bad;
    EXPECT_FALSE(bad.open("/nonexistent-dir/x.e57"));
    EXPECT_FALSE(bad.add_scan(s, guid));
    // Neither refusal may hand out an identifier, because the caller could take it for that of a
    // stored scan.
    EXPECT_TRUE(guid.empty());
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, so callers check for that before comparing.
std::string file_bytes(const std::string& _path)
{
    std::ifstream in(_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of two good scans, with `_between` offered between them when given. The identifiers are
// fixed so that two files of the same scans are the same bytes.
void write_two_scans(const std::string& _path, RangeData* _between, bool& _accepted)
{
    // The writer takes its identifiers from this function. With the random ones two files of equal
    // scans would differ.
    E57Writer writer([] { return std::string("0123ABCD-0123-ABCD-0123-0123456789AB"); });
    EXPECT_TRUE(writer.open(_path));
    RangeData first = make_structured(4, 3, 11), second = make_unstructured(50);
    std::string guid;
    EXPECT_TRUE(writer.add_scan(first, guid));
    // `_accepted` is set only when there is a scan in between; otherwise the caller's value stays.
    if (_between)
        _accepted = writer.add_scan(*_between, guid);
    EXPECT_TRUE(writer.add_scan(second, guid));
    EXPECT_TRUE(writer.finish());
}

struct Refusal
{
    const char* name;
    // A function and not a finished scan, so that each scan is built only when its turn comes.
    std::function<RangeData()> scan;
    const char* message; // in the ERROR line
};

// Every reason to refuse a scan, with a scan that has it.
std::vector<Refusal> refusals()
{
    const float inf = std::numeric_limits<float>::infinity();
    // Takes a change and returns a maker that applies it to a good scan of 3 rows and 2 columns,
    // so each case has one reason to be refused. The maker keeps its own copy of the change,
    // because it is called after this function has returned.
    auto grid = [](std::function<void(RangeData&)> _spoil) {
        return [_spoil] {
            RangeData s = make_structured(3, 2, 4);
            _spoil(s);
            return s;
        };
    };
    // Point 4 is row 1 of column 1. Setting its row to 3 gives "3 1 (3, 2)": the index pair first,
    // then the grid sizes it has to stay below. Point 5 is row 2 of column 1, which gives "2 2" in
    // the next case.
    return {
        {"row equal to numRows", grid([](RangeData& s) { s.row_col_index()[4][0] = 3; }),
         "Exceeding bounds: 3 1 (3, 2)"},
        {"column equal to numColumns", grid([](RangeData& s) { s.row_col_index()[5][1] = 2; }),
         "Exceeding bounds: 2 2 (3, 2)"},
        {"grid without numRows", grid([](RangeData& s) { s.header.remove("numRows"); }),
         "Row/Column indices available but no dimension specified in header"},
        {"grid without numColumns", grid([](RangeData& s) { s.header.remove("numColumns"); }),
         "Row/Column indices available but no dimension specified in header"},
        {"grouping without grid size",
         [] {
             // The scan asks for groups but has no indices, so this reaches another check than the
             // two cases before it.
             RangeData s = make_unstructured(6);
             s.header.setInt("GroupedBy", 1);
             return s;
         },
         "No grid dimension specified in header"},
        {"no coordinates",
         [] {
             // Colours alone: there are no spherical coordinates to work the cartesian ones out
             // from.
             RangeData s;
             s.resize(4);
             s.add_standard(RangeData::kRGB8);
             return s;
         },
         "Unable to compute cartesian coordinates"},
        {"infinite coordinate",
         [inf] {
             RangeData s = make_unstructured(6);
             s.cartesian_coords()[2][1] = inf;
             return s;
         },
         "Could not write a scan"},
        {"infinite intensity", grid([inf](RangeData& s) { s.intensities()[3] = -inf; }),
         "Could not write a scan"},
    };
}

// Each reason to refuse a scan is found before anything is written: the file comes out byte for byte
// as the one written without that call, and the scans before and after it read back unchanged.
TEST(E57WriterCases, RefusedScanLeavesTheFileAsItWas)
{
    const std::string plain = temp_path("plain.e57"), refused = temp_path("refused.e57");
    bool accepted = true;
    write_two_scans(plain, nullptr, accepted);
    // The file written without the refused call is the reference for every case below.
    const std::string expected = file_bytes(plain);
    ASSERT_FALSE(expected.empty());
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        RangeData bad = r.scan();
        LogCapture log;
        // Set back to true for each case, so that the false below can only come from this call.
        accepted = true;
        write_two_scans(refused, &bad, accepted);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(log.count(r.message), 1u) << log.text();
        // Compared as a plain condition, so that a difference does not print two binary files.
        EXPECT_TRUE(file_bytes(refused) == expected);
        E57Reader reader;
        ASSERT_EQ(reader.n_scans(refused), 2u);
        RangeData first;
        ASSERT_TRUE(reader.get_scan(refused, 0, first));
        // 4 rows times 3 columns.
        EXPECT_EQ(first.num_points(), 12u);
        // The same seed builds the same scan again, so no copy of the written one is needed.
        EXPECT_EQ(first.cartesian_coords(), make_structured(4, 3, 11).cartesian_coords());
    }
    std::remove(plain.c_str());
    std::remove(refused.c_str());
}

TEST(E57WriterCases, SphericalOnlyScanGetsCartesianCoords)
{
    RangeData s;
    s.resize(2);
    s.add_standard(RangeData::kSphericalCoords);
    s.spherical_coords()[0] = Vec3f(2.0f, 0.0f, 90.0f);
    s.spherical_coords()[1] = Vec3f(3.0f, 90.0f, 90.0f);
    const std::string path = temp_path("sph.e57");
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        std::string guid;
        ASSERT_TRUE(writer.add_scan(s, guid));
        ASSERT_TRUE(writer.finish());
    }
    // add_scan() adds the computed coordinates to the caller's own scan, so the caller sees its
    // scan changed afterwards.
    EXPECT_TRUE(s.has(RangeData::kCartesianCoords));
    std::remove(path.c_str());
}

TEST(E57WriterCases, EmptyScanRoundTrips)
{
    const std::string path = temp_path("empty.e57");
    // Without points there is no box and no range of values to compute, and the writer still has
    // to accept the scan.
    RangeData empty = make_unstructured(0);
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        std::string guid;
        ASSERT_TRUE(writer.add_scan(empty, guid));
        ASSERT_TRUE(writer.finish());
    }
    E57Reader reader;
    ASSERT_EQ(reader.n_scans(path), 1u);
    RangeData back;
    EXPECT_TRUE(reader.get_scan(path, 0, back));
    EXPECT_EQ(back.num_points(), 0u);
    std::remove(path.c_str());
}

// A cancelled file, or one that cannot be moved into place, leaves the target as it was before and
// no temporary file; a finished one replaces it.
TEST(E57WriterCases, OnlyAFinishedFileReplacesTheTarget)
{
    const std::string path = temp_path("replace.e57");
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier export";
    }
    std::string guid;
    RangeData scan = make_unstructured(5);
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.add_scan(scan, guid));
        // Everything was written up to here, so this shows that even a complete file does not
        // reach the target without finish().
        writer.cancel();
        EXPECT_TRUE(writer.finish()) << "nothing left to finish";
    }
    // The earlier file is not touched at any time before, since the new one is written under a
    // temporary name beside it.
    EXPECT_EQ(file_bytes(path), "earlier export");
    EXPECT_TRUE(NT::temporaries_beside(path).empty());
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.add_scan(scan, guid));
        EXPECT_TRUE(writer.finish());
    }
    EXPECT_EQ(E57Reader().n_scans(path), 1u);
    std::remove(path.c_str());

    // a folder where the file should go cannot be replaced
    const std::string folder = temp_path("replace-folder.e57");
    // The folder is not empty, so moving a file onto it fails.
    std::filesystem::create_directories(folder + "/inside");
    {
        E57Writer writer;
        // Opening and adding work, because they only touch the temporary file; the obstacle shows
        // up in finish().
        ASSERT_TRUE(writer.open(folder));
        ASSERT_TRUE(writer.add_scan(scan, guid));
        NT::ConsoleCapture quiet;
        EXPECT_FALSE(writer.finish());
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_TRUE(NT::temporaries_beside(folder).empty());
    std::filesystem::remove_all(folder);
}

// An exception while the file is written (here from the identifier source, after a first scan went
// in) leaves the earlier file byte for byte and no temporary file: only finish() replaces it.
TEST(E57WriterCases, AnExceptionMidwayKeepsTheEarlierFile)
{
    const std::string path = temp_path("midway.e57");
    bool accepted = true;
    write_two_scans(path, nullptr, accepted);
    const std::string earlier = file_bytes(path);
    ASSERT_FALSE(earlier.empty());
    int calls = 0;
    // Inside a function of its own the writer is destroyed while the exception passes through, so
    // the checks below see what its destructor left behind.
    const auto rewrite = [&] {
        E57Writer writer([&calls] {
            if (++calls == 3) // the file's, the first scan's, then the second scan's
                throw std::bad_alloc();
            return std::string("0123ABCD-0123-ABCD-0123-0123456789AB");
        });
        ASSERT_TRUE(writer.open(path));
        RangeData first = make_unstructured(30), second = make_unstructured(40);
        std::string guid;
        ASSERT_TRUE(writer.add_scan(first, guid));
        // The exception comes from this call, so finish() below it is not reached.
        writer.add_scan(second, guid);
        writer.finish();
    };
    EXPECT_THROW(rewrite(), std::bad_alloc);
    // Shows that the exception came at the planned place, after a scan had been written, and not
    // earlier.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(file_bytes(path) == earlier);
    EXPECT_TRUE(NT::temporaries_beside(path).empty());
    std::remove(path.c_str());
}

// A scan of several blocks goes in block by block: the block check sees each block in order and
// the points read back whole; a check that says stop ends the scan after that block, and the
// cancelled file leaves nothing behind.
TEST(E57WriterCases, LargeScansAreWrittenInBlocksThatCanStop)
{
    const size_t block = E57ScanEntry::kBlockPoints;
    struct Case
    {
        const char* name;
        size_t points;
        size_t stop_after; // blocks; 0: never
    };
    // The first case has 3 blocks, the last one holding 7 points. The second must not be followed
    // by an empty block, and the third would have 4 blocks but ends after 2.
    const Case cases[] = {
        {"two blocks and a part", 2 * block + 7, 0},
        {"exactly one block", block, 0},
        {"stopped after its second block", 3 * block + 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_path("blocks.e57");
        // near the origin, so that no offset is folded into the pose
        RangeData scan;
        scan.resize(c.points);
        scan.add_standard(RangeData::kCartesianCoords);
        for (size_t k = 0; k < c.points; ++k)
            scan.cartesian_coords()[k] = Vec3f(float(k % 1000) * 0.001f, float(k / 1000) * 0.001f, 1.0f);
        std::vector<uint64_t> seen;
        bool added = false, stopped = false;
        {
            E57Writer writer;
            // Called after each block with the points written so far and the total; returning
            // false stops the scan.
            writer.set_block_check([&](uint64_t written, uint64_t total) {
                EXPECT_EQ(total, c.points);
                seen.push_back(written);
                // The list has at least one element here, so a `stop_after` of 0 is not met and
                // the scan runs through.
                return seen.size() != c.stop_after;
            });
            ASSERT_TRUE(writer.open(path));
            std::string guid;
            added = writer.add_scan(scan, guid);
            // stopped() tells a scan that was ended on request from one that failed; add_scan()
            // returns false for both.
            stopped = writer.stopped();
            if (added)
                EXPECT_TRUE(writer.finish());
        }
        std::vector<uint64_t> want;
        // Rounds up to whole blocks: for 2 * block + 7 points the sum divides to 3, and for
        // exactly one block it stays 1.
        const size_t blocks = c.stop_after ? c.stop_after : (c.points + block - 1) / block;
        for (size_t k = 1; k <= blocks; ++k)
            want.push_back(std::min<uint64_t>(k * block, c.points));
        // The last count is capped at the number of points, so the short last block of the first
        // case reports 2 * block + 7 and not 3 * block.
        EXPECT_EQ(seen, want);
        EXPECT_EQ(added, c.stop_after == 0);
        EXPECT_EQ(stopped, c.stop_after != 0);
        EXPECT_TRUE(NT::temporaries_beside(path).empty());
        if (!added) {
            // The file was not finished, so there must be no target at all, not even one with the
            // first blocks.
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        RangeData back;
        ASSERT_TRUE(E57Reader().get_scan(path, 0, back));
        expect_read_back(scan, back);
        std::remove(path.c_str());
    }
}

// A write that the disk refuses names the file and the system's reason, in the log and in the
// writer's error, and leaves no temporary file.
TEST(E57WriterCases, AFullDiskNamesTheFileAndTheReason)
{
    const std::string path = temp_path("full.e57");
    // Even at 12 bytes a point this makes about 2.4 million bytes, far more than the limit set
    // below.
    RangeData scan = make_unstructured(200000);
    std::string error;
    // The capture from the test support, not the class above: it keeps the error lines apart.
    NT::LogCapture log;
    {
        E57Writer writer;
        ASSERT_TRUE(writer.open(path));
        std::string guid;
        // Set after open(), so that the failure comes while points are written and not when the
        // file is created.
        NT::FileSizeLimit full(256 * 1024);
        EXPECT_FALSE(writer.add_scan(scan, guid));
        // A failed write must not look like a stop that was asked for.
        EXPECT_FALSE(writer.stopped());
        // Copied out while the writer exists, because the checks come after it is gone.
        error = writer.error();
    }
    // The error names the file being written, the temporary one, whose name is the target's
    // followed by a dot and more.
    EXPECT_NE(error.find(path + "."), std::string::npos) << error;
    EXPECT_NE(error.find(": File too large"), std::string::npos) << error;
    EXPECT_NE(log.errors().find("File too large"), std::string::npos) << log.errors();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(NT::temporaries_beside(path).empty());
}

TEST(E57WriterCases, RandomGuidShape)
{
    // The identifier is random, so a single one could miss a fault that depends on the digits
    // drawn.
    for (int i = 0; i < 50; ++i) {
        std::string g = E57Writer::random_guid();
        ASSERT_EQ(g.size(), 36u);
        for (size_t k = 0; k < g.size(); ++k) {
            // The dashes split the 36 characters into groups of 8, 4, 4, 4 and 12.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                ASSERT_EQ(g[k], '-');
            else
                ASSERT_TRUE((g[k] >= '0' && g[k] <= '9') || (g[k] >= 'A' && g[k] <= 'Z')) << g;
        }
    }
}

} // namespace
