/*
 * Checks how ScanProjectData turns a project's headers, scan positions, scans, images and cameras
 * into folder names and file paths. The table test builds a fresh small project for each row,
 * changes at most one thing, asks for one name and compares both the answer and the logged text.
 * The remaining tests use position names with slashes, dots, control characters and non-Latin
 * letters, carry such names through save and load, and place a symbolic link where a position's
 * folder would be. Scan paths start at the directory of the header's projectFile, so each test
 * sets that entry before it asks for one.
 */
#include "base/File/PathNames.h"
#include "scan/Project/ProjectFixtures.h"
#include "scan/Project/ScanProjectData.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace Noxa;
using Noxa::Test::LogCapture;
namespace fx = Noxa::Test;

namespace {

// The directory that holds ScanProject.json. Expected paths are built from it as plain strings,
// and the tests that use it create nothing there on disk.
const std::string kData = "/projects/site.tgx.data";

// One position "ScanPos0001" (hash k3Xr09Qa) with a range-data scan and a 4000 x 3000 image.
ScanProjectData make_project()
{
    ScanProjectData data;
    // Only the directory part of this entry shows up in the answers; without the entry scan_name()
    // returns an empty string.
    data.header.setString("projectFile", kData + "/ScanProject.json");
    data.cameras.push_back(fx::make_camera("cam", 4000, 3000));
    // Name and hash are joined by an underscore to form the position's folder, here
    // ScanPos0001_k3Xr09Qa.
    auto pos = fx::make_scanpos("ScanPos0001", "k3Xr09Qa", Eigen::Matrix4d::Identity());
    pos->images.push_back(fx::make_image("img0", 0));
    data.scan_positions.push_back(pos);
    return data;
}

} // namespace

