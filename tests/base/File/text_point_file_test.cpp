/*
 * Checks the readers of PTX and xyz text point files by writing small files, reading them into a
 * cloud and comparing points, colours, poses and error messages. A PTX file is used in two steps:
 * opening it finds the scans, and each scan is then read by its index into its own cloud and pose;
 * an xyz file is read in one call. The readers may store points relative to an offset held in the
 * pose, so tests with large coordinates compare pose times point with the file's numbers and not
 * the stored floats. Console output is captured because some tests check what is printed.
 */
#include "base/File/TextPointFile.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "base/Utils/ProgressBase.h"
#include "support/PtxText.h"
#include "support/StreamCapture.h"
#include "support/TestData.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Geometry>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Noxa;
using Noxa::Test::ConsoleCapture;

using Noxa::Test::scanner_pose;

namespace {

// The colour expected for a point whose line gives none. Colours are packed as alpha, red, green,
// blue from the highest byte down, so 10 20 30 becomes 0xFF0A141E.
constexpr unsigned kWhite = 0xFFFFFFFFu;

struct Expected
{
    float x, y, z;
    unsigned color;
};

const char* const kIdentityHeader = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

// Not the same function as Noxa::Test::ptx_header, which takes a pose as well and is called with
// its full name further down.
std::string ptx_header(int columns, int rows)
{
    return std::to_string(columns) + "\n" + std::to_string(rows) + "\n" + kIdentityHeader;
}

// A file in a folder of its own for one test.
class TextFile
{
public:
    explicit TextFile(const std::string& text, const char* name = "points.txt")
        : m_path(m_dir.path().toStdString() + "/" + name)
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(m_path, std::ios::binary) << text;
    }
    const std::string& path() const { return m_path; }

private:
    // Must stay declared before m_path: members are initialised in this order, and m_path is built
    // from the folder's name. The folder and the file in it are deleted together with this object.
    QTemporaryDir m_dir;
    std::string m_path;
};

// A cloud as the text import makes it: "Colors" added before reading.
SplatDataBase import_cloud()
{
    SplatDataBase cloud(true);
    cloud.add_colors();
    return cloud;
}

// Compares bit for bit where the table's numbers allow it, without a tolerance, so it suits small
// coordinates that are stored as written. A wrong count returns from this helper before the loop
// could index past the end; the calling test goes on.
void expect_points(const SplatDataBase& cloud, const std::vector<Expected>& want)
{
    ASSERT_EQ(cloud.num_points(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(cloud.point(i), Vec3f(want[i].x, want[i].y, want[i].z)) << "point " << i;
        EXPECT_EQ(cloud.color(i), want[i].color) << "point " << i;
    }
}

// Records what a reader reports.
class RecordingProgress : public ProgressBase
{
public:
    void start(uint64_t total, uint64_t step, const std::string& caption) override
    {
        captions.push_back(caption);
        ProgressBase::start(total, step, caption);
    }
    bool update(uint64_t i) override
    {
        // The value is stored before it is passed on, so the record is complete whatever the base
        // class does with it.
        values.push_back(i);
        return ProgressBase::update(i);
    }
    std::vector<std::string> captions;
    std::vector<uint64_t> values;
};

// One row of the tables for both readers. A row that succeeds leaves the error null, and one that
// fails leaves the points empty; run_cases looks at just the one that matches the outcome.
struct ReadCase
{
    const char* what;
    std::string text;
    bool ok;
    std::vector<Expected> points; // when ok
    const char* error;            // part of the message when not ok
};

// A PTX file of one scan, read as the import reads it: its scans found, then scan 0 read.
bool read_single_scan(const std::string& path, SplatDataBase& cloud, Eigen::Matrix4d& pose,
                      ProgressBase* progress, std::string* error)
{
    PtxFile file;
    if (!file.open(path, error))
        return false;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns bool. A file with a second scan or a broken rest still gets its first
    // scan read, but the test is marked as failed.
    EXPECT_EQ(file.scan_count(), 1u);
    EXPECT_EQ(file.rest_error(), "");
    return file.read_scan(0, cloud, pose, progress, error);
}

// Writes each text to a file, reads it with the reader chosen by ptx, and checks either the points
// and an identity pose or the reason for the failure. The cases use small coordinates, so no
// offset is expected in the pose. The ASSERT on the outcome leaves the whole loop, so the cases
// after a wrong outcome are not run.
void run_cases(const std::vector<ReadCase>& cases, bool ptx)
{
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextFile file(c.text);
        SplatDataBase cloud = import_cloud();
        cloud.resize(2); // what was there before must go on success and stay on failure
        // A value no reader would produce, so the identity check below passes only if the reader
        // really wrote the pose.
        Eigen::Matrix4d pose = Eigen::Matrix4d::Constant(7.0);
        std::string error;
        ConsoleCapture quiet;
        const bool ok = ptx ? read_single_scan(file.path(), cloud, pose, nullptr, &error)
                            : load_xyz(file.path(), cloud, pose, nullptr, &error);
        ASSERT_EQ(ok, c.ok) << error;
        if (ok) {
            expect_points(cloud, c.points);
            EXPECT_TRUE(pose.isIdentity(0.0)) << pose;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // Both counts are accepted: a reader may refuse a file before it touches the cloud or
            // after emptying it. What must not happen is that some of the file's points are left
            // in it.
            EXPECT_TRUE(cloud.num_points() == 2 || cloud.num_points() == 0) << "nothing of the file";
            EXPECT_NE(quiet.err().find(c.error), std::string::npos) << "the reason is printed too";
        }
    }
}

} // namespace

