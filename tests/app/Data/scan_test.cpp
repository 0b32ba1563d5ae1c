// A scan without GL: pose, attaching and dropping clouds, replaying the cleanup edits, snapshots.
#include "app/Data/Scan.h"

#include "ScanListSupport.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataSelection.h"
#include "gl/OpenGL/LODStops.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "support/LogCapture.h"
#include "support/SyntheticSite.h"

#include <Eigen/Geometry>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::line_cloud;
using Noxa::Test::LogCapture;
using Noxa::Test::make_scan;
using Noxa::Test::sphere_step;

namespace {

// Indices of the points with status bit 0x1.
std::vector<size_t> removed_points(const SplatData& cloud)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < cloud.num_points(); ++i)
        if (cloud.test_status_bit(i, SplatDataBase::kStatusRemoved))
            out.push_back(i);
    return out;
}

} // namespace

TEST(Scan, NewScanKeepsItsPoseInDoublesAndIsNotLoaded)
{
    // A site on a national grid: float would round the easting to centimetres.
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    pose(0, 3) = 512345.678;
    pose(1, 3) = 5412345.321;
    pose(2, 3) = 412.005;
    Scan scan(4, "North wall", pose);
    EXPECT_EQ(scan.id, 4);
    EXPECT_EQ(scan.name, QString("North wall"));
    EXPECT_EQ(scan.transform[12], 512345.678);
    EXPECT_EQ(scan.transform[13], 5412345.321);
    EXPECT_TRUE(scan.pose().isApprox(pose, 0.0));
    EXPECT_TRUE(scan.storedPoseMatrix() == pose);
    EXPECT_FALSE(scan.isCloudLoaded());
    EXPECT_FALSE(scan.splatData());
    EXPECT_TRUE(scan.registrationOutdated);
    EXPECT_EQ(scan.hsl, Vec3f(0, 0, 0));
    EXPECT_TRUE(scan.userEdits.empty());
    EXPECT_FALSE(scan.userEdits.changed());

    // The float form copies the 16 values in their order.
    const float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.5f, -3.f, 7.f, 1};
    Scan fromFloats(0, "f", f);
    EXPECT_EQ(fromFloats.transform[12], 2.5);
    EXPECT_EQ(fromFloats.transform[13], -3.0);
    EXPECT_EQ(fromFloats.transform[14], 7.0);
}

TEST(Scan, AttachingACloudReplaysTheEditsAndSignalsTheUnload)
{
    auto scan = make_scan(2);
    scan->userEdits.push_back(sphere_step(Vec3f(2, 0, 0), 0.5f));
    scan->userEdits.push_back(sphere_step(Vec3f(5, 0, 0), 0.5f));
    scan->userEdits.push_back(sphere_step(Vec3f(9, 0, 0), 1.5f));
    QSignalSpy unloaded(scan.get(), &Scan::signalUnloadedPointCloud);
    LogCapture log;

    auto cloud = line_cloud(12);
    cloud->add_status_bits();
    cloud->set_status_bit(0, SplatDataBase::kStatusRemoved, true); // stale marks from elsewhere
    cloud->set_status_bit(1, SplatDataBase::kStatusSelected, true);
    scan->registrationOutdated = false;
    scan->setPointCloud(cloud);

    ASSERT_EQ(unloaded.count(), 1); // also when nothing was loaded before
    EXPECT_EQ(unloaded.at(0).at(0).toInt(), 2);
    EXPECT_NE(log.infos().find("Apply editings. 3 user editings. 0 derived editings."), std::string::npos);
    EXPECT_EQ(removed_points(*cloud), (std::vector<size_t>{2, 5, 8, 9, 10}));
    EXPECT_FALSE(cloud->test_status_bit(1, SplatDataBase::kStatusSelected));
    EXPECT_EQ(scan->splatData(), cloud);
    EXPECT_TRUE(scan->selection());
    EXPECT_TRUE(scan->registrationOutdated);
    // A cloud without GL data does not count as loaded yet.
    EXPECT_FALSE(scan->isCloudLoaded());

    // A second load replays the same edits on the new cloud and leaves the old one to its holders.
    scan->derivedEdits.push_back(sphere_step(Vec3f(0, 0, 0), 0.2f));
    auto second = line_cloud(12);
    scan->setPointCloud(second);
    EXPECT_EQ(removed_points(*second), (std::vector<size_t>{0, 2, 5, 8, 9, 10}));
    EXPECT_EQ(removed_points(*cloud), (std::vector<size_t>{2, 5, 8, 9, 10}));
    EXPECT_EQ(cloud.use_count(), 1);
    EXPECT_EQ(unloaded.count(), 2);

    // A cloud the loader already edited keeps its bits.
    auto edited = line_cloud(4);
    edited->add_status_bits();
    edited->set_status_bit(3, SplatDataBase::kStatusRemoved, true);
    scan->setPointCloud(edited, true);
    EXPECT_EQ(removed_points(*edited), (std::vector<size_t>{3}));

    // A null cloud leaves the scan unloaded, after the signal.
    scan->setPointCloud(nullptr);
    EXPECT_EQ(unloaded.count(), 4);
    EXPECT_FALSE(scan->splatData());
    EXPECT_FALSE(scan->selection());
}

TEST(Scan, UnloadReleasesSelectionManagerAndCloud)
{
    auto scan = make_scan(0);
    scan->setPointCloud(line_cloud(3));
    scan->create_lod_manager(LODStops());
    EXPECT_TRUE(scan->isCloudLoaded());
    QSignalSpy unloaded(scan.get(), &Scan::signalUnloadedPointCloud);
    scan->unloadPointCloud();
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(scan->isCloudLoaded());
    EXPECT_FALSE(scan->lod_manager);
    EXPECT_FALSE(scan->selection());
    EXPECT_FALSE(scan->regCloud());
}

