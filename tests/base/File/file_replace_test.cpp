// Every kind of file the program writes into a project's data folder goes through one write path:
// a link in the place of the file is left alone and nothing reaches what it points at, a path
// that leads out of the folder is refused, and each refusal names the file in the log.

#include "base/File/CleanupFile.h"
#include "base/File/FileReplace.h"
#include "base/File/JsonStore.h"
#include "base/Image/ColorImage.h"
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"
#include "support/SelectionFixtures.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

using namespace Noxa;
using Noxa::Test::LogCapture;
namespace fs = std::filesystem;

namespace {

// Lays 400 points on a flat 20 by 20 grid with a step of 0.2, so point 399 sits at (3.8, 3.8, 0),
// and gives them all the normal +z. The partition is built last, from the finished points. EXPECT
// is used because ASSERT cannot return from a function that yields a value.
SplatData cloud_with_partition()
{
    SplatData cloud;
    cloud.resize(400);
    cloud.add_normals();
    for (size_t i = 0; i < 400; ++i) {
        cloud.set_point(i, Vec3f(float(i % 20) * 0.2f, float(i / 20) * 0.2f, 0.0f));
        cloud.set_normal(i, Vec3f(0, 0, 1));
    }
    SpacePartitionBuilder b;
    b.voxel_size_at_base = 0.03f;
    b.lod_levels = 3;
    b.cell_size = 2.0f;
    b.filter_mode = SpacePartitionBuilder::BASE;
    cloud.build_kdtree(10);
    EXPECT_TRUE(cloud.build_space_partition(b));
    return cloud;
}

bool write_reduced_cloud(const std::string& file, const std::string& folder)
{
    return cloud_with_partition().write_binary_file(file.c_str(), kPointCloudFileAuto, folder);
}

RangeData small_range_data()
{
    RangeData scan;
    scan.add_standard(RangeData::kCartesianCoords);
    scan.resize(5);
    for (size_t i = 0; i < 5; ++i)
        scan.cartesian_coords()[i] = Vec3f(float(i), 1.0f, 2.0f);
    return scan;
}

// 8-bit for Qt's writers, 32-bit for the y16uv8 file.
ColorImage small_image(int bits)
{
    ColorImage image(bits, bits == 32 ? ColorImage::LINEAR : ColorImage::SRGB);
    image.resize(4, 3);
    if (bits == 32)
        image.set_color_32(1, 1, Vec3f(0.8f, 0.1f, 0.1f));
    else
        image.set_color_8(1, 1, Vec3uc(200, 10, 10));
    return image;
}

using Writer = std::function<bool(const std::string& file, const std::string& folder)>;

// One way of writing into the data folder. `file` and `linked` differ where a write also concerns
// a second file next to the one asked for, as with a .bin and its .spt.
struct Kind
{
    const char* name;
    std::string file;   // what the writer is asked to write, relative to the data folder
    std::string linked; // where the link is planted, relative to the data folder
    Writer write;
};

std::vector<Kind> kinds()
{
    // Static because the cleanup writer takes the address of this list when it is called, which is
    // after kinds() has returned. It also lets that lambda use the list without capturing it.
    static SelectionOpsList edits = Noxa::Test::edits_removing_sphere(Vec3f(0, 0, 0), 1.0f);
    return {
        {"point file", "PointClouds/Input/A/Scan0.bin", "PointClouds/Input/A/Scan0.bin",
         [](const std::string& f, const std::string& folder) {
             SplatDataBase cloud;
             cloud.resize(7);
             return cloud.write_binary_file(f.c_str(), kPointCloudFileAuto, folder);
         }},
        {"reduced cloud", "PointClouds/Input/A/Scan0_thumb.bin", "PointClouds/Input/A/Scan0_thumb.bin",
         write_reduced_cloud},
        {"reduced cloud's partition", "PointClouds/Input/A/Scan0_thumb.bin",
         "PointClouds/Input/A/Scan0_thumb.spt", write_reduced_cloud},
        {"stale partition of a cloud without one", "PointClouds/Input/A/Scan1_thumb.bin",
         "PointClouds/Input/A/Scan1_thumb.spt",
         [](const std::string& f, const std::string& folder) {
             // This cloud has no partition to store, yet the .spt next to its file still matters,
             // since one left from an earlier cloud would no longer fit. A link at that place
             // therefore has to make the write fail too.
             SplatData cloud;
             cloud.resize(7);
             return cloud.write_binary_file(f.c_str(), kPointCloudFileAuto, folder);
         }},
        {"range data", "PointClouds/Input/B/Scan0.rbin", "PointClouds/Input/B/Scan0.rbin",
         [](const std::string& f, const std::string& folder) {
             return small_range_data().write_binary_file(f, false, folder);
         }},
        {"cleanup file", "Cleanups/AbCdE1234.3dedit", "Cleanups/AbCdE1234.3dedit",
         [](const std::string& f, const std::string& folder) {
             CleanupFile file;
             const std::vector<CleanupScanEdits> scans{{"ScanPos001", "12345678", &edits}};
             return file.save(QString::fromStdString(f), scans, false, QString::fromStdString(folder));
         }},
        {"project record", "ScanProject.json", "ScanProject.json",
         [](const std::string& f, const std::string& folder) {
             return saveJsonRoot(QString::fromStdString(f), QJsonObject{{"scanPositions", 0}},
                                 json_option::plain_json, QString(), -1, QString::fromStdString(folder));
         }},
        {"image", "Images/A/Image0.jpg", "Images/A/Image0.jpg",
         [](const std::string& f, const std::string& folder) {
             return small_image(8).save(QString::fromStdString(f), false, 0, QString::fromStdString(folder));
         }},
        {"y16uv8 image", "Images/A/Image1.y16uv8", "Images/A/Image1.y16uv8",
         [](const std::string& f, const std::string& folder) {
             return small_image(32).save(QString::fromStdString(f), false, 0, QString::fromStdString(folder));
         }},
    };
}

// Every file below `folder` (links as "-> target") with its bytes.
std::map<std::string, std::string> contents(const std::string& folder)
{
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(e.path(), folder).string();
        // Links are asked about first because is_regular_file() follows them: a link to the victim
        // would otherwise be recorded as a file with the victim's bytes. Folders get no entry, so
        // a new empty folder does not show up in a comparison.
        if (e.is_symlink())
            all[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            all[rel] = Noxa::Test::read_file(e.path().string());
    }
    return all;
}

// A fresh temporary folder with two neighbours: the data folder, which the tests have to create
// themselves, and `outside` with a victim file whose bytes show whether a write went through a
// link.
struct Project
{
    Project()
        : data(dir.path().toStdString() + "/site.tgx.data"), outside(dir.path().toStdString() + "/outside")
    {
        fs::create_directories(outside);
        Noxa::Test::write_file(outside + "/victim", "not the program's");
    }
    std::string in_data(const std::string& relative) const { return data + "/" + relative; }

