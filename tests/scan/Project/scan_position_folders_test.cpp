// Folders of scan positions that the record does not name (an interrupted import left them): they
// are listed and kept, and a new position takes a folder of its own beside them.
#include "scan/Project/ScanPositionFolders.h"

#include "scan/Project/ProjectFixtures.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Noxa;
namespace fx = Noxa::Test;

namespace {

struct DataFolder
{
    DataFolder() : data(tmp.path().toStdString() + "/site.tgx.data")
    {
        record.header.setString("projectFile", data + "/ScanProject.json");
    }
    // A file below the data folder, its folders made.
    void write(const std::string& relative, const std::string& text = "points of a scan")
    {
        const QString path = QString::fromStdString(data + "/" + relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        fx::write_file(path.toStdString(), text);
    }
    QTemporaryDir tmp;
    std::string data;
    ScanProjectData record;
};

} // namespace

TEST(ScanPositionFolders, FoldersThatNoPositionNamesAreListedInEveryKindOfFolder)
{
    DataFolder d;
    d.record.scan_positions.push_back(fx::make_scanpos("North", "k3Xr09Qa", Eigen::Matrix4d::Identity()));
    d.record.scan_positions.push_back(fx::make_scanpos("South", "Zz81pQ0b", Eigen::Matrix4d::Identity()));
    EXPECT_TRUE(folders_without_scan_position(d.record).empty()) << "no data folder yet";

    d.write("PointClouds/Input/North_k3Xr09Qa/North.rbin");
    d.write("Images/3_Undistorted/North_k3Xr09Qa/RTCImage0000.jpg");
    d.write("PointClouds/Input/North_Ab12Cd34/North.rbin"); // the same name, another hash
    d.write("PointClouds/Input/a_mult (2)_Qq00Ww11/Scan0.bin.x7Yz.tmp");
    d.write("Images/3_Undistorted/East_00000000/RTCImage0000.jpg");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(d.data + "/PointClouds/Input/empty_11111111")));
    d.write("PointClouds/Input/loose.bin");    // a file, not a position's folder
    d.write("Cleanups/abcdefghi.3dedit");      // not a folder of positions
    d.write("PointClouds/Other/x_22222222/x"); // nor this

    const std::string input = d.data + "/PointClouds/Input/";
    const std::vector<std::string> expected = {
        d.data + "/Images/3_Undistorted/East_00000000",
        input + "North_Ab12Cd34",
        input + "a_mult (2)_Qq00Ww11",
        input + "empty_11111111",
    };
    EXPECT_EQ(folders_without_scan_position(d.record), expected);
    // listed, never removed
    EXPECT_EQ(fx::read_file(input + "North_Ab12Cd34/North.rbin"), "points of a scan");

    d.record.scan_positions.pop_back(); // South has no folder on disk: nothing changes
    d.record.scan_positions.pop_back(); // without North, its folders belong to no position
    EXPECT_EQ(folders_without_scan_position(d.record).size(), expected.size() + 2);
}

// A new position whose folder exists already (a file or a link of that name counts too) gets
// another hash and so a folder of its own; the files there stay as they are.
TEST(ScanPositionFolders, ANewPositionTakesAFolderThatNothingElseHas)
{
    const struct
    {
        const char* what;
        const char* leftover; // below the data folder, "" for none
    } cases[] = {
        {"free", ""},
        {"point file left", "PointClouds/Input/Setup-12_1a2b3c4d/Setup-12.rbin"},
        {"images left", "Images/3_Undistorted/Setup-12_1a2b3c4d/RTCImage0000.jpg"},
        {"a file of the folder's name", "PointClouds/Input/Setup-12_1a2b3c4d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataFolder d;
        if (*c.leftover)
            d.write(c.leftover);
        const auto position = fx::make_scanpos("Setup-12", "1a2b3c4d", Eigen::Matrix4d::Identity());
        fx::LogCapture log;
        ASSERT_TRUE(take_free_position_folder(d.data, position));
        std::string hash;
        ASSERT_TRUE(position->header.getString("hash", hash));
        EXPECT_EQ(hash.size(), 8u);
        EXPECT_EQ(hash == "1a2b3c4d", !*c.leftover) << hash;
        d.record.scan_positions.push_back(position);
        const QString folder = QString::fromStdString(d.record.scanpos_folder(0));
        for (const char* kind : {"PointClouds/Input/", "Images/3_Undistorted/"})
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(d.data + "/" + kind) + folder)) << kind;
        if (*c.leftover) {
            EXPECT_EQ(fx::read_file(d.data + "/" + c.leftover), "points of a scan");
            EXPECT_NE(log.text().find("Setup-12_1a2b3c4d exists already"), std::string::npos) << log.text();
        }
    }
    EXPECT_FALSE(take_free_position_folder("/tmp", nullptr));
}