TEST(Scan, GLObjectsTakeTheLevelsOfThePartitionWithRingsOff)
{
    auto scan = make_scan(3);
    scan->setIconHighlight(true); // no icon yet: nothing happens
    EXPECT_FALSE(scan->hasIcon());

    // No points: no manager, the scan stays not loaded, the icon is made all the same.
    scan->setPointCloud(std::make_shared<SplatData>());
    scan->createGLObjects();
    EXPECT_FALSE(scan->lod_manager);
    EXPECT_FALSE(scan->isCloudLoaded());
    EXPECT_TRUE(scan->hasIcon());

    scan->setPointCloud(Noxa::Test::make_partitioned_plane(40, 0.f, 5));
    scan->createGLObjects();
    ASSERT_TRUE(scan->lod_manager);
    EXPECT_TRUE(scan->isCloudLoaded());
    const LODStops& stops = scan->lod_manager->stops();
    EXPECT_FALSE(stops.ring_switch);
    EXPECT_FALSE(stops.occlusion_switch);
    EXPECT_FALSE(stops.frustum_switch);
    EXPECT_EQ(stops.max_level, 4);
    const std::vector<std::pair<uint32_t, int32_t>> ringLevels = {
        {0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {20, 3}, {21, 4}, {40, 4}};
    for (const auto& rl : ringLevels)
        EXPECT_EQ(stops.level_of_ring(rl.first), rl.second) << "ring " << rl.first;

    // The icon carries the scan's id and follows its pose.
    scan->transform[12] = 4.0;
    auto icon = scan->iconRenderObject();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->id, 3);
    EXPECT_EQ(icon->transform[12], 4.0);
    EXPECT_EQ(icon->triangle_count(), 2u);
    EXPECT_FLOAT_EQ(icon->icon_size, 0.25f);
    scan->setIconHighlight(true);
    EXPECT_FLOAT_EQ(icon->icon_size, 0.75f);
    EXPECT_NEAR(icon->color[0], 240.f / 255.f, 1e-6f);
    EXPECT_NEAR(icon->color[1], 20.f / 255.f, 1e-6f);
    EXPECT_NEAR(icon->color[2], 10.f / 255.f, 1e-6f);
    EXPECT_EQ(icon->color[3], 1.f);
    scan->setIconHighlight(false);
    EXPECT_FLOAT_EQ(icon->icon_size, 0.25f);
    EXPECT_EQ(icon->color, Vec4f(1, 1, 1, 1));
}

TEST(Scan, SnapshotsRestorePoseEditsAndRemovedPoints)
{
    auto scan = make_scan(0);
    scan->userEdits.push_back(sphere_step(Vec3f(1, 0, 0), 0.5f));
    scan->userEdits.set_changed(false);
    auto cloud = line_cloud(6);
    scan->setPointCloud(cloud);
    scan->transform[12] = 10.0;
    const Scan::DataSnapshot snapshot = scan->captureSnapshot();
    EXPECT_EQ(snapshot.removed, (std::vector<bool>{false, true, false, false, false, false}));
    EXPECT_EQ(snapshot.edits.size(), 1u);

    // Later: moved, one more step, another point removed by hand.
    scan->transform[12] = 20.0;
    scan->userEdits.push_back(sphere_step(Vec3f(4, 0, 0), 0.5f));
    scan->userEdits.set_changed(false);
    cloud->set_status_bit(4, SplatDataBase::kStatusRemoved, true);

    LogCapture log;
    scan->restoreSnapshot(snapshot);
    EXPECT_EQ(scan->transform[12], 10.0);
    EXPECT_EQ(scan->storedPose[12], 10.0);
    EXPECT_EQ(scan->userEdits.size(), 1u);
    EXPECT_TRUE(scan->userEdits.changed()); // the next save writes the cleanup file
    EXPECT_EQ(removed_points(*cloud), (std::vector<size_t>{1}));
    EXPECT_NE(log.infos().find("Restoring 1 cleanup steps"), std::string::npos);
    EXPECT_NE(log.infos().find("Restoring deletion from bits"), std::string::npos);

    // Captured while unloaded, restored while loaded: the removed points come from the edits.
    auto unloaded = make_scan(1);
    unloaded->userEdits.push_back(sphere_step(Vec3f(3, 0, 0), 0.5f));
    const Scan::DataSnapshot early = unloaded->captureSnapshot();
    EXPECT_TRUE(early.removed.empty());
    auto later = line_cloud(6);
    unloaded->setPointCloud(later);
    later->set_status_bit(0, SplatDataBase::kStatusRemoved, true);
    log.reset();
    unloaded->restoreSnapshot(early);
    EXPECT_NE(log.infos().find("Restoring deletion from cleanups"), std::string::npos);
    EXPECT_EQ(removed_points(*later), (std::vector<size_t>{3}));
}

TEST(Scan, EditsKeyTellsEditListsApart)
{
    auto a = make_scan(0);
    auto b = make_scan(1);
    EXPECT_EQ(a->editsKey(), b->editsKey());
    a->userEdits.push_back(sphere_step(Vec3f(1, 0, 0), 0.5f));
    EXPECT_NE(a->editsKey(), b->editsKey());
    b->derivedEdits.push_back(sphere_step(Vec3f(1, 0, 0), 0.5f));
    EXPECT_NE(a->editsKey(), b->editsKey()); // the same step, but derived
    b->derivedEdits.clear();
    b->userEdits.push_back(sphere_step(Vec3f(1, 0, 0), 0.5f));
    EXPECT_EQ(a->editsKey(), b->editsKey());
}
