/*
 * Sends one synthetic range scan through the whole display chain and checks both clouds it yields:
 * the one prepared for display and the one read back. The bounds on the point count are loose,
 * because they test that thinning happened and not its exact result. The reloaded cloud, by
 * contrast, must match exactly.
 */
#include "support/DisplayChain.h"

#include "base/SplatCloud/SpacePartition.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <iostream>

using namespace Noxa;

TEST(DisplayChain, SyntheticScanLoadsForDisplayAndReloadsIdentically)
{
    RangeData scan = Noxa::Test::make_synthetic_range_scan(1000, 2000, 7);
    ASSERT_EQ(scan.num_points(), 2000000u);
    QTemporaryDir dir;
    const std::string bin = dir.filePath("site.tgx.data/ScanPos001.bin").toStdString();
    // filePath only composes a name, so the subfolder has to be created before the chain is given
    // a path inside it.
    ASSERT_TRUE(QDir(dir.path()).mkpath("site.tgx.data"));

    SplatData cloud, back;
    const Noxa::Test::DisplayChainResult r = Noxa::Test::run_display_chain(scan, 0.03f, bin, cloud, back);
    ASSERT_TRUE(r.ok) << r.failed_step;
    for (const auto& p : r.phase_ms)
        std::cout << p.first << ": " << p.second << " ms" << std::endl;

    EXPECT_GT(r.converted_points, 1900000u);
    EXPECT_LT(cloud.num_points(), r.converted_points / 2); // the 0.03 grid thins the near floor and walls
    EXPECT_GT(cloud.num_points(), 100000u);
    ASSERT_TRUE(cloud.has_normals());
    ASSERT_TRUE(cloud.has_colors());
    // Normals face the scanner.
    size_t facing = 0;
    // The dot product is not positive when a normal points back towards the origin: point (0,0,5)
    // with normal (0,0,-1) gives -5.
    for (size_t i = 0; i < cloud.num_points(); ++i)
        facing += (cloud.normal(i) | cloud.point(i)) <= 0.0f;
    EXPECT_GT(facing, cloud.num_points() * 99 / 100);

    // The partition covers every point once.
    ASSERT_TRUE(cloud.space_partition());
    const SpacePartition& p = *cloud.space_partition();
    EXPECT_EQ(p.num_points(0), cloud.num_points());
    EXPECT_EQ(p.max_point_end(), cloud.num_points());
    EXPECT_LT(p.num_points(4), p.num_points(1));

    // Reloaded: the same cloud and the same partition.
    EXPECT_EQ(back.points(), cloud.points());
    EXPECT_EQ(back.normals(), cloud.normals());
    EXPECT_EQ(back.colors(), cloud.colors());
    ASSERT_TRUE(back.space_partition());
    EXPECT_TRUE(back.space_partition()->equals(p));
}