TEST(ScanProjectNames, FolderNames)
{
    // The place in this list is the folder index, so inserting or reordering entries shifts the
    // indices: PointClouds/Input is 9, which tests here also pass as a bare number, and
    // Images/3_Undistorted is 4, not 3.
    const char* expected[] = {
        "Images/0_Layers",      "Images/1_DevelopedLayers", "Images/1_MergedLayers", "Images/2_Distored",
        "Images/3_Undistorted", "Images/4_Processed",       "Images/DepthImages",    "Images/Masks",
        "Images/Thumbnails",    "PointClouds/Input",        "PointClouds/Processed"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(ScanProjectData::folder_name(i), expected[i]) << i;
    // One past the end and below zero both give an empty string, so a caller gets no folder rather
    // than a read outside the table.
    EXPECT_EQ(ScanProjectData::folder_name(11), "");
    EXPECT_EQ(ScanProjectData::folder_name(-1), "");
    // Ties the named constants to the same strings, so that renumbering the constants without the
    // table, or the table without them, is noticed.
    EXPECT_EQ(ScanProjectData::folder_name(ScanProjectData::PointCloudsInput), "PointClouds/Input");
    EXPECT_EQ(ScanProjectData::folder_name(ScanProjectData::UndistortedImages), "Images/3_Undistorted");
}

TEST(ScanProjectNames, FileNameTable)
{
    using SPD = ScanProjectData;
    // Ends with a slash, so a row only appends the bare file name.
    const std::string input = kData + "/PointClouds/Input/ScanPos0001_k3Xr09Qa/";
    const std::string images = kData + "/Images/3_Undistorted/ScanPos0001_k3Xr09Qa/";
    struct Case
    {
        const char* what;
        // Applied to the row's own project before the log is captured, so nothing it might log
        // counts against the row.
        std::function<void(SPD&)> change;
        std::function<std::string(const SPD&)> ask;
        std::string expected;
        const char* message; // expected on standard error, "" for none
    };
    const auto scan0 = [](const SPD& d) { return d.scan_name(0, 0, SPD::PointCloudsInput); };
    // The returned function keeps the pointer, not a copy of the text. That holds because the rows
    // pass string literals, which live as long as the program.
    const auto scan_type = [](const char* t) {
        return [t](SPD& d) { d.scan_positions[0]->scans[0]->header.setString("type", t); };
    };
    // A width that differs from the camera's adds the resolution to the name, with the height in
    // proportion: 2000 of 4000 columns gives 3000 * 2000 / 4000 = 1500, hence img0_2000x1500.jpg.
    // kNoWidth, or the full 4000, leaves the name plain.
    const auto image = [](const char* tag, uint32_t width, const char* suffix) {
        return [=](const SPD& d) { return d.image_name(0, 0, SPD::UndistortedImages, tag, width, suffix); };
    };
    const auto none = [](SPD&) {};
    // A name that cannot be formed is an empty string, sometimes with a message and sometimes
    // silently, and the rows pin down which. Only the fixture's own scan type gives .rbin; another
    // spelling, another type or none gives .bin. Underscores around a tag and a dot before a
    // suffix make no difference, so "_left_" equals "left" and ".png" equals "png". Heights are
    // rounded: width 333 gives 333 * 3000 / 4000 = 249.75, hence 250. Folder index 11 has an empty
    // name, which leaves two slashes in a row.
    const Case cases[] = {
        {"scan-position folder", none, [](const SPD& d) { return d.scanpos_folder(0); },
         "ScanPos0001_k3Xr09Qa", ""},
        {"range data", none, scan0, input + "ScanPos0001.rbin", ""},
        {"type compared exactly", scan_type("rangedata"), scan0, input + "ScanPos0001.bin", ""},
        {"other type", scan_type("PointCloud"), scan0, input + "ScanPos0001.bin", ""},
        {"no type", [](SPD& d) { d.scan_positions[0]->scans[0]->header.remove("type"); }, scan0,
         input + "ScanPos0001.bin", ""},
        {"scan index beyond the scans", none,
         [](const SPD& d) { return d.scan_name(0, 1, SPD::PointCloudsInput); }, "", ""},
        {"scan without name", [](SPD& d) { d.scan_positions[0]->scans[0]->header.remove("name"); }, scan0, "",
         "scan_name: No base name for scan\n"},
        {"no projectFile", [](SPD& d) { d.header.remove("projectFile"); }, scan0, "", ""},
        {"position without hash", [](SPD& d) { d.scan_positions[0]->header.remove("hash"); }, scan0,
         kData + "/PointClouds/Input/ScanPos0001/ScanPos0001.rbin", ""},
        {"position without name", [](SPD& d) { d.scan_positions[0]->header.remove("name"); }, scan0, "", ""},
        {"folder 11 is empty", none, [](const SPD& d) { return d.scan_name(0, 0, 11); },
         kData + "//ScanPos0001_k3Xr09Qa/ScanPos0001.rbin", ""},
        {"point cloud, tag thumb", none, [](const SPD& d) { return d.pointcloud_name(0, "thumb", 9); },
         input + "ScanPos0001_thumb.rbin", ""},
        {"point cloud, tag _thumb", none, [](const SPD& d) { return d.pointcloud_name(0, "_thumb", 9); },
         input + "ScanPos0001_thumb.rbin", ""},
        {"point cloud, no tag", none, [](const SPD& d) { return d.pointcloud_name(0, "", 9); },
         input + "ScanPos0001.rbin", ""},
        {"point cloud without mainScan", [](SPD& d) { d.scan_positions[0]->header.remove("mainScan"); },
         [](const SPD& d) { return d.pointcloud_name(0, "", 9); }, "",
         "Need an associated mainScan to get point cloud\n"},
        {"thumbnail beside range data", none, [](const SPD& d) { return d.thumbnail_name(0); },
         input + "ScanPos0001_thumb.bin", ""},
        {"thumbnail without mainScan", [](SPD& d) { d.scan_positions[0]->header.setInt("mainScan", -1); },
         [](const SPD& d) { return d.thumbnail_name(0); }, "",
         "Need an associated mainScan to get point cloud\n"},
        {"image, tag _left_", none, image("_left_", SPD::kNoWidth, ""), images + "img0_left.jpg", ""},
        {"image, tag left", none, image("left", SPD::kNoWidth, ""), images + "img0_left.jpg", ""},
        {"image, no tag", none, image("", SPD::kNoWidth, ""), images + "img0.jpg", ""},
        {"image, the camera's width", none, image("", 4000, ""), images + "img0.jpg", ""},
        {"image, half width", none, image("", 2000, ""), images + "img0_2000x1500.jpg", ""},
        {"image, suffix png", none, image("", SPD::kNoWidth, "png"), images + "img0.png", ""},
        {"image, suffix .png", none, image("", SPD::kNoWidth, ".png"), images + "img0.png", ""},
        {"image without suffix", [](SPD& d) { d.scan_positions[0]->images[0]->header.remove("suffix"); },
         image("", SPD::kNoWidth, ""), "", "No suffix available.\n"},
        {"image without name", [](SPD& d) { d.scan_positions[0]->images[0]->header.remove("name"); },
         image("", SPD::kNoWidth, ""), "", "image_name(): No base name for image\n"},
        {"image without camera", [](SPD& d) { d.scan_positions[0]->images[0]->header.setInt("cameraId", 1); },
         image("", SPD::kNoWidth, ""), "", ""},
        {"resolution, no width", none, [](const SPD& d) { return d.image_resolution(0, 0, SPD::kNoWidth); },
         "4000x3000", ""},
        {"resolution, 2000", none, [](const SPD& d) { return d.image_resolution(0, 0, 2000); }, "2000x1500",
         ""},
        {"resolution, 333", none, [](const SPD& d) { return d.image_resolution(0, 0, 333); }, "333x250", ""},
        {"resolution of a camera without height", [](SPD& d) { d.cameras[0]->ny = 0; },
         [](const SPD& d) { return d.image_resolution(0, 0, 2000); }, "2000x0", ""},
        // the height would be infinite: no name rather than an undefined conversion
        {"resolution of a camera without width", [](SPD& d) { d.cameras[0]->nx = 0; },
         [](const SPD& d) { return d.image_resolution(0, 0, 2000); }, "", ""},
        {"image of a camera without width", [](SPD& d) { d.cameras[0]->nx = 0; }, image("", 2000, ""), "",
         ""},
        {"relative projectFile", [](SPD& d) { d.header.setString("projectFile", "rel/ScanProject.json"); },
         scan0,
         QDir::currentPath().toStdString() + "/rel/PointClouds/Input/ScanPos0001_k3Xr09Qa/ScanPos0001.rbin",
         ""},
    };
    for (const Case& c : cases) {
        // Built anew for each row, since the changes remove or overwrite entries that later rows
        // rely on.
        ScanProjectData data = make_project();
        c.change(data);
        // Has to start after the change and before the question, so that it holds just the
        // messages of the name lookup.
        LogCapture log;
        EXPECT_EQ(c.ask(data), c.expected) << c.what;
        // Compares the whole text including the line end, so an empty message demands that nothing
        // was logged.
        EXPECT_EQ(log.errors(), c.message) << c.what;
    }
}

TEST(ScanProjectNames, HostileNamesGiveSafeDistinctFolders)
{
    // The checks after the inner loops use fixed places in this list: index 2 is the empty name,
    // index 5 the Cyrillic one. The literal with the control character is split after \x01 because
    // b is a hex digit: written together, \x01b would be the single character 0x1b.
    const std::vector<std::string> names = {"../../x",
                                            "a/b",
                                            "",
                                            ".hidden",
                                            "a\x01"
                                            "b\tc",
                                            "Скан Пос 1",
                                            "..",
                                            "/",
                                            "x"};
    // With hashes, the differing hashes h0 to h8 can keep the folders apart. Without them the
    // folders must still differ for names as close as "../../x" and "x", or ".." and "/".
    for (bool with_hash : {true, false}) {
        SCOPED_TRACE(with_hash ? "with hashes" : "without hashes");
        ScanProjectData data;
        data.header.setString("projectFile", kData + "/ScanProject.json");
        for (size_t i = 0; i < names.size(); ++i) {
            auto pos = fx::make_scanpos(names[i], "h" + std::to_string(i), Eigen::Matrix4d::Identity());
            if (!with_hash)
                pos->header.remove("hash");
            data.scan_positions.push_back(pos);
        }
        std::set<std::string> folders;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string folder = data.scanpos_folder(i);
            const std::string file = data.scan_name(i, 0, ScanProjectData::PointCloudsInput);
            // insert() reports false in .second when the folder is already in the set, which means
            // two positions would share their files.
            EXPECT_TRUE(folders.insert(folder).second) << "same folder for " << names[i] << ": " << folder;
            EXPECT_EQ(folder.find('/'), std::string::npos) << folder;
            // A leading dot would hide the folder, and a folder called "." or ".." would be a
            // different directory altogether.
            EXPECT_NE(folder[0], '.') << folder;
            EXPECT_TRUE(path_is_inside(QString::fromStdString(kData + "/PointClouds/Input"),
                                       QString::fromStdString(file)))
                << file;
            // The file must lie directly in the position's folder, so the name has not added or
            // removed a directory level on the way.
            EXPECT_EQ(QFileInfo(QString::fromStdString(file)).dir().dirName().toStdString(), folder);
            // Only the derived folder name is altered; the stored name is returned unchanged,
            // slashes and control characters included.
            EXPECT_EQ(data.scanpos_name(i), names[i]) << "the display name stays as it was";
        }
        // rfind() with start 0 can match only at the beginning, so 0 means "starts with". The
        // empty name is replaced by a number counted from one: index 2 becomes ScanPos0003. Only
        // the start is compared, because a hash may follow.
        EXPECT_EQ(data.scanpos_folder(2).rfind("ScanPos0003", 0), 0u) << data.scanpos_folder(2);
        // Spaces and non-Latin letters are kept, so such a folder stays readable.
        EXPECT_EQ(data.scanpos_folder(5).rfind("Скан Пос 1", 0), 0u) << data.scanpos_folder(5);
    }
}

