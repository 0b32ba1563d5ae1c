/*
 * Covers saving and loading a cloud together with its space partition, which lives in a second
 * file next to the cloud file. The path of that file is derived from the cloud's path, so writing
 * and opening need only the one name. The cloud is the part that must load: a missing, damaged or
 * mismatched partition file leaves it without a partition but does not make opening fail.
 */
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>
#include <random>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

SplatData make_cloud(size_t n)
{
    SplatData cloud;
    cloud.resize(n);
    cloud.add_normals();
    cloud.add_colors();
    // The fixed seed gives repeatable points, spread over 40 by 40 units but only 0.4 high. Each
    // colour carries its point number in the low bytes, so a mixed-up order shows when colours are
    // compared.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-20.0f, 20.0f);
    for (size_t i = 0; i < n; ++i) {
        cloud.set_point(i, Vec3f(u(rng), u(rng), 0.01f * u(rng)));
        cloud.set_normal(i, Vec3f(0, 0, i % 2 ? 1.0f : -1.0f));
        cloud.colors()[i] = 0xFF000000u | unsigned(i);
    }
    return cloud;
}

SpacePartitionBuilder loader_builder()
{
    SpacePartitionBuilder b;
    b.voxel_size_at_base = 0.03f;
    b.lod_levels = 5;
    b.cell_size = 4.0f;
    b.filter_mode = SpacePartitionBuilder::BASE;
    return b;
}

void touch(const QString& path)
{
    // Opening with WriteOnly truncates, so this also turns a valid file into a damaged one. The
    // data is flushed when f closes at the end of the scope. A failed ASSERT leaves only this
    // helper, not the calling test.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
}

} // namespace

TEST(SplatDataFile, PartitionPath)
{
    // Only a suffix of the last path component is replaced, and only its last one. Dots in
    // directory names do not count, with either kind of slash; without a suffix, .spt is appended.
    const std::pair<const char*, const char*> cases[] = {
        {"scan.bin", "scan.spt"},
        {"d.bin", "d.spt"},
        {"/data/site.tgx.data/scan001.bin", "/data/site.tgx.data/scan001.spt"},
        {"a/b.c/d", "a/b.c/d.spt"},
        {"C:\\site.v2\\scan", "C:\\site.v2\\scan.spt"},
        {"scan.reduced.bin", "scan.reduced.spt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplatData::space_partition_path(c.first), c.second) << c.first;
}

TEST(SplatDataFile, BuildWriteAndReload)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("site.tgx.data"));
    const std::string path = dir.filePath("site.tgx.data/scan001.bin").toStdString();

    SplatData cloud = make_cloud(5000);
    cloud.build_kdtree(10);
    ASSERT_TRUE(cloud.build_space_partition(loader_builder()));
    ASSERT_TRUE(cloud.space_partition());
    EXPECT_TRUE(cloud.structure_flags() & SplatData::kSpacePartitionValid);
    // Building the partition discards the kd-tree made just before, so a caller that needs both
    // cannot build the tree first.
    EXPECT_FALSE(cloud.has_kdtree());
    ASSERT_TRUE(cloud.write_binary_file(path.c_str(), 0xFFFFFFFF));
    EXPECT_TRUE(QFile::exists(dir.filePath("site.tgx.data/scan001.spt")));
    // Cutting the path at its first dot instead of the last would have produced this name.
    EXPECT_FALSE(QFile::exists(dir.filePath("site.spt")));

    SplatData back;
    ASSERT_TRUE(back.open_binary_file(path.c_str()));
    ASSERT_TRUE(back.space_partition());
    EXPECT_TRUE(back.space_partition()->equals(*cloud.space_partition()));
    EXPECT_EQ(back.points(), cloud.points());
    EXPECT_EQ(back.normals(), cloud.normals());
    EXPECT_EQ(back.colors(), cloud.colors());
}

TEST(SplatDataFile, StaleAndForeignPartitionFiles)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("scan.bin").toStdString();
    const QString spt = dir.filePath("scan.spt");

    // Writing a cloud without a partition removes an old partition file.
    SplatData plain = make_cloud(100);
    touch(spt);
    ASSERT_TRUE(plain.write_binary_file(path.c_str(), 0xFFFFFFFF));
    EXPECT_FALSE(QFile::exists(spt));

    // No partition file: the cloud loads without partition.
    SplatData back;
    ASSERT_TRUE(back.open_binary_file(path.c_str()));
    EXPECT_FALSE(back.space_partition());
    EXPECT_EQ(back.num_points(), 100u);

    // A partition whose ranges run past the cloud is dropped; the cloud still loads.
    SpacePartition foreign;
    foreign.reset(Vec3d(0, 0, 0), Vec3i(1, 1, 1), 4.0, 1);
    // The range starts at 0 and covers 101 points, one more than the 100 in the cloud file.
    foreign.add_cell(Vec3i(0, 0, 0))->add_range({0, 101, 0x1});
    ASSERT_TRUE(foreign.write_file(spt));
    {
        LogCapture err;
        // Loads into the same object again, so a partition must not be left over from any earlier
        // load either.
        EXPECT_TRUE(back.open_binary_file(path.c_str()));
        EXPECT_FALSE(back.space_partition());
        EXPECT_NE(err.errors().find("does not fit"), std::string::npos);
    }

    // A damaged partition file: the same.
    touch(spt);
    {
        LogCapture out;
        EXPECT_TRUE(back.open_binary_file(path.c_str()));
    }
    EXPECT_FALSE(back.space_partition());
    EXPECT_EQ(back.num_points(), 100u);
}