TEST(PtxFile, OneScanTable)
{
    const std::string h22 = ptx_header(2, 2);
    const std::vector<ReadCase> cases = {
        {"colours",
         h22 + "1 2 3 0.5 10 20 30\n4 5 6 0.5 1 2 3\n7 8 9 0.5 0 0 0\n-1 -2 -3 0.5 255 255 255\n",
         true,
         {{1, 2, 3, 0xFF0A141E}, {4, 5, 6, 0xFF010203}, {7, 8, 9, 0xFF000000}, {-1, -2, -3, 0xFFFFFFFF}},
         nullptr},
        {"no final line feed",
         h22 + "1 2 3 0.5\n4 5 6 0.5\n7 8 9 0.5\n1.5 2.5 3.5 0.5",
         true,
         {{1, 2, 3, kWhite}, {4, 5, 6, kWhite}, {7, 8, 9, kWhite}, {1.5f, 2.5f, 3.5f, kWhite}},
         nullptr},
        {"carriage returns",
         "2\r\n1\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n0 0 1\r\n1 0 0 0\r\n0 1 0 0\r\n0 0 1 0\r\n"
         "0 0 0 1\r\n1 2 3 0.5 1 2 3\r\n4 5 6 0.5\r\n",
         true,
         {{1, 2, 3, 0xFF010203}, {4, 5, 6, kWhite}},
         nullptr},
        {"four fields", ptx_header(1, 1) + "0.25 -0.5 8 0.7\n", true, {{0.25f, -0.5f, 8, kWhite}}, nullptr},
        // grid positions without a return are placeholders, however the zeros are written
        {"no return: zeros apart from the intensity",
         ptx_header(3, 2) + "0 0 0 0.5 0 0 0\n1 2 3 0.5 1 2 3\n0.000 -0 0.0 0.2 0 0 0\n0 0 0 0.5\n"
                            "0 0 0.001 0.5 4 5 6\n0 -0.25 0 0.5\n",
         true,
         {{1, 2, 3, 0xFF010203}, {0, 0, 0.001f, 0xFF040506}, {0, -0.25f, 0, kWhite}},
         nullptr},
        {"no return anywhere: an empty scan",
         ptx_header(1, 2) + "0 0 0 0.5 0 0 0\n0 0 0 0\n",
         true,
         {},
         nullptr},
        {"a placeholder line is still checked",
         ptx_header(1, 2) + "1 2 3\n0 0 0 x 0 0 0\n",
         false,
         {},
         "line 12: the intensity"},
        {"blank lines after the last scan",
         ptx_header(1, 1) + "1 1 1\n\n  \n",
         true,
         {{1, 1, 1, kWhite}},
         nullptr},
        {"empty file", "", false, {}, "empty"},
        {"short header", "2\n2\n0 0 0\n", false, {}, "header lines are incomplete"},
        {"no rows", "3\n0\n" + std::string(kIdentityHeader) + "1 2 3 0.5\n", false, {}, "row count must be"},
        {"no columns", "0\n3\n" + std::string(kIdentityHeader) + "1 2 3 0.5\n", false, {}, "column count"},
        {"count not an integer", "2.5\n2\n" + std::string(kIdentityHeader), false, {}, "line 1"},
        {"fewer points than declared",
         ptx_header(3, 2) + "1 2 3\n1 2 3\n1 2 3\n1 2 3\n",
         false,
         {},
         "3 x 2 points declared, but only 4 lines follow"},
        {"declared count beyond any file",
         ptx_header(2000000000, 2000000000) + "1 2 3\n",
         false,
         {},
         "only 1 lines follow"},
        {"pose field not a number",
         "1\n1\n0 0 x\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n1 2 3\n",
         false,
         {},
         "line 3"},
        {"pose line with two fields",
         "1\n1\n0 0 0\n1 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n1 2 3\n",
         false,
         {},
         "line 4: scan 1: expected 3 numbers"},
        {"matrix line missing a number",
         ptx_header(1, 1).replace(ptx_header(1, 1).find("0 0 0 1"), 7, "0 0 1") + "1 2 3\n",
         false,
         {},
         "line 10"},
        {"coordinate not a number", h22 + "1 2 3\n4 5 6\n7 x 9\n1 2 3\n", false, {}, "line 13: a coordinate"},
        {"decimal comma", h22 + "1 2 3\n4 5 6\n7,5 8 9\n1 2 3\n", false, {}, "line 13"},
        {"colour not an integer",
         h22 + "1 2 3 0.5 1 2 3\n4 5 6 0.5 1 2.5 3\n7 8 9\n1 2 3\n",
         false,
         {},
         "line 12: a colour"},
        {"empty line among the points", h22 + "1 2 3\n\n7 8 9\n1 2 3\n", false, {}, "line 12"},
        {"fields are separated by white space only",
         h22 + "1 2 3\n4,5,6\n7 8 9\n1 2 3\n",
         false,
         {},
         "line 12: a point line needs at least x y z"},
    };
    run_cases(cases, true);
}