TEST(ScanProjectNames, HostileNamesSurviveTheProjectFile)
{
    QTemporaryDir tmp;
    // The p.tgx.data folder is not created here, so save() succeeds only if it makes the missing
    // directory itself.
    const std::string file = (tmp.path() + "/p.tgx.data/ScanProject.json").toStdString();
    ScanProjectData data;
    data.header.setString("projectFile", file);
    // The positions share one hash that itself contains "../", so the hash needs the same
    // treatment as the name.
    for (const char* name : {"../../x", "Скан Пос 1", ".hidden",
                             "a\x01"
                             "b"})
        data.scan_positions.push_back(fx::make_scanpos(name, "../h", Eigen::Matrix4d::Identity()));
    ASSERT_TRUE(data.save(file));
    ScanProjectData loaded;
    ASSERT_TRUE(loaded.load(file));
    for (size_t i = 0; i < data.scanpos_count(); ++i) {
        EXPECT_EQ(loaded.scanpos_name(i), data.scanpos_name(i));
        // Names are computed on demand from the headers. If a header changed in the file, the
        // loaded project would look for its scans in another folder. The 9 is PointClouds/Input.
        EXPECT_EQ(loaded.scan_name(i, 0, 9), data.scan_name(i, 0, 9));
        EXPECT_TRUE(path_is_inside(QString::fromStdString(loaded.data_directory()),
                                   QString::fromStdString(loaded.scan_name(i, 0, 9))));
    }
    // Fits each "../" shrinking to one underscore: two before the x, then the joining underscore
    // and the one left of the hash.
    EXPECT_EQ(loaded.scanpos_folder(0), "__x__h");
}

