// The modes' view of the application's scan list: the tree's marks, poses, loaded clouds and the
// cleanup edits of the real scans, and safe answers for ids outside the list.
#include "app/Control/ScanListModeScans.h"

#include "../Data/ScanListSupport.h"
#include "app/Data/ScanPtrVec.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "scan/Project/ScanProjectData.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Noxa;

namespace {

TEST(ScanListModeScans, ReadsAndChangesTheScansOfTheList)
{
    QTemporaryDir dir;
    ScanProjectData data;
    Noxa::Test::make_project(data, QDir(dir.path()).filePath("site.tgx.data"), 3);
    ScanPtrVec list(&data);
    GroupTreeWidget tree;
    list.setTreeWidget(&tree);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(list.addScan(Noxa::Test::make_scan(i), {}));
    ScanListModeScans scans(&list);
    EXPECT_EQ(scans.count(), 3);

    // The marks are the tree's boxes.
    tree.findScanItem(0)->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
    tree.findScanItem(1)->setCheckState(ScanPtrVec::MoveColumn, Qt::Checked);
    EXPECT_TRUE(scans.isShown(0));
    EXPECT_FALSE(scans.isMoveable(0));
    EXPECT_FALSE(scans.isShown(1));
    EXPECT_TRUE(scans.isMoveable(1));

    // A cloud counts once it is attached with its display data.
    EXPECT_FALSE(scans.hasDisplay(2));
    EXPECT_EQ(scans.points(2), nullptr);
    EXPECT_EQ(scans.selection(2), nullptr);
    list[2]->setPointCloud(Noxa::Test::line_cloud(5), true);
    list[2]->create_lod_manager(LODStops());
    EXPECT_TRUE(scans.hasDisplay(2));
    EXPECT_EQ(scans.points(2), list[2]->splatData().get());
    EXPECT_EQ(scans.selection(2), list[2]->selection().get());

    // The transform is what is drawn; the stored pose stays until the scan stores it.
    ModeScans::Pose moved = list[1]->transform;
    moved[12] = 4.0;
    scans.setTransform(1, moved);
    EXPECT_EQ(list[1]->transform, moved);
    EXPECT_EQ(scans.transform(1), moved);
    EXPECT_NE(scans.storedPose(1), moved);
    list[1]->storePose();
    EXPECT_EQ(scans.storedPose(1), moved);

    // The cleanup steps are the scan's own.
    EXPECT_EQ(scans.currentStep(0), &list[0]->currentStep);
    EXPECT_EQ(scans.editingList(0), &list[0]->userEdits);
}

TEST(ScanListModeScans, IdsOutsideTheListAreHiddenUnloadedAndUntouched)
{
    ScanProjectData data;
    ScanPtrVec list(&data);
    ScanListModeScans scans(&list);
    const ModeScans::Pose identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    for (int id : {-1, 0, 7}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(scans.isShown(id));
        EXPECT_FALSE(scans.isMoveable(id));
        EXPECT_FALSE(scans.hasDisplay(id));
        EXPECT_EQ(scans.transform(id), identity);
        EXPECT_EQ(scans.storedPose(id), identity);
        EXPECT_EQ(scans.points(id), nullptr);
        EXPECT_EQ(scans.currentStep(id), nullptr);
        EXPECT_EQ(scans.editingList(id), nullptr);
        scans.setTransform(id, identity);
        scans.reupload(id);
    }
}

} // namespace