TEST(LoadXyz, Table)
{
    // Six fields take the colour from the fourth on, exactly seven from the fifth on, and the
    // eight-field line again from the fourth. Colours keep their lowest byte, so 300 becomes 300 -
    // 256 = 44 or 0x2C, and a colour that is no number becomes 0, where a PTX file would be
    // refused. In "1,5 2,5 3,5" the comma is the delimiter, which leaves fields such as "5 2" that
    // are no number, so the line gives no point.
    const std::vector<ReadCase> cases = {
        {"colours, lowest byte",
         "1 2 3 300 20 30\n4 5 6\n",
         true,
         {{1, 2, 3, 0xFF2C141E}, {4, 5, 6, kWhite}},
         nullptr},
        {"no final line feed", "1 2 3\n4 5 6", true, {{1, 2, 3, kWhite}, {4, 5, 6, kWhite}}, nullptr},
        {"carriage returns",
         "1 2 3 1 2 3\r\n4 5 6\r\n",
         true,
         {{1, 2, 3, 0xFF010203}, {4, 5, 6, kWhite}},
         nullptr},
        // a file without a point would become a scan position that can never be shown
        {"empty file", "", false, {}, "the file holds no point"},
        {"only blank lines", "\n \n", false, {}, "the file holds no point"},
        {"header and short lines are no points",
         "X Y Z R G B\n1 2 3\n9 9\n\n4 5 6\n",
         true,
         {{1, 2, 3, kWhite}, {4, 5, 6, kWhite}},
         nullptr},
        {"colour that is not a number", "1 2 3 x 7 8\n", true, {{1, 2, 3, 0xFF000708}}, nullptr},
        {"tabs and fields beyond seven",
         "\t1\t2  3  4 5 6 extra more\n",
         true,
         {{1, 2, 3, 0xFF040506}},
         nullptr},
        {"pts: the count line, then x y z intensity red green blue",
         "3\n1 2 3 -1024 10 20 30\n4 5 6 0.25 255 0 7\n0 0 0 12 1 1 1\n",
         true,
         {{1, 2, 3, 0xFF0A141E}, {4, 5, 6, 0xFFFF0007}, {0, 0, 0, 0xFF010101}},
         nullptr},
        {"six fields are x y z red green blue", "1 2 3 10 20 30\n", true, {{1, 2, 3, 0xFF0A141E}}, nullptr},
        {"four and five fields keep the default colour",
         "1 2 3 0.5\n4 5 6 7 8\n",
         true,
         {{1, 2, 3, kWhite}, {4, 5, 6, kWhite}},
         nullptr},
        {"a point at the origin is a point",
         "0 0 0\n1 1 1\n",
         true,
         {{0, 0, 0, kWhite}, {1, 1, 1, kWhite}},
         nullptr},
        {"decimal commas", "1,5 2,5 3,5\n4,5 5,5 6,5\n", false, {}, "no line holds a point"},
        // CSV-style exports
        {"commas",
         "X,Y,Z,R,G,B\n1,2,3\n4.5,-5,6e1,10,20,30\n",
         true,
         {{1, 2, 3, kWhite}, {4.5f, -5, 60, 0xFF0A141E}},
         nullptr},
        {"semicolons and white space around the delimiters",
         " 1 ;2;\t3 ; 10;20 ;30\r\n4 ;  5;6 \n",
         true,
         {{1, 2, 3, 0xFF0A141E}, {4, 5, 6, kWhite}},
         nullptr},
        {"seven delimited fields: x y z intensity red green blue",
         "1, 2, 3, 0.5, 10, 20, 30\n",
         true,
         {{1, 2, 3, 0xFF0A141E}},
         nullptr},
        {"a delimiter at the end of the line opens no field",
         "1,2,3,\n4;5;6;7;8;9;\n",
         true,
         {{1, 2, 3, kWhite}, {4, 5, 6, 0xFF070809}},
         nullptr},
        {"an empty field is not a number",
         "1,,2,3\n, 1,2,3\n1; ;2;3\n4,5,6\n",
         true,
         {{4, 5, 6, kWhite}},
         nullptr},
        // with ';' the ',' is no delimiter; white space inside a delimited field stays in it
        {"decimal commas in delimited lines are no points",
         "1,5;2,5;3,5\n1,5 2,5 3,5\n7;8;9\n",
         true,
         {{7, 8, 9, kWhite}},
         nullptr},
        {"only decimal commas with semicolons", "1,5;2,5;3,5\n", false, {}, "no line holds a point"},
    };
    run_cases(cases, false);
}