    // Has to stay ahead of the two strings: members are initialised in the order of their
    // declaration, and both strings are built from this folder's path.
    QTemporaryDir dir;
    std::string data, outside;
};

} // namespace

TEST(FileReplace, ALinkInThePlaceOfAProjectFileIsLeftAlone)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Project p;
        const std::string file = p.in_data(kind.file), linked = p.in_data(kind.linked);
        fs::create_directories(fs::path(file).parent_path());
        Noxa::Test::ConsoleCapture quiet;
        // the writer works where nothing is in its way
        ASSERT_TRUE(kind.write(file, p.data));
        // This first write proves that the later refusal is due to the link and not to a writer
        // that fails anyway.
        ASSERT_TRUE(fs::is_regular_file(file));
        // create_symlink throws when the name is taken, so the written file goes first. Where
        // there is nothing at that name, remove just returns false.
        fs::remove(linked);
        fs::create_symlink(p.outside + "/victim", linked);
        // Taken with the link already in place, so the comparison also notices a link that was
        // deleted or replaced by a regular file.
        const auto before = contents(p.data);

        LogCapture log;
        EXPECT_FALSE(kind.write(file, p.data));
        EXPECT_EQ(Noxa::Test::read_file(p.outside + "/victim"), "not the program's");
        EXPECT_EQ(contents(p.data), before) << "nothing in the data folder changed";
        // The log has to name the path of the link, which for the partition kinds is the .spt and
        // not the file the writer was asked for.
        EXPECT_NE(log.errors().find(linked), std::string::npos) << "the link is named: " << log.errors();
        EXPECT_NE(log.errors().find("symbolic link"), std::string::npos) << log.errors();
    }
}

// A folder on the way that is a link leading out of the data folder: nothing is written there.
TEST(FileReplace, APathThatLeadsOutOfTheDataFolderIsRefused)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Project p;
        const std::string file = p.in_data(kind.file);
        // The topmost folder of the relative path, "PointClouds" for
        // "PointClouds/Input/A/Scan0.bin". For "ScanProject.json" it equals the whole path, and
        // that kind is skipped.
        const fs::path first = fs::path(kind.file).begin()->string();
        if (first == kind.file)
            continue; // a file directly in the data folder has no folder on the way
        fs::create_directories(p.data);
        // The topmost folder itself becomes the link, so a path that begins with the data folder
        // as text still ends up in `outside`.
        fs::create_symlink(p.outside, p.data + "/" + first.string());
        // With the parent folders present, a missing folder cannot be the cause of the failure.
        fs::create_directories(fs::path(file).parent_path()); // made through the link, outside
        const auto before = contents(p.outside);

        LogCapture log;
        EXPECT_FALSE(kind.write(file, p.data));
        EXPECT_EQ(contents(p.outside), before);
        EXPECT_NE(log.errors().find("does not lie inside " + p.data), std::string::npos) << log.errors();
    }
}

// Covers the three things that can be at the path: a link is refused and stays, a regular file is
// deleted, and an absent file counts as success, so a caller may remove without looking first.
TEST(FileReplace, RemovingAWrittenFileNeverTakesALink)
{
    Project p;
    fs::create_directories(p.data);
    const std::string link = p.in_data("Scan0.spt"), file = p.in_data("Scan1.spt");
    fs::create_symlink(p.outside + "/victim", link);
    Noxa::Test::write_file(file, "stale");
    LogCapture log;
    EXPECT_FALSE(remove_written_file(link, p.data));
    // is_symlink looks at the link itself, while exists would follow it and report on the victim.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(log.errors().find(link), std::string::npos) << log.errors();
    EXPECT_TRUE(remove_written_file(file, p.data));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(remove_written_file(file, p.data)) << "nothing there is fine";
    EXPECT_EQ(Noxa::Test::read_file(p.outside + "/victim"), "not the program's");
}
