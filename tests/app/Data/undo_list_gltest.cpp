// Restoring an undo state into a scan whose cloud is uploaded: the level-of-detail buffers are
// rewritten only when a removed flag changes.
#include <GL/glew.h>

#include "ScanListSupport.h"
#include "app/Data/AppData.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "gl/support/GlTestSupport.h"
#include "support/SyntheticSite.h"

#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::make_scan;

namespace {

// Removed points as the uploaded records count them (every level).
uint64_t removed_in_lod(const SplatLODManager& lod)
{
    uint64_t n = 0;
    for (const LODCellHierarchy& cell : lod.cells())
        for (const LODRange& range : cell.ranges)
            n += range.removed;
    return n;
}

} // namespace

TEST(UndoListGl, EqualRemovedBitsLeaveTheLevelOfDetailBuffersAlone)
{
    Noxa::Test::GlTestContext gl;
    ASSERT_TRUE(gl.valid());
    AppData app;
    ASSERT_TRUE(app.scans.addScan(make_scan(0), {}));
    Scan& scan = *app.scans[0];
    auto cloud = Noxa::Test::make_partitioned_plane(40, 0.f, 3);
    scan.setPointCloud(cloud);
    scan.createGLObjects();
    ASSERT_TRUE(scan.isCloudLoaded());
    const SplatLODManager& lod = *scan.lod_manager;
    ASSERT_EQ(removed_in_lod(lod), 0u);

    // Changed in the cloud only: the buffers do not know yet.
    cloud->set_status_bit(0, SplatDataBase::kStatusRemoved, true);
    std::vector<Scan::DataSnapshot> state;
    app.scans.captureSnapshots(state);
    app.restoreUndoState(state); // the same bits: nothing to rewrite
    EXPECT_EQ(removed_in_lod(lod), 0u);

    cloud->set_status_bit(0, SplatDataBase::kStatusRemoved, false);
    app.restoreUndoState(state); // a bit changes: the buffers follow the cloud
    EXPECT_TRUE(cloud->test_status_bit(0, SplatDataBase::kStatusRemoved));
    EXPECT_GT(removed_in_lod(lod), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