namespace {

// Global position of a stored point. The floats are widened to double before the pose is applied,
// so the only loss that shows is the one from storing them.
Eigen::Vector3d world(const Eigen::Matrix4d& pose, const Vec3f& p)
{
    return (pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
}

// Global position of a point as the file gives it, in double throughout; this is the reference for
// the overload above.
Eigen::Vector3d world(const Eigen::Matrix4d& pose, const Eigen::Vector3d& p)
{
    return pose.block<3, 3>(0, 0) * p + pose.block<3, 1>(0, 3);
}

// Three setups: turned and moved, one whose points lie on a national grid (stored relative to an
// offset), and a plain one.
struct ThreeSetups
{
    ThreeSetups()
    {
        poses = {scanner_pose(90, {10, 0, 0}), scanner_pose(-30, {0, 5, 1}), scanner_pose(0, {-4, 2, 0.5})};
        // Above 4194304 neighbouring floats are 0.5 apart, so a northing such as 5432109.876
        // cannot be stored directly and the second scan needs an offset.
        lines = {{{1, 0, 0}, {0, 1, 0}},
                 {{512345.678, 5432109.876, 123.456}, {512346.5, 5432110.25, 124}, {512340, 5432100, 120}},
                 {{0, -1, 2}}};
        std::ostringstream s;
        // The classic locale keeps the decimal point a '.' and adds no digit grouping, whatever
        // global locale is set; 17 significant digits bring each double back unchanged when read.
        s.imbue(std::locale::classic());
        s.precision(17);
        for (size_t k = 0; k < 3; ++k) {
            s << Noxa::Test::ptx_header(1, int(lines[k].size()), poses[k]);
            // Red is the scan's number counted from 1, so a point that ends up in the wrong scan
            // shows by its colour.
            for (const Eigen::Vector3d& p : lines[k])
                s << p.x() << " " << p.y() << " " << p.z() << " 0.5 " << k + 1 << " 2 3\n";
        }
        text = s.str();
    }
    // The pose and the points with the same index belong to one scan, and the scans are written in
    // this order.
    std::vector<Eigen::Matrix4d> poses;
    std::vector<std::vector<Eigen::Vector3d>> lines; // in each scanner's frame, as written
    std::string text;
};

} // namespace

TEST(PtxFile, EachScanInItsOwnFrameWithItsOwnPose)
{
    const ThreeSetups site;
    TextFile file(site.text);
    ConsoleCapture quiet;
    PtxFile ptx;
    ASSERT_TRUE(ptx.open(file.path()));
    ASSERT_EQ(ptx.scan_count(), 3u);
    EXPECT_EQ(ptx.rest_error(), "");
    // Each scan gets a fresh cloud and pose, so nothing can carry over from the scan before it.
    for (uint64_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose;
        ASSERT_TRUE(ptx.read_scan(k, cloud, pose, nullptr));
        const std::vector<Eigen::Vector3d>& want = site.lines[k];
        ASSERT_EQ(cloud.num_points(), want.size());
        if (k == 1) {
            // the national-grid point keeps its millimetres: the scan has an offset in its pose
            const Eigen::Matrix3d turn = pose.block<3, 3>(0, 0);
            EXPECT_TRUE(turn.isApprox(site.poses[1].block<3, 3>(0, 0), 1e-12));
            // The translation must differ from the header's, because the offset taken off the
            // points has been turned by the scanner's rotation and added to it. The rotation
            // itself stays as it was.
            EXPECT_FALSE(pose.isApprox(site.poses[1], 1e-6));
        } else {
            EXPECT_TRUE(pose.isApprox(site.poses[k], 1e-12)) << pose;
            EXPECT_EQ(cloud.point(0), Vec3f(float(want[0].x()), float(want[0].y()), float(want[0].z())))
                << "in the scanner's own frame";
        }
        for (size_t i = 0; i < want.size(); ++i) {
            // The check that holds for all three scans, with or without an offset: both sides are
            // global positions, at most a hundredth of a millimetre apart if the unit is the
            // metre.
            EXPECT_LT((world(pose, cloud.point(i)) - world(site.poses[k], want[i])).norm(), 1e-5)
                << "point " << i;
            // The shift binds tighter than the '|', so scan index 0 gives 0xFF010203 and index 2
            // gives 0xFF030203.
            EXPECT_EQ(cloud.color(i), 0xFF000203u | unsigned(k + 1) << 16);
        }
    }
}

TEST(PtxFile, ScansAndWhatIsLeftOfABrokenFile)
{
    const std::string h11 = ptx_header(1, 1), h12 = ptx_header(1, 2);
    struct Case
    {
        const char* what;
        std::string text;
        bool opens;
        // Its length is also the number of scans that must be found when the file opens.
        std::vector<int> points; // per scan; -1: the scan cannot be read
        const char* error;       // part of the reason the file, the rest or a scan fails
    };
    const std::vector<Case> cases = {
        {"a placeholder-only scan in the middle is empty",
         h11 + "1 1 1\n" + h12 + "0 0 0 0.5 0 0 0\n0 0 0 0.5\n" + h11 + "3 3 3\n",
         true,
         {1, 0, 1},
         nullptr},
        {"a bad point line costs its scan only",
         h11 + "1 1 1\n" + h12 + "2 2 2\n2 x 2\n" + h11 + "3 3 3\n",
         true,
         {1, -1, 1},
         "scan 2: line 23: a coordinate"},
        {"a broken second header ends the scans found",
         h11 + "1 1 1\n2\n2\n0 0 0\n" + h11 + "3 3 3\n",
         true,
         {1},
         "line 15: scan 2: expected 3 numbers (after the 1 points of scan 1)"},
        {"more lines than declared", h11 + "1 1 1\n2 2 2\n", true, {1}, "line 12: scan 2"},
        {"more points than declared", h12 + "1 2 3\n1 2 3\n1 2 3\n", true, {2}, "line 13: scan 2"},
        // the header is whole, so the scans after it are still found
        {"scanner axes that form no pose cost their scan only",
         h11 + "1 1 1\n1\n1\n0 0 0\n1 0 0\n2 0 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n2 2 2\n" + h11 +
             "3 3 3\n",
         true,
         {1, -1, 1},
         "scan 2: line 15: the scanner axes do not form a pose"},
        {"a broken first header refuses the file", "2\n2\n0 0 0\n", false, {}, "header lines are incomplete"},
        {"empty file", "", false, {}, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextFile file(c.text);
        ConsoleCapture quiet;
        PtxFile ptx;
        std::string error;
        ASSERT_EQ(ptx.open(file.path(), &error), c.opens) << error;
        if (!c.opens) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(ptx.scan_count(), 0u);
            continue;
        }
        ASSERT_EQ(ptx.scan_count(), c.points.size());
        // Remembers whether a scan has already accounted for the expected error. If none has, the
        // reason must be found in rest_error() instead.
        bool failed = false;
        for (uint64_t k = 0; k < ptx.scan_count(); ++k) {
            SplatDataBase cloud = import_cloud();
            // A zero matrix is no pose, so it tells a pose left alone from one that was set to the
            // identity.
            Eigen::Matrix4d pose = Eigen::Matrix4d::Zero();
            const bool ok = ptx.read_scan(k, cloud, pose, nullptr, &error);
            EXPECT_EQ(ok, c.points[k] >= 0) << "scan " << k + 1 << ": " << error;
            if (ok) {
                EXPECT_EQ(cloud.num_points(), uint64_t(c.points[k])) << "scan " << k + 1;
                EXPECT_TRUE(pose.isIdentity(0.0)) << pose;
            } else {
                failed = true;
                EXPECT_NE(error.find(c.error), std::string::npos) << error;
                // A scan can fail after good lines, as with "2 2 2" before "2 x 2"; those points
                // must not stay in the cloud.
                EXPECT_EQ(cloud.num_points(), 0u);
                EXPECT_TRUE(pose.isZero(0.0)) << "the pose is not touched";
            }
        }
        // An error is expected in one place only: either in the message of a scan that failed or
        // in what is left of the file after the scans found. In the first case the rest must be
        // clean, since the later scans were still found.
        if (!failed && c.error)
            EXPECT_NE(ptx.rest_error().find(c.error), std::string::npos) << ptx.rest_error();
        else
            EXPECT_EQ(ptx.rest_error(), "");
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose;
        // Indices run from 0, so the count itself is the first one that must be refused. For this
        // call the cloud and the pose are of no interest.
        EXPECT_FALSE(ptx.read_scan(ptx.scan_count(), cloud, pose, nullptr)) << "no scan past the last";
    }
}

TEST(PtxFile, SharedFilesFromOtherWriters)
{
    // Without the shared files the test is reported as skipped and not as passed.
    if (!Noxa::Test::testdata_exists("ptx/complex-transform.ptx"))
        GTEST_SKIP() << "shared test data missing";
    ConsoleCapture quiet;
    {
        // a 2 x 6 grid, 8 positions without a return written as zeros, a turned scanner
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose;
        ASSERT_TRUE(read_single_scan(Noxa::Test::testdata_path("ptx/complex-transform.ptx"), cloud, pose,
                                     nullptr, nullptr));
        // the file's axes are orthonormal to its six decimals only: the pose is the rotation nearest
        // to them and the points take the rest, far below a micrometre here
        const std::vector<Expected> want = {{-0.005630f, 0.645218f, -0.440506f, 0xFF212618},
                                            {-0.005630f, 0.646835f, -0.440475f, 0xFF1F2518},
                                            {-0.005600f, 0.650467f, -0.441879f, 0xFF1E2517},
                                            {-0.005600f, 0.647598f, -0.438828f, 0xFF1F2517}};
        ASSERT_EQ(cloud.num_points(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // Not compared exactly, because the small remainder of the axes is worked into the
            // points before they are rounded to float.
            EXPECT_LT((cloud.point(i) - Vec3f(want[i].x, want[i].y, want[i].z)).norm(), 1e-6f)
                << "point " << i;
            EXPECT_EQ(cloud.color(i), want[i].color) << "point " << i;
        }
        EXPECT_NEAR(pose(0, 3), -3.028748, 1e-12);
        EXPECT_NEAR(pose(2, 3), -1.384333, 1e-12);
        EXPECT_NEAR(pose(1, 0), -0.003604, 1e-6) << "line 4 is the first column";
        EXPECT_NEAR(pose(0, 1), 0.003613, 1e-6) << "line 5 is the second column";
    }
    {
        // points on a national grid keep their centimetres
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose;
        ASSERT_TRUE(
            read_single_scan(Noxa::Test::testdata_path("ptx/no-color.ptx"), cloud, pose, nullptr, nullptr));
        ASSERT_EQ(cloud.num_points(), 15u);
        const Vec3f& p = cloud.point(1);
        const Eigen::Vector3d w = (pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
        // Between 524288 and 1048576 floats are 0.0625 apart, so 849087.70 stored directly would
        // be off by more than this tolerance. The sum in double with the pose's offset brings it
        // back.
        EXPECT_LT((w - Eigen::Vector3d(636896.33, 849087.70, 446.39)).norm(), 1e-4) << w.transpose();
        EXPECT_EQ(cloud.color(1), kWhite);
    }
}

// Hostile coordinates: numbers a float cannot hold never reach the cloud (they would make the scene
// box infinite and every later export fail); they are counted, and a file of nothing else is refused.
TEST(LoadXyz, CoordinatesOutOfRangeAreLeftOutAndCounted)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool ok;
        std::vector<Eigen::Vector3d> points; // global coordinates (pose x point), when ok
        // Counts lines whose coordinates are numbers but do not fit a float. Lines that hold no
        // number at all, such as a heading, are passed over without being counted.
        uint64_t dropped;
    };
    // 1e308 still fits a double, so it is read and then counted as dropped; 1e400 fits neither and
    // is treated like text, which leaves the count at 0. In the grid case the overflowing point
    // comes first, so an offset taken blindly from the first line would spoil the two good points.
    const Case cases[] = {
        {"float overflow", "1e39 0 0\n1 2 3\n", true, {{1, 2, 3}}, 1},
        {"largest doubles", "1e308 1 1\n-1e308 -1e308 2\n4 5 6\n", true, {{4, 5, 6}}, 2},
        {"too large for a double: no number", "1e400 0 0\n4 5 6\n", true, {{4, 5, 6}}, 0},
        {"the first point overflows, the rest lie on a grid",
         "1e308 0 0\n637000.25 849000.5 10\n637001.5 849001 11\n",
         true,
         {{637000.25, 849000.5, 10}, {637001.5, 849001, 11}},
         1},
        {"nothing in range", "1e39 1 1\n-1e300 0 0\n", false, {}, 2},
        {"infinity and not-a-number are no numbers", "inf 0 0\nnan 1 1\n", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextFile file(c.text);
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
        std::string error;
        // Neither 0 nor any expected count, so a reader that leaves it unset is noticed.
        uint64_t dropped = 99;
        ConsoleCapture quiet;
        ASSERT_EQ(load_xyz(file.path(), cloud, pose, nullptr, &error, &dropped), c.ok) << error;
        // Checked before the failed cases are skipped, because the count must be given on failure
        // too: with nothing in range it is 2.
        EXPECT_EQ(dropped, c.dropped);
        if (!c.ok)
            continue;
        EXPECT_TRUE(pose.allFinite());
        ASSERT_EQ(cloud.num_points(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i) {
            const Vec3f& p = cloud.point(i);
            EXPECT_LT(((pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>() - c.points[i]).norm(), 1e-4);
        }
    }
}

// Every point of a PTX scan lands where the file puts it (the header's axes applied to the point,
// plus the scanner position) within a millimetre, while the stored pose stays a rotation: axes
// that are scaled, skewed or mirrored go into the points, and national-grid coordinates keep their
// millimetres through the storage offset.
TEST(PtxFile, GlobalCoordinatesAreTheFilesWithARigidPose)
{
    const Eigen::Vector3d grid(637000.0, 849000.0, 112.0);
    const Eigen::Matrix4d turned = scanner_pose(30.0, grid + Eigen::Vector3d(12.3, -4.5, 1.6));
    Eigen::Matrix4d scaled_x = scanner_pose(-75.0, grid + Eigen::Vector3d(-20.1, 8.25, 1.4));
    // The first column of the header is the x axis; doubling it doubles x distances, which a
    // rotation cannot express.
    scaled_x.block<3, 1>(0, 0) *= 2.0;
    Eigen::Matrix4d sheared = scanner_pose(10.0, Eigen::Vector3d(3, 4, 1.5));
    // Leans the y axis towards x by a fifth of its length, so the two are no longer at right
    // angles, and then halves z.
    sheared.block<3, 1>(0, 1) += 0.2 * sheared.block<3, 1>(0, 0);
    sheared.block<3, 1>(0, 2) *= 0.5;
    Eigen::Matrix4d mirrored = scanner_pose(45.0, grid);
    // Turning one axis round makes the determinant -1, a mirroring that no rotation equals; the
    // stored points must carry it.
    mirrored.block<3, 1>(0, 2) *= -1.0;
    Eigen::Matrix4d unit_grid = Eigen::Matrix4d::Identity(); // points in grid coordinates
    unit_grid.block<3, 1>(0, 0) *= 1.5;

    const std::vector<Eigen::Vector3d> local = {
        {1.234, -5.678, 0.9}, {-30.5, 12.25, -1.125}, {0.001, 0.002, 40.0}, {17.0, 17.5, 2.0}};
    // Here the large numbers are in the points and not in the scanner position. With the x axis of
    // length 1.5 the 424567 becomes about 636850, so the offset has to cope with a scaled axis as
    // well.
    std::vector<Eigen::Vector3d> on_grid;
    for (const Eigen::Vector3d& p : local)
        on_grid.push_back(Eigen::Vector3d(p.x() + 424567.0, p.y() + 849123.0, p.z() + 98.0));

    struct Case
    {
        const char* what;
        Eigen::Matrix4d first, second; // two scans in one file
        // Points to one of the two vectors above, which live as long as the table; both scans of
        // the file hold the same points.
        const std::vector<Eigen::Vector3d>* points;
    };
    const Case cases[] = {
        {"a national-grid scan, then one with a scaled axis", turned, scaled_x, &local},
        {"a sheared and squashed scan, then a mirrored one on the grid", sheared, mirrored, &local},
        {"points in grid coordinates under a unit and a scaled axis", Eigen::Matrix4d::Identity(), unit_grid,
         &on_grid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Eigen::Vector3d>& points = *c.points;
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text.precision(17);
        for (const Eigen::Matrix4d* header : {&c.first, &c.second}) {
            // Two by two declares four points, which must match the length of the vectors; a fifth
            // point would be read as the start of another header.
            text << Noxa::Test::ptx_header(2, 2, *header);
            for (const Eigen::Vector3d& p : points)
                text << p.x() << " " << p.y() << " " << p.z() << " 0.5\n";
        }
        TextFile file(text.str(), "two.ptx");
        ConsoleCapture quiet;
        PtxFile ptx;
        ASSERT_TRUE(ptx.open(file.path()));
        ASSERT_EQ(ptx.scan_count(), 2u);
        for (uint64_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const Eigen::Matrix4d& header = k == 0 ? c.first : c.second;
            SplatDataBase cloud = import_cloud();
            Eigen::Matrix4d pose;
            ASSERT_TRUE(ptx.read_scan(k, cloud, pose, nullptr));
            const Eigen::Matrix3d r = pose.block<3, 3>(0, 0);
            // Orthonormal columns alone would still allow a mirroring, so the determinant must be
            // +1 as well.
            EXPECT_TRUE((r.transpose() * r).isIdentity(1e-12)) << r;
            EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
            EXPECT_EQ(pose.row(3), Eigen::RowVector4d(0, 0, 0, 1));
            ASSERT_EQ(cloud.num_points(), points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                const Vec3f& p = cloud.point(i);
                const Eigen::Vector3d mine = (pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
                // The reference applies the file's own axes, scale and skew included, to the point
                // as it was written. The stored side may divide the work between points and pose
                // in another way, as long as the products agree.
                const Eigen::Vector3d files = (header * points[i].homogeneous()).head<3>();
                EXPECT_LT((mine - files).norm(), 1e-3)
                    << "point " << i << ": " << mine.transpose() << " / " << files.transpose();
            }
        }
    }
}

// A point written with coordinates that have no finite value is left out of its scan and counted,
// as a point whose coordinates overflow a float is; the other points of the grid are kept in order.
TEST(PtxFile, NonFiniteCoordinatesAreLeftOutAndCounted)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        bool ok;
        std::vector<Expected> points; // when ok
        uint64_t dropped;
        const char* error; // part of the reason when not ok
    };
    // Of the nine lines in the first case two are kept, the "0 0 0" line is a grid position
    // without a return and is not counted, and the other six are dropped. Unlike the xyz reader
    // this one accepts nan, inf and 1e400 as coordinates and counts them, since a grid line always
    // stands for a position. A scan that loses all its points this way still succeeds, with an
    // empty cloud.
    const std::vector<Case> cases = {
        {"among finite points",
         {"1 2 3 0.5 1 2 3", "nan 0 0 0.5 0 0 0", "1 inf 2 0.5", "-inf -Infinity 1 0.5 4 5 6", "1e400 0 1",
          "nan nan nan nan 0 0 0", "4 5 6 0.5", "0 0 0 0.5 0 0 0", "1e39 0 0 0.5"},
         true,
         {{1, 2, 3, 0xFF010203}, {4, 5, 6, kWhite}},
         6,
         nullptr},
        {"every point", {"nan nan nan 0.5", "inf 0 0 0.5"}, true, {}, 2, nullptr},
        {"the rest of the line is still checked",
         {"1 2 3", "nan 0 0 x"},
         false,
         {},
         0,
         "line 12: the intensity"},
        {"text is no number", {"nan 0 0", "1 abc 2"}, false, {}, 0, "line 12: a coordinate is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = ptx_header(1, int(c.lines.size()));
        for (const std::string& line : c.lines)
            text += line + "\n";
        TextFile file(text, "scan.ptx");
        ConsoleCapture quiet;
        PtxFile ptx;
        ASSERT_TRUE(ptx.open(file.path()));
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose = Eigen::Matrix4d::Zero();
        std::string error;
        uint64_t dropped = 99;
        // The count is compared after success only; on failure the reason is what matters.
        ASSERT_EQ(ptx.read_scan(0, cloud, pose, nullptr, &error, &dropped), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_TRUE(pose.isIdentity(0.0)) << pose;
        expect_points(cloud, c.points);
    }
}

// The scanner axes of a header are split into a rotation and the rest at any length a double can
// hold: the stored pose is a rotation, and every point that a float can hold lands where the file
// puts it. Axes of length 0 refuse their scan, with the reason; non-numbers refuse the header.
TEST(PtxFile, ScannerAxesOfExtremeLengths)
{
    // How far a case gets: the scan is read, the file opens but reading the scan fails, or the
    // file does not open.
    enum Stage { Opens, ScanRefused, FileRefused };
    struct Case
    {
        const char* what;
        int axis;         // the axis (0 to 2) whose line is replaced
        const char* line; // its three numbers
        Stage stage;
        uint64_t kept, dropped; // points, when read
        const char* error;      // part of the reason when refused
    };
    // The three points are (0,1,0), (0.5,0,-1) and (-2,3,0). An x axis of 1e200 throws the two
    // with x other than 0 out of the float range, so one is kept; on the z axis it hits just the
    // second point, so two are kept. The square of 1e200 overflows a double and that of 1e-300
    // becomes 0, so a length taken as a plain root of squares would fail for both.
    const Case cases[] = {
        {"a unit axis", 0, "1 0 0", Opens, 3, 0, nullptr},
        {"1e200", 0, "1e200 0 0", Opens, 1, 2, nullptr},
        {"1e-160", 0, "1e-160 0 0", Opens, 3, 0, nullptr},
        {"1e-300", 0, "1e-300 0 0", Opens, 3, 0, nullptr},
        {"1e-160 on the second axis", 1, "0 1e-160 0", Opens, 3, 0, nullptr},
        {"1e200 on the third axis", 2, "0 0 1e200", Opens, 2, 1, nullptr},
        {"0", 0, "0 0 0", ScanRefused, 0, 0, "scan 1: line 4: the scanner axes do not form a pose"},
        {"second axis along the first", 1, "-3 0 0", ScanRefused, 0, 0, "scan 1: line 4: the scanner axes"},
        {"inf", 0, "inf 0 0", FileRefused, 0, 0, "line 4: scan 1: a header field is not a number"},
        {"nan", 0, "nan 0 0", FileRefused, 0, 0, "line 4: scan 1: a header field is not a number"},
    };
    const Eigen::Vector3d position(1, 2, 3);
    const std::vector<Eigen::Vector3d> points = {{0, 1, 0}, {0.5, 0, -1}, {-2, 3, 0}};
    // each case on its own: a failed assertion ends only its case
    const auto check = [&](const Case& c) {
        const char* axes[3] = {"1 0 0", "0 1 0", "0 0 1"};
        axes[c.axis] = c.line;
        std::string text = "1\n3\n1 2 3\n";
        for (const char* a : axes)
            text += std::string(a) + "\n";
        // The matrix keeps unit axes whatever the case puts in the axis lines, so the expected
        // positions below follow from the axis lines alone. The last three lines repeat the points
        // listed above and must be changed together with them.
        text += "1 0 0 0\n0 1 0 0\n0 0 1 0\n1 2 3 1\n0 1 0 0.5\n0.5 0 -1 0.5\n-2 3 0 0.5\n";
        TextFile file(text, "scan.ptx");
        ConsoleCapture quiet;
        PtxFile ptx;
        std::string error;
        ASSERT_EQ(ptx.open(file.path(), &error), c.stage != FileRefused) << error;
        if (c.stage == FileRefused) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            return;
        }
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose = Eigen::Matrix4d::Zero();
        uint64_t dropped = 99;
        ASSERT_EQ(ptx.read_scan(0, cloud, pose, nullptr, &error, &dropped), c.stage == Opens) << error;
        if (c.stage == ScanRefused) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(quiet.err().find(c.error), std::string::npos) << "the reason is printed too";
            EXPECT_TRUE(pose.isZero(0.0)) << "the pose is not touched";
            return;
        }
        const Eigen::Matrix3d r = pose.block<3, 3>(0, 0);
        // A few rounding errors of a double and no more, even with axis lengths hundreds of orders
        // of magnitude apart.
        EXPECT_LT((r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-15) << r;
        EXPECT_NEAR(r.determinant(), 1.0, 1e-15);
        EXPECT_EQ(dropped, c.dropped);
        ASSERT_EQ(cloud.num_points(), c.kept);
        // the file's coordinate of each point kept (all points lie on the axes' planes)
        Eigen::Matrix3d header = Eigen::Matrix3d::Identity();
        std::istringstream line(c.line);
        line.imbue(std::locale::classic());
        // The axis goes into the column of its number, not the row: the three numbers of a line
        // are where that axis points.
        line >> header(0, c.axis) >> header(1, c.axis) >> header(2, c.axis);
        for (size_t i = 0; i < cloud.num_points(); ++i) {
            const Vec3f& p = cloud.point(i);
            const Eigen::Vector3d mine = (pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
            // Dropped points shift the indices of those after them, so each stored point is looked
            // up among all of the file's points and not by its index.
            bool found = false;
            for (const Eigen::Vector3d& q : points)
                found = found || (mine - (header * q + position)).norm() < 1e-6;
            EXPECT_TRUE(found) << "point " << i << ": " << mine.transpose();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

TEST(LoadXyz, FarFromTheOriginStoredRelativeToAnOffsetInThePose)
{
    // Only the first line has a colour; the test looks at positions alone.
    TextFile file("512345.678 5432109.876 123.456 10 20 30\n512346.001 5432110.002 124\n");
    SplatDataBase cloud = import_cloud();
    Eigen::Matrix4d pose;
    ConsoleCapture quiet;
    ASSERT_TRUE(load_xyz(file.path(), cloud, pose, nullptr));
    const Eigen::Matrix3d turn = pose.block<3, 3>(0, 0);
    const Eigen::Vector3d offset = pose.block<3, 1>(0, 3);
    EXPECT_TRUE(turn.isIdentity(0.0));
    // The first point with each coordinate rounded to a whole number: 512345.678 gives 512346 and
    // 123.456 gives 123. The second point would have given 124 for the height. Whole numbers are
    // held exactly by a double, and the remainders, such as -0.322, are small enough for a float.
    EXPECT_EQ(offset, Eigen::Vector3d(512346, 5432110, 123));
    const Eigen::Vector3d want[2] = {{512345.678, 5432109.876, 123.456}, {512346.001, 5432110.002, 124}};
    for (size_t i = 0; i < 2; ++i) {
        const Vec3f& p = cloud.point(i);
        EXPECT_LT(((pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>() - want[i]).norm(), 1e-5);
    }
}

TEST(LoadXyz, ManyLinesParsedAlikeOnOneAndAllThreads)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    const int n = 150000;
    for (int i = 0; i < n; ++i) {
        // A line that holds no point comes in at 7, 1007, 2007 and so on, so the index of a point
        // is not its line number and the parts read by different threads must be joined without
        // gaps.
        if (i % 1000 == 7)
            text << "# comment\n";
        // The stream's default of six significant digits is enough, since the largest x is
        // 149.999. Six fields make the last three the colour, with i modulo 256 as red.
        text << i * 0.001 << " " << -i << " " << (i % 97) * 0.5 << " " << i % 256 << " 1 2\n";
    }
    TextFile file(text.str());
    // Reads the file with the given number of threads, checks the progress reported and returns
    // the cloud. The old thread count is restored before those checks. It returns a value, so it
    // uses EXPECT throughout.
    auto read = [&](int threads) {
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        SplatDataBase cloud = import_cloud();
        Eigen::Matrix4d pose;
        RecordingProgress progress;
        ConsoleCapture quiet;
        EXPECT_TRUE(load_xyz(file.path(), cloud, pose, &progress));
        omp_set_num_threads(before);
        EXPECT_EQ(progress.captions, std::vector<std::string>{"Loading xyz file"});
        // Progress is reported in percent: it starts at 1, ends at 100 and must not pass it.
        EXPECT_EQ(progress.values.front(), 1u);
        EXPECT_EQ(progress.values.back(), 100u);
        for (uint64_t v : progress.values)
            EXPECT_LE(v, 100u);
        return cloud;
    };
    // At least four threads are asked for even where the machine offers fewer, so the two reads do
    // differ.
    const SplatDataBase one = read(1), all = read(std::max(4, omp_get_max_threads()));
    ASSERT_EQ(one.num_points(), uint64_t(n));
    // Equal arrays also mean equal order, which a parallel read could lose without changing the
    // count.
    EXPECT_EQ(one.points(), all.points());
    EXPECT_EQ(one.colors(), all.colors());
    // Points just before and after the first inserted comment, the one after the second, and both
    // ends of the file.
    for (int i : {0, 6, 7, 8, 1007, n - 1}) {
        EXPECT_EQ(one.point(size_t(i)), Vec3f(float(i * 0.001), float(-i), float((i % 97) * 0.5)));
        EXPECT_EQ(one.color(size_t(i)), 0xFF000102u | (unsigned(i % 256) << 16));
    }
}

TEST(PtxFile, ProgressOfAScanWithoutPointsNeverDivides)
{
    ConsoleCapture quiet;
    // a grid of no points is refused when the file opens, before anything is parsed
    TextFile empty_grid("0\n0\n" + std::string(kIdentityHeader));
    PtxFile refused;
    // With no points declared a percentage of the total would divide by zero; the header check
    // stops such a file before that.
    EXPECT_FALSE(refused.open(empty_grid.path()));
    // a grid without a single return keeps no point
    TextFile no_return(ptx_header(1, 2) + "0 0 0 0.5 0 0 0\n0 0 0 0.5\n");
    PtxFile ptx;
    ASSERT_TRUE(ptx.open(no_return.path()));
    SplatDataBase cloud = import_cloud();
    Eigen::Matrix4d pose;
    RecordingProgress progress;
    EXPECT_TRUE(ptx.read_scan(0, cloud, pose, &progress));
    EXPECT_EQ(cloud.num_points(), 0u);
    EXPECT_EQ(progress.captions, std::vector<std::string>{"Loading ptx file"});
    // The bar must reach its end even though no point was kept.
    EXPECT_EQ(progress.values.back(), 100u);
    for (uint64_t v : progress.values)
        EXPECT_LE(v, 100u);
}

TEST(PtxFile, UnreadableFile)
{
    SplatDataBase cloud = import_cloud();
    Eigen::Matrix4d pose = Eigen::Matrix4d::Zero();
    std::string error;
    ConsoleCapture capture;
    PtxFile ptx;
    EXPECT_FALSE(ptx.open("/nonexistent/scan.ptx", &error));
    EXPECT_FALSE(error.empty());
    // The plain notice with the path goes to standard output, the reason to standard error.
    EXPECT_NE(capture.out().find("Could not open file: /nonexistent/scan.ptx"), std::string::npos);
    EXPECT_NE(capture.err().find(error), std::string::npos) << "the reason is printed too";
    EXPECT_EQ(ptx.scan_count(), 0u);
    // After a failed open there are no scans, so index 0 is already past the end and must be
    // refused without touching a file.
    EXPECT_FALSE(ptx.read_scan(0, cloud, pose, nullptr));
    EXPECT_TRUE(pose.isZero(0.0)) << "the pose is not touched";
}
