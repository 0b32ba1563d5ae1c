// Reading the shared E57 files written by other software; expected values come from the independent
// reader web-e57 (fixtures made by make_fixtures.py), never from this layer.

#include <gtest/gtest.h>

#include <cmath>

#include "E57TestUtil.h"
#include "e57/E57Exception.h"
#include "support/TestData.h"

using namespace Noxa;
namespace NT = Noxa::Test;

namespace {

// The suffix goes after the whole file name, extension included, so "bad-crc.e57" leads to
// "bad-crc.e57.txt" in the fixture directory.
std::string fixture_path(const std::string& _file)
{
    return std::string(NOXA_E57_FIXTURES) + "/" + _file + ".txt";
}

struct World
{
    // The colour decision is made once per scan, so the rows of one scan all have three values or
    // all have six. A position in this list counts the kept points and differs from the record
    // number once an invalid point has been dropped.
    std::vector<std::vector<double>> points; // x y z [r g b], invalid points dropped
    bool colours = false;
};

// World coordinates of one scan as an E57 viewer shows them: spherical converted, pose applied,
// points marked invalid (state != 0) dropped.
World world_points(E57::ImageFile& _file, E57::Node _scan)
{
    World w;
    const E57::Node points = _scan.find("points");
    // A scan without a "points" node gives an empty result with colours left false, not an error.
    if (!points)
        return w;
    // The fields come back as whole columns keyed by element name, so record i is put together
    // from entry i of several columns.
    auto f = NT::read_all_fields(_file, points);
    // The presence of cartesianX decides for the whole scan. Cartesian fields win if both kinds
    // exist, and without cartesianX the three spherical fields are required.
    bool cart = f.count("cartesianX");
    const std::vector<double>* invalid = nullptr;
    if (cart && f.count("cartesianInvalidState"))
        invalid = &f["cartesianInvalidState"];
    // The invalid state has to belong to the coordinates in use: a spherical state in a scan read
    // through its cartesian fields is ignored.
    if (!cart && f.count("sphericalInvalidState"))
        invalid = &f["sphericalInvalidState"];
    // colorRed stands for all three channels; green and blue are then read without a check of
    // their own.
    w.colours = f.count("colorRed") > 0;
    // Without a pose these defaults make R the identity and t zero, so the coordinates pass
    // through unchanged. Rotation and translation are looked up separately, so a file may have
    // just one of them.
    double q[4] = {1, 0, 0, 0}, t[3] = {0, 0, 0};
    if (_scan.is_defined("pose/rotation")) {
        const char* k[4] = {"w", "x", "y", "z"};
        for (int i = 0; i < 4; ++i)
            q[i] = _scan.get_float(std::string("pose/rotation/") + k[i]);
    }
    if (_scan.is_defined("pose/translation")) {
        const char* k[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i)
            t[i] = _scan.get_float(std::string("pose/translation/") + k[i]);
    }
    double W = q[0], X = q[1], Y = q[2], Z = q[3];
    // Rotation matrix of the quaternion (W, X, Y, Z), which must have unit length because nothing
    // here normalises it. Example: W = Z = 0.7071 and X = Y = 0 give a first column of (0, 1, 0),
    // so the x axis turns onto the y axis, 90 degrees about z.
    double R[3][3] = {{W * W + X * X - Y * Y - Z * Z, 2 * (X * Y - W * Z), 2 * (X * Z + W * Y)},
                      {2 * (X * Y + W * Z), W * W - X * X + Y * Y - Z * Z, 2 * (Y * Z - W * X)},
                      {2 * (X * Z - W * Y), 2 * (Y * Z + W * X), W * W - X * X - Y * Y + Z * Z}};
    size_t n = size_t(points.record_count());
    for (size_t i = 0; i < n; ++i) {
        // A nonzero state drops the point, whether it is 1 or 2. The indices and sums in the
        // fixtures rely on this same rule.
        if (invalid && (*invalid)[i] != 0)
            continue;
        double p[3];
        if (cart) {
            p[0] = f["cartesianX"][i];
            p[1] = f["cartesianY"][i];
            p[2] = f["cartesianZ"][i];
        } else {
            // The angles are in radians and elevation is measured up from the xy plane, not down
            // from the z axis: r = 2 with el = 0 and az = 0 gives (2, 0, 0), and el = pi/2 gives
            // (0, 0, 2).
            double r = f["sphericalRange"][i], az = f["sphericalAzimuth"][i], el = f["sphericalElevation"][i];
            p[0] = r * std::cos(el) * std::cos(az);
            p[1] = r * std::cos(el) * std::sin(az);
            p[2] = r * std::sin(el);
        }
        // The point is rotated first and translated second; the other order would turn the
        // translation as well.
        std::vector<double> v(3);
        for (int r = 0; r < 3; ++r)
            v[size_t(r)] = R[r][0] * p[0] + R[r][1] * p[1] + R[r][2] * p[2] + t[r];
        if (w.colours) {
            v.push_back(f["colorRed"][i]);
            v.push_back(f["colorGreen"][i]);
            v.push_back(f["colorBlue"][i]);
        }
        w.points.push_back(v);
    }
    return w;
}

class ReadValidFile : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ReadValidFile, MatchesIndependentReader)
{
    const std::string name = GetParam();
    if (!NT::testdata_exists("e57/" + name))
        GTEST_SKIP() << "test file missing";
    NT::Expected exp = NT::load_fixture(fixture_path(name));
    // An error in the fixture means that the independent reader refused the file, which leaves no
    // values to compare with.
    ASSERT_FALSE(exp.error) << exp.errorText;
    E57::ImageFile file(NT::testdata_path("e57/" + name), E57::ImageFile::Mode::Read);
    E57::Node root = file.root();
    const E57::Node data3D = root.find("/data3D");
    // A file without "/data3D" counts as having zero scans and passes if the fixture lists none.
    int64_t scans = data3D ? data3D.child_count() : 0;
    ASSERT_EQ(scans, int64_t(exp.scans.size()));
    for (int64_t s = 0; s < scans; ++s) {
        SCOPED_TRACE("scan " + std::to_string(s));
        const NT::ExpectedScan& es = exp.scans[size_t(s)];
        World w = world_points(file, root.get("/data3D").child(s));
        // Equal counts are required before the points are compared, because the sample indices
        // below refer to this list.
        ASSERT_EQ(int64_t(w.points.size()), es.count);
        // The fixture holds single points as samples, while the sums run over all kept points and
        // so also react to an error between the samples.
        double sum[3] = {0, 0, 0};
        for (auto& p : w.points)
            for (int c = 0; c < 3; ++c)
                sum[c] += p[size_t(c)];
        // The tolerance grows with the sum: a sum of 1e6 may differ by about 1e-3, a sum near 0 by
        // 1e-9.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(sum[c], es.sum[c], 1e-9 * (1 + std::abs(es.sum[c])));
        for (const NT::ExpectedPoint& ep : es.points) {
            // The index counts points after invalid ones were dropped. at() throws if it lies
            // outside the list.
            const auto& p = w.points.at(size_t(ep.index));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[size_t(c)], ep.values.at(size_t(c)),
                            1e-12 * (1 + std::abs(ep.values[size_t(c)])))
                    << "point " << ep.index;
            // Colours are compared exactly, and the fixture must then supply six values per point.
            if (w.colours) {
                ASSERT_EQ(ep.values.size(), 6u);
                for (int c = 3; c < 6; ++c)
                    EXPECT_EQ(p[size_t(c)], ep.values[size_t(c)]) << "point " << ep.index;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, ReadValidFile, ::testing::ValuesIn(NT::kValidSharedE57Files),
                         NT::file_test_name);

// Files that must be refused, each with the error that names the fault.
struct BadFile
{
    const char* name;
    E57::ErrorCode code;
};

class RefuseBadFile : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(RefuseBadFile, ClearError)
{
    const BadFile& b = GetParam();
    if (!NT::testdata_exists(std::string("e57/") + b.name))
        GTEST_SKIP() << "test file missing";
    // web-e57 refuses these too.
    EXPECT_TRUE(NT::load_fixture(fixture_path(b.name)).error);
    // A bad checksum can show up on opening or when the damaged page is first read, so the block
    // covers both and reads the points of each scan.
    try {
        E57::ImageFile file(NT::testdata_path(std::string("e57/") + b.name), E57::ImageFile::Mode::Read);
        for (int64_t s = 0; s < file.root().get("/data3D").child_count(); ++s)
            world_points(file, file.root().get("/data3D").child(s));
        // Reaching this line means that the whole file was read without an exception. FAIL records
        // the failure and leaves the test.
        FAIL() << "no error";
    } catch (const E57::E57Exception& e) {
        EXPECT_EQ(e.code(), b.code) << e.what();
        EXPECT_FALSE(e.context().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, RefuseBadFile,
                         ::testing::Values(BadFile{"bad-crc.e57", E57::ErrorCode::BadChecksum},
                                           BadFile{"corrupt_crc.e57", E57::ErrorCode::BadChecksum}),
                         [](const auto& info) {
                             // Test names may not contain dots or hyphens, so "bad-crc.e57"
                             // becomes "bad_crc_e57". The cast matters because isalnum is
                             // undefined for negative char values.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// A compressed vector of 0 records whose file offset leads to something other than a compressed-vector
// section (web-e57 refuses the file for that): nothing is read from the section, so the scan is read
// as one without points.
TEST(ReadSharedFile, ZeroRecordsNeedNoSection)
{
    if (!NT::testdata_exists("e57/InvalidCVHeader.e57"))
        GTEST_SKIP();
    E57::ImageFile file(NT::testdata_path("e57/InvalidCVHeader.e57"), E57::ImageFile::Mode::Read);
    E57::Node points = file.root().get("/data3D/0/points");
    ASSERT_EQ(points.record_count(), 0);
    EXPECT_EQ(E57::CompressedVectorReader::checked_record_count(file, points), 0);
    // The buffer has room for four values, so the 0 returned by read comes from the empty vector
    // and not from a lack of space.
    std::vector<double> x(4);
    E57::CompressedVectorReader reader(file, points,
                                       {E57::Buffer::of("cartesianX", x.data(), x.size(), true)});
    EXPECT_EQ(reader.read(), 0u);
    EXPECT_TRUE(world_points(file, file.root().get("/data3D/0")).points.empty());
}

// web-e57 refuses this file for its missing "/images2D"; the scan itself is sound and we read it.
TEST(ReadSharedFile, ColourRepresentationWithoutImages2D)
{
    if (!NT::testdata_exists("e57/ColourRepresentation.e57"))
        GTEST_SKIP();
    E57::ImageFile file(NT::testdata_path("e57/ColourRepresentation.e57"), E57::ImageFile::Mode::Read);
    E57::Node scan = file.root().get("/data3D/0");
    E57::Node points = scan.get("points");
    EXPECT_EQ(points.record_count(), 153);
    // The colours of this file span 16 bits, so code that reads them can't assume a maximum of
    // 255.
    EXPECT_EQ(points.prototype().get("colorRed").integer_maximum(), 65535);
    EXPECT_TRUE(points.prototype().is_defined("las:pointSourceId"));
    std::string uri;
    EXPECT_TRUE(file.extension_uri("las", uri));
    World w = world_points(file, scan);
    // The count equals the number of records, so no point of this scan was dropped as invalid.
    EXPECT_EQ(w.points.size(), 153u);
}

TEST(ReadSharedFile, ExtensionFieldsKeepTheirPrefix)
{
    if (!NT::testdata_exists("e57/tiny_pc_with_extension.e57"))
        GTEST_SKIP();
    E57::ImageFile file(NT::testdata_path("e57/tiny_pc_with_extension.e57"), E57::ImageFile::Mode::Read);
    std::string uri;
    ASSERT_TRUE(file.extension_uri("nor", uri));
    EXPECT_EQ(uri, "http://www.libe57.org/E57_EXT_surface_normals.txt");
    E57::Node proto = file.root().get("/data3D/0/points/prototype");
    EXPECT_EQ(proto.child_count(), 6);
    // Children are counted from zero in prototype order, so this is the fourth field, and its name
    // includes the prefix.
    EXPECT_EQ(proto.child(3).element_name(), "nor:normalX");
    EXPECT_EQ(proto.get("nor:normalX").path_name(), "/data3D/0/points/prototype/nor:normalX");
    EXPECT_EQ(proto.get("nor:normalX").float_minimum(), -1.0);
    EXPECT_EQ(proto.get("nor:normalX").precision(), E57::FloatPrecision::Single);
    // The prefixed name is also the key of the data column. For a missing key, [] would give an
    // empty column and at(0) would throw.
    auto f = NT::read_all_fields(file, file.root().get("/data3D/0/points"));
    EXPECT_EQ(f["nor:normalX"].at(0), 1.0);
    EXPECT_EQ(f["nor:normalY"].at(0), 0.0);
}

} // namespace
