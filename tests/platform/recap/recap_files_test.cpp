/*
 * Checks how project and scan files are read and written, and the rules of the point buffer they
 * carry. The damage test lets a session write a good project, keeps the bytes of its manifest and
 * its scan file, and puts them back with one of the two damaged; read_project must then fail with
 * an error text and leave its output alone. The other two tests need no session: one fills a point
 * buffer directly, the other calls write_scan_file with a check that can stop it between blocks.
 */
#include "RecapTestSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Noxa::Recap;
using namespace Noxa::Recap::Test;

namespace {

QByteArray read_all(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void write_all(const std::string& path, const QByteArray& bytes)
{
    QFile f(QString::fromStdString(path));
    // Truncate matters: a damaged file is often shorter than the one before, and old bytes would
    // remain behind it. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// A project of one scan written by a session; each case damages one file in one way.
TEST_F(RecapTest, DamagedProjectFilesGiveAnErrorNotACrash)
{
    {
        RCCode code = RCCodeFailed;
        auto session = open_session(project(), code);
        ASSERT_TRUE(session);
        ASSERT_EQ(add_scan(*session, scan_metadata("One"), known_points(12, kAllAttributes, 5)), RCCodeOk);
        ASSERT_EQ(session->endSession(), RCCodeOk);
        ASSERT_EQ(session->waitTillFinished(), RCCodeOk);
    }
    RCProject intact;
    std::string error;
    ASSERT_TRUE(read_project(project(), intact, error)) << error;
    // The path is taken from the project read back, since scan files are not named after their
    // scans. It is relative to the project's folder.
    const std::string scan_file = dir.path().toStdString() + "/" + intact.scans[0].file;
    const QByteArray manifest = read_all(project()), points = read_all(scan_file);

    // Overwrites the 8-byte point count at offset 16. Calling data() on the copy detaches it, so
    // `points` keeps the good bytes. A count of 2^60 at 24 bytes per position comes to 1.5 times
    // 2^64, more than 64 bits can hold, so that case also tries the reader's size arithmetic.
    auto with_count = [&](uint64_t n) {
        QByteArray b = points;
        std::memcpy(b.data() + 16, &n, 8);
        return b;
    };
    // Overwrites the 4-byte attribute mask at offset 8. The case cut to 10 bytes ends in the
    // middle of this field.
    auto with_mask = [&](uint32_t mask) {
        QByteArray b = points;
        std::memcpy(b.data() + 8, &mask, 4);
        return b;
    };
    auto manifest_with = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray m = manifest;
        // If the manifest's wording changes, replace() would find nothing and the case would run
        // on an intact file; this check reports it.
        EXPECT_TRUE(m.contains(from)) << from.constData();
        return m.replace(from, to);
    };
    const QString file = QString::fromStdString(intact.scans[0].file);
    // Each row gives the full contents of both files, with one of them left good, so a failure can
    // be put down to the damage named in `what`.
    const struct
    {
        const char* what;
        QByteArray manifest;
        QByteArray points;
    } cases[] = {
        {"scan file cut short", manifest, points.left(points.size() - 5)},
        {"scan file only a header part", manifest, points.left(10)},
        {"count beyond the bytes", manifest, with_count(uint64_t(1) << 60)},
        {"count off by one", manifest, with_count(11)},
        {"unknown attribute", manifest, with_mask(kAllAttributes | 0x8)},
        {"no positions", manifest, with_mask(RCAttributeColor)},
        {"not a scan file", manifest, QByteArray("hello world, this is text and not points")},
        {"manifest not JSON", QByteArray("{\"format\": "), points},
        {"manifest of another format", manifest_with("NoxaPointCloudProject", "Other"), points},
        {"file outside the scan folder", manifest_with(file.toUtf8(), "../../etc/passwd"), points},
        {"file in a sub-folder", manifest_with(file.toUtf8(), (file + "/../x").toUtf8()), points},
        {"absolute file", manifest_with(file.toUtf8(), "/etc/passwd"), points},
        {"count differs from the file", manifest_with("\"pointCount\": 12", "\"pointCount\": 13"), points},
        {"negative rows", manifest_with("\"rows\": 0", "\"rows\": -1"), points},
        {"transform of 17 values", manifest_with("\"transform\": [", "\"transform\": [1, "), points},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_all(project(), c.manifest);
        write_all(scan_file, c.points);
        RCProject back;
        // Three empty scans mark the output. The project has one scan, so a reader that clears or
        // fills its output before it fails would change the number.
        back.scans.resize(3);
        // Without this, the text from the previous case would satisfy the check below.
        error.clear();
        EXPECT_FALSE(read_project(project(), back, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(back.scans.size(), 3u) << "the output stays untouched";
    }
    // Putting the good bytes back shows that the cases failed through their damage and not through
    // the rewriting itself.
    write_all(project(), manifest);
    write_all(scan_file, points);
    RCProject back;
    ASSERT_TRUE(read_project(project(), back, error)) << "the intact files still read: " << error;
    expect_same_points(back.scans[0].points, known_points(12, kAllAttributes, 5));
}

TEST(RecapPointBuffer, AttributesAreAddedBeforeTheyAreFilledAndMustFitTheCount)
{
    RCPointBuffer b;
    b.resize(3);
    RCBuffer<RCVector3T<double>> three(3), two(2);
    EXPECT_FALSE(b.setPositions(three)) << "not added";
    EXPECT_FALSE(b.addAttribute(0));
    EXPECT_FALSE(b.addAttribute(RCAttributePosition | RCAttributeColor)) << "one at a time";
    EXPECT_FALSE(b.addAttribute(0x8)) << "unknown";
    EXPECT_FALSE(b.setCoordinateType(5));
    ASSERT_TRUE(b.addAttribute(RCAttributePosition));
    EXPECT_FALSE(b.setPositions(two));
    // The last element is given a value so that the resize below can be seen to keep it, while the
    // element added after it reads as zero.
    three[2] = RCVector3T<double>(1, 2, 3);
    EXPECT_TRUE(b.setPositions(three));
    b.resize(4);
    ASSERT_EQ(b.positions().size(), 4u);
    EXPECT_TRUE(b.positions()[2] == RCVector3T<double>(1, 2, 3));
    EXPECT_TRUE(b.positions()[3] == RCVector3T<double>(0, 0, 0));
}

// A scan file is written block by block: the check sees the share written grow to the whole and
// the file reads back; a check that says stop leaves the earlier file as it was and no temporary
// file beside it.
TEST_F(RecapTest, ScanFilesAreWrittenInBlocksThatCanStop)
{
    const uint32_t all = RCAttributePosition | RCAttributeColor | RCAttributeIntensity;
    // Rounding down in the division loses less than 24 bytes and the five extra points add 120, so
    // the positions alone come to more than two blocks.
    const RCPointBuffer points = known_points(2 * kScanFileBlockBytes / 24 + 5, all, 3);
    const std::string path = project("scan.rcscan");
    // A value of 1 or 2 stops the write at that report. With 0 it runs to the end, because `seen`
    // already holds an entry when its size is compared.
    for (const size_t stop_after : {size_t(0), size_t(1), size_t(2)}) {
        SCOPED_TRACE(stop_after);
        // Gives the target earlier contents, so that a stopped write can be shown to leave them
        // alone.
        write_all(path, "earlier");
        std::vector<double> seen;
        std::string error;
        const bool ok = write_scan_file(path, points, error, [&](double done) {
            seen.push_back(done);
            return seen.size() != stop_after;
        });
        EXPECT_EQ(ok, stop_after == 0) << error;
        EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
        if (stop_after != 0) {
            EXPECT_EQ(error, "cancelled");
            // No further report may follow the one that was answered with stop.
            EXPECT_EQ(seen.size(), stop_after);
            EXPECT_EQ(read_all(path), QByteArray("earlier"));
            continue;
        }
        ASSERT_GE(seen.size(), 3u) << "the positions alone take more than two blocks";
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_DOUBLE_EQ(seen.back(), 1.0);
        RCPointBuffer back;
        ASSERT_TRUE(read_scan_file(path, back, error)) << error;
        expect_same_points(back, points);
    }
}