TEST(ScanProjectNames, PathThroughALinkOutOfTheDataFolderIsRefused)
{
    QTemporaryDir tmp;
    const QString data_dir = tmp.path() + "/p.tgx.data";
    const QString outside = tmp.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(data_dir + "/PointClouds/Input"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ScanProjectData data;
    data.header.setString("projectFile", (data_dir + "/ScanProject.json").toStdString());
    data.scan_positions.push_back(fx::make_scanpos("P1", "abc", Eigen::Matrix4d::Identity()));
    data.scan_positions.push_back(fx::make_scanpos("P2", "def", Eigen::Matrix4d::Identity()));
    // The link bears exactly the folder name of the first position, P1_abc. As text the path lies
    // inside the data directory; only following the link shows that it leads to the outside
    // folder.
    ASSERT_TRUE(QFile::link(outside, data_dir + "/PointClouds/Input/P1_abc"));

    LogCapture log;
    EXPECT_EQ(data.scan_name(0, 0, 9), "");
    // The thumbnail lies beside the range data in the same linked folder, so it has to be refused
    // as well.
    EXPECT_EQ(data.thumbnail_name(0), "");
    EXPECT_NE(log.errors().find("Refused path outside the project's data directory: "), std::string::npos);
    // P2_def was never created, yet its name is given: a folder that does not exist yet is no
    // reason to refuse, and one refused position does not affect its neighbour.
    EXPECT_EQ(data.scan_name(1, 0, 9), (data_dir + "/PointClouds/Input/P2_def/P2.rbin").toStdString());
}
